// Fuzz target: the OBJ reader of our own. The input is an OBJ text, and
// after its first NUL byte the material library that any `mtllib` finds.
// Nothing may crash, leak or hang; a scene that comes back must be whole
// (every face a triangle of the mesh's vertices, every mesh's material
// there) and go through the importer's vertex join and mapping.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "import/ObjReader.h"
#include "fuzz/ReaderScene.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t nul = input.find('\0');
    const std::string_view obj = input.substr(0, nul);
    const std::string library(nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1));
    const y3d::cObjLibraryOpener open = [&](const std::string&, std::string& bytes) {
        if (nul == std::string_view::npos) return false;
        bytes = library;
        return true;
    };
    std::string declined;
    y3d::cSourceScenePtr scene = y3d::ReadObjText(obj, "fuzz.obj", open, declined);
    if (scene == nullptr) {
        if (declined.empty()) std::abort();  // a decline says why
        return 0;
    }
    y3d::cSceneSource source;
    source.fileName = "fuzz.obj";
    y3d::fuzz::CheckReaderScene(*scene, source, nullptr);
    return 0;
}
