// What y3d.exe does differently from the converter on other systems: the
// command line arrives in UTF-16 and becomes UTF-8 here, the standard streams
// carry the same bytes as elsewhere, and Ctrl-C is a console event instead of
// a signal.
#ifndef Y3D_CLI_WINDOWSCONSOLE_H
#define Y3D_CLI_WINDOWSCONSOLE_H

#include <cstdint>
#include <string>
#include <vector>

namespace y3d {

// The whole program, given wmain's arguments: they become UTF-8, the console
// is set up, and the command line runs.
int RunWideCommandLine(int argc, wchar_t** argv);

// UTF-16 text as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf8FromWide(const wchar_t* text);
// UTF-8 text as UTF-16; empty when text is not UTF-8.
std::wstring WideFromUtf8(const std::string& text);

// stdout and stderr in binary mode (a line ends in "\n", as on every system,
// and a dump redirected into a file keeps its bytes) and the console in
// UTF-8. stdin stays in text mode, so that an answer typed on the console
// ends without its "\r".
void SetUpWindowsConsole();

// y3d.exe started again as a worker of a batch export, that lives through
// the batch: "y3d.exe --batch-worker-process JOBS RESULTS STOP OPTIONS"
// (cli/BatchExportWindows.cpp). The exit status.
inline constexpr char kBatchWorkerVerb[] = "--batch-worker-process";
int RunAsBatchWorker(const std::vector<std::string>& arguments);

// The full path of the running y3d.exe, to start export processes with.
std::wstring OwnProgramPath();

// One argument quoted for a Windows command line, as the C runtime's parser
// of the started program reads it back.
std::wstring QuoteArgument(const std::wstring& argument);

// Waits up to milliseconds for the running export processes of a batch to
// end; for the console event, once it has been passed on to them
// (ForwardSignalToWorkers sets the batch's stop event).
void WaitForWorkersToEnd(unsigned long milliseconds);

// For an export process of a batch: the batch's stop event and the batch's
// process, inherited, whose handles the batch gave on the command line; when
// the event is set or the batch has ended (killed outright too), the process
// ends as on Ctrl-C (its temporary file and its unfinished textures removed).
// 0: nothing to watch.
void WatchBatchStop(std::uint64_t event, std::uint64_t batch);

}  // namespace y3d

#endif
