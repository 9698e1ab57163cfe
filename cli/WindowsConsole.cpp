#include "cli/WindowsConsole.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <csignal>
#include <cstdint>
#include <cstdio>

#include "cli/BatchExport.h"
#include "cli/CommandLine.h"
#include "cli/ExportVerb.h"
#include "cli/StandardStreams.h"
#include "cli/TextureFiles.h"
#include "export/SaveFile.h"
#include "import/ImporterProcess.h"

namespace y3d {

std::string Utf8FromWide(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return std::string();
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(size) - 1);
    return out;
}

std::wstring WideFromUtf8(const std::string& text) {
    const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.c_str(), -1, nullptr, 0);
    if (size <= 1) return std::wstring();
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.c_str(), -1, out.data(), size);
    out.resize(static_cast<std::size_t>(size) - 1);
    return out;
}

void SetUpWindowsConsole() {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    SetConsoleOutputCP(CP_UTF8);
    SetConsoleCP(CP_UTF8);
}

std::wstring OwnProgramPath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return std::wstring();
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

std::wstring QuoteArgument(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote, and the quote itself, are escaped.
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    // Backslashes before the closing quote are doubled.
    out.append(backslashes * 2, L'\\');
    out += L'"';
    return out;
}

namespace {

// Runs on a thread of its own when Ctrl-C, Ctrl-Break or the closing of the
// console arrives. The export's temporary file was opened so that it can be
// deleted while open: it goes at once, and a commit that had not yet happened
// then fails, leaving the target as it was. The texture files the export
// wrote for a model it has not finished go too, as on Linux. Export processes
// of a batch get the same event in the same console; they are given a moment
// to clean up.
BOOL WINAPI OnConsoleEvent(DWORD) {
    // A model file moved into place keeps its textures: the event waits
    // until the export has kept them and reported the file (and the program
    // then ends as it would have without the event), or in a batch's worker
    // until the model is answered.
    WaitOutCommit();
    if (const char* temporary = ActiveTemporaryFile()) {
        const std::wstring wide = WideFromUtf8(temporary);
        if (!wide.empty()) DeleteFileW(wide.c_str());
    }
    RemoveTextureFilesOnSignal();
    KillChildProcess();  // the importer's process, if one runs
    ForwardSignalToWorkers(SIGINT);
    WaitForWorkersToEnd(3000);
    // Ended as the system's default handler ends a program on Ctrl-C: a
    // status that no caller takes for success.
    ExitProcess(STATUS_CONTROL_C_EXIT);
    return TRUE;
}

// The thread of WatchBatchStop. Only the event set or the batch ended ends
// the process: a handle that is none ends the wait at once.
struct cBatchWatch {
    HANDLE stop;
    HANDLE batch;
};

DWORD WINAPI WaitForBatchStop(void* watched) {
    const cBatchWatch watch = *static_cast<cBatchWatch*>(watched);
    delete static_cast<cBatchWatch*>(watched);
    const HANDLE handles[2] = {watch.stop, watch.batch};
    const DWORD count = watch.batch != nullptr ? 2 : 1;
    const DWORD woke = WaitForMultipleObjects(count, handles, FALSE, INFINITE);
    if (woke >= WAIT_OBJECT_0 && woke < WAIT_OBJECT_0 + count) OnConsoleEvent(CTRL_C_EVENT);
    return 0;
}

}  // namespace

void InstallInterruptHandlers() {
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    HoldSignalsDuringCommit(true);
}

void WatchBatchStop(std::uint64_t event, std::uint64_t batch) {
    if (event == 0) return;
    auto* watch = new cBatchWatch{reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(event)),
                                  reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(batch))};
    HANDLE thread = CreateThread(nullptr, 0, WaitForBatchStop, watch, 0, nullptr);
    if (thread != nullptr)
        CloseHandle(thread);
    else
        delete watch;
}

int RunWideCommandLine(int argc, wchar_t** argv) {
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) arguments.push_back(Utf8FromWide(argv[i]));
    // y3d.exe started again as the importer's process: its answer goes to
    // its standard output, a pipe, and nothing else runs.
    if (arguments.size() >= 2 && arguments[1] == kImporterProcessVerb)
        return RunAsImporterProcess({arguments.begin() + 2, arguments.end()});
    // Started again as a worker of a batch: its models come from a pipe.
    if (arguments.size() >= 2 && arguments[1] == kBatchWorkerVerb)
        return FinishOutput(RunAsBatchWorker({arguments.begin() + 2, arguments.end()}));
    SetUpWindowsConsole();
    std::vector<char*> pointers;
    for (std::string& a : arguments) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    return FinishOutput(RunCommandLine(argc, pointers.data()));
}

}  // namespace y3d
