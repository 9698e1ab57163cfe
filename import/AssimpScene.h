// A scene that Assimp read, taken into the importer's own scene type
// (SourceScene.h) for the vertex join and the mapping: in the Assimp part.
#ifndef Y3D_IMPORT_ASSIMPSCENE_H
#define Y3D_IMPORT_ASSIMPSCENE_H

#include <string>

#include "import/SourceScene.h"

struct aiScene;

namespace y3d {

// Fills out from scene: the node tree and the materials copied (what the
// mapping reads of them), the meshes and embedded images taken over, so that
// scene no longer holds them (with take) or lent, for as long as scene lives.
// False with error (a sentence without the file's name) when a list the
// scene counts is missing.
bool SourceSceneOf(aiScene& scene, bool take, cSourceScene& out, std::string& error);

}  // namespace y3d

#endif
