// The batch's workers in y3d.exe: y3d.exe started again, at most -j times,
// as "y3d.exe --batch-worker-process JOBS RESULTS STOP OPTIONS" with every
// setting of the batch once (WorkerOptions). Each lives through the batch:
// it reads its next model (its place in the batch, the model's path and its
// output's, each length-prefixed) from the pipe JOBS, exports it in the same
// loop as the Linux worker (ServeBatchModels) and answers in the pipe RESULTS
// with the frame of cli/BatchPlan.h. Its standard output and error are a
// temporary file of its own that the batch holds as well, so that what a
// worker wrote before it died is still told. A worker is handed its next
// model while it exports one (WorkerForNextModel); a worker that dies is
// replaced on demand, only the model it was exporting fails, and the one it
// had not begun goes to a new worker. The processes belong
// to a job that ends them with the batch, however the batch ends. An
// interrupt of the batch reaches them through an event they inherit (STOP),
// as the console's own event reaches only the processes of that console:
// each then cleans up as on Ctrl-C. With --textures, the exports share the
// batch's note of texture files (cli/TextureFiles.cpp): a file in the
// temporary folder that each opens by its path (--batch-ledger) and the batch
// notes every ended model in.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "cli/BatchExport.h"
#include "cli/BatchPlan.h"
#include "cli/CommandLine.h"
#include "cli/StandardStreams.h"
#include "cli/TextureFiles.h"
#include "cli/Verb.h"
#include "cli/WindowsConsole.h"
#include "export/SaveFile.h"
#include "platform/Utf8Path.h"
#include "text/TerminalText.h"

namespace y3d {

namespace {

// The most handles one wait takes.
constexpr int kMaxWorkers = MAXIMUM_WAIT_OBJECTS;
// The longest model or output path a job frame carries.
constexpr std::uint32_t kMaxJobPath = 1u << 20;

HANDLE gWorkers[kMaxWorkers];
std::atomic<int> gWorkerCount{0};
// Set when the batch is interrupted; every export process holds it.
std::atomic<HANDLE> gStop{nullptr};

std::string SystemErrorText(DWORD error) {
    wchar_t* text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string out = text ? Utf8FromWide(text) : "error " + std::to_string(error);
    LocalFree(text);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == '.')) out.pop_back();
    return out;
}

bool WriteAll(HANDLE to, const char* data, std::size_t size) {
    while (size > 0) {
        DWORD n = 0;
        if (!WriteFile(to, data, static_cast<DWORD>(std::min<std::size_t>(size, 1u << 20)), &n, nullptr) || n == 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

bool ReadAll(HANDLE from, char* data, std::size_t size) {
    while (size > 0) {
        DWORD n = 0;
        if (!ReadFile(from, data, static_cast<DWORD>(std::min<std::size_t>(size, 1u << 20)), &n, nullptr) || n == 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

// Everything in the file, from its start, read at offsets.
std::string ReadWhole(HANDLE file) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size) || size.QuadPart <= 0) return std::string();
    std::string text(static_cast<std::size_t>(size.QuadPart), '\0');
    std::size_t done = 0;
    while (done < text.size()) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(done);
        at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(done) >> 32);
        DWORD n = 0;
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 1u << 20));
        if (!ReadFile(file, text.data() + done, want, &n, &at) || n == 0) break;
        done += n;
    }
    text.resize(done);
    return text;
}

// An empty file of its own in the temporary folder, deleted when its last
// handle closes, shared for reading, writing and deletion. Null with the
// folder and the system's reason otherwise.
HANDLE MakeTemporaryFile(const wchar_t* prefix, std::string& folder, std::string& path, std::string& error) {
    wchar_t temporary[MAX_PATH + 1] = {};
    const DWORD size = GetTempPathW(MAX_PATH + 1, temporary);
    folder = size > 0 && size <= MAX_PATH ? Utf8FromWide(temporary) : std::string();
    wchar_t name[MAX_PATH + 1] = {};
    // Made by its name, closed, and opened again to go with the handle.
    if (folder.empty() || GetTempFileNameW(temporary, prefix, 0, name) == 0) {
        error = SystemErrorText(GetLastError());
        return nullptr;
    }
    HANDLE file = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = SystemErrorText(GetLastError());
        DeleteFileW(name);
        return nullptr;
    }
    path = Utf8FromWide(name);
    return file;
}

std::wstring HandleArgument(HANDLE handle) {
    return std::to_wstring(reinterpret_cast<std::uintptr_t>(handle));
}

HANDLE HandleFrom(const std::string& text) {
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9' || value > (1ll << 40)) return nullptr;
        value = value * 10 + (c - '0');
    }
    return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(value));
}

// "y3d.exe --batch-worker-process JOBS RESULTS STOP BATCH" with every
// setting of the batch (WorkerOptions); BATCH is the batch's own process.
std::wstring WorkerCommandLine(const std::wstring& program, HANDLE jobs, HANDLE results, HANDLE stop, HANDLE batch,
                               const cExportJob& settings) {
    std::wstring line = QuoteArgument(program) + L" " + WideFromUtf8(kBatchWorkerVerb) + L" " + HandleArgument(jobs) +
                        L" " + HandleArgument(results) + L" " + HandleArgument(stop) + L" " + HandleArgument(batch);
    for (const std::string& option : WorkerOptions(settings)) line += L" " + QuoteArgument(WideFromUtf8(option));
    return line;
}

// A job whose processes end when its last handle closes. The batch holds
// one, and each worker once it runs: a worker that has not yet begun ends
// with the batch, one that has ends itself when the batch ends, however it
// ends, and takes its unfinished model's textures back first (WatchBatchStop).
HANDLE MakeJob() {
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job == nullptr) return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    return job;
}

// The worker's end of the batch: its models from the pipe of jobs, its
// answers into the pipe of results, its standard output and error the
// temporary file the batch gave it, emptied before every model.
class cPipeChannel final : public cWorkerChannel {
public:
    cPipeChannel(HANDLE jobs, HANDLE results) : jobs_(jobs), results_(results), output_(GetStdHandle(STD_OUTPUT_HANDLE)) {}

    // The batch does not look at the outputs ahead here: each export looks.
    int Next(std::uint32_t& job, std::string& model, std::string& out, bool& missing) override {
        missing = false;
        if (!ReadAll(jobs_, reinterpret_cast<char*>(&job), sizeof job)) return 0;
        return ReadText(model) && ReadText(out) ? 1 : -1;
    }
    bool ClearOutput() override {
        LARGE_INTEGER zero{};
        return SetFilePointerEx(output_, zero, nullptr, FILE_BEGIN) && SetEndOfFile(output_);
    }
    std::string Output() override { return ReadWhole(output_); }
    bool Answer(const std::string& frame) override { return WriteAll(results_, frame.data(), frame.size()); }
    // An export that succeeded holds the console's events (see
    // HoldSignalsDuringCommit) until its model is answered.
    void AfterModel() override { EndCommitHold(); }

private:
    bool ReadText(std::string& text) {
        std::uint32_t size = 0;
        if (!ReadAll(jobs_, reinterpret_cast<char*>(&size), sizeof size) || size > kMaxJobPath) return false;
        text.assign(size, '\0');
        return ReadAll(jobs_, text.data(), size);
    }

    HANDLE jobs_, results_, output_;
};

// The batch's workers: y3d.exe processes that live through the batch, each
// with a thread that reads its answers and hands them to WaitForOne.
class cLiveWorkers final : public cLiveWorkerPool {
public:
    cLiveWorkers(const std::vector<std::string>& models, const std::vector<std::string>& outputs,
                 const cExportJob& settings, HANDLE ledger, int workers)
        : cLiveWorkerPool(static_cast<std::size_t>(workers)), models_(models), outputs_(outputs), settings_(settings),
          ledger_(ledger), program_(OwnProgramPath()), job_(MakeJob()) {
        // Inheritable: every export process gets it at its start.
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        stop_ = CreateEventW(&inherit, TRUE, FALSE, nullptr);
        gStop.store(stop_);
        // The workers watch this process: its end is theirs.
        if (!DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &self_, SYNCHRONIZE, TRUE,
                             0))
            self_ = nullptr;
    }

    ~cLiveWorkers() override {
        // Each worker reads the end of its pipe of jobs and exits.
        for (auto& w : workers_) CloseJobs(*w);
        for (auto& w : workers_) Finish(*w);
        workers_.clear();
        Remember();
        gStop.store(nullptr);
        if (stop_ != nullptr) CloseHandle(stop_);
        if (self_ != nullptr) CloseHandle(self_);
        if (job_ != nullptr) CloseHandle(job_);
    }

private:
    struct cWorker {
        HANDLE process = nullptr;
        HANDLE jobs = nullptr;     // the batch's end of its pipe of jobs
        HANDLE results = nullptr;  // the batch's end of its pipe of answers
        HANDLE scratch = nullptr;  // its standard output and error
        std::deque<std::size_t> holding;  // its models not yet answered, the one it exports first
        std::thread reader;
    };
    // What a reader saw: a whole frame, or the end of its worker's pipe.
    struct cEvent {
        cWorker* worker = nullptr;
        bool ended = false;
        std::uint32_t job = 0;
        cBatchOutcome outcome;
    };

    std::size_t WorkerCount() const override { return workers_.size(); }
    std::deque<std::size_t>* Holding(std::size_t i) override {
        return workers_[i]->jobs != nullptr ? &workers_[i]->holding : nullptr;
    }
    // The model's place in the batch, then its path and its output's, each
    // length-prefixed.
    bool Send(std::size_t i, std::size_t job) override {
        cWorker& w = *workers_[i];
        std::string frame;
        const auto number = static_cast<std::uint32_t>(job);
        frame.append(reinterpret_cast<const char*>(&number), sizeof number);
        for (const std::string* text : {&models_[job], &outputs_[job]}) {
            const auto size = static_cast<std::uint32_t>(text->size());
            frame.append(reinterpret_cast<const char*>(&size), sizeof size);
            frame += *text;
        }
        if (WriteAll(w.jobs, frame.data(), frame.size())) return true;
        // Its end is told by its reader, when the pipe of results ends; what
        // it holds is settled then.
        CloseJobs(w);
        return false;
    }
    void NoteEnded(std::size_t job) override { NoteBatchModelEnded(ledger_, static_cast<int>(job)); }
    void Await() override {
        cEvent event;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            arrived_.wait(lock, [this] { return !events_.empty(); });
            event = std::move(events_.front());
            events_.pop_front();
        }
        Take(event);
    }

    static void CloseJobs(cWorker& w) {
        if (w.jobs != nullptr) CloseHandle(w.jobs);
        w.jobs = nullptr;
    }

    // Once its pipe of answers has ended: the process reaped, its handles
    // closed. Its exit code.
    static DWORD Finish(cWorker& w) {
        if (w.reader.joinable()) w.reader.join();
        DWORD code = kExitFailed;
        if (w.process != nullptr) {
            WaitForSingleObject(w.process, INFINITE);
            GetExitCodeProcess(w.process, &code);
            CloseHandle(w.process);
        }
        CloseJobs(w);
        if (w.results != nullptr) CloseHandle(w.results);
        if (w.scratch != nullptr) CloseHandle(w.scratch);
        w.process = w.results = w.scratch = nullptr;
        return code;
    }

    void Remember() {
        gWorkerCount.store(0);
        int n = 0;
        for (const auto& w : workers_)
            if (w->process != nullptr && n < kMaxWorkers) gWorkers[n++] = w->process;
        gWorkerCount.store(n);
    }

    void Post(cEvent event) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            events_.push_back(std::move(event));
        }
        arrived_.notify_one();
    }

    // The reader of worker's answers, on a thread of its own.
    void ReadAnswers(cWorker* worker) {
        std::string received;
        char buffer[65536];
        DWORD n = 0;
        while (ReadFile(worker->results, buffer, sizeof buffer, &n, nullptr) && n > 0) {
            received.append(buffer, n);
            for (;;) {
                cEvent event;
                event.worker = worker;
                if (!TakeWorkerFrame(received, event.job, event.outcome)) break;
                Post(std::move(event));
            }
        }
        cEvent end;
        end.worker = worker;
        end.ended = true;
        Post(std::move(end));
    }

    void Take(cEvent& event) {
        auto at = std::find_if(workers_.begin(), workers_.end(),
                               [&](const std::unique_ptr<cWorker>& w) { return w.get() == event.worker; });
        if (at == workers_.end()) return;
        cWorker& w = **at;
        if (!event.ended) {
            Answered(w.holding, event.job, std::move(event.outcome));
            return;
        }
        std::deque<std::size_t> holding = std::move(w.holding);
        const std::string written = !holding.empty() && w.scratch != nullptr ? ReadWhole(w.scratch) : std::string();
        const DWORD code = Finish(w);
        workers_.erase(at);
        Remember();
        cBatchOutcome outcome;
        if (!holding.empty()) {
            char text[80];
            std::snprintf(text, sizeof text, "y3d: the export process ended with status 0x%08lx\n",
                          static_cast<unsigned long>(code));
            outcome.messages = written + text;
        }
        Died(std::move(holding), std::move(outcome));
    }

    // Starts one worker: its pipes, its temporary file for standard output
    // and error, stdin on NUL. Only that process inherits its ends: they are
    // made inheritable just for the start, and the batch starts its
    // processes one at a time.
    bool StartWorker(std::string& error) {
        if (workers_.size() >= static_cast<std::size_t>(kMaxWorkers)) {
            error = "too many processes";
            return false;
        }
        auto worker = std::make_unique<cWorker>();
        HANDLE jobsRead = nullptr, resultsWrite = nullptr;
        std::string folder, path;
        if (!CreatePipe(&jobsRead, &worker->jobs, nullptr, 0)) {
            error = "pipe: " + SystemErrorText(GetLastError());
            return false;
        }
        if (!CreatePipe(&worker->results, &resultsWrite, nullptr, 0)) {
            error = "pipe: " + SystemErrorText(GetLastError());
            CloseHandle(jobsRead);
            CloseHandle(worker->jobs);
            return false;
        }
        worker->scratch = MakeTemporaryFile(L"y3d", folder, path, error);
        if (worker->scratch == nullptr) {
            error = folder + ": " + error;
            for (HANDLE h : {jobsRead, worker->jobs, worker->results, resultsWrite}) CloseHandle(h);
            return false;
        }
        for (HANDLE h : {jobsRead, resultsWrite, worker->scratch})
            SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                                   0, nullptr);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = input;
        startup.hStdOutput = worker->scratch;
        startup.hStdError = worker->scratch;
        PROCESS_INFORMATION process{};
        std::wstring line = WorkerCommandLine(program_, jobsRead, resultsWrite, stop_, self_, settings_);
        std::fflush(nullptr);
        const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr,
                                            nullptr, &startup, &process);
        const DWORD startError = GetLastError();
        SetHandleInformation(worker->scratch, HANDLE_FLAG_INHERIT, 0);
        CloseHandle(jobsRead);
        CloseHandle(resultsWrite);
        if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
        if (!started) {
            for (HANDLE h : {worker->jobs, worker->results, worker->scratch}) CloseHandle(h);
            error = "CreateProcess: " + SystemErrorText(startError);
            return false;
        }
        if (job_ != nullptr) AssignProcessToJobObject(job_, process.hProcess);
        ResumeThread(process.hThread);
        // The worker's own handle of the job (see MakeJob), which it never uses.
        HANDLE held = nullptr;
        if (job_ != nullptr)
            DuplicateHandle(GetCurrentProcess(), job_, process.hProcess, &held, 0, FALSE, DUPLICATE_SAME_ACCESS);
        CloseHandle(process.hThread);
        worker->process = process.hProcess;
        cWorker* reading = worker.get();
        worker->reader = std::thread([this, reading] { ReadAnswers(reading); });
        workers_.push_back(std::move(worker));
        Remember();
        return true;
    }

    const std::vector<std::string>& models_;
    const std::vector<std::string>& outputs_;
    const cExportJob& settings_;
    const HANDLE ledger_;  // the batch's note of texture files, or null
    std::wstring program_;
    HANDLE job_;
    HANDLE stop_ = nullptr;  // the batch's stop event (gStop)
    HANDLE self_ = nullptr;  // this process, for the workers to watch
    std::deque<std::unique_ptr<cWorker>> workers_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<cEvent> events_;
};

}  // namespace

void ForwardSignalToWorkers(int) {
    if (HANDLE stop = gStop.load()) SetEvent(stop);
}

void WaitForWorkersToEnd(unsigned long milliseconds) {
    const int n = gWorkerCount.load();
    if (n > 0) WaitForMultipleObjects(static_cast<DWORD>(n), gWorkers, TRUE, milliseconds);
}

int RunAsBatchWorker(const std::vector<std::string>& arguments) {
    cExportJob settings;
    if (arguments.size() < 4 || !ReadWorkerOptions({arguments.begin() + 4, arguments.end()}, settings)) {
        PrintError(std::string(kBatchWorkerVerb) + " is started by y3d's batch export only");
        return kExitUsage;
    }
    HANDLE jobs = HandleFrom(arguments[0]), results = HandleFrom(arguments[1]);
    // The importer's processes this one starts inherit none of them.
    for (HANDLE h : {jobs, results, GetStdHandle(STD_OUTPUT_HANDLE), GetStdHandle(STD_ERROR_HANDLE)})
        SetHandleInformation(h, HANDLE_FLAG_INHERIT, 0);
    SetUpWindowsConsole();
    InstallInterruptHandlers();
    WatchBatchStop(reinterpret_cast<std::uintptr_t>(HandleFrom(arguments[2])),
                   reinterpret_cast<std::uintptr_t>(HandleFrom(arguments[3])));
    cPipeChannel channel(jobs, results);
    return ServeBatchModels(settings, channel);
}

int RunBatchExport(const std::vector<std::string>& models, const std::string& directory, int workers,
                   const cExportJob& settings) {
    std::vector<std::string> outputs;
    if (!PlanBatchOutputs(models, directory, outputs)) return kExitFailed;
    workers = BatchWorkers(workers, kMaxWorkers);

    // The models' note of the texture files they write, so that a name one
    // model gave an image is not another image's in the same batch: a file
    // in the temporary folder that goes when the batch's handle closes,
    // however the batch ends, and that the exports open by its name.
    cExportJob batchSettings = settings;
    HANDLE ledger = nullptr;
    if (!settings.load.texturesDir.empty()) {
        std::string folder, error;
        ledger = MakeTemporaryFile(L"y3d", folder, batchSettings.textureLedger, error);
        if (ledger == nullptr) {
            PrintError("cannot make the batch's note of texture files in " + TerminalText(folder) + ": " + error);
            return kExitFailed;
        }
    }
    InstallInterruptHandlers();
    int status;
    {
        cLiveWorkers pool(models, outputs, batchSettings, ledger, workers);
        status = RunBatch(models, directory, workers, pool);
    }
    if (ledger != nullptr) CloseHandle(ledger);
    return status;
}

}  // namespace y3d
