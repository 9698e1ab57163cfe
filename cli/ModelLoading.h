// Loading a model for the verbs: a model description (.json) or, through the
// isolated importer, any format the importer claims by extension.
#ifndef Y3D_CLI_MODELLOADING_H
#define Y3D_CLI_MODELLOADING_H

#include <string>
#include <vector>

#include "cli/Diagnosis.h"
#include "cli/TextureFiles.h"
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
    std::string defaultTexture;  // given to every material without any image
    std::string texturesDir;     // where the model's images go as files
    bool noLayers = false;       // 3-D formats: no bump, glow or spec layers from the maps
    // Files no texture file may take besides the model: the command's output.
    std::vector<std::string> protectedPaths;
    // Only the images embedded in a 3-D file are named into texturesDir
    // (view): nothing is copied from beside the model, no colour image made.
    bool embeddedTexturesOnly = false;
};

// Declares the options of every verb that loads a model, bound to load.
void AddLoadOptions(CLI::App& verb, cLoadOptions& load);

// Loads path into out. warnings collects what the modder should know; error
// is the whole message (it names the file).
// The materials get their textures as PlanTextures (cli/TextureFiles.h)
// gives them: with texturesDir, every image of the model is named as a file
// there (embedded, copied from beside the model, or made of a material's
// colour) and listed in textures, when given, for writing; defaultTexture
// goes to each material without any image.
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

// A model as every verb that shows or writes one takes it: loaded, built
// into the host's model, and (when asked) diagnosed as the export will see
// it. Owns the host model.
struct cHostModel {
    msModel* model = nullptr;
    std::vector<std::string> warnings;  // the loader's, among the findings too when diagnosed
    std::vector<cFinding> findings;     // the loader's warnings, then the diagnosis of the host model
    cImportFacts facts;
    std::vector<cTextureFile> textures;
    bool loadFailed = false;  // the model could not be loaded (else: no memory for it)

    cHostModel() = default;
    ~cHostModel();
    cHostModel(const cHostModel&) = delete;
    cHostModel& operator=(const cHostModel&) = delete;
};

struct cHostModelOptions {
    bool diagnose = true;
    bool allowLoss = false;  // meshes left out are a warning, not a stop
};

// Loads path (LoadModelFile), builds the host model and diagnoses it. False
// with error (naming path) when it cannot be loaded or built.
bool LoadHostModel(const std::string& path, const cLoadOptions& options, const cHostModelOptions& how,
                   cHostModel& out, std::string& error);

// Writes the texture files as cTextureWriter does (the folder is made when
// missing), never over a file of protectedPaths; all or none. False with
// error naming the file.
bool WriteTextureFiles(const std::vector<cTextureFile>& textures, bool force, std::string& error,
                       const std::vector<std::string>& protectedPaths = {});

// The file a verb writes for -o OUT: OUT itself, or DIR/STEM.EXTENSION when
// OUT is an existing folder or ends with a separator (STEM: the model's file
// name without its extension).
std::string OutputPathFor(const std::string& out, const std::string& model, const std::string& extension);

}  // namespace y3d

#endif
