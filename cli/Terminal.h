// Questions asked on a terminal: only when both stdin and stderr are one.
#ifndef Y3D_CLI_TERMINAL_H
#define Y3D_CLI_TERMINAL_H

#include <optional>
#include <string>

namespace y3d {

bool IsInteractive();
// Shows the prompt on stderr and reads one line from stdin; nullopt at end of input.
std::optional<std::string> AskLine(const std::string& prompt);
// A yes/no question; only "y" or "yes" (any case) is yes.
bool AskYesNo(const std::string& question);

}  // namespace y3d

#endif
