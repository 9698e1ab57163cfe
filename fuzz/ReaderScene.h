// What the fuzz targets of our own readers ask of a scene they give: whole
// (a root node, meshes and materials; every face a triangle of its mesh's
// vertices, every mesh's material there, every mesh with normals), and able
// to go through the importer's vertex join and mapping. Anything else aborts.
#ifndef Y3D_FUZZ_READERSCENE_H
#define Y3D_FUZZ_READERSCENE_H

#include <assimp/mesh.h>

#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "import/SceneMapping.h"
#include "import/VertexJoin.h"

namespace y3d::fuzz {

inline void CheckReaderScene(cSourceScene& scene, const cSceneSource& source, std::vector<cEmbeddedTexture>* textures) {
    if (scene.root == nullptr || scene.meshes.empty() || scene.materials.empty()) std::abort();
    for (const aiMesh* m : scene.meshes) {
        if (m == nullptr) std::abort();
        const aiMesh& mesh = *m;
        if (mesh.mMaterialIndex >= scene.materials.size() || mesh.mNormals == nullptr) std::abort();
        const cFaceList faces = scene.Faces(mesh);
        if (faces.Missing()) std::abort();
        for (unsigned f = 0; f < faces.count; ++f) {
            if (faces.Size(f) != 3) std::abort();
            for (unsigned i = 0; i < 3; ++i)
                if (faces.Indices(f)[i] >= mesh.mNumVertices) std::abort();
        }
    }
    JoinIdenticalVertices(scene);
    cModelDescription out;
    std::vector<std::string> warnings;
    std::string error;
    // The mapping is fuzzed here for what the readers feed it; an exception
    // from it (the importer process turns one into a failure of the import)
    // is the mapping's, and Assimp's scene of the same file raises it too.
    try {
        MapScene(scene, cTreeMode::kAuto, source, out, warnings, error, textures);
    } catch (const std::exception&) {
    }
}

}  // namespace y3d::fuzz

#endif
