#include "cli/ImportModelFile.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "cli/CommandLine.h"
#include "cli/StandardStreams.h"
#include "cli/ExportVerb.h"
#include "cli/ModelLoading.h"
#include "export/FileFormat.h"
#include "export/SaveFile.h"
#include "model/ModelJson.h"
#include "reader/Y3dReader.h"
#include "recover/RecoverModel.h"
#include "recover/SceneExport.h"
#include "platform/Utf8Path.h"

namespace fs = std::filesystem;

namespace y3d {
namespace {

// Larger than any model file the exporter can write (65,535 nodes, each
// with a mesh block at its limits, is far below it).
constexpr std::uintmax_t kMaxModelFileSize = 4ull * 1024 * 1024 * 1024;

bool ReadFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error) {
    if (!CheckModelFileReadable(path, error)) return false;
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(PathFromUtf8(path), ec);
    if (!ec && size > kMaxModelFileSize)
        return error = path + ": " + std::to_string(size) + " bytes, more than a model file can hold", false;
    std::ifstream in(PathFromUtf8(path), std::ios::binary);
    if (!in) return error = path + ": cannot be read: " + std::strerror(errno), false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) return error = path + ": cannot be read: " + std::strerror(errno), false;
    return true;
}

}  // namespace

bool IsModelFile(const std::string& path) {
    std::string extension = Utf8FromPath(PathFromUtf8(path).extension());
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension == ".y3d") return true;
    std::ifstream in(PathFromUtf8(path), std::ios::binary);
    char magic[kFileMagicSize] = {};
    return in.read(magic, sizeof magic) && std::memcmp(magic, kFileMagic, kFileMagicSize) == 0;
}

int SaveModelDescription(const std::string& path, const cModelDescription& description,
                         const std::optional<std::string>& out, bool force, const std::string& note) {
    const cModelWriteResult text = WriteModelDescription(description);
    if (!text.ok) {
        PrintError(path + ": " + text.error);
        return kExitFailed;
    }
    if (!out) {
        WriteOut(text.text);
        return kExitOk;
    }
    InstallInterruptHandlers();
    cSaveFile file;
    if (!file.Open(out->c_str())) {
        PrintError(SaveFailureText(*out, file, "cannot create the file there"));
        return kExitFailed;
    }
    if (!file.Write(reinterpret_cast<const std::uint8_t*>(text.text.data()), text.text.size()) ||
        !file.Commit(force)) {
        PrintError(SaveFailureText(*out, file, "couldn't write the file"));
        return kExitFailed;
    }
    WriteOut("wrote " + *out + " (" + CountOf(description.materials.size(), "material", "materials") + ", " +
             CountOf(description.meshes.size(), "mesh", "meshes") + ", " +
             CountOf(description.bones.size(), "bone", "bones") + note + ")\n");
    return kExitOk;
}

int ImportModelFile(const std::string& path, const std::optional<std::string>& out, bool force) {
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!ReadFile(path, bytes, error)) {
        PrintError(error);
        return kExitFailed;
    }
    cRecoverOptions options;
    options.textureDirectory = Utf8FromPath(PathFromUtf8(path).parent_path());
    if (options.textureDirectory.empty()) options.textureDirectory = ".";
    const cRecoverResult recovered = RecoverModel(bytes.data(), bytes.size(), options);
    if (!recovered.ok) {
        PrintError(path + ": " + recovered.message);
        return kExitFailed;
    }
    for (const std::string& line : recovered.warnings) PrintError("warning: " + path + ": " + line);
    const cSceneFormat* scene = out ? SceneFormatFor(*out) : nullptr;
    if (!recovered.differences.empty() && !scene) {
        PrintError("warning: " + path + ": exporting the description will not give this file back byte for byte:");
        for (const std::string& line : recovered.differences) PrintError("warning:   " + line);
    }

    if (scene) {
        const cY3dFile file = ParseY3d(bytes.data(), bytes.size()).file;
        std::size_t comments = 0;
        for (const cY3dNode& node : file.nodes) comments += node.type == kNodeS && !node.comment.empty();
        if (comments > 0 && !SceneFormatKeepsComments(*scene))
            PrintError("warning: " + *out + ": " + std::to_string(comments) + " comment" + (comments == 1 ? "" : "s") +
                       " of S nodes not kept: Assimp writes no node metadata in " + scene->description +
                       " files (its own .assbin format keeps them)");
        std::vector<std::string> written, warnings;
        const bool wrote = WriteScene(file, recovered.description, recovered.defaultTree, *scene, *out, force, error,
                                      written, &warnings);
        for (const std::string& line : warnings) PrintError("warning: " + *out + ": " + line);
        if (!wrote) {
            PrintError(error);
            return kExitFailed;
        }
        for (const std::string& file : written) std::printf("wrote %s\n", file.c_str());
        return std::fflush(stdout) == 0 ? kExitOk : kExitFailed;
    }

    return SaveModelDescription(path, recovered.description, out, force,
                                recovered.differences.empty() ? "; it exports to the same file" : "");
}

}  // namespace y3d
