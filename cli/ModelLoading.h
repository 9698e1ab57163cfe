// Loading a model for the verbs: a model description (.json) or, through the
// isolated importer, any format the importer claims by extension.
#ifndef Y3D_CLI_MODELLOADING_H
#define Y3D_CLI_MODELLOADING_H

#include <string>
#include <vector>

#include "model/ModelDescription.h"

namespace CLI {
class App;
}

namespace y3d {

struct cLoadOptions {
    std::string tree = "auto";   // auto, nodes or flat
    long importMemoryMiB = 4096;
    long importTimeoutSeconds = 60;
};

// Declares the options of every verb that loads a model, bound to load.
void AddLoadOptions(CLI::App& verb, cLoadOptions& load);

// Loads path into out. warnings collects what the modder should know; error
// is the whole message (it names the file).
bool LoadModelFile(const std::string& path, const cLoadOptions& options, cModelDescription& out,
                   std::vector<std::string>& warnings, std::string& error);

}  // namespace y3d

#endif
