/*
 * Answers texture lookups for materials and scenes, and holds the meshes, images and triangle
 * indices that a scene frees. AddTriangles files a block under the mesh's address and Faces finds
 * it by that same address, so a mesh must stay where it is between the two calls. Own only takes
 * over the freeing: it adds nothing to the public lists that EmbeddedTexture searches.
 */
#include "import/SourceScene.h"

#include <assimp/mesh.h>
#include <assimp/texture.h>

#include <cstdlib>
#include <cstring>

namespace y3d {

const std::string* cSourceMaterial::Texture(aiTextureType type, unsigned index) const {
    if (type < 0 || type > AI_TEXTURE_TYPE_MAX) return nullptr;
    const auto& list = textures[static_cast<std::size_t>(type)];
    return index < list.size() && list[index].has_value() ? &*list[index] : nullptr;
}

unsigned cSourceMaterial::TextureCount(aiTextureType type) const {
    if (type < 0 || type > AI_TEXTURE_TYPE_MAX) return 0;
    return static_cast<unsigned>(textures[static_cast<std::size_t>(type)].size());
}

void cSourceMaterial::AddTexture(aiTextureType type, std::string path) {
    // Growth can move the strings, so a pointer from Texture holds only until the next texture of
    // that type is added.
    textures[static_cast<std::size_t>(type)].emplace_back(std::move(path));
}

void cSourceScene::cTextureDelete::operator()(aiTexture* texture) const noexcept { delete texture; }

void cSourceScene::Own(aiMesh* mesh) {
    // Held before the push, so the mesh is freed if growing the list throws.
    std::unique_ptr<aiMesh> held(mesh);
    ownedMeshes_.push_back(std::move(held));
}

unsigned* cSourceScene::AddTriangles(aiMesh& mesh, std::size_t count) {
    mesh.mNumFaces = static_cast<unsigned>(count);
    if (count == 0) return nullptr;
    std::unique_ptr<unsigned[]>& block = triangles_[&mesh];
    // Two triangles get six zeroed indices, the second starting at block + 3. A repeated call for
    // the same mesh frees its earlier block.
    block = std::make_unique<unsigned[]>(3 * count);
    return block.get();
}

cFaceList cSourceScene::Faces(const aiMesh& mesh) const {
    // A mesh with faces of its own never reaches the block lookup.
    if (mesh.mFaces == nullptr && mesh.mNumFaces > 0) {
        const auto found = triangles_.find(&mesh);
        if (found != triangles_.end()) return {nullptr, found->second.get(), mesh.mNumFaces};
    }
    return {mesh.mFaces, nullptr, mesh.mNumFaces};
}

void cSourceScene::Own(aiTexture* texture) {
    std::unique_ptr<aiTexture, cTextureDelete> held(texture);
    ownedTextures_.push_back(std::move(held));
}

namespace {

// The part of a path after its last slash, or backslash when it has none.
const char* ShortName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    // Backslashes count only without any slash: "a/b\c.png" gives "b\c.png".
    if (slash == nullptr) slash = std::strrchr(path, '\\');
    return slash != nullptr ? slash + 1 : path;
}

}  // namespace

const aiTexture* cSourceScene::EmbeddedTexture(const std::string& path) const {
    const char* name = path.c_str();
    if (*name == '*') {
        // "*2" gives index 2, which needs at least three textures; a star without digits reads as
        // 0.
        const int index = std::atoi(name + 1);
        return index >= 0 && static_cast<std::size_t>(index) < textures.size() ? textures[static_cast<std::size_t>(index)]
                                                                              : nullptr;
    }
    const char* wanted = ShortName(name);
    for (const aiTexture* texture : textures)
        if (texture != nullptr && std::strcmp(ShortName(texture->mFilename.C_Str()), wanted) == 0) return texture;
    return nullptr;
}

}  // namespace y3d
