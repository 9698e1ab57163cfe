#include "cli/ModelLoading.h"

#include <cctype>
#include <filesystem>

#include "import/ForeignModel.h"
#include "model/ModelJson.h"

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

namespace {

std::string LowerExtension(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

}  // namespace

bool LoadModelFile(const std::string& path, const cLoadOptions& options, cModelDescription& out,
                   std::vector<std::string>& warnings, std::string& error) {
    if (LowerExtension(path) == ".json") {
        cModelLoadResult loaded = LoadModelDescription(path);
        if (!loaded.ok) {
            error = loaded.error;
            return false;
        }
        out = std::move(loaded.description);
        return true;
    }
    if (IsForeignModelPath(path)) {
        cImportOptions import;
        ParseTreeMode(options.tree, import.tree);
        import.memoryMiB = static_cast<unsigned>(options.importMemoryMiB);
        import.timeoutSeconds = static_cast<unsigned>(options.importTimeoutSeconds);
        return ImportForeignModel(path, import, out, warnings, error);
    }
    error = path + ": not a model this tool reads (a .json model description, or a 3-D format that "
                   "the importer claims by its extension: .obj, .gltf, .glb, .fbx, .dae, .3ds, ...)";
    return false;
}

}  // namespace y3d
