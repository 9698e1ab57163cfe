// The batch of y3d.exe: every model is exported by a y3d.exe of its own,
// started as "y3d export MODEL -o OUT -q [--force]", its output collected
// through a pipe. The processes belong to a job that ends them with the
// batch, however the batch ends.
#include <windows.h>

#include <io.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

#include "cli/BatchExport.h"
#include "cli/CommandLine.h"
#include "cli/StandardStreams.h"
#include "text/TerminalText.h"
#include "platform/Utf8Path.h"
#include "cli/WindowsConsole.h"


namespace y3d {

namespace {

// The most handles one wait takes.
constexpr int kMaxWorkers = MAXIMUM_WAIT_OBJECTS;

HANDLE gWorkers[kMaxWorkers];
std::atomic<int> gWorkerCount{0};

struct cRunning {
    std::size_t job;
    HANDLE process;
    HANDLE output;  // read end of the worker's stdout and stderr
    std::string text;
    std::thread reader;
};

struct cOutcome {
    bool ok = false;
    std::string messages;
};

void RememberWorkers(const std::vector<cRunning*>& running) {
    gWorkerCount.store(0);
    int n = 0;
    for (const cRunning* r : running) gWorkers[n++] = r->process;
    gWorkerCount.store(n);
}

std::wstring WorkerCommandLine(const std::wstring& program, const std::string& model, const std::string& out,
                               bool force) {
    std::wstring line = QuoteArgument(program) + L" export " + QuoteArgument(WideFromUtf8(model)) + L" -o " +
                        QuoteArgument(WideFromUtf8(out)) + L" -q";
    if (force) line += L" --force";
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

}  // namespace

void ForwardSignalToWorkers(int) {}

void WaitForWorkersToEnd(unsigned long milliseconds) {
    const int n = gWorkerCount.load();
    if (n > 0) WaitForMultipleObjects(static_cast<DWORD>(n), gWorkers, TRUE, milliseconds);
}

int RunBatchExport(const std::vector<std::string>& models, const std::string& directory, int workers,
                   const cExportJob& settings) {
    std::vector<std::string> outputs;
    if (!PlanBatchOutputs(models, directory, outputs)) return kExitFailed;
    workers = BatchWorkers(workers, kMaxWorkers);

    const std::wstring program = OwnProgramPath();
    HANDLE job = MakeJob();
    InstallInterruptHandlers();
    const bool progress = _isatty(_fileno(stderr));
    std::vector<cOutcome> outcomes(models.size());
    std::vector<cRunning*> running;
    std::size_t next = 0, done = 0, failed = 0;

    auto showProgress = [&] {
        if (progress) std::fprintf(stderr, "\r%zu of %zu done, %zu failed", done, models.size(), failed);
    };
    showProgress();
    while (done < models.size()) {
        while (next < models.size() && static_cast<int>(running.size()) < workers) {
            std::fflush(nullptr);
            auto* worker = new cRunning{next, nullptr, nullptr, std::string(), std::thread()};
            std::string error;
            if (!StartWorker(WorkerCommandLine(program, models[next], outputs[next], settings.force), job, *worker,
                             error)) {
                delete worker;
                // With others running, the model waits for one of them to end.
                if (!running.empty()) break;
                outcomes[next].messages = "y3d: cannot start an export process: " + error + "\n";
                ++failed;
                ++done;
                ++next;
                showProgress();
                continue;
            }
            running.push_back(worker);
            ++next;
        }
        RememberWorkers(running);
        if (running.empty()) break;

        std::vector<HANDLE> handles;
        for (const cRunning* r : running) handles.push_back(r->process);
        const DWORD woken =
            WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, INFINITE);
        if (woken >= WAIT_OBJECT_0 + handles.size()) break;
        cRunning* ended = running[woken - WAIT_OBJECT_0];
        ended->reader.join();
        CloseHandle(ended->output);
        DWORD code = 1;
        GetExitCodeProcess(ended->process, &code);
        CloseHandle(ended->process);
        cOutcome& outcome = outcomes[ended->job];
        outcome.ok = code == static_cast<DWORD>(kExitOk);
        outcome.messages = ended->text;
        if (code > static_cast<DWORD>(kExitUsage)) {
            char text[80];
            std::snprintf(text, sizeof text, "y3d: the export process ended with status 0x%08lx\n",
                          static_cast<unsigned long>(code));
            outcome.messages += text;
        }
        if (!outcome.ok) ++failed;
        ++done;
        running.erase(std::find(running.begin(), running.end(), ended));
        delete ended;
        RememberWorkers(running);
        showProgress();
    }
    RememberWorkers({});
    if (job != nullptr) CloseHandle(job);
    if (progress) std::fputc('\n', stderr);

    for (std::size_t i = 0; i < models.size(); ++i) {
        if (outcomes[i].ok) continue;
        WriteErr("failed: " + models[i] + "\n");
        WriteErr(outcomes[i].messages);
    }
    std::printf("exported %zu of %zu models into %s; %zu failed\n", models.size() - failed, models.size(),
                TerminalText(directory).c_str(), failed);
    return failed == 0 ? kExitOk : kExitFailed;
}

}  // namespace y3d
