// Fuzz target: the way back, `y3d import FILE.y3d`. Any bytes go through
// RecoverModel; a file the checks accept must come back as a description
// that can be written as JSON and loaded again, and its scene must be
// written by Assimp's exporter (a .glb, an .obj or an .assxml, by the
// input's size) without a crash and without leaving the scratch folder.
// NaN and infinite values, texts that are not UTF-8, deep chains and empty
// meshes are among the seeds.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "model/ModelJson.h"
#include "reader/Y3dReader.h"
#include "recover/RecoverModel.h"
#include "recover/SceneExport.h"

namespace {

namespace fs = std::filesystem;

std::string gScratch;

void RemoveScratch() {
    std::error_code ec;
    fs::remove_all(gScratch, ec);
}

// The folder the scenes are written into, one per process, removed when it ends.
const std::string& Scratch() {
    if (gScratch.empty()) {
        char pattern[] = "/tmp/y3d-fuzz-recover-XXXXXX";
        const char* made = mkdtemp(pattern);
        if (made == nullptr) std::abort();
        gScratch = made;
        std::atexit(RemoveScratch);
    }
    return gScratch;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const y3d::cRecoverResult r = y3d::RecoverModel(data, size);
    if (r.ok != y3d::CheckY3d(data, size).valid) std::abort();
    if (!r.ok) return 0;
    const y3d::cModelWriteResult text = y3d::WriteModelDescription(r.description);
    if (!text.ok) std::abort();
    if (!y3d::ParseModelDescription(text.text, "fuzz.json").ok) std::abort();

    static const char* kinds[] = {"out.glb", "out.obj", "out.assxml"};
    const std::string path = Scratch() + "/" + kinds[size % 3];
    const y3d::cSceneFormat* format = y3d::SceneFormatFor(path);
    if (format == nullptr) std::abort();
    const y3d::cY3dFile file = y3d::ParseY3d(data, size).file;
    std::string error;
    std::vector<std::string> written, warnings;
    y3d::WriteScene(file, r.description, r.defaultTree, *format, path, true, error, written, &warnings);
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(Scratch(), ec)) {
        if (entry.path().filename().string().rfind(".y3d-scene-", 0) == 0) std::abort();
        fs::remove(entry.path(), ec);
    }
    return 0;
}
