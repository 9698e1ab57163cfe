// y3d import: the model description of a foreign 3-D file, to read and edit.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "cli/ExportVerb.h"
#include "cli/ModelLoading.h"
#include "export/SaveFile.h"
#include "model/ModelJson.h"

namespace fs = std::filesystem;

namespace y3d {

int RunImportVerb(const std::vector<std::string>& args) {
    std::set<std::string> valued = {"-o", "--output"};
    valued.insert(kLoadOptionNames.begin(), kLoadOptionNames.end());
    cOptions options({"--force", "-f", "--help", "-h"}, valued);
    std::string error;
    if (!options.Parse(args, error)) return UsageError("import", error);
    if (options.Has("--help") || options.Has("-h")) {
        std::printf(
            "usage: y3d import MODEL [-o JSON] [--force]\n"
            "\n"
            "Writes the model description that y3d export would make of MODEL, a 3-D\n"
            "file in a common format, so that you can read it, fix names by hand and\n"
            "export the description. Without -o it goes to standard output.\n"
            "\n"
            "  -o, --output JSON    the file to write\n"
            "  -f, --force          replace an existing JSON file\n"
            "%s",
            kLoadOptionsHelp);
        return kExitOk;
    }
    cLoadOptions load;
    if (!ReadLoadOptions(options, load, error)) return UsageError("import", error);
    if (options.Positional().size() != 1) return UsageError("import", "give exactly one MODEL");
    const std::string& path = options.Positional()[0];
    std::optional<std::string> out = options.Value("-o");
    if (!out) out = options.Value("--output");
    const bool force = options.Has("--force") || options.Has("-f");

    if (out) {
        if (const std::string refusal = OutputRefusal(*out, path, "imported"); !refusal.empty()) {
            PrintError(refusal);
            return kExitFailed;
        }
        std::error_code ec;
        if (fs::exists(*out, ec) && !force) {
            PrintError(*out + ": already exists; use --force to replace it");
            return kExitFailed;
        }
    }

    cModelDescription description;
    std::vector<std::string> warnings;
    if (!LoadModelFile(path, load, description, warnings, error)) {
        PrintError(error);
        return kExitFailed;
    }
    for (const std::string& w : warnings) PrintError("warning: " + w);
    const cModelWriteResult written = WriteModelDescription(description);
    if (!written.ok) {
        PrintError(path + ": " + written.error);
        return kExitFailed;
    }
    if (!out) {
        std::fwrite(written.text.data(), 1, written.text.size(), stdout);
        return std::fflush(stdout) == 0 ? kExitOk : kExitFailed;
    }
    InstallInterruptHandlers();
    cSaveFile file;
    if (!file.Open(out->c_str())) {
        PrintError(*out + ": cannot create the file there");
        return kExitFailed;
    }
    if (!file.Write(reinterpret_cast<const std::uint8_t*>(written.text.data()), written.text.size()) ||
        !file.Commit()) {
        PrintError(*out + ": couldn't write the file");
        return kExitFailed;
    }
    std::printf("wrote %s (%zu materials, %zu meshes, %zu bones)\n", out->c_str(), description.materials.size(),
                description.meshes.size(), description.bones.size());
    return kExitOk;
}

}  // namespace y3d
