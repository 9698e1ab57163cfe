// y3d view: a self-contained HTML page that shows a model file, or any model
// the converter reads as the exporter would write it.
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "cli/CommandLine.h"
#include "cli/Diagnosis.h"
#include "cli/ExportVerb.h"
#include "cli/ModelLoading.h"
#include "cli/StandardStreams.h"
#include "cli/Verb.h"
#include "export/MeshBlock.h"
#include "export/ModelFile.h"
#include "export/SaveFile.h"
#include "host/ModelBuilder.h"
#include "model/ModelDescription.h"
#include "reader/Y3dReader.h"
#include "viewer/ViewerPage.h"
#include "platform/Utf8Path.h"

namespace fs = std::filesystem;

namespace y3d {

namespace {

// Exports the model to memory through the exporter core, as `y3d export`
// would write it; a stop is told with the exporter's message. The images
// embedded in a 3-D file are named as `export --textures FOLDER` would name
// them beside the model, and come back in images for the page, under the
// base name the mesh blocks give them; nothing is written.
bool ExportToMemory(const std::string& path, const cLoadOptions& options, std::vector<std::uint8_t>& bytes,
                    std::vector<cPageImage>& images) {
    std::string error;
    cLoadOptions load = options;
    // A bare file name has an empty parent path, so "ship.obj" gives "." below, while
    // "models/ship.obj" gives "models".
    const std::string folder = Utf8FromPath(PathFromUtf8(path).parent_path());
    load.texturesDir = folder.empty() ? "." : folder;
    load.embeddedTexturesOnly = true;
    cHostModel loaded;
    cHostModelOptions how;
    how.diagnose = false;  // the page shows what the export writes, stops included
    if (!LoadHostModel(path, load, how, loaded, error)) {
        PrintError(TerminalText(error));
        return false;
    }
    for (const std::string& warning : loaded.warnings) PrintError("warning: " + TerminalText(warning));
    // Not const, because each texture's bytes are moved into the page's list instead of copied.
    // Only the file name is kept, as the folder part means nothing inside the page.
    for (cTextureFile& texture : loaded.textures) {
        const std::string file = Utf8FromPath(PathFromUtf8(texture.path).filename());
        char baseName[kMsTexturePathSize];
        TextureBaseName(file.c_str(), baseName);
        images.push_back({baseName, file, std::move(texture.bytes)});
    }
    msModel* model = loaded.model;
    if (msModel_GetMeshCount(model) == 0) {
        PrintError(kMessageNothingToExport);
        PrintError(path + ": has no meshes, so the exporter writes no file to view");
        return false;
    }
    cMemorySink sink;
    // Starts as an out-of-memory stop, so that a failed allocation below, which leaves it
    // untouched, is reported like any other stop of the exporter.
    cExportOutcome outcome = ExportStopped(eExportCode::kOutOfMemory);
    bool written = false;
    {
        // The inner block destroys the output before the sink's bytes are taken; the sink is
        // declared outside it because the output writes there until then. Finish runs only when
        // the outcome says the model was written, and both must succeed.
        auto out = std::unique_ptr<cOutput>(new (std::nothrow) cOutput(sink));
        if (out) outcome = WriteModelFile(model, *out);
        written = outcome.Written() && out->Finish();
    }
    // Two failures end here: a stop, which has a message of its own to print first, and an output
    // that didn't complete without a stop, which gets only the general line.
    if (!written) {
        if (outcome.Stopped()) PrintError(outcome.message);
        PrintError(path + (outcome.Stopped() ? ": not exported, so there is nothing to view" : ": the export did not complete"));
        return false;
    }
    // Set on success only. images may already be filled when an earlier step fails, so a caller
    // must not use it after false.
    bytes = std::move(sink.bytes);
    return true;
}

// What the command line fills in and the body reads. texturesGiven only gives the refused
// --textures a place to put its value; RunViewVerb doesn't read it.
struct cViewArguments {
    std::string path;
    std::string out;
    bool force = false;
    cLoadOptions load;
    std::string texturesGiven;
};

// Refuses a bad output path first, then gets .y3d bytes, parses them, builds the page in memory
// and saves it last. A failure in any step before the save therefore leaves the output path
// untouched.
int RunViewVerb(const cViewArguments& arguments) {
    const std::string& path = arguments.path;
    const std::string& out = arguments.out;
    const cLoadOptions& load = arguments.load;
    if (const std::string refusal = OutputRefusal(out, path, "shown"); !refusal.empty()) {
        PrintError(refusal);
        return kExitFailed;
    }
    std::error_code ec;
    // symlink_status doesn't follow links, so a link whose target is gone still counts as existing
    // and needs --force. Testing here spares loading a model whose page could not be saved; Commit
    // gets the same flag later.
    if (fs::exists(fs::symlink_status(PathFromUtf8(out), ec)) && !arguments.force) {
        PrintError(out + ": already exists; use --force to replace it");
        return kExitFailed;
    }

    std::vector<std::uint8_t> bytes;
    cViewerPageOptions page;
    page.title = Utf8FromPath(PathFromUtf8(path).filename());
    // Both branches leave .y3d bytes in the same buffer, so everything after them is shared. Only
    // the export branch can fill page.images.
    if (IsY3dFile(path)) {
        if (!ReadModelFileBytes(path, bytes)) return kExitFailed;
        page.source = path + ", " + std::to_string(bytes.size()) + " bytes";
    } else {
        if (!ExportToMemory(path, load, bytes, page.images)) return kExitFailed;
        page.source = path + ", as exported (" + std::to_string(bytes.size()) + " bytes of .y3d)";
    }
    // Damage doesn't end the command: it becomes a warning and a note in the page, and the exit
    // status can still be 0. CheckY3d runs only on bytes that parsed, so at most one of the two
    // notes is added.
    const cY3dParseResult parsed = ParseY3d(bytes.data(), bytes.size());
    if (!parsed.Ok()) {
        PrintError("warning: " + path + ": " + parsed.message + "; the page shows what comes before it");
        page.notes.push_back("The file is damaged: " + parsed.message + ". The page shows what comes before it.");
    } else if (const cY3dCheckResult check = CheckY3d(bytes.data(), bytes.size()); !check.valid) {
        PrintError("warning: " + path + ": " + check.message);
        page.notes.push_back("y3d check: " + check.message);
    }
    const fs::path folder = PathFromUtf8(path).parent_path();
    page.textureFolder = folder.empty() ? fs::path(".") : folder;
    cViewerPage built;
    try {
        // Only running out of memory is caught. The output file isn't opened until later, which is
        // what makes "nothing written" true.
        built = BuildViewerPage(parsed.file, page);
    } catch (const std::bad_alloc&) {
        PrintError(out + ": not enough memory for the page; nothing written");
        return kExitFailed;
    }
    // The page is complete in built, so the image bytes are released before the save.
    page.images.clear();
    for (const std::string& warning : built.warnings) PrintError("warning: " + TerminalText(warning));

    // Must come before Open: the handler deletes the active temporary file, and an interrupt
    // between the two steps would otherwise leave it behind.
    InstallInterruptHandlers();
    cSaveFile file;
    if (!file.Open(out.c_str())) {
        PrintError(out + ": cannot create the file there");
        return kExitFailed;
    }
    // Commit is reached only after the whole page was written, so a short write can't replace an
    // existing page.
    if (!file.Write(reinterpret_cast<const std::uint8_t*>(built.html.data()), built.html.size()) ||
        !file.Commit(arguments.force)) {
        PrintError(out + ": couldn't write the file");
        return kExitFailed;
    }
    WriteOut("wrote " + out + " (" + std::to_string(built.html.size()) + " bytes)\n");
    return kExitOk;
}

}  // namespace

// The options write into fields of a shared state while the command line is parsed, after this
// function has returned; the returned body holds a reference to that state and so keeps it alive.
cVerbBody DeclareViewVerb(CLI::App& verb) {
    auto a = std::make_shared<cViewArguments>();
    verb.description(
        "Writes one HTML page that shows FILE in any current browser, offline: a\n"
        ".y3d model file, or a model y3d export reads (a .json model description or\n"
        "a common 3-D format), shown as the exporter would write it. The page lays\n"
        "the model out as the game does (node transforms composed down the tree,\n"
        "mirrored nodes mirrored), shades meshes with their materials, marks\n"
        "hardpoints, lights, effects and special nodes, and lists the node tree,\n"
        "the materials and the meshes. The images a 3-D file embeds go into the\n"
        "page, and so does an image named after a texture's base name (hull.png,\n"
        "hull.jpg, hull.tga, ...) found beside FILE: a regular file in FILE's folder\n"
        "(a link that leads out of it is refused), at most 64 MiB each and 256 MiB\n"
        "in all.");
    verb.add_option("FILE", a->path, "a .y3d file, a .json model description or a 3-D file")->required();
    verb.add_option("-o,--output", a->out, "the page to write")->option_text("PAGE")->required()->check(NotEmpty());
    verb.add_flag("-f,--force", a->force, "replace an existing PAGE");
    // Has to precede the lookup below, which removes the --textures this call may have added;
    // adding a second option of that name beside it would make CLI11 throw.
    AddLoadOptions(verb, a->load);
    // The page carries the embedded images itself: there is no folder to
    // write them to, and --textures is refused with what to do instead.
    if (CLI::Option* loading = verb.get_option_no_throw("--textures")) verb.remove_option(loading);
    // The empty group hides the option from the help, yet it still parses, so the body can answer
    // with advice instead of an unknown-option error.
    CLI::Option* textures = verb.add_option("--textures", a->texturesGiven)->group("");
    verb.footer(
        "A damaged .y3d file is shown up to its first fault, which the page and a\n"
        "warning name. Exit status: 0 written, 1 not written, 2 usage error.");
    // textures is a plain pointer to an option that verb owns, so the body may run only while verb
    // exists.
    return [a, textures] {
        if (textures->count() > 0)
            return UsageError("view", "--textures is not an option of view: the page holds the images a 3-D file "
                                      "embeds by itself; `y3d export FILE --textures DIR` writes them out as files");
        return RunViewVerb(*a);
    };
}

}  // namespace y3d
