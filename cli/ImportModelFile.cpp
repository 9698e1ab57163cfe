/*
 * Turns a .y3d file back into a model description, saved as JSON or, when the output's extension
 * names a scene format, as a scene with its companion files. ImportModelFile starts from the bytes
 * of a file; ImportModelAsScene starts from a description, exports it in memory and recovers the
 * result, so that both hand WriteSceneFiles the same kind of input. Files are prepared first and
 * put in place by a final Commit, which alone is told of force. Failures are printed where they
 * occur and come back as exit codes.
 */
#include "cli/ImportModelFile.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

#include "cli/CommandLine.h"
#include "cli/StandardStreams.h"
#include "cli/ExportVerb.h"
#include "cli/ModelLoading.h"
#include "export/FileFormat.h"
#include "export/SaveFile.h"
#include "files/ReadFile.h"
#include "model/ModelJson.h"
#include "reader/Y3dReader.h"
#include "recover/RecoverModel.h"
#include "import/AssimpPart.h"
#include "recover/SceneExport.h"
#include "platform/Utf8Path.h"

namespace fs = std::filesystem;

namespace y3d {
namespace {

// Larger than any model file the exporter can write (65,535 nodes, each
// with a mesh block at its limits, is far below it).
constexpr std::uint64_t kMaxModelFileSize = 4ull * 1024 * 1024 * 1024;

// On failure error holds the path and the reason; on success it is left untouched.
bool ReadModelBytes(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error) {
    const cReadResult read = ReadRegularFile(path, bytes, {kMaxModelFileSize, true});
    if (read.ok()) return true;
    if (read.status == eReadStatus::kTooLarge)
        error = path + ": " + std::to_string(read.size) + " bytes, more than a model file can hold";
    else
        error = path + ": " + read.text;
    return false;
}

// The result keeps its dot: "Ship.Y3D" gives ".y3d", and a name without extension gives an empty
// string.
std::string LowerExtension(const std::string& path) {
    std::string extension = Utf8FromPath(PathFromUtf8(path).extension());
    // tolower is undefined for negative values, and the bytes of a UTF-8 name can be negative as
    // plain char, hence the cast to unsigned.
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

// Why the files of a scene were not put in place, naming the one that failed.
std::string SetFailureText(const cSaveFileSet& set) {
    // Meaningful only after Commit has failed. The system's own text is added just when an error
    // number was recorded.
    const std::string& target = set.FailedTarget();
    switch (set.Failure()) {
        case cSaveFile::cFailure::kExists: return target + ": already exists; use --force to replace it";
        case cSaveFile::cFailure::kReadOnly: return target + " is read-only";
        case cSaveFile::cFailure::kNotRegular: return NotRegularText(target);
        default: break;
    }
    const int error = set.SystemError();
    return target + ": couldn't write the file" + (error != 0 ? std::string(": ") + std::strerror(error) : std::string());
}

// The scene of a model file (its bytes, parsed, and the description to show
// it by) to out, together with the texture files, all of them or none.
int WriteSceneFiles(const std::vector<std::uint8_t>& bytes, const cModelDescription& description, bool defaultTree,
                    const cSceneFormat& scene, const std::string& out, bool force,
                    const std::vector<cTextureFile>& textures) {
    // Parsed anew because the scene needs the file's nodes, not only the description. Callers pass
    // bytes that RecoverModel has already accepted.
    const cY3dFile file = ParseY3d(bytes.data(), bytes.size()).file;
    std::size_t comments = 0;
    // The condition counts as 0 or 1, so this adds up the hardpoint nodes that carry a comment.
    for (const cY3dNode& node : file.nodes) comments += node.type == kNodeHardpoint && !node.comment.empty();
    if (comments > 0 && !SceneFormatKeepsComments(scene))
        PrintError("warning: " + out + ": " + std::to_string(comments) + " comment" + (comments == 1 ? "" : "s") +
                   " of S nodes not kept: Assimp writes no node metadata in " + scene.description +
                   " files (its own .assbin format keeps them)");
    std::vector<cSceneFile> files;
    std::vector<std::string> warnings;
    std::string error;
    const bool made = MakeSceneFiles(file, description, defaultTree, scene, out, files, error, &warnings);
    // Shown before the result is looked at, so the warnings also appear when making the scene
    // fails.
    for (const std::string& line : warnings) PrintError("warning: " + out + ": " + line);
    if (!made) {
        PrintError(error);
        return kExitFailed;
    }

    cSaveFileSet set;
    // Texture files first: an existing one with the very same bytes is left
    // as it is, as when a description is imported.
    std::vector<fs::path> madeFolders;
    for (const cTextureFile& texture : textures) {
        std::string existing;
        // The size of the new texture is the read limit: a larger file cannot be equal, so there
        // is no need to read it whole. A failed read or different bytes put the texture in the
        // set, where force decides about replacing.
        const cReadResult read = ReadRegularFile(texture.path, existing, {texture.bytes.size(), true});
        if (read.ok() && existing == texture.bytes) continue;
        std::error_code ec;
        const fs::path parent = PathFromUtf8(texture.path).parent_path();
        // An empty parent means the current folder, which needs no creating.
        if (!parent.empty() && !fs::exists(parent, ec)) {
            fs::create_directories(parent, ec);
            madeFolders.push_back(parent);
        }
        set.Add(texture.path, texture.bytes);
    }
    // The scene's bytes are moved, not copied, so files must not be used for its contents after
    // this loop.
    for (cSceneFile& made : files) set.Add(made.path, std::move(made.bytes));
    InstallInterruptHandlers();
    if (!set.Commit(force)) {
        std::error_code ec;
        for (const fs::path& folder : madeFolders) fs::remove(folder, ec);  // only when still empty
        PrintError(SetFailureText(set));
        PrintError(out + ": not written, nor any file beside it; what stood there is as it was");
        return kExitFailed;
    }
    std::string report;
    // Textures skipped above as identical were never added to the set, so they are not reported as
    // written.
    for (const std::string& written : set.Written()) report += "wrote " + written + "\n";
    WriteOut(report);
    return kExitOk;
}

// The base name of a texture path: no folder, no extension.
std::string TextureBase(const std::string& path) {
    // Both separators count, whatever the platform, as texture paths may come from either:
    // "tex\hull.v2.tga" gives "hull.v2". A leading dot starts no extension, so ".tga" stays whole.
    std::string name = path.substr(path.find_last_of("/\\") == std::string::npos ? 0 : path.find_last_of("/\\") + 1);
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

}  // namespace


// Several scene formats can share an extension, so each is listed once, in the order of
// SceneFormats. A scene format with the extension json is left out because .json already stands
// for the description.
std::string ImportOutputKinds() {
    std::vector<std::string> extensions;
    for (const cSceneFormat& format : SceneFormats())
        if (format.extension != "json" &&
            std::find(extensions.begin(), extensions.end(), format.extension) == extensions.end())
            extensions.push_back(format.extension);
    std::string text = ".json (the model description)";
    if (extensions.empty()) return text + "; this build writes no scene formats";
    text += " or a scene: ";
    for (std::size_t i = 0; i < extensions.size(); ++i) text += (i ? ", ." : ".") + extensions[i];
    return text;
}

// An empty result means the output is accepted, which includes a name without extension. The order
// matters: .y3d gets its own advice first, and a missing importer part is named before the
// extension is called unknown, since without that part no fair judgement of it is possible.
std::string ImportOutputRefusal(const std::string& out) {
    const std::string extension = LowerExtension(out);
    if (extension.empty() || extension == ".json" || SceneFormatFor(out) != nullptr) return std::string();
    if (extension == ".y3d") return out + ": y3d import writes no model file; `y3d export` does";
    if (std::string why; AssimpPart(why) == nullptr) return out + ": " + AssimpPartMissing(why);
    return out + ": y3d import writes no \"" + extension + "\" files; it writes " + ImportOutputKinds();
}

// Without out the JSON goes to standard output with no "wrote" line, so it can be piped. path
// serves only the error message. note lands inside the parentheses right after the bone count, so
// it must bring its own separator, as "; it exports to the same file" does.
int SaveModelDescription(const std::string& path, const cModelDescription& description,
                         const std::optional<std::string>& out, bool force, const std::string& note) {
    const cModelWriteResult text = WriteModelDescription(description);
    if (!text.ok) {
        PrintError(path + ": " + text.error);
        return kExitFailed;
    }
    if (!out) {
        WriteOut(text.text);
        return kExitOk;
    }
    // In place before the file is opened, so that an interrupt from here on removes the temporary
    // file.
    InstallInterruptHandlers();
    cSaveFile file;
    if (!file.Open(out->c_str())) {
        PrintError(SaveFailureText(*out, file, "cannot create the file there"));
        return kExitFailed;
    }
    // A failed Write skips the Commit, so incomplete text is never put in place.
    if (!file.Write(reinterpret_cast<const std::uint8_t*>(text.text.data()), text.text.size()) ||
        !file.Commit(force)) {
        PrintError(SaveFailureText(*out, file, "couldn't write the file"));
        return kExitFailed;
    }
    WriteOut("wrote " + *out + " (" + CountOf(description.materials.size(), "material", "materials") + ", " +
             CountOf(description.meshes.size(), "mesh", "meshes") + ", " +
             CountOf(description.bones.size(), "bone", "bones") + note + ")\n");
    return kExitOk;
}

int ImportModelFile(const std::string& path, const std::optional<std::string>& out, bool force) {
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!ReadModelBytes(path, bytes, error)) {
        PrintError(error);
        return kExitFailed;
    }
    cRecoverOptions options;
    options.textureDirectory = Utf8FromPath(PathFromUtf8(path).parent_path());
    // A bare "ship.y3d" has an empty parent path, which stands for the current folder.
    if (options.textureDirectory.empty()) options.textureDirectory = ".";
    const cRecoverResult recovered = RecoverModel(bytes.data(), bytes.size(), options);
    if (!recovered.ok) {
        PrintError(path + ": " + recovered.message);
        return kExitFailed;
    }
    for (const std::string& line : recovered.warnings) PrintError("warning: " + path + ": " + line);
    const cSceneFormat* scene = out ? SceneFormatFor(*out) : nullptr;
    // Leaves before the differences are told: they concern exporting the description again, which
    // a scene does not offer. No texture files are passed, so this path writes none.
    if (scene) return WriteSceneFiles(bytes, recovered.description, recovered.defaultTree, *scene, *out, force, {});

    if (!recovered.differences.empty()) {
        PrintError("warning: " + path + ": exporting the description will not give this file back byte for byte:");
        for (const std::string& line : recovered.differences) PrintError("warning:   " + line);
    }
    // The promise of an identical file is made only when the recovery found no difference.
    return SaveModelDescription(path, recovered.description, out, force,
                                recovered.differences.empty() ? "; it exports to the same file" : "");
}

// path appears only in messages; the model itself is description, and textures are the files still
// to be written beside the scene.
int ImportModelAsScene(const std::string& path, const cModelDescription& description,
                       const std::vector<cTextureFile>& textures, const std::string& out, bool force) {
    const cSceneFormat* scene = SceneFormatFor(out);
    if (scene == nullptr) {
        PrintError(ImportOutputRefusal(out));
        return kExitFailed;
    }
    // The scene of the model file that `y3d export` writes: the game's view
    // of the model, as a .y3d file's scene is.
    std::vector<std::uint8_t> bytes;
    std::string message;
    if (!ExportDescription(description, bytes, message)) {
        PrintError(path + ": " + message);
        PrintError(path + ": no scene written: the scene is that of the model file `y3d export` would write, and "
                          "that export stops; `y3d info " + path + "` names the items and the remedy");
        return kExitFailed;
    }
    // Recovered from the bytes just made, so the scene shows what the exporter kept rather than
    // what the description said.
    const cRecoverResult recovered = RecoverModel(bytes.data(), bytes.size());
    if (!recovered.ok) {
        PrintError(path + ": " + recovered.message);
        return kExitFailed;
    }
    // The file keeps only texture base names; the scene names the model's
    // own texture files again, those written now relative to the scene.
    std::map<std::string, std::string> byBase;
    for (const cMaterialDescription& material : description.materials)
        if (!material.diffuseTexture.empty()) byBase.emplace(TextureBase(material.diffuseTexture), material.diffuseTexture);
    std::error_code ec;
    // lexically_relative compares only the text of paths, so both sides are made absolute and
    // normalized first. A scene in "out" and a texture "out/tex/hull.png" then give
    // "tex/hull.png".
    const fs::path outFolder = fs::absolute(PathFromUtf8(out), ec).lexically_normal().parent_path();
    cModelDescription shown = recovered.description;
    for (cMaterialDescription& material : shown.materials) {
        const auto found = byBase.find(TextureBase(material.diffuseTexture));
        // No match leaves the name as recovered from the file.
        if (found == byBase.end()) continue;
        // This path stands for textures that are not being written now; the loop below replaces it
        // for those that are.
        material.diffuseTexture = found->second;
        for (const cTextureFile& texture : textures)
            if (texture.path == found->second) {
                const fs::path relative = fs::absolute(PathFromUtf8(texture.path), ec).lexically_normal().lexically_relative(outFolder);
                // Empty when no relative path exists, as between two Windows drives; the path set
                // above then stays.
                if (relative.empty()) continue;
                material.diffuseTexture = Utf8FromPath(relative);
                // Windows paths come with backslashes; the scene names its textures with forward
                // slashes on every platform.
                std::replace(material.diffuseTexture.begin(), material.diffuseTexture.end(), '\\', '/');
            }
    }
    return WriteSceneFiles(bytes, shown, recovered.defaultTree, *scene, out, force, textures);
}

}  // namespace y3d
