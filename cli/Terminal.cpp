/*
 * Asks on standard error and reads the answer from standard input, so prompts never mix with data
 * on standard output.
 */
#include "cli/Terminal.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "export/AsciiCase.h"
#include "text/TerminalText.h"

namespace y3d {

bool IsInteractive() { return isatty(STDIN_FILENO) && isatty(STDERR_FILENO); }

std::optional<std::string> AskLine(const std::string& prompt) {
    std::fputs(TerminalText(prompt).c_str(), stderr);
    std::fflush(stderr);
    std::string line;
    if (!std::getline(std::cin, line)) return std::nullopt;
    return line;
}

bool AskYesNo(const std::string& question) {
    std::optional<std::string> answer = AskLine(question + " [y/N] ");
    // End of input counts as no; so does "y " with a space, as the whole line is compared.
    if (!answer) return false;
    return EqualsIgnoringAsciiCase(*answer, "y") || EqualsIgnoringAsciiCase(*answer, "yes");
}

}  // namespace y3d
