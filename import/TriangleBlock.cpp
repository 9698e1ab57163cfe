#include "import/TriangleBlock.h"

#include <assimp/mesh.h>

namespace y3d {

void MakeTriangleBlock(aiMesh& mesh, std::size_t faces) {
    if (faces == 0) return;
    unsigned* block = new unsigned[3 * faces]();
    aiFace* made = nullptr;
    try {
        made = new aiFace[faces];
    } catch (...) {
        delete[] block;
        throw;
    }
    for (std::size_t f = 0; f < faces; ++f) {
        made[f].mNumIndices = 3;
        made[f].mIndices = block + 3 * f;
    }
    mesh.mFaces = made;
    mesh.mNumFaces = static_cast<unsigned>(faces);
}

namespace {

// Whether the faces' indices are one block, three after three (separate
// allocations never lie that close). A block of one face is freed by the
// face itself, as any.
bool IsTriangleBlock(const aiMesh& mesh) {
    if (mesh.mFaces == nullptr || mesh.mNumFaces < 2) return false;
    const unsigned* block = mesh.mFaces[0].mIndices;
    if (block == nullptr) return false;
    for (unsigned f = 0; f < mesh.mNumFaces; ++f)
        if (mesh.mFaces[f].mIndices != block + 3 * static_cast<std::size_t>(f) || mesh.mFaces[f].mNumIndices != 3)
            return false;
    return true;
}

void FreeTriangleBlock(aiMesh* mesh) {
    if (mesh == nullptr || !IsTriangleBlock(*mesh)) return;
    unsigned* block = mesh->mFaces[0].mIndices;
    for (unsigned f = 0; f < mesh->mNumFaces; ++f) mesh->mFaces[f].mIndices = nullptr;
    delete[] block;
}

}  // namespace

void cMeshDelete::operator()(aiMesh* mesh) const noexcept {
    FreeTriangleBlock(mesh);
    delete mesh;
}

}  // namespace y3d
