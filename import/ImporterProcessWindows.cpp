// The importer process of y3d.exe. Windows has no fork: the importer is
// y3d.exe started again as "y3d.exe --importer-process TREE TEXTURES PATH",
// with its standard output on a pipe back to this process, standard input
// and standard error on NUL, inside a job object that holds its memory to
// the limit and ends it when this process ends, however it ends. The wall
// clock is watched here; at the deadline the job is ended.
#include "import/ImporterProcess.h"

#include <windows.h>
// GetProcessMemoryInfo from kernel32 itself (K32GetProcessMemoryInfo).
#define PSAPI_VERSION 2
#include <psapi.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <new>
#include <thread>

#include "cli/WindowsConsole.h"

namespace y3d {
namespace {

// Exit codes of the importer process beside 0, as elsewhere.
constexpr DWORD kExitThrew = 70;
constexpr DWORD kExitWriteFailed = 71;
constexpr DWORD kExitOutOfMemory = 72;
constexpr DWORD kExitUsage = 2;

std::string Seconds(unsigned seconds) { return std::to_string(seconds) + " s"; }

std::string Hex(DWORD code) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(code));
    return text;
}

// Why the importer process ended with the status code: one of ours, or the
// code of the exception that ended it.
std::string DescribeExitCode(DWORD code, const cProcessLimits& limits) {
    // The system's own "no memory" end counts as running out of it.
    if (code == kExitOutOfMemory || code == 0xC0000017u)
        return "it ran out of memory; the limit is " + std::to_string(limits.memoryMiB) + " MiB";
    if (code == kExitThrew) return "it ended with an unexpected exception";
    if (code == kExitWriteFailed) return "it could not hand over its answer";
    if (code < 0xC0000000u) return "it exited with status " + std::to_string(code);
    const char* name = nullptr;
    switch (code) {
    case 0xC0000005u: name = "access violation"; break;
    case 0xC000001Du: name = "illegal instruction"; break;
    case 0xC0000094u: name = "integer division by zero"; break;
    case 0xC00000FDu: name = "stack overflow"; break;
    case 0xC0000409u: name = "stack buffer overrun"; break;
    default: break;
    }
    return "it crashed with exception " + Hex(code) + (name != nullptr ? std::string(" (") + name + ")" : "");
}

const char* TreeWord(cTreeMode mode) {
    switch (mode) {
    case cTreeMode::kNodes: return "nodes";
    case cTreeMode::kFlat: return "flat";
    case cTreeMode::kGame: return "game";
    case cTreeMode::kAuto: break;
    }
    return "auto";
}

// The job of the importer running now, for KillChildProcess.
std::atomic<HANDLE> gRunningJob{nullptr};

// A job that holds each of its processes to memoryMiB of committed memory,
// keeps the system's crash dialog away and ends its processes when its last
// handle closes.
HANDLE MakeImporterJob(unsigned memoryMiB) {
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job == nullptr) return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags =
        JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION | JOB_OBJECT_LIMIT_PROCESS_MEMORY;
    limits.ProcessMemoryLimit = static_cast<SIZE_T>(memoryMiB) << 20;
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        CloseHandle(job);
        return nullptr;
    }
    return job;
}

// The importer process's end of an unhandled exception: the process ends at
// once with the exception's code as its status, which the parent names.
LONG WINAPI EndOnException(EXCEPTION_POINTERS* exception) {
    TerminateProcess(GetCurrentProcess(), exception->ExceptionRecord->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

bool WriteAll(HANDLE out, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 24));
        DWORD written = 0;
        if (!WriteFile(out, bytes.data() + done, chunk, &written, nullptr) || written == 0) return false;
        done += written;
    }
    return true;
}

}  // namespace

void KillChildProcess() {
    if (HANDLE job = gRunningJob.exchange(nullptr)) TerminateJobObject(job, 1);
}

int RunAsImporterProcess(const std::vector<std::string>& arguments) {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(EndOnException);
    cImporterRequest request;
    if (arguments.size() != 3 || !ParseTreeMode(arguments[0], request.tree) ||
        arguments[1].find_first_not_of(arguments[1] == "-" ? "-" : "tbl") != std::string::npos)
        return kExitUsage;
    request.wantTextures = arguments[1].find('t') != std::string::npos;
    request.wantBytes = arguments[1].find('b') != std::string::npos;
    request.layers = arguments[1].find('l') != std::string::npos;
    request.path = arguments[2];
    try {
        const std::string answer = ImportInThisProcess(request);
        return WriteAll(GetStdHandle(STD_OUTPUT_HANDLE), answer) ? 0 : kExitWriteFailed;
    } catch (const std::bad_alloc&) {
        return kExitOutOfMemory;
    } catch (...) {
        return kExitThrew;
    }
}

bool RunImporterProcess(const cImporterRequest& request, const cProcessLimits& limits, std::string& answer,
                        std::string& failure) {
    answer.clear();
    failure.clear();
    const std::wstring program = OwnProgramPath();
    const std::wstring path = WideFromUtf8(request.path);
    if (program.empty() || path.empty()) {
        failure = "it could not be started (the program's or the file's name is not readable)";
        return false;
    }
    std::wstring wants = std::wstring(request.wantTextures ? L"t" : L"") + (request.wantBytes ? L"b" : L"") +
                         (request.layers ? L"l" : L"");
    if (wants.empty()) wants = L"-";
    std::wstring line = QuoteArgument(program) + L" " + WideFromUtf8(kImporterProcessVerb) + L" " +
                        WideFromUtf8(TreeWord(request.tree)) + L" " + wants + L" " + QuoteArgument(path);

    HANDLE job = MakeImporterJob(limits.memoryMiB);
    if (job == nullptr) {
        failure = "it could not be started (no job object to hold its limits)";
        return false;
    }
    struct cCloseJob {
        HANDLE job;
        ~cCloseJob() { CloseHandle(job); }
    } closeJob{job};

    // Only the child inherits the pipe's write end and NUL: they are made
    // inheritable for this start alone.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, nullptr, 1 << 20)) {
        failure = "it could not be started (no pipe)";
        return false;
    }
    SetHandleInformation(writeEnd, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    HANDLE null = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                              OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = null;
    startup.hStdOutput = writeEnd;
    startup.hStdError = null;
    PROCESS_INFORMATION process{};
    // Suspended until it is in the job, so that it never runs outside its limits.
    const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                                        CREATE_SUSPENDED | CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process);
    CloseHandle(writeEnd);
    if (null != INVALID_HANDLE_VALUE) CloseHandle(null);
    if (!started) {
        CloseHandle(readEnd);
        failure = "it could not be started (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    if (!AssignProcessToJobObject(job, process.hProcess)) {
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, INFINITE);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        CloseHandle(readEnd);
        failure = "it could not be started (it cannot be held to its limits: error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    gRunningJob.store(job);
    ResumeThread(process.hThread);
    CloseHandle(process.hThread);

    // The answer is read on a thread of its own, so that a child writing much
    // never waits on this one; an answer above the limit ends the job.
    std::atomic<bool> tooLarge{false};
    std::string received;
    std::thread reader([&] {
        std::size_t used = 0;
        for (;;) {
            if (received.size() - used < (1u << 20))
                received.resize(std::min(std::max(2 * received.size(), used + (std::size_t{1} << 20)),
                                         limits.maxAnswerBytes + 1));
            DWORD n = 0;
            const DWORD room = static_cast<DWORD>(std::min<std::size_t>(received.size() - used, 1u << 24));
            if (room == 0 || !ReadFile(readEnd, received.data() + used, room, &n, nullptr) || n == 0) break;
            used += n;
            if (used > limits.maxAnswerBytes) {
                tooLarge.store(true);
                TerminateJobObject(job, 1);
                break;
            }
        }
        received.resize(std::min(used, received.size()));
    });

    // Until it ends or the deadline passes, its memory is looked at every
    // few milliseconds as well: the job holds it on Windows, but a system
    // that runs Windows programs without holding a job's memory (Wine) does
    // not stop it, and this does.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limits.timeoutSeconds);
    const SIZE_T memoryLimit = static_cast<SIZE_T>(limits.memoryMiB) << 20;
    bool late = false, large = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            late = true;
            break;
        }
        if (WaitForSingleObject(process.hProcess, static_cast<DWORD>(std::min<long long>(left.count(), 20))) !=
            WAIT_TIMEOUT)
            break;
        PROCESS_MEMORY_COUNTERS memory{};
        memory.cb = sizeof memory;
        if (GetProcessMemoryInfo(process.hProcess, &memory, sizeof memory) && memory.PagefileUsage > memoryLimit) {
            large = true;
            break;
        }
    }
    gRunningJob.store(nullptr);
    if (late || large) {
        TerminateJobObject(job, 1);
        WaitForSingleObject(process.hProcess, INFINITE);
    }
    reader.join();
    CloseHandle(readEnd);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);

    if (late) {
        failure = "it took longer than " + Seconds(limits.timeoutSeconds);
        return false;
    }
    if (large) {
        failure = DescribeExitCode(kExitOutOfMemory, limits);
        return false;
    }
    if (tooLarge.load()) {
        failure = "its answer was larger than " + std::to_string(limits.maxAnswerBytes) + " bytes";
        return false;
    }
    if (code != 0) {
        failure = DescribeExitCode(code, limits);
        return false;
    }
    answer = std::move(received);
    return true;
}

}  // namespace y3d
