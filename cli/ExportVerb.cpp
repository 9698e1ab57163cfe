#include "cli/ExportVerb.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <system_error>

#include <unistd.h>

#include "cli/BatchExport.h"
#include "cli/BatchPlan.h"
#include "cli/CommandLine.h"
#include "cli/Diagnosis.h"
#include "cli/Report.h"
#include "cli/Terminal.h"
#include "cli/Verb.h"
#include "export/ModelFile.h"
#include "export/SaveFile.h"
#include "host/ModelBuilder.h"
#include "import/ImporterProcess.h"
#include "platform/Utf8Path.h"

namespace fs = std::filesystem;

namespace y3d {

namespace {

// Findings of one kind shown before the rest are counted: a model with
// thousands of alike bones gives a readable message.
constexpr std::size_t kShownPerGroup = 20;

#ifndef _WIN32  // y3d.exe: cli/WindowsConsole.cpp
extern "C" void OnInterrupt(int signal) {
    if (const char* temporary = ActiveTemporaryFile()) unlink(temporary);
    RemoveTextureFilesOnSignal();
    KillChildProcess();
    ForwardSignalToWorkers(signal);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}
#endif

// The file to write: OUT as given (or asked on the terminal), with ".y3d"
// added to a name without extension, in an existing folder, and not an
// existing file unless --force or the user says so. False, with the reason
// printed, when the export must not go on.
bool ChooseTarget(const cExportJob& job, std::string& path, bool& replace, bool& missing) {
    path = job.out;
    if (path.empty()) {
        std::optional<std::string> typed = AskLine("File name: ");
        if (!typed || typed->empty()) {
            PrintError("export cancelled");
            return false;
        }
        path = *typed;
    }
    if (!PathFromUtf8(path).has_extension()) path += ".y3d";
    // One look at the name first: most outputs are new, and then nothing
    // stands there to refuse (a batch's workers share the output folder, and
    // each look at a missing name may take that folder's lock).
    std::error_code ec;
    const fs::file_status status =
        job.targetMissing ? fs::file_status(fs::file_type::not_found) : fs::symlink_status(PathFromUtf8(path), ec);
    const bool exists = fs::exists(status);
    missing = status.type() == fs::file_type::not_found;
    if (const std::string refusal = exists ? OutputRefusal(path, job.model, "exported") : std::string();
        !refusal.empty()) {
        PrintError(refusal);
        return false;
    }
    const fs::path parent = PathFromUtf8(path).parent_path();
    if (!parent.empty() && !fs::is_directory(parent, ec)) {
        PrintError(path + ": no such folder: " + Utf8FromPath(parent));
        return false;
    }
    replace = false;
    if (exists) {
        if (!job.force) {
            if (!job.interactive) {
                PrintError(path + ": already exists; use --force to replace it");
                return false;
            }
            if (!AskYesNo(path + " already exists. Replace it?")) {
                PrintError(path + ": not replaced");
                return false;
            }
        }
        replace = true;
    }
    // A file that appears at the path from now on is not replaced unasked.
    if (job.force) replace = true;
    return true;
}

// "TEXT" and, where the stop concerns one item, which: `All materials need a
// texture (mesh 0 "hull")`.
std::string DescribeStop(const cExportOutcome& outcome) {
    std::string text = outcome.message;
    const cExportItem& item = outcome.item;
    const char* kind = nullptr;
    switch (item.kind) {
        case eExportItemKind::kMesh: kind = "mesh"; break;
        case eExportItemKind::kBone: kind = "bone"; break;
        case eExportItemKind::kMaterial: kind = "material"; break;
        case eExportItemKind::kNone: break;
    }
    if (kind != nullptr) text += std::string(" (") + kind + " " + std::to_string(item.index) + " " + QuoteText(item.name) + ")";
    return text;
}

std::string SystemErrorText(int error) { return error != 0 ? std::string(": ") + std::strerror(error) : std::string(); }

// Tells how the export of job to path ended; the verb's exit code.
int ReportOutcome(const cExportJob& job, const std::string& path, const cExportOutcome& outcome) {
    switch (outcome.code) {
        case eExportCode::kWritten: {
            if (!job.quiet) {
                std::error_code ec;
                const auto size = fs::file_size(PathFromUtf8(path), ec);
                std::printf("wrote %s (%llu bytes)\n", TerminalText(path).c_str(), static_cast<unsigned long long>(size));
            }
            return kExitOk;
        }
        case eExportCode::kCannotCreateFile:
            PrintError(path + ": cannot create the file there" + SystemErrorText(outcome.systemError));
            return kExitFailed;
        case eExportCode::kWriteFailed:
            PrintError(path + ": " + outcome.message + SystemErrorText(outcome.systemError) +
                       "; any old file there is as it was");
            return kExitFailed;
        case eExportCode::kTargetExists:
            PrintError(path + ": appeared while the model was exported; use --force to replace it");
            return kExitFailed;
        case eExportCode::kTargetReadOnly:
            PrintError(path + " is read-only");
            return kExitFailed;
        case eExportCode::kOutOfMemory:
            PrintError(job.model + ": not enough memory to export the model");
            return kExitFailed;
        default:
            // The exporter's own texts do not say which model they are about.
            PrintError(DescribeStop(outcome));
            PrintError(job.model + ": not exported");
            return kExitFailed;
    }
}

}  // namespace

#ifndef _WIN32
void InstallInterruptHandlers() {
    // Ctrl-C, kill, a closed terminal and Ctrl-\ all end an export the same way.
    for (int signal : kInterruptSignals) std::signal(signal, OnInterrupt);
    // Once the file is complete, a signal no longer stops the export: it is
    // in place, reported, and the exit status says so.
    HoldSignalsDuringCommit(true);
}
#endif

cExportResult ExportOne(const cExportJob& job) {
    cExportResult result;
    std::string error;
    // No texture file takes the name of the file this export writes.
    cLoadOptions load = job.load;
    if (!job.out.empty()) {
        std::string out = job.out;
        if (!PathFromUtf8(out).has_extension()) out += ".y3d";
        load.protectedPaths.push_back(out);
    }
    cHostModel loaded;
    cHostModelOptions how;
    how.allowLoss = job.allowLoss;
    if (!LoadHostModel(job.model, load, how, loaded, error)) {
        PrintError(error);
        if (job.reportJson && loaded.loadFailed) PrintReportEnd("load-failed", error);
        return result;
    }
    // The whole diagnosis came before the target is chosen: a stop is told
    // with its items and remedy, and nothing is written.
    msModel* model = loaded.model;
    const std::vector<cFinding>& findings = loaded.findings;
    const cImportFacts& facts = loaded.facts;
    const std::vector<cTextureFile>& textures = loaded.textures;
    if (job.reportJson) {
        PrintReportFindings(findings, job.strict);
        PrintReportConversions(facts.conversions);
    }
    if (FindingsStop(findings, job.strict)) {
        for (const std::string& line : FindingLines(findings, job.strict, "", "warning: ", kShownPerGroup)) PrintError(line);
        if (job.strict && !FindingsStop(findings, false)) PrintError("--strict: every warning stops the export");
        PrintError(job.model + ": not exported");
        if (job.reportJson) PrintReportEnd("not-written", job.model + ": not exported");
        return result;
    }
    if (job.warnings) {
        for (const std::string& line : FindingLines(findings, false, "", "warning: ", kShownPerGroup)) PrintError(line);
        for (const std::string& conversion : facts.conversions) PrintError("converted: " + TerminalText(conversion));
    }

    // A model that cannot be exported anywhere is refused before the target
    // is looked at or asked for, as the plug-in does before its dialog. The
    // textures go out once the target is known, and are taken back when the
    // model file is not written.
    std::string path;
    bool replace = false;
    cTextureWriter textureWriter;
    cExportOutcome outcome = CheckBeforeTarget(model);
    if (!outcome.Stopped()) {
        bool missing = false;
        if (!ChooseTarget(job, path, replace, missing)) {
            if (job.reportJson) PrintReportEnd("not-written", job.model + ": not exported");
            return result;
        }
        cTextureWriteOptions textureOptions;
        textureOptions.force = job.force;
        textureOptions.protectedPaths = {job.model, path};
        textureOptions.ledger = job.textureLedger;
        textureOptions.model = job.model;
        textureOptions.batchIndex = job.batchIndex;
        if (!textureWriter.Write(textures, textureOptions, error)) {
            PrintError(error);
            if (job.reportJson) PrintReportEnd("not-written", error);
            PrintError(job.model + ": not exported");
            return result;
        }
        cExportOptions options;
        options.replaceExisting = replace;
        options.targetMissing = missing;
        outcome = ExportModelFile(model, path.c_str(), options);
        if (outcome.code == eExportCode::kWritten) textureWriter.Keep();
        else textureWriter.Undo();
    }
    result.exported = true;
    result.code = outcome.code;
    result.exitCode = ReportOutcome(job, path, outcome);
    if (job.reportJson)
        PrintReportEnd(outcome.code == eExportCode::kWritten ? "written" : "not-written",
                       outcome.code == eExportCode::kWritten ? std::string() : DescribeStop(outcome), path);
    return result;
}

namespace {

struct cExportArguments {
    std::vector<std::string> models;
    std::string out;
    std::string directory;
    long jobs = 0;  // 0: one per core
    std::string report;
    cExportJob job;
    bool batchWorker = false;  // one model, exported as a worker of a batch exports it
    CLI::Option* outOption = nullptr;
    CLI::Option* directoryOption = nullptr;
};

int RunExportVerb(const cExportArguments& arguments) {
    cExportJob job = arguments.job;
    job.reportJson = arguments.report == "json";
    job.warnings = !job.quiet;
    const auto& models = arguments.models;
    if (arguments.directoryOption->count() && !arguments.batchWorker)
        return RunBatchExport(models, arguments.directory, static_cast<int>(arguments.jobs), job);
    if (arguments.batchWorker) {
        if (models.size() > 1 || !arguments.outOption->count())
            return UsageError("export", "--batch-worker exports one MODEL to -o OUT");
        InstallInterruptHandlers();
        return WorkerStatus(ExportOne(BatchJob(job, models[0], arguments.out)));
    }
    if (models.size() > 1) return UsageError("export", "several models need -d OUTDIR");
    job.model = models[0];
    job.interactive = IsInteractive();
    if (arguments.outOption->count()) {
        job.out = OutputPathFor(arguments.out, job.model, ".y3d");
    } else if (!job.interactive) {
        return UsageError("export", "no -o OUT given, and there is no terminal to ask for it");
    }
    InstallInterruptHandlers();
    return ExportOne(job).exitCode;
}

}  // namespace

cVerbBody DeclareExportVerb(CLI::App& verb) {
    auto a = std::make_shared<cExportArguments>();
    verb.description(
        "Exports MODEL to a .y3d model file with the exporter of the plug-in: the\n"
        "same bytes as the modelling host writes. \".y3d\" is added to an OUT given\n"
        "without extension; an OUT that is a folder (or ends with /) means OUT/NAME.y3d.");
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
    verb.add_option("--report", a->report, "json: each finding also as JSON on stdout")
        ->option_text("FORMAT")
        ->check(OneOf({"json"}));
    AddLoadOptions(verb, a->job.load);
    // Internal, not shown: one model exported as a worker of a batch exports
    // it (WorkerOptions), with the batch's note of texture files.
    verb.add_flag("--batch-worker", a->batchWorker)->group("");
    verb.add_option("--batch-ledger", a->job.textureLedger)->group("");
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
