// Standard output and standard error, every write checked.
//
// A write that fails (a full disk, /dev/full, a closed descriptor) is
// remembered with the system's reason. When the command ends, FinishOutput
// flushes standard output; after any failure it says "y3d: cannot write the
// output: REASON" on standard error (when that still works) and the command
// exits 1, so that a truncated dump never passes for a whole one.
#ifndef Y3D_CLI_STANDARDSTREAMS_H
#define Y3D_CLI_STANDARDSTREAMS_H

#include <string_view>

namespace y3d {

// Writes text to standard output as it is (a dump, a JSON text: their
// writers escape what they show); false when that failed.
bool WriteOut(std::string_view text);
// Writes text to standard error and flushes it; false when that failed.
// Standard error carries messages only, never data: every control character
// but the line feed, and every byte that is not UTF-8, is written as \xNN
// (TerminalLines of text/TerminalText.h), so that no name from a file can
// act on the terminal, whichever message quotes it.
bool WriteErr(std::string_view text);

// The exit status of a command that would end with status: standard output
// flushed, and kExitFailed when a write to either stream failed.
int FinishOutput(int status);

}  // namespace y3d

#endif
