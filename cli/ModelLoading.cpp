#include "cli/ModelLoading.h"

#include <system_error>

#include <cerrno>

#include <filesystem>
#include <fstream>

#include "cli/Verb.h"
#include "export/AsciiCase.h"
#include "export/SaveFile.h"
#include "import/ForeignModel.h"
#include "model/ModelJson.h"
#include "platform/Utf8Path.h"

namespace y3d {

void AddLoadOptions(CLI::App& verb, cLoadOptions& load) {
    const char* group = "loading";
    verb.add_option("--tree", load.tree, "3-D formats: auto, nodes, flat or game (default auto)")
        ->option_text("MODE")
        ->check(OneOf({"auto", "nodes", "flat", "game"}))
        ->group(group);
    // The game finds a texture by its base name: no folder, no extension.
    verb.add_option("--default-texture", load.defaultTexture,
                    "texture base name of each material without any image")
        ->option_text("NAME")
        ->check(CLI::Validator(
            [](std::string& name) -> std::string {
                if (name.empty() || name.size() > kMsTexturePathSize - 1 ||
                    name.find_first_of("/\\.") != std::string::npos || name.find('\0') != std::string::npos)
                    return "must be a base name of at most 127 bytes without folder or extension, such as hull";
                return std::string();
            },
            "NAME"))
        ->group(group);
    verb.add_option("--textures", load.texturesDir, "write every image of the model into DIR")
        ->option_text("DIR")
        ->check(NotEmpty())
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
    return LowerAscii(Utf8FromPath(PathFromUtf8(path).extension()));
}

cTexturePlan TexturePlanFor(const std::string& path, const cLoadOptions& options) {
    cTexturePlan plan;
    plan.model = path;
    plan.dir = options.texturesDir;
    plan.defaultTexture = options.defaultTexture;
    plan.protectedPaths = options.protectedPaths;
    return plan;
}

}  // namespace

std::string OutputPathFor(const std::string& out, const std::string& model, const std::string& extension) {
    std::error_code ec;
    // A trailing separator names a folder; on Windows "\\" is one too.
    const bool separator = !out.empty() && (out.back() == '/' || (std::filesystem::path::preferred_separator == '\\' &&
                                                                  out.back() == '\\'));
    if (!separator && !std::filesystem::is_directory(PathFromUtf8(out), ec)) return out;
    const std::string stem = Utf8FromPath(PathFromUtf8(model).stem());
    return Utf8FromPath(PathFromUtf8(out) / PathFromUtf8(stem + extension));
}

bool WriteTextureFiles(const std::vector<cTextureFile>& textures, bool force, std::string& error,
                       const std::vector<std::string>& protectedPaths) {
    cTextureWriteOptions options;
    options.force = force;
    options.protectedPaths = protectedPaths;
    cTextureWriter writer;
    if (!writer.Write(textures, options, error)) return false;
    writer.Keep();
    return true;
}

bool CheckModelFileReadable(const std::string& path, std::string& error) {
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(PathFromUtf8(path), ec);
    if (status.type() == std::filesystem::file_type::not_found) return error = path + ": no such file", false;
    if (ec) return error = path + ": cannot be read: " + ec.message(), false;
    if (status.type() == std::filesystem::file_type::directory) return error = path + ": is a directory", false;
    if (status.type() != std::filesystem::file_type::regular) return error = path + ": not a regular file", false;
    errno = 0;
    std::ifstream in(PathFromUtf8(path), std::ios::binary);
    if (!in) {
        const int reason = errno;
        return error = path + ": cannot be read: " +
                       (reason != 0 ? std::generic_category().message(reason) : std::string("the system refuses it")),
               false;
    }
    return true;
}

bool LoadModelFile(const std::string& path, const cLoadOptions& options, cModelDescription& out,
                   std::vector<std::string>& warnings, std::string& error, std::vector<cTextureFile>* textures) {
    // One wording for a missing or unreadable MODEL, whatever its kind.
    if (!CheckModelFileReadable(path, error)) return false;
    if (LowerExtension(path) == ".json") {
        cModelLoadResult loaded = LoadModelDescription(path);
        if (!loaded.ok) {
            error = loaded.error;
            return false;
        }
        out = std::move(loaded.description);
        PlanTextures(TexturePlanFor(path, options), {}, out, warnings, textures);
        return true;
    }
    if (IsForeignModelPath(path)) {
        cImportOptions import;
        ParseTreeMode(options.tree, import.tree);
        import.memoryMiB = static_cast<unsigned>(options.importMemoryMiB);
        import.timeoutSeconds = static_cast<unsigned>(options.importTimeoutSeconds);
        // Always asked for: a material with an embedded image is one that
        // has an image, and never takes the default texture.
        std::vector<cEmbeddedTexture> embedded;
        import.embeddedTextures = &embedded;
        import.embeddedTextureBytes = !options.texturesDir.empty();
        if (!ImportForeignModel(path, import, out, warnings, error)) return false;
        PlanTextures(TexturePlanFor(path, options), embedded, out, warnings, textures);
        return true;
    }
    error = path + ": not a model this tool reads (a .json model description, or a 3-D format that "
                   "the importer claims by its extension: .obj, .gltf, .glb, .fbx, .dae, .3ds, ...; y3d formats lists "
                   "them all)";
    return false;
}

}  // namespace y3d
