// Loading a model for the verbs: a model description (.json) or, through the
// isolated importer, any format the importer claims by extension.
#ifndef Y3D_CLI_MODELLOADING_H
#define Y3D_CLI_MODELLOADING_H

#include <string>
#include <vector>

#include "cli/Options.h"
#include "model/ModelDescription.h"

namespace y3d {

struct cLoadOptions {
    std::string tree = "auto";   // auto, nodes or flat
    long importMemoryMiB = 4096;
    long importTimeoutSeconds = 60;
};

// The option names that every verb loading a model accepts.
inline const std::set<std::string> kLoadOptionNames = {"--tree", "--import-memory", "--import-timeout"};

// Reads the load options from parsed arguments; false with error set on a bad value.
bool ReadLoadOptions(const cOptions& options, cLoadOptions& out, std::string& error);

// Loads path into out. warnings collects what the modder should know; error
// is the whole message (it names the file).
bool LoadModelFile(const std::string& path, const cLoadOptions& options, cModelDescription& out,
                   std::vector<std::string>& warnings, std::string& error);

// The text for --help about model files and the load options.
extern const char kLoadOptionsHelp[];

}  // namespace y3d

#endif
