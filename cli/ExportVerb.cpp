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
#include "cli/Terminal.h"
#include "export/SaveFile.h"
#include "host/ModelBuilder.h"
#include "platform/Platform.h"
#include "plugin/PlugIn.h"

namespace fs = std::filesystem;

namespace y3d {

namespace {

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
    std::string error;
    if (!LoadModelFile(job.model, job.load, description, warnings, error)) {
        PrintError(error);
        return kExitFailed;
    }
    for (const std::string& warning : warnings) PrintError("warning: " + warning);

    msModel* model = BuildHostModel(description);
    if (model == nullptr) {
        PrintError(job.model + ": not enough memory for the model");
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

int RunExportVerb(const std::vector<std::string>& args) {
    std::set<std::string> valued = {"-o", "--output", "-d", "--directory", "-j", "--jobs"};
    valued.insert(kLoadOptionNames.begin(), kLoadOptionNames.end());
    cOptions options({"--force", "-f", "--help", "-h", "--quiet", "-q"}, valued);
    std::string error;
    if (!options.Parse(args, error)) return UsageError("export", error);
    if (options.Has("--help") || options.Has("-h")) {
        std::printf(
            "usage: y3d export MODEL [-o OUT] [--force]\n"
            "       y3d export MODEL... -d OUTDIR [-j N] [--force]\n"
            "\n"
            "Exports MODEL to a .y3d model file through the exporter plug-in, exactly as\n"
            "the modelling host would. \".y3d\" is added to an OUT given without extension.\n"
            "\n"
            "  -o, --output OUT     the file to write; without it, y3d asks on a terminal\n"
            "  -f, --force          replace an existing OUT without asking\n"
            "  -d, --directory DIR  batch: write DIR/NAME.y3d for every MODEL\n"
            "  -j, --jobs N         batch: export N models at a time (default: one per core)\n"
            "  -q, --quiet          no \"wrote\" line\n"
            "%s"
            "\n"
            "An existing OUT is replaced only with --force, or when you answer yes on a\n"
            "terminal. The file is written completely or not at all: an old OUT stays as\n"
            "it was whenever the export stops. Messages of the exporter are shown as\n"
            "\"y3d: TEXT\", followed by \"y3d: MODEL: not exported\" when one stopped it.\n"
            "Exit status: 0 written, 1 not written, 2 usage error.\n",
            kLoadOptionsHelp);
        return kExitOk;
    }
    cExportJob job;
    job.force = options.Has("--force") || options.Has("-f");
    job.quiet = options.Has("--quiet") || options.Has("-q");
    if (!ReadLoadOptions(options, job.load, error)) return UsageError("export", error);
    const auto& models = options.Positional();
    if (models.empty()) return UsageError("export", "no MODEL given");
    std::optional<std::string> out = options.Value("-o");
    if (!out) out = options.Value("--output");
    std::optional<std::string> directory = options.Value("-d");
    if (!directory) directory = options.Value("--directory");
    std::optional<std::string> jobs = options.Value("-j");
    if (!jobs) jobs = options.Value("--jobs");

    if (directory) {
        if (out) return UsageError("export", "-o and -d exclude each other");
        long workers = 0;
        if (jobs && !ParseWholeNumber(*jobs, 1, 1024, workers))
            return UsageError("export", "-j needs a whole number from 1 to 1024");
        return RunBatchExport(models, *directory, static_cast<int>(workers), job);
    }
    if (jobs) return UsageError("export", "-j needs -d OUTDIR");
    if (models.size() > 1) return UsageError("export", "several models need -d OUTDIR");
    job.model = models[0];
    job.interactive = IsInteractive();
    if (out) {
        job.out = *out;
    } else if (!job.interactive) {
        return UsageError("export", "no -o OUT given, and there is no terminal to ask for it");
    }
    InstallInterruptHandlers();
    return ExportOne(job);
}

}  // namespace y3d
