#include "cli/BatchExport.h"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "cli/CommandLine.h"
#include "cli/StandardStreams.h"
#include "cli/TextureFiles.h"
#include "process/ChildProcess.h"
#include "text/TerminalText.h"

namespace y3d {

namespace {

constexpr int kMaxWorkers = 1024;
pid_t gWorkers[kMaxWorkers];
std::atomic<int> gWorkerCount{0};

struct cRunning {
    std::size_t job;
    cChild child;  // its pipe carries the worker's stdout and stderr
    std::string text;
};

struct cOutcome {
    bool ok = false;
    bool exported = false;  // the exporter ran in the worker; code says how it ended
    eExportCode code = eExportCode::kWritten;
    std::string messages;
};

// A worker's exit status: kWorkerExported + the outcome code once the
// exporter ran, otherwise the export's exit code (the model could not be
// loaded, or its target was refused).
constexpr int kWorkerExported = 64;

int WorkerStatus(const cExportResult& result) {
    return result.exported ? kWorkerExported + static_cast<int>(result.code) : result.exitCode;
}

void ReadWorkerStatus(int status, cOutcome& outcome) {
    if (!WIFEXITED(status)) return;
    const int code = WEXITSTATUS(status) - kWorkerExported;
    if (code < 0 || code >= kExportCodeCount) return;
    outcome.exported = true;
    outcome.code = static_cast<eExportCode>(code);
    outcome.ok = outcome.code == eExportCode::kWritten;
}

void RememberWorkers(const std::vector<cRunning>& running) {
    int n = 0;
    for (const cRunning& r : running) gWorkers[n++] = r.child.pid;
    gWorkerCount.store(n);
}

std::string DescribeStatus(int status) {
    if (WIFSIGNALED(status)) return "the export process ended by signal " + std::to_string(WTERMSIG(status));
    return std::string();
}

}  // namespace

void ForwardSignalToWorkers(int signal) {
    const int n = gWorkerCount.load();
    for (int i = 0; i < n; ++i) kill(gWorkers[i], signal);
}

int RunBatchExport(const std::vector<std::string>& models, const std::string& directory, int workers,
                   const cExportJob& settings) {
    std::vector<std::string> outputs;
    if (!PlanBatchOutputs(models, directory, outputs)) return kExitFailed;
    workers = BatchWorkers(workers, kMaxWorkers);

    // The models' note of the texture files they write, so that a name one
    // model gave an image is not another image's in the same batch: a file
    // without a name (gone however the batch ends), which each worker, a
    // fork that holds the descriptor, opens anew to lock it on its own.
    cExportJob batchSettings = settings;
    int ledger = -1;
    if (!settings.load.texturesDir.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/y3d-textures-XXXXXX";
        ledger = mkstemp(pattern.data());
        if (ledger < 0) {
            std::fprintf(stderr, "y3d: cannot make the batch's note of texture files in %s: %s\n", pattern.c_str(),
                         std::strerror(errno));
            return kExitFailed;
        }
        unlink(pattern.c_str());
        batchSettings.textureLedger = "/proc/self/fd/" + std::to_string(ledger);
    }

    InstallInterruptHandlers();
    const bool progress = isatty(STDERR_FILENO);
    std::vector<cOutcome> outcomes(models.size());
    std::vector<cRunning> running;
    std::size_t next = 0, done = 0, failed = 0;

    auto showProgress = [&] {
        if (progress) std::fprintf(stderr, "\r%zu of %zu done, %zu failed", done, models.size(), failed);
    };
    showProgress();
    while (done < models.size()) {
        while (next < models.size() && static_cast<int>(running.size()) < workers) {
            auto work = [&](int out) {
                gWorkerCount.store(0);
                dup2(out, STDOUT_FILENO);
                dup2(out, STDERR_FILENO);
                close(out);
                cExportJob job = batchSettings;
                job.model = models[next];
                job.batchIndex = static_cast<int>(next);
                job.out = outputs[next];
                job.interactive = false;
                job.quiet = true;
                const int status = WorkerStatus(ExportOne(job));
                std::fflush(nullptr);
                return status;
            };
            cChild child;
            int error = 0;
            // The worker ends with the batch, however the batch ends: by
            // SIGTERM, whose handler removes its temporary file and ends its
            // importer.
            if (!StartChild(work, child, error, 0, SIGTERM)) {
                // Out of processes or descriptors while others run: this model
                // waits for one of them to end.
                if (!running.empty()) break;
                outcomes[next].messages = std::string("y3d: cannot start an export process: ") + std::strerror(error) + "\n";
                NoteBatchModelEnded(ledger, static_cast<int>(next));
                ++failed;
                ++done;
                ++next;
                continue;
            }
            running.push_back({next, child, std::string()});
            ++next;
        }
        RememberWorkers(running);
        if (running.empty()) break;

        std::vector<const cChild*> children;
        for (const cRunning& r : running) children.push_back(&r.child);
        const std::vector<std::size_t> ready = WaitForOutput(children, -1);
        for (auto at = ready.rbegin(); at != ready.rend(); ++at) {
            const std::size_t i = *at;
            char buffer[4096];
            const long n = ReadOutput(running[i].child, buffer, sizeof buffer);
            if (n > 0) {
                running[i].text.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0) continue;
            CloseOutput(running[i].child);
            const int status = Reap(running[i].child);
            NoteBatchModelEnded(ledger, static_cast<int>(running[i].job));
            cOutcome& outcome = outcomes[running[i].job];
            ReadWorkerStatus(status, outcome);
            outcome.messages = running[i].text;
            const std::string ending = DescribeStatus(status);
            if (!ending.empty()) outcome.messages += "y3d: " + ending + "\n";
            if (!outcome.ok) ++failed;
            ++done;
            running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
            showProgress();
        }
    }
    RememberWorkers({});
    if (ledger >= 0) close(ledger);
    if (progress) std::fputc('\n', stderr);

    // Every model with something to say, under its name: the failures with
    // their reasons, and the exported ones with their warnings.
    for (std::size_t i = 0; i < models.size(); ++i) {
        if (outcomes[i].ok && outcomes[i].messages.empty()) continue;
        // A model's path and its worker's messages may hold any bytes of
        // the names they show: WriteErr escapes them for the terminal.
        WriteErr(std::string(outcomes[i].ok ? "exported with warnings" : "failed") + ": " + models[i] + "\n");
        WriteErr(outcomes[i].messages);
    }
    std::printf("exported %zu of %zu models into %s; %zu failed\n", models.size() - failed, models.size(),
                TerminalText(directory).c_str(), failed);
    // The failures by what stopped them.
    int byCode[kExportCodeCount] = {};
    std::size_t unread = 0;
    for (const cOutcome& outcome : outcomes) {
        if (outcome.ok) continue;
        if (outcome.exported)
            ++byCode[static_cast<int>(outcome.code)];
        else
            ++unread;
    }
    for (int code = 0; code < kExportCodeCount; ++code)
        if (byCode[code] > 0) std::printf("  %d: %s\n", byCode[code], ExportMessage(static_cast<eExportCode>(code)));
    if (unread > 0) std::printf("  %zu: other failures, told above\n", unread);
    return failed == 0 ? kExitOk : kExitFailed;
}

}  // namespace y3d
