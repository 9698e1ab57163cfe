// Fuzz target: the OBJ reader of our own. The input is an OBJ text, and
// after its first NUL byte the material library that any `mtllib` finds.
// Nothing may crash, leak or hang; a scene that comes back must be whole
// (every face a triangle of the mesh's vertices, every mesh's material
// there) and go through the importer's vertex join and mapping.
#include <assimp/scene.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "import/ObjReader.h"
#include "import/SceneMapping.h"
#include "import/VertexJoin.h"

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
    y3d::cScenePtr scene = y3d::ReadObjText(obj, "fuzz.obj", open, declined);
    if (scene == nullptr) {
        if (declined.empty()) std::abort();  // a decline says why
        return 0;
    }
    if (scene->mRootNode == nullptr || scene->mNumMeshes == 0 || scene->mNumMaterials == 0) std::abort();
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
        const aiMesh& mesh = *scene->mMeshes[m];
        if (mesh.mMaterialIndex >= scene->mNumMaterials || mesh.mNormals == nullptr) std::abort();
        for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
            const aiFace& face = mesh.mFaces[f];
            if (face.mNumIndices != 3) std::abort();
            for (unsigned i = 0; i < 3; ++i)
                if (face.mIndices[i] >= mesh.mNumVertices) std::abort();
        }
    }
    y3d::JoinIdenticalVertices(*scene);
    y3d::cModelDescription out;
    std::vector<std::string> warnings;
    std::string error;
    y3d::cSceneSource source;
    source.fileName = "fuzz.obj";
    // The mapping is fuzzed here for what the reader feeds it; an exception
    // from it (the importer process turns one into a failure of the import)
    // is the mapping's, and Assimp's scene of the same file raises it too.
    try {
        y3d::MapScene(*scene, y3d::cTreeMode::kAuto, source, out, warnings, error);
    } catch (const std::exception&) {
    }
    return 0;
}
