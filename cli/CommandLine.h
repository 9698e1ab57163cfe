// The y3d command line: one entry, the verbs (cli/Verbs.cpp) parsed and
// dispatched in one place.
//
// Exit codes: 0 done, 1 the work failed or was refused (the message says
// why), 2 a usage error. Messages go to stderr as "y3d: ...".
#ifndef Y3D_CLI_COMMANDLINE_H
#define Y3D_CLI_COMMANDLINE_H

#include <cstdint>
#include <string>
#include <vector>

class cSaveFile;

namespace y3d {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

int RunCommandLine(int argc, char** argv);

// Why the file out must not be written by a command that reads model: it is
// a directory, or it is model itself (what names the command's work, e.g.
// "exported"); empty when neither.
std::string OutputRefusal(const std::string& out, const std::string& model, const std::string& done);

// "OUT: not a regular file ...": a device, FIFO or socket at OUT, which no
// verb replaces, --force or not.
std::string NotRegularText(const std::string& out);

// Why a save to out failed: "OUT: already exists; use --force to replace
// it", "OUT is read-only", NotRegularText, or "OUT: " what and the system's
// reason.
std::string SaveFailureText(const std::string& out, const cSaveFile& file, const char* what);

// Reads a whole .y3d file; false after printing why it cannot be read.
bool ReadModelFileBytes(const std::string& path, std::vector<std::uint8_t>& bytes);

// "y3d: " and the text, on stderr.
void PrintError(const std::string& text);
// A usage error: the text, a pointer to --help, and kExitUsage.
int UsageError(const std::string& verb, const std::string& text);

}  // namespace y3d

#endif
