// The scene formats and the scene's files, asked of the Assimp part of y3d
// (import/AssimpPart.h), and the files put in place.
#include "recover/SceneExport.h"

#include <cctype>
#include <cstring>
#include <filesystem>

#include "export/SaveFile.h"
#include "import/AssimpPart.h"

namespace y3d {

// Without the Assimp part the list is empty and the reason in why is dropped; a caller that needs
// it gets it from MakeSceneFiles.
std::vector<cSceneFormat> SceneFormats() {
    std::string why;
    const cAssimpPart* part = AssimpPart(why);
    return part != nullptr ? part->sceneFormats() : std::vector<cSceneFormat>{};
}

// Matches on the lower-cased extension without its dot: "a/Hull.GLB" gives ".GLB", then ".glb",
// then "glb". The first format with that extension wins, and null means that none has it.
const cSceneFormat* SceneFormatFor(const std::string& path) {
    std::string extension = std::filesystem::path(path).extension().string();
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Told apart before the Assimp part is asked for its formats.
    if (extension.size() < 2 || extension == ".json") return nullptr;
    // Filled by the first call that gets this far and kept until the program ends, an empty list
    // included. The returned pointers point into it, so it must stay static and unchanged.
    static const std::vector<cSceneFormat> formats = SceneFormats();
    extension.erase(0, 1);
    for (const cSceneFormat& format : formats)
        if (format.extension == extension) return &format;
    return nullptr;
}

// Compares the format's id, not its extension.
bool SceneFormatKeepsComments(const cSceneFormat& format) {
    return format.id == "assbin" || format.id == "gltf2" || format.id == "glb2";
}

bool MakeSceneFiles(const cY3dFile& file, const cModelDescription& description, bool defaultTree,
                    const cSceneFormat& format, const std::string& path, std::vector<cSceneFile>& files,
                    std::string& error, std::vector<std::string>* warnings) {
    files.clear();
    std::string why;
    const cAssimpPart* part = AssimpPart(why);
    // The comma operator sets error first and then yields false as the result.
    if (part == nullptr) return error = path + ": " + AssimpPartMissing(why), false;
    return part->makeSceneFiles(file, description, defaultTree, format, path, files, error, warnings);
}

// Builds every file in memory before any is handed to the save set, so a failed conversion returns
// before Commit. After any failure written is empty.
bool WriteScene(const cY3dFile& file, const cModelDescription& description, bool defaultTree,
                const cSceneFormat& format, const std::string& path, bool replace, std::string& error,
                std::vector<std::string>& written, std::vector<std::string>* warnings) {
    written.clear();
    std::vector<cSceneFile> files;
    if (!MakeSceneFiles(file, description, defaultTree, format, path, files, error, warnings)) return false;
    cSaveFileSet set;
    // The bytes are moved out, so files must not be read for its contents after this loop.
    for (cSceneFile& made : files) set.Add(made.path, std::move(made.bytes));
    if (!set.Commit(replace)) {
        switch (set.Failure()) {
            case cSaveFile::cFailure::kExists: error = set.FailedTarget() + ": already exists; use --force to replace it"; break;
            case cSaveFile::cFailure::kReadOnly: error = set.FailedTarget() + " is read-only"; break;
            case cSaveFile::cFailure::kNotRegular: error = set.FailedTarget() + ": not a regular file"; break;
            default:
                // The system's reason is added only when an error number was recorded; with 0 the
                // message ends after "couldn't write the file".
                error = set.FailedTarget() + ": couldn't write the file" +
                        (set.SystemError() != 0 ? std::string(": ") + std::strerror(set.SystemError()) : std::string());
        }
        return false;
    }
    written = set.Written();
    return true;
}

}  // namespace y3d
