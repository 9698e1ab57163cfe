// A mesh's faces as the importer reads them. Assimp gives each face its
// indices in an allocation of their own, behind an aiFace of 16 bytes: for a
// mesh of a million triangles a million small allocations and 16 MB of faces
// beside the 12 MB of indices, all of it fresh memory. Our readers give a
// mesh its triangles' indices in one block instead, three after three, which
// the scene holds (cSourceScene::AddTriangles); such a mesh's mFaces stays
// null and its mNumFaces counts the triangles. cFaceList reads either.
#ifndef Y3D_IMPORT_TRIANGLEBLOCK_H
#define Y3D_IMPORT_TRIANGLEBLOCK_H

#include <assimp/mesh.h>

#include <cstddef>

namespace y3d {

struct cFaceList {
    aiFace* faces = nullptr;        // Assimp's faces,
    unsigned* triangles = nullptr;  // or a block of count triangles
    unsigned count = 0;

    // Neither: a mesh without its faces (malformed).
    bool Missing() const { return faces == nullptr && triangles == nullptr; }
    unsigned Size(unsigned f) const { return triangles != nullptr ? 3u : faces[f].mNumIndices; }
    unsigned* Indices(unsigned f) const {
        return triangles != nullptr ? triangles + 3 * static_cast<std::size_t>(f) : faces[f].mIndices;
    }
};

}  // namespace y3d

#endif
