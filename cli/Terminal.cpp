#include "cli/Terminal.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iostream>

namespace y3d {

bool IsInteractive() { return isatty(STDIN_FILENO) && isatty(STDERR_FILENO); }

std::optional<std::string> AskLine(const std::string& prompt) {
    std::fputs(prompt.c_str(), stderr);
    std::fflush(stderr);
    std::string line;
    if (!std::getline(std::cin, line)) return std::nullopt;
    return line;
}

bool AskYesNo(const std::string& question) {
    std::optional<std::string> answer = AskLine(question + " [y/N] ");
    if (!answer) return false;
    std::string a = *answer;
    std::transform(a.begin(), a.end(), a.begin(), [](unsigned char c) { return std::tolower(c); });
    return a == "y" || a == "yes";
}

}  // namespace y3d
