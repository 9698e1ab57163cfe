#include "cli/ExportVerb.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <system_error>

#include <unistd.h>

#include "cli/BatchExport.h"
#include "cli/CommandLine.h"
#include "cli/Diagnosis.h"
#include "cli/Terminal.h"
#include "cli/Verb.h"
#include "export/SaveFile.h"
#include "host/ModelBuilder.h"
#include "platform/Platform.h"
#include "plugin/PlugIn.h"

namespace fs = std::filesystem;

namespace y3d {

namespace {

// Findings of one kind shown before the rest are counted: a model with
// thousands of alike bones gives a readable message.
constexpr std::size_t kShownPerGroup = 20;

// The longest path the save dialog's 256-byte buffer holds.
constexpr std::size_t kMaxPathBytes = 255;

extern "C" void OnInterrupt(int signal) {
    if (const char* temporary = ActiveTemporaryFile()) unlink(temporary);
    ForwardSignalToWorkers(signal);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// The stand-in save dialog of the command line: it answers with the path
// given on the command line (or asked on the terminal) and does what the
// dialog's flags ask: the default extension, an existing folder, and a
// question before an existing file is replaced.
class cCommandLineDialog {
public:
    explicit cCommandLineDialog(const cExportJob& job) : job_(job) {}

    BOOL Answer(OPENFILENAMEA* dialog) {
        std::string path = job_.out;
        if (path.empty()) {
            std::fprintf(stderr, "%s\n", dialog->lpstrTitle ? dialog->lpstrTitle : "");
            std::optional<std::string> typed = AskLine("File name: ");
            if (!typed || typed->empty()) return Refuse("export cancelled");
            path = *typed;
        }
        if (dialog->lpstrDefExt && *dialog->lpstrDefExt && !fs::path(path).has_extension())
            path += std::string(".") + dialog->lpstrDefExt;
        chosen_ = path;
        if (path.size() > kMaxPathBytes || path.size() + 1 > dialog->nMaxFile)
            return Refuse(path + ": the path is longer than " + std::to_string(kMaxPathBytes) + " bytes");

        if (const std::string refusal = OutputRefusal(path, job_.model, "exported"); !refusal.empty())
            return Refuse(refusal);
        std::error_code ec;
        const fs::path parent = fs::path(path).parent_path();
        if ((dialog->Flags & OFN_PATHMUSTEXIST) && !parent.empty() && !fs::is_directory(parent, ec))
            return Refuse(path + ": no such folder: " + parent.string());
        if (fs::exists(path, ec)) {
            if ((dialog->Flags & OFN_OVERWRITEPROMPT) && !job_.force) {
                if (!job_.interactive) return Refuse(path + ": already exists; use --force to replace it");
                if (!AskYesNo(path + " already exists. Replace it?")) return Refuse(path + ": not replaced");
            }
        }
        std::memcpy(dialog->lpstrFile, path.c_str(), path.size() + 1);
        if (dialog->lpstrFileTitle && dialog->nMaxFileTitle > 0)
            std::snprintf(dialog->lpstrFileTitle, dialog->nMaxFileTitle, "%s",
                          fs::path(path).filename().string().c_str());
        return TRUE;
    }

    const std::string& Chosen() const { return chosen_; }
    bool Refused() const { return refused_; }

private:
    BOOL Refuse(const std::string& text) {
        PrintError(text);
        refused_ = true;
        return FALSE;
    }

    const cExportJob& job_;
    std::string chosen_;
    bool refused_ = false;
};

// Resets the stand-ins' handlers when the export ends, however it ends.
struct cHandlerScope {
    ~cHandlerScope() {
        platform::SetMessageBoxHandler(nullptr);
        platform::SetSaveDialogHandler(nullptr);
    }
};

}  // namespace

void InstallInterruptHandlers() {
    // Ctrl-C, kill, a closed terminal and Ctrl-\ all end an export the same way.
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) std::signal(signal, OnInterrupt);
}

int ExportOne(const cExportJob& job) {
    cModelDescription description;
    std::vector<std::string> warnings;
    std::vector<cTextureFile> textures;
    std::string error;
    if (!LoadModelFile(job.model, job.load, description, warnings, error, &textures)) {
        PrintError(error);
        return kExitFailed;
    }

    msModel* model = BuildHostModel(description);
    if (model == nullptr) {
        PrintError(job.model + ": not enough memory for the model");
        return kExitFailed;
    }

    // The whole diagnosis before the dialog: a stop is told with its items and
    // remedy, and nothing is written.
    cDiagnosisOptions diagnosis;
    diagnosis.allowLoss = job.allowLoss;
    std::vector<cFinding> findings;
    AddImportWarnings(warnings, findings);
    const std::vector<cFinding> found = DiagnoseModel(model, diagnosis);
    findings.insert(findings.end(), found.begin(), found.end());
    if (FindingsStop(findings, job.strict)) {
        for (const std::string& line : FindingLines(findings, job.strict, "", "warning: ", kShownPerGroup)) PrintError(line);
        if (job.strict && !FindingsStop(findings, false)) PrintError("--strict: every warning stops the export");
        PrintError(job.model + ": not exported");
        host::FreeModel(model);
        return kExitFailed;
    }
    if (job.warnings)
        for (const std::string& line : FindingLines(findings, false, "", "warning: ", kShownPerGroup)) PrintError(line);
    if (!WriteTextureFiles(textures, job.force, error)) {
        PrintError(error);
        PrintError(job.model + ": not exported");
        host::FreeModel(model);
        return kExitFailed;
    }

    cHandlerScope scope;
    bool shown = false;
    platform::SetMessageBoxHandler([&shown](HWND, const char* text, const char*, UINT) {
        PrintError(text ? text : "");
        shown = true;
        return IDOK;
    });
    cCommandLineDialog dialog(job);
    platform::SetSaveDialogHandler([&dialog](OPENFILENAMEA* d) { return dialog.Answer(d); });

    int result = -1;
    bool complete = false;
    if (cMsPlugIn* plugIn = CreatePlugIn()) {
        if (plugIn->QueryType() == kPlugInTypeExport && plugIn->QueryTitle() != nullptr) {
            result = plugIn->RunExport(model);
            complete = result == 0 && host::DestroyCount(model) == 1;
        } else {
            PrintError("the exporter object is not an export plug-in");
        }
        delete plugIn;
    } else {
        PrintError("cannot create the exporter object");
    }
    host::FreeModel(model);

    if (complete) {
        if (!job.quiet) {
            std::error_code ec;
            const auto size = fs::file_size(dialog.Chosen(), ec);
            std::printf("wrote %s (%llu bytes)\n", dialog.Chosen().c_str(), static_cast<unsigned long long>(size));
        }
        return kExitOk;
    }
    if (!shown && !dialog.Refused()) {
        if (result == -1)
            PrintError(dialog.Chosen() + ": cannot create the file there");
        else
            PrintError(job.model + ": the export did not complete");
    } else if (shown && !dialog.Refused()) {
        // The exporter's own texts do not say which model they are about.
        PrintError(job.model + ": not exported");
    }
    return kExitFailed;
}

namespace {

struct cExportArguments {
    std::vector<std::string> models;
    std::string out;
    std::string directory;
    long jobs = 0;  // 0: one per core
    cExportJob job;
    CLI::Option* outOption = nullptr;
    CLI::Option* directoryOption = nullptr;
};

int RunExportVerb(const cExportArguments& arguments) {
    cExportJob job = arguments.job;
    job.warnings = !job.quiet;
    const auto& models = arguments.models;
    if (arguments.directoryOption->count())
        return RunBatchExport(models, arguments.directory, static_cast<int>(arguments.jobs), job);
    if (models.size() > 1) return UsageError("export", "several models need -d OUTDIR");
    job.model = models[0];
    job.interactive = IsInteractive();
    if (arguments.outOption->count()) {
        job.out = OutputPathFor(arguments.out, job.model, ".y3d");
    } else if (!job.interactive) {
        return UsageError("export", "no -o OUT given, and there is no terminal to ask for it");
    }
    InstallInterruptHandlers();
    return ExportOne(job);
}

}  // namespace

cVerbBody DeclareExportVerb(CLI::App& verb) {
    auto a = std::make_shared<cExportArguments>();
    verb.description(
        "Exports MODEL to a .y3d model file through the exporter plug-in, exactly as\n"
        "the modelling host would. \".y3d\" is added to an OUT given without extension;\n"
        "an OUT that is a folder (or ends with /) means OUT/NAME.y3d.");
    verb.add_option("MODEL", a->models, "a .json model description, or a common 3-D format")->required();
    a->outOption = verb.add_option("-o,--output", a->out, "the file to write (without it, asked on a terminal)")
                       ->option_text("OUT")
                       ->check(NotEmpty());
    verb.add_flag("-f,--force", a->job.force, "replace an existing OUT without asking");
    a->directoryOption = verb.add_option("-d,--directory", a->directory, "batch: write OUTDIR/NAME.y3d for every MODEL")
                             ->option_text("OUTDIR")
                             ->check(NotEmpty())
                             ->excludes(a->outOption);
    verb.add_option("-j,--jobs", a->jobs, "batch: N models at a time (default: one per core)")
        ->option_text("N")
        ->check(WholeNumber(1, 1024))
        ->needs(a->directoryOption);
    verb.add_flag("-q,--quiet", a->job.quiet, "no \"wrote\" line and no warnings");
    verb.add_flag("--strict", a->job.strict, "every warning stops the export");
    verb.add_flag("--allow-loss", a->job.allowLoss, "export even when meshes would be left out of the file");
    AddLoadOptions(verb, a->job.load);
    verb.footer(
        "An existing OUT is replaced only with --force, or when you answer yes on a\n"
        "terminal. The file is written completely or not at all: an old OUT stays as\n"
        "it was whenever the export stops. Messages of the exporter are shown as\n"
        "\"y3d: TEXT\", followed by \"y3d: MODEL: not exported\" when one stopped it.\n"
        "Before anything is written, the model is looked at as `y3d info` does: what\n"
        "would stop the export is told with the items and the remedy, and the\n"
        "warnings are shown as \"y3d: warning: ...\". An export that would leave meshes\n"
        "out of the file is refused unless --allow-loss is given. For a file from a\n"
        "3-D tool, --tree=game builds the game's node tree around its meshes.\n"
        "`y3d formats` lists every model file kind.\n"
        "Exit status: 0 written, 1 not written, 2 usage error.");
    return [a] { return RunExportVerb(*a); };
}

}  // namespace y3d
