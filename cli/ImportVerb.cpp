// y3d import: the model description of a foreign 3-D file, to read and edit.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "cli/ImportModelFile.h"
#include "reader/Y3dReader.h"
#include "cli/ModelLoading.h"
#include "cli/Verb.h"
#include "platform/Utf8Path.h"
#include "recover/SceneExport.h"

namespace fs = std::filesystem;

namespace y3d {

namespace {

// Filled while the command line is parsed and read once the verb runs. outOption is kept beside
// out because its count() tells whether -o was given at all, which the text in out does not say by
// itself.
struct cImportArguments {
    std::string path;
    std::string out;
    bool force = false;
    cLoadOptions load;
    CLI::Option* outOption = nullptr;
};

// Checks on the output name come before the model is read, so a refused OUT costs no load and
// leaves no file behind. After them there are three ways out: a .y3d file goes to ImportModelFile,
// a scene extension to ImportModelAsScene, and the rest ends in SaveModelDescription.
int RunImportVerb(const cImportArguments& arguments) {
    const std::string& path = arguments.path;
    // Without -o this stays nullopt, which the functions below take as standard output; the name
    // checks are then skipped, as there is no file to replace.
    const std::optional<std::string> out = arguments.outOption->count()
                                               ? std::optional<std::string>(OutputPathFor(arguments.out, path, ".json"))
                                               : std::nullopt;
    const bool force = arguments.force;
    const cLoadOptions& load = arguments.load;
    std::string error;

    if (out) {
        if (const std::string refusal = OutputRefusal(*out, path, "imported"); !refusal.empty()) {
            PrintError(refusal);
            return kExitFailed;
        }
        if (const std::string refusal = ImportOutputRefusal(*out); !refusal.empty()) {
            PrintError(refusal);
            return kExitFailed;
        }
        std::error_code ec;
        // symlink_status does not follow a link, so a link whose target is gone still counts as
        // existing and needs --force. With ec a failing status call does not throw; its result
        // then counts as not existing and the run goes on.
        if (fs::exists(fs::symlink_status(PathFromUtf8(*out), ec)) && !force) {
            PrintError(*out + ": already exists; use --force to replace it");
            return kExitFailed;
        }
    }

    // The load options are not passed on here, so they have no effect on a .y3d file.
    if (IsY3dFile(path)) return ImportModelFile(path, out, force);

    cModelDescription description;
    std::vector<std::string> warnings;
    std::vector<cTextureFile> textures;
    if (!LoadModelFile(path, load, description, warnings, error, &textures)) {
        PrintError(error);
        return kExitFailed;
    }
    for (const std::string& w : warnings) PrintError("warning: " + w);
    // This has to come before WriteTextureFiles: ImportModelAsScene takes the textures along and
    // writes them with the scene, all or none.
    if (out && SceneFormatFor(*out) != nullptr) return ImportModelAsScene(path, description, textures, *out, force);
    // Textures go first, so when they fail no description is written. They are written even when
    // the description goes to standard output.
    if (!WriteTextureFiles(textures, force, error)) {
        PrintError(error);
        return kExitFailed;
    }
    return SaveModelDescription(path, description, out, force);
}

}  // namespace

cVerbBody DeclareImportVerb(CLI::App& verb) {
    // The options bind to fields of this object, and the returned body reads them after this
    // function has ended. The body's copy of the shared_ptr keeps the object alive until then.
    auto a = std::make_shared<cImportArguments>();
    verb.description(
        "Writes the model description that y3d export would make of MODEL, a 3-D\n"
        "file in a common format, so that you can read it, fix names by hand and\n"
        "export the description. Without -o it goes to standard output.\n"
        "\n"
        "Of a model file (.y3d) it writes the description whose export gives that\n"
        "file back byte for byte (a warning names what would differ).\n"
        "\n"
        "OUT's extension says what is written: .json (or none) the description; an\n"
        "extension Assimp exports (.glb, .gltf, .obj, .dae, .ply, .stl, ...) the\n"
        "scene in that format, of a model file as it stands and of any other model\n"
        "as the model file `y3d export` would write of it (the game's node tree,\n"
        "names with their prefixes); anything else is refused.");
    verb.add_option("MODEL", a->path, "a file in a common 3-D format, or a model file (.y3d)")->required();
    a->outOption = verb.add_option("-o,--output", a->out, "the file to write: a description (.json), or a scene\nin a format that Assimp exports")->option_text("OUT")->check(NotEmpty());
    verb.add_flag("-f,--force", a->force, "replace existing files (regular files only)");
    AddLoadOptions(verb, a->load);
    verb.footer(
        "A scene is one file or several (a .gltf and its .bin, an .obj and its\n"
        ".mtl, with --textures the images): they are written together or not at\n"
        "all, and without --force none of them replaces a file, nor a link, that\n"
        "stands there. --force replaces regular files only, never a device or FIFO.\n"
        "Exit status: 0 written, 1 not written, 2 usage error.");
    return [a] { return RunImportVerb(*a); };
}

}  // namespace y3d
