// y3d import of a model file (.y3d): its model description, or a scene in a
// format that Assimp writes.
#ifndef Y3D_CLI_IMPORTMODELFILE_H
#define Y3D_CLI_IMPORTMODELFILE_H

#include <optional>
#include <string>
#include <vector>

#include "cli/ModelLoading.h"
#include "model/ModelDescription.h"

namespace y3d {

// Writes description as JSON to out (standard output without out), out
// replaced only with force, then "wrote OUT (N materials, N meshes, N
// bones" and note and ")". path names the model in messages. The verb's exit
// code; messages go to stderr.
int SaveModelDescription(const std::string& path, const cModelDescription& description,
                         const std::optional<std::string>& out, bool force, const std::string& note = "");

// What import writes, for messages: ".json (the model description) or a
// scene: .glb, .gltf, ...", the scene formats of this build.
std::string ImportOutputKinds();

// Why import must not write out: its extension names nothing import writes
// (the model description is .json or no extension; a scene any extension
// Assimp exports). Empty when it may.
std::string ImportOutputRefusal(const std::string& out);

// Reads the model file at path and writes its description (to out, or
// standard output without out) or, when out's extension is one that Assimp
// exports, the scene. The verb's exit code; messages go to stderr.
int ImportModelFile(const std::string& path, const std::optional<std::string>& out, bool force);

// Writes the scene of a loaded model (a description, or a 3-D file as the
// importer loaded it) to out: the scene of the model file that `y3d export`
// would write of it, as ImportModelFile writes a model file's; the texture
// files that the load named (--textures DIR) are written with it, all of
// them or none. The verb's exit code.
int ImportModelAsScene(const std::string& path, const cModelDescription& description,
                       const std::vector<cTextureFile>& textures, const std::string& out, bool force);

}  // namespace y3d

#endif
