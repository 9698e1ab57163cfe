// The batch's workers on Linux: processes forked from the batch once, that
// live through it. Each reads the number of its next model from a socket,
// exports it in a fresh state and answers with a frame: the model, the
// status of WorkerStatus and what the export wrote. A worker is handed its
// next model while it exports one, so that it never waits for the batch to
// read its answer, and the batch seldom has to wake it. A worker's standard
// output and error are a memory file that the batch holds as well, so that
// what a worker wrote before it died is still told. A worker that dies is
// replaced by a new one on demand; only the model it was exporting fails,
// and the one it had not begun goes to another worker.
#include "cli/BatchExport.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <deque>

#include "cli/BatchPlan.h"
#include "cli/CommandLine.h"
#include "cli/StandardStreams.h"
#include "cli/TextureFiles.h"
#include "export/SaveFile.h"
#include "process/ChildProcess.h"
#include "text/TerminalText.h"

namespace y3d {

namespace {

constexpr int kMaxWorkers = 1024;
pid_t gWorkers[kMaxWorkers];
std::atomic<int> gWorkerCount{0};

bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool WriteAllToPipe(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool ReadAll(int fd, char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = read(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Everything in the file open at fd, from its start.
std::string ReadWhole(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_size <= 0) return std::string();
    std::string text(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = pread(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    text.resize(done);
    return text;
}

// The worker's end of the batch: the number of its next model from its
// socket, its answers into its pipe. Its standard output and error are the
// memory file, emptied before every model. An export that succeeded leaves
// the interrupt signals held (see HoldSignalsDuringCommit); they come through
// again after every model, so that the next one ends by them as the first
// did.
class cForkedChannel final : public cWorkerChannel {
public:
    cForkedChannel(int jobs, int results, const std::vector<std::string>& models,
                   const std::vector<std::string>& outputs, const std::vector<bool>& missing)
        : jobs_(jobs), results_(results), models_(models), outputs_(outputs), missing_(missing) {}
    int Next(std::uint32_t& job, std::string& model, std::string& out, bool& missing) override {
        if (!ReadAll(jobs_, reinterpret_cast<char*>(&job), sizeof job)) return 0;
        if (job >= models_.size()) return -1;
        model = models_[job];
        out = outputs_[job];
        missing = missing_[job];
        return 1;
    }
    bool ClearOutput() override {
        lseek(STDOUT_FILENO, 0, SEEK_SET);
        return ftruncate(STDOUT_FILENO, 0) == 0;
    }
    std::string Output() override { return ReadWhole(STDOUT_FILENO); }
    bool Answer(const std::string& frame) override { return WriteAllToPipe(results_, frame.data(), frame.size()); }
    void AfterModel() override { EndCommitHold(); }

private:
    const int jobs_, results_;
    const std::vector<std::string>& models_;
    const std::vector<std::string>& outputs_;
    const std::vector<bool>& missing_;
};

// The worker's life: models until the batch closes its socket.
int RunWorker(int jobs, int results, const std::vector<std::string>& models, const std::vector<std::string>& outputs,
              const std::vector<bool>& missing, const cExportJob& settings) {
    cForkedChannel channel(jobs, results, models, outputs, missing);
    return ServeBatchModels(settings, channel);
}

std::string DescribeStatus(int status) {
    if (WIFSIGNALED(status)) return "the export process ended by signal " + std::to_string(WTERMSIG(status));
    if (WIFEXITED(status)) return "the export process ended with status " + std::to_string(WEXITSTATUS(status));
    return "the export process ended in an unknown way";
}

class cLiveWorkers final : public cLiveWorkerPool {
public:
    cLiveWorkers(const std::vector<std::string>& models, const std::vector<std::string>& outputs,
                 const std::vector<bool>& missing, const cExportJob& settings, int ledger, int workers)
        : cLiveWorkerPool(static_cast<std::size_t>(workers)), models_(models), outputs_(outputs), missing_(missing),
          settings_(settings), ledger_(ledger) {}

    ~cLiveWorkers() override {
        // Each worker reads the end of its socket and exits.
        for (cWorker& w : workers_) CloseChannels(w);
        for (cWorker& w : workers_) {
            CloseOutput(w.child);
            if (w.child.pid > 0) Reap(w.child);
        }
        workers_.clear();
        Remember();
    }

private:
    struct cWorker {
        cChild child;      // the pipe of its answers
        int jobs = -1;     // the batch's end of its socket of model numbers
        int scratch = -1;  // its standard output and error
        std::deque<std::size_t> holding;  // its models not yet answered, the one it exports first
        std::string received;
    };

    std::size_t WorkerCount() const override { return workers_.size(); }
    std::deque<std::size_t>* Holding(std::size_t i) override {
        return workers_[i].jobs >= 0 ? &workers_[i].holding : nullptr;
    }
    bool Send(std::size_t i, std::size_t job) override {
        cWorker& w = workers_[i];
        const auto number = static_cast<std::uint32_t>(job);
        if (WriteAll(w.jobs, reinterpret_cast<const char*>(&number), sizeof number)) return true;
        // It is reaped when the end of its pipe is read; what it holds is
        // settled then, with what it wrote, which its memory file still holds.
        close(w.jobs);
        w.jobs = -1;
        return false;
    }
    void NoteEnded(std::size_t job) override { NoteBatchModelEnded(ledger_, static_cast<int>(job)); }
    void Await() override {
        std::vector<const cChild*> children;
        for (const cWorker& w : workers_) children.push_back(&w.child);
        const std::vector<std::size_t> ready = WaitForOutput(children, -1);
        for (auto at = ready.rbegin(); at != ready.rend(); ++at) Read(*at);
    }

    static void CloseChannels(cWorker& w) {
        if (w.jobs >= 0) close(w.jobs);
        if (w.scratch >= 0) close(w.scratch);
        w.jobs = w.scratch = -1;
    }

    void Remember() {
        int n = 0;
        for (const cWorker& w : workers_)
            if (w.child.pid > 0) gWorkers[n++] = w.child.pid;
        gWorkerCount.store(n);
    }

    bool StartWorker(std::string& error) {
        if (workers_.size() >= static_cast<std::size_t>(kMaxWorkers)) {
            error = "too many processes";
            return false;
        }
        int channel[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0) {
            error = std::strerror(errno);
            return false;
        }
        const int scratch = memfd_create("y3d-batch-worker", MFD_CLOEXEC);
        if (scratch < 0) {
            error = std::strerror(errno);
            close(channel[0]);
            close(channel[1]);
            return false;
        }
        auto work = [&](int results) {
            gWorkerCount.store(0);
            // Nothing of the other workers stays open here: each of them
            // must see the end of its socket when the batch closes it.
            for (cWorker& w : workers_) {
                CloseChannels(w);
                CloseOutput(w.child);
            }
            close(channel[0]);
            dup2(scratch, STDOUT_FILENO);
            dup2(scratch, STDERR_FILENO);
            close(scratch);
            return RunWorker(channel[1], results, models_, outputs_, missing_, settings_);
        };
        cWorker worker;
        int startError = 0;
        // The worker ends with the batch, however the batch ends: by SIGTERM,
        // whose handler removes its temporary file and ends its importer.
        if (!StartChild(work, worker.child, startError, 0, SIGTERM)) {
            error = std::strerror(startError);
            close(channel[0]);
            close(channel[1]);
            close(scratch);
            return false;
        }
        close(channel[1]);
        worker.jobs = channel[0];
        worker.scratch = scratch;
        workers_.push_back(std::move(worker));
        Remember();
        return true;
    }

    // Reads what worker i sent: whole frames become ended models; the end
    // of its pipe, a worker that died, with its model if it had one.
    void Read(std::size_t i) {
        cWorker& w = workers_[i];
        char buffer[65536];
        const long n = ReadOutput(w.child, buffer, sizeof buffer);
        if (n < 0) return;
        if (n > 0) {
            w.received.append(buffer, static_cast<std::size_t>(n));
            std::uint32_t job = 0;
            cBatchOutcome outcome;
            while (TakeWorkerFrame(w.received, job, outcome)) Answered(w.holding, job, std::move(outcome));
            return;
        }
        CloseOutput(w.child);
        const int status = Reap(w.child);
        std::deque<std::size_t> holding = std::move(w.holding);
        cBatchOutcome outcome;
        if (!holding.empty()) {
            if (w.scratch >= 0) outcome.messages = ReadWhole(w.scratch);
            outcome.messages += "y3d: " + DescribeStatus(status) + "\n";
        }
        CloseChannels(w);
        workers_.erase(workers_.begin() + static_cast<std::ptrdiff_t>(i));
        Remember();
        Died(std::move(holding), std::move(outcome));
    }

    const std::vector<std::string>& models_;
    const std::vector<std::string>& outputs_;
    const std::vector<bool>& missing_;
    const cExportJob& settings_;
    const int ledger_;  // the batch's note of texture files, or -1
    std::deque<cWorker> workers_;
};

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
    // One look at every output here, one after another, instead of one in
    // each export: the workers' looks at missing names in the one output
    // folder would wait on its lock behind each other's files being made.
    std::vector<bool> missing(outputs.size());
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        struct stat st {};
        missing[i] = lstat(outputs[i].c_str(), &st) != 0 && errno == ENOENT;
    }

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
            PrintError("cannot make the batch's note of texture files in " + TerminalText(pattern) + ": " +
                       std::strerror(errno));
            return kExitFailed;
        }
        unlink(pattern.c_str());
        batchSettings.textureLedger = "/proc/self/fd/" + std::to_string(ledger);
    }
    InstallInterruptHandlers();
    int status;
    {
        cLiveWorkers pool(models, outputs, missing, batchSettings, ledger, workers);
        status = RunBatch(models, directory, workers, pool);
    }
    if (ledger >= 0) close(ledger);
    return status;
}

}  // namespace y3d
