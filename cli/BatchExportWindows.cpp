// The batch's workers in y3d.exe: every model is exported by a y3d.exe of its
// own, started as "y3d export MODEL -o OUT --batch-worker" with every setting
// of the batch (WorkerOptions), its output collected through a pipe and its
// exit code the status of WorkerStatus. The processes belong to a job that
// ends them with the batch, however the batch ends. The rest of the batch is
// the core of cli/BatchPlan.cpp, as on Linux. An interrupt of the batch
// reaches its exports through an event they inherit (--batch-stop), as the
// console's own event reaches only the processes of that console: each then
// cleans up as on Ctrl-C. With --textures, the exports
// share the batch's note of texture files (cli/TextureFiles.cpp): a file in
// the temporary folder that each opens by its path (--batch-ledger) and the
// batch notes every ended model in. (Windows has no fork: a worker
// that lived through the batch would be a y3d.exe that reads its models from
// a pipe and hands each one's messages back apart; a process per model keeps
// each model's messages in a pipe of their own and its outcome in the exit
// code, and costs one process start per model.)
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

#include "cli/BatchExport.h"
#include "cli/BatchPlan.h"
#include "cli/CommandLine.h"
#include "cli/StandardStreams.h"
#include "cli/TextureFiles.h"
#include "cli/WindowsConsole.h"
#include "platform/Utf8Path.h"
#include "text/TerminalText.h"


namespace y3d {

namespace {

// The most handles one wait takes.
constexpr int kMaxWorkers = MAXIMUM_WAIT_OBJECTS;

HANDLE gWorkers[kMaxWorkers];
std::atomic<int> gWorkerCount{0};
// Set when the batch is interrupted; every export process holds it.
std::atomic<HANDLE> gStop{nullptr};

struct cRunning {
    std::size_t job;
    HANDLE process;
    HANDLE output;  // read end of the worker's stdout and stderr
    std::string text;
    std::thread reader;
};

void RememberWorkers(const std::vector<cRunning*>& running) {
    gWorkerCount.store(0);
    int n = 0;
    for (const cRunning* r : running) gWorkers[n++] = r->process;
    gWorkerCount.store(n);
}

// "y3d export MODEL -o OUT" with every setting of the batch (WorkerOptions),
// the model's place in the batch and the batch's stop event.
std::wstring WorkerCommandLine(const std::wstring& program, std::size_t job, const std::string& model,
                               const std::string& out, const cExportJob& settings, HANDLE stop) {
    std::wstring line = QuoteArgument(program) + L" export " + QuoteArgument(WideFromUtf8(model)) + L" -o " +
                        QuoteArgument(WideFromUtf8(out)) + L" --batch-index " + std::to_wstring(job);
    if (stop != nullptr) line += L" --batch-stop " + std::to_wstring(reinterpret_cast<std::uintptr_t>(stop));
    for (const std::string& option : WorkerOptions(settings)) line += L" " + QuoteArgument(WideFromUtf8(option));
    return line;
}

std::string SystemErrorText(DWORD error) {
    wchar_t* text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string out = text ? Utf8FromWide(text) : "error " + std::to_string(error);
    LocalFree(text);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == '.')) out.pop_back();
    return out;
}

// Starts one export process with its stdout and stderr on a new pipe and its
// stdin on NUL. Only that process inherits the pipe's write end: it is made
// inheritable just for the start, and the batch starts its processes one at
// a time.
bool StartWorker(const std::wstring& commandLine, HANDLE job, cRunning& worker, std::string& error) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, nullptr, 0)) {
        error = "pipe: " + SystemErrorText(GetLastError());
        return false;
    }
    SetHandleInformation(writeEnd, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    HANDLE input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                               0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    PROCESS_INFORMATION process{};
    std::wstring line = commandLine;
    const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr,
                                        nullptr, &startup, &process);
    const DWORD startError = GetLastError();
    CloseHandle(writeEnd);
    if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
    if (!started) {
        CloseHandle(readEnd);
        error = "CreateProcess: " + SystemErrorText(startError);
        return false;
    }
    if (job != nullptr) AssignProcessToJobObject(job, process.hProcess);
    ResumeThread(process.hThread);
    CloseHandle(process.hThread);
    worker.process = process.hProcess;
    worker.output = readEnd;
    worker.reader = std::thread([&worker] {
        char buffer[4096];
        DWORD n = 0;
        while (ReadFile(worker.output, buffer, sizeof buffer, &n, nullptr) && n > 0) worker.text.append(buffer, n);
    });
    return true;
}

// A job whose processes end when its last handle closes: with the batch.
HANDLE MakeJob() {
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job == nullptr) return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    return job;
}

// Makes the batch's ledger: an empty file of its own in the temporary folder,
// deleted when ledger closes, shared for reading, writing and deletion (every
// export opens it anew). False with the folder and the system's reason.
bool MakeLedger(HANDLE& ledger, std::string& folder, std::string& path, std::string& error) {
    wchar_t temporary[MAX_PATH + 1] = {};
    const DWORD size = GetTempPathW(MAX_PATH + 1, temporary);
    folder = size > 0 && size <= MAX_PATH ? Utf8FromWide(temporary) : std::string();
    wchar_t name[MAX_PATH + 1] = {};
    // Made by its name, closed, and opened again to go with the handle.
    if (folder.empty() || GetTempFileNameW(temporary, L"y3d", 0, name) == 0) {
        error = SystemErrorText(GetLastError());
        return false;
    }
    ledger = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (ledger == INVALID_HANDLE_VALUE) {
        error = SystemErrorText(GetLastError());
        DeleteFileW(name);
        ledger = nullptr;
        return false;
    }
    path = Utf8FromWide(name);
    return true;
}

// A y3d.exe for each model, at most as many at a time as the batch runs.
class cProcessWorkers final : public cBatchWorkers {
public:
    cProcessWorkers(const std::vector<std::string>& models, const std::vector<std::string>& outputs,
                    const cExportJob& settings, HANDLE ledger)
        : models_(models), outputs_(outputs), settings_(settings), ledger_(ledger), program_(OwnProgramPath()),
          job_(MakeJob()) {
        // Inheritable: every export process gets it at its start.
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        stop_ = CreateEventW(&inherit, TRUE, FALSE, nullptr);
        gStop.store(stop_);
    }

    ~cProcessWorkers() override {
        RememberWorkers({});
        gStop.store(nullptr);
        if (stop_ != nullptr) CloseHandle(stop_);
        if (job_ != nullptr) CloseHandle(job_);
    }

    bool Start(std::size_t job, std::string& error) override {
        std::fflush(nullptr);
        auto* worker = new cRunning{job, nullptr, nullptr, std::string(), std::thread()};
        if (!StartWorker(WorkerCommandLine(program_, job, models_[job], outputs_[job], settings_, stop_), job_, *worker, error)) {
            delete worker;
            return false;
        }
        running_.push_back(worker);
        RememberWorkers(running_);
        return true;
    }

    std::size_t Busy() const override { return running_.size(); }

    std::size_t WaitForOne(cBatchOutcome& outcome) override {
        std::vector<HANDLE> handles;
        for (const cRunning* r : running_) handles.push_back(r->process);
        DWORD woken = WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, INFINITE);
        // A wait that fails takes the first worker, waited for alone.
        if (woken >= WAIT_OBJECT_0 + handles.size()) {
            WaitForSingleObject(handles[0], INFINITE);
            woken = WAIT_OBJECT_0;
        }
        cRunning* ended = running_[woken - WAIT_OBJECT_0];
        ended->reader.join();
        CloseHandle(ended->output);
        DWORD code = kExitFailed;
        GetExitCodeProcess(ended->process, &code);
        CloseHandle(ended->process);
        outcome = cBatchOutcome();
        outcome.messages = ended->text;
        if (!ReadWorkerStatus(static_cast<int>(code), outcome)) {
            char text[80];
            std::snprintf(text, sizeof text, "y3d: the export process ended with status 0x%08lx\n",
                          static_cast<unsigned long>(code));
            outcome.messages += text;
        }
        const std::size_t job = ended->job;
        NoteBatchModelEnded(ledger_, static_cast<int>(job));
        running_.erase(std::find(running_.begin(), running_.end(), ended));
        delete ended;
        RememberWorkers(running_);
        return job;
    }

private:
    const std::vector<std::string>& models_;
    const std::vector<std::string>& outputs_;
    const cExportJob& settings_;
    const HANDLE ledger_;  // the batch's note of texture files, or null
    std::wstring program_;
    HANDLE job_;
    HANDLE stop_ = nullptr;  // the batch's stop event (gStop)
    std::vector<cRunning*> running_;
};

}  // namespace

void ForwardSignalToWorkers(int) {
    if (HANDLE stop = gStop.load()) SetEvent(stop);
}

void WaitForWorkersToEnd(unsigned long milliseconds) {
    const int n = gWorkerCount.load();
    if (n > 0) WaitForMultipleObjects(static_cast<DWORD>(n), gWorkers, TRUE, milliseconds);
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
        if (!MakeLedger(ledger, folder, batchSettings.textureLedger, error)) {
            PrintError("cannot make the batch's note of texture files in " + TerminalText(folder) + ": " + error);
            return kExitFailed;
        }
    }
    InstallInterruptHandlers();
    int status;
    {
        cProcessWorkers pool(models, outputs, batchSettings, ledger);
        status = RunBatch(models, directory, workers, pool);
    }
    if (ledger != nullptr) CloseHandle(ledger);
    return status;
}

}  // namespace y3d
