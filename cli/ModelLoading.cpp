#include "cli/ModelLoading.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "cli/LayerImages.h"
#include "cli/Verb.h"
#include "export/AsciiCase.h"
#include "export/SaveFile.h"
#include "host/ModelBuilder.h"
#include "files/ReadFile.h"
#include "import/ForeignModel.h"
#include "model/ModelJson.h"
#include "platform/Utf8Path.h"
#include "process/BulkHeap.h"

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
    verb.add_flag("--no-layers", load.noLayers,
                  "3-D formats: no bump, glow or spec layer from maps")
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
    plan.embeddedOnly = options.embeddedTexturesOnly;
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
    // The first bytes are read (without waiting on a FIFO), so that a file
    // the system cannot read (a bad disk, a dropped network mount,
    // /proc/self/mem) is said here, in the same words for every kind of
    // model, rather than found by the loader as an empty or broken file.
    std::string first;
    const cReadResult read = ReadRegularFile(path, first, {.maxBytes = 4096, .prefixOnly = true});
    if (!read.ok()) return error = path + ": " + read.text, false;
    return true;
}

namespace {

// The size of the file when it is over 1 MiB (what is read from it is then
// many large arrays), else 0.
std::uintmax_t LargeFileSize(const std::string& path) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(PathFromUtf8(path), ec);
    return !ec && size > (std::uintmax_t{1} << 20) ? size : 0;
}

}  // namespace

bool LoadModelFile(const std::string& path, const cLoadOptions& options, cModelDescription& out,
                   std::vector<std::string>& warnings, std::string& error, std::vector<cTextureFile>* textures,
                   cImportFacts* facts) {
    // One wording for a missing or unreadable MODEL, whatever its kind.
    if (!CheckModelFileReadable(path, error)) return false;
    if (LowerExtension(path) == ".json") {
        // A large description is read in pieces on several threads and
        // joined: its memory is better kept and reused than faulted in anew.
        if (LargeFileSize(path) > 0) PrepareHeapForBulkWork();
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
        // The importer's answer of a large file becomes large arrays here
        // too. The importer's process, a fork of this one, would ask for
        // the same heap itself.
        if (const std::uintmax_t size = import.memoryMiB >= kBulkHeapMemoryMiB ? LargeFileSize(path) : 0; size > 0) {
            PrepareHeapForBulkWork();
            // The answer's arrays are about a binary file's size, and less
            // than half an OBJ text's.
            const std::uintmax_t expected = LowerExtension(path) == ".obj" ? size / 2 : size;
            import.faultAheadBytes = static_cast<std::size_t>(std::min<std::uintmax_t>(expected, SIZE_MAX));
        }
        import.timeoutSeconds = static_cast<unsigned>(options.importTimeoutSeconds);
        // Always asked for: a material with an embedded image is one that
        // has an image, and never takes the default texture.
        std::vector<cEmbeddedTexture> embedded;
        import.embeddedTextures = &embedded;
        import.embeddedTextureBytes = !options.texturesDir.empty();
        // Layers need their images named after the textures: facts are
        // taken here when the caller takes none, and its conversions told.
        cImportFacts ownFacts;
        import.facts = facts != nullptr ? facts : &ownFacts;
        import.layers = !options.noLayers;
        if (!ImportForeignModel(path, import, out, warnings, error)) return false;
        cTexturePlan plan = TexturePlanFor(path, options);
        if (facts != nullptr && options.texturesDir.empty()) {
            // The materials whose image is embedded and not written out:
            // the refusal for want of a texture marks them.
            plan.embeddedToldByCaller = true;
            for (const cEmbeddedTexture& texture : embedded)
                for (int m : texture.materials)
                    if (m >= 0 && static_cast<std::size_t>(m) < out.materials.size())
                        facts->embeddedTextureMaterials.push_back(out.materials[static_cast<std::size_t>(m)].name);
        }
        PlanTextures(plan, embedded, out, warnings, textures);
        NameLayerImages(import.facts->layers, options.texturesDir, path, out, textures, warnings);
        if (facts == nullptr) warnings.insert(warnings.end(), ownFacts.conversions.begin(), ownFacts.conversions.end());
        return true;
    }
    error = path + ": not a model this tool reads (a .json model description, or a 3-D format that "
                   "the importer claims by its extension: .obj, .gltf, .glb, .fbx, .dae, .3ds, ...; y3d formats lists "
                   "them all)";
    return false;
}

cHostModel::~cHostModel() {
    if (model != nullptr) host::FreeModel(model);
}

bool LoadHostModel(const std::string& path, const cLoadOptions& options, const cHostModelOptions& how,
                   cHostModel& out, std::string& error) {
    cModelDescription description;
    if (!LoadModelFile(path, options, description, out.warnings, error, &out.textures, &out.facts)) {
        out.loadFailed = true;
        return false;
    }
    out.model = BuildHostModel(std::move(description));
    if (out.model == nullptr) return error = path + ": not enough memory for the model", false;
    if (!how.diagnose) return true;
    cDiagnosisOptions diagnosis;
    diagnosis.allowLoss = how.allowLoss;
    diagnosis.embeddedTextureMaterials = out.facts.embeddedTextureMaterials;
    AddImportWarnings(out.warnings, out.findings);
    const std::vector<cFinding> found = DiagnoseModel(out.model, diagnosis);
    out.findings.insert(out.findings.end(), found.begin(), found.end());
    return true;
}

}  // namespace y3d
