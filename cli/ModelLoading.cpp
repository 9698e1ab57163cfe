#include "cli/ModelLoading.h"

#include <cctype>
#include <filesystem>

#include "cli/Verb.h"
#include "import/ForeignModel.h"
#include "model/ModelJson.h"

namespace y3d {

void AddLoadOptions(CLI::App& verb, cLoadOptions& load) {
    const char* group = "loading";
    verb.add_option("--tree", load.tree, "for 3-D formats: auto, nodes or flat (default auto)")
        ->option_text("MODE")
        ->check(OneOf({"auto", "nodes", "flat"}))
        ->group(group);
    verb.add_option("--import-memory", load.importMemoryMiB, "memory limit of the importer (default 4096)")
        ->option_text("MIB")
        ->check(WholeNumber(64, 1 << 20, "of MiB "))
        ->group(group);
    verb.add_option("--import-timeout", load.importTimeoutSeconds, "time limit of the importer (default 60)")
        ->option_text("S")
        ->check(WholeNumber(1, 86400, "of seconds "))
        ->group(group);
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
