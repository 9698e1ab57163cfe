// A mesh's triangles with their indices in one block. aiFace wants each
// face's indices in an allocation of their own, which its destructor frees:
// for a mesh of a million triangles a million small allocations, 32 MB of
// fresh memory where 12 MB hold the indices. Our readers give a mesh its
// faces in one block instead; such a mesh is let go through cMeshDelete,
// which takes the block back before the mesh is deleted.
#ifndef Y3D_IMPORT_TRIANGLEBLOCK_H
#define Y3D_IMPORT_TRIANGLEBLOCK_H

#include <cstddef>
#include <memory>

struct aiMesh;

namespace y3d {

// Gives mesh `faces` triangles (it has none yet) whose indices, all 0, lie in
// one block, three after three; nothing for none.
void MakeTriangleBlock(aiMesh& mesh, std::size_t faces);

// Deletes a mesh, its triangle block first; any other mesh too.
struct cMeshDelete {
    void operator()(aiMesh* mesh) const noexcept;
};

}  // namespace y3d

#endif
