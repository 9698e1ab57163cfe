// Fuzz target: the glTF reader of our own. An input that begins with "glTF"
// is a .glb; any other is a .gltf text, and after its first NUL byte the
// file that any buffer's uri names. Nothing may crash, leak, hang or
// allocate much more than the input holds; a scene that comes back must be
// whole (every face a triangle of the mesh's vertices, every mesh's material
// and every node's mesh there) and go through the importer's vertex join and
// mapping.
#include <assimp/mesh.h>

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "import/GltfReader.h"
#include "fuzz/ReaderScene.h"

namespace {

// The tree below node: every mesh there, no child missing, no node twice
// (the depth is the file's, which the reader bounds).
void CheckNode(const y3d::cSourceScene& scene, const y3d::cSourceNode& node, std::set<const y3d::cSourceNode*>& seen) {
    if (!seen.insert(&node).second) std::abort();
    for (const unsigned mesh : node.meshes)
        if (mesh >= scene.meshes.size()) std::abort();
    for (const y3d::cSourceNode* child : node.children) {
        if (child == nullptr) std::abort();
        CheckNode(scene, *child, seen);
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
    y3d::cSourceScenePtr scene = y3d::ReadGltfBytes(input, binary, open, declined);
    if (scene == nullptr) {
        if (declined.empty()) std::abort();  // a decline says why
        return 0;
    }
    if (scene->root == nullptr) std::abort();
    std::set<const y3d::cSourceNode*> seen;
    CheckNode(*scene, *scene->root, seen);
    for (const aiMesh* mesh : scene->meshes)
        if (mesh->mNumFaces == 0) std::abort();
    std::vector<y3d::cEmbeddedTexture> textures;
    y3d::cSceneSource source;
    source.fileName = binary ? "fuzz.glb" : "fuzz.gltf";
    source.gltf = true;
    y3d::fuzz::CheckReaderScene(*scene, source, &textures);
    return 0;
}
