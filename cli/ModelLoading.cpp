#include "cli/ModelLoading.h"

namespace y3d {

const char kLoadOptionsHelp[] =
    "      --tree MODE      for 3-D formats: auto, nodes or flat (default auto)\n"
    "      --import-memory MIB   memory limit of the importer (default 4096)\n"
    "      --import-timeout S    time limit of the importer (default 60)\n";

bool ReadLoadOptions(const cOptions& options, cLoadOptions& out, std::string& error) {
    if (auto tree = options.Value("--tree")) {
        if (*tree != "auto" && *tree != "nodes" && *tree != "flat") {
            error = "--tree must be auto, nodes or flat";
            return false;
        }
        out.tree = *tree;
    }
    if (auto memory = options.Value("--import-memory")) {
        if (!ParseWholeNumber(*memory, 64, 1 << 20, out.importMemoryMiB)) {
            error = "--import-memory needs a whole number of MiB from 64 to 1048576";
            return false;
        }
    }
    if (auto timeout = options.Value("--import-timeout")) {
        if (!ParseWholeNumber(*timeout, 1, 86400, out.importTimeoutSeconds)) {
            error = "--import-timeout needs a whole number of seconds from 1 to 86400";
            return false;
        }
    }
    return true;
}

bool LoadModelFile(const std::string& path, const cLoadOptions&, cModelDescription&, std::vector<std::string>&,
                   std::string& error) {
    error = path + ": cannot read this kind of model yet";
    return false;
}

}  // namespace y3d
