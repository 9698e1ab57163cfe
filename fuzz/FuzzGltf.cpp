// Fuzz target: the glTF reader of our own. An input that begins with "glTF"
// is a .glb; any other is a .gltf text, and after its first NUL byte the
// file that any buffer's uri names. Nothing may crash, leak, hang or
// allocate much more than the input holds; a scene that comes back must be
// whole (every face a triangle of the mesh's vertices, every mesh's material
// and every node's mesh there) and go through the importer's vertex join and
// mapping.
#include <assimp/scene.h>

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "import/GltfReader.h"
#include "fuzz/ReaderScene.h"

namespace {

void CheckNode(const aiScene& scene, const aiNode& node) {
    for (unsigned i = 0; i < node.mNumMeshes; ++i)
        if (node.mMeshes[i] >= scene.mNumMeshes) std::abort();
    for (unsigned i = 0; i < node.mNumChildren; ++i) {
        if (node.mChildren[i] == nullptr || node.mChildren[i]->mParent != &node) std::abort();
        CheckNode(scene, *node.mChildren[i]);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const bool binary = input.substr(0, 4) == "glTF";
    const std::size_t nul = binary ? std::string_view::npos : input.find('\0');
    const std::string file(nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1));
    const y3d::cGltfFileOpener open = [&](const std::string&, std::size_t bytes, std::string& out) {
        if (nul == std::string_view::npos) return false;
        out = file.substr(0, bytes);
        return true;
    };
    std::string declined;
    y3d::cScenePtr scene = y3d::ReadGltfBytes(input, binary, open, declined);
    if (scene == nullptr) {
        if (declined.empty()) std::abort();  // a decline says why
        return 0;
    }
    if (scene->mRootNode == nullptr) std::abort();
    CheckNode(*scene, *scene->mRootNode);
    for (unsigned m = 0; m < scene->mNumMeshes; ++m)
        if (scene->mMeshes[m]->mNumFaces == 0) std::abort();
    std::vector<y3d::cEmbeddedTexture> textures;
    y3d::cSceneSource source;
    source.fileName = binary ? "fuzz.glb" : "fuzz.gltf";
    source.gltf = true;
    y3d::fuzz::CheckReaderScene(*scene, source, &textures);
    return 0;
}
