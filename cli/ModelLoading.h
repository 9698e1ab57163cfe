// Loading a model for the verbs: a model description (.json) or, through the
// isolated importer, any format the importer claims by extension.
#ifndef Y3D_CLI_MODELLOADING_H
#define Y3D_CLI_MODELLOADING_H

#include <string>
#include <vector>

#include "import/ForeignModel.h"
#include "model/ModelDescription.h"

namespace CLI {
class App;
}

namespace y3d {

struct cLoadOptions {
    std::string tree = "auto";   // auto, nodes, flat or game
    long importMemoryMiB = 4096;
    long importTimeoutSeconds = 60;
    std::string defaultTexture;  // given to every material without a diffuse texture
    std::string texturesDir;     // where the images embedded in a 3-D file go
    bool noLayers = false;       // 3-D formats: no bump, glow or spec layers from the maps
};

// Declares the options of every verb that loads a model, bound to load.
void AddLoadOptions(CLI::App& verb, cLoadOptions& load);

// An image embedded in the model that the load named as a texture file in
// texturesDir; written by WriteTextureFiles.
struct cTextureFile {
    std::string path;
    std::string bytes;
};

// Loads path into out. warnings collects what the modder should know; error
// is the whole message (it names the file).
// With texturesDir given, the images embedded in a 3-D file are named as
// files there (their materials' texture paths point at them) and listed in
// textures, when given, for WriteTextureFiles; then defaultTexture goes to
// every material still without a texture.
// Whether path names a file that can be read, in one wording for every verb
// and every kind of model: "PATH: no such file", "PATH: is a directory",
// "PATH: not a regular file" (a FIFO or a device could block or never end),
// or "PATH: cannot be read: REASON" (its first bytes are read, so that a file
// the system cannot read is told here, not taken for an empty one). False
// with error set otherwise.
bool CheckModelFileReadable(const std::string& path, std::string& error);

// With facts given, a 3-D file's conversions and embedded textures left out
// go there (see cImportFacts) instead of among the warnings.
bool LoadModelFile(const std::string& path, const cLoadOptions& options, cModelDescription& out,
                   std::vector<std::string>& warnings, std::string& error,
                   std::vector<cTextureFile>* textures = nullptr, cImportFacts* facts = nullptr);

// Writes the texture files (the folder is made when missing). A file that
// already holds the same bytes is left alone; one that holds others is
// replaced only with force. False with error naming the file.
bool WriteTextureFiles(const std::vector<cTextureFile>& textures, bool force, std::string& error);

// The file a verb writes for -o OUT: OUT itself, or DIR/STEM.EXTENSION when
// OUT is an existing folder or ends with a separator (STEM: the model's file
// name without its extension).
std::string OutputPathFor(const std::string& out, const std::string& model, const std::string& extension);

}  // namespace y3d

#endif
