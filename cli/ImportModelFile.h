// y3d import of a model file (.y3d): its model description, or a scene in a
// format that Assimp writes.
#ifndef Y3D_CLI_IMPORTMODELFILE_H
#define Y3D_CLI_IMPORTMODELFILE_H

#include <optional>
#include <string>

#include "model/ModelDescription.h"

namespace y3d {

// Writes description as JSON to out (standard output without out), out
// replaced only with force, then "wrote OUT (N materials, N meshes, N
// bones" and note and ")". path names the model in messages. The verb's exit
// code; messages go to stderr.
int SaveModelDescription(const std::string& path, const cModelDescription& description,
                         const std::optional<std::string>& out, bool force, const std::string& note = "");

// Whether path names a model file: the extension .y3d (letter case aside), or
// a file that begins with the magic.
bool IsModelFile(const std::string& path);

// Reads the model file at path and writes its description (to out, or
// standard output without out) or, when out's extension is one that Assimp
// exports, the scene. The verb's exit code; messages go to stderr.
int ImportModelFile(const std::string& path, const std::optional<std::string>& out, bool force);

}  // namespace y3d

#endif
