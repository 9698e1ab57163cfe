// The entry point of y3d.exe: the wide command line, in UTF-8 from here on.
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "cli/WindowsConsole.h"

int wmain(int argc, wchar_t** argv) {
    y3d::SetUpWindowsConsole();
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) arguments.push_back(y3d::Utf8FromWide(argv[i]));
    std::vector<char*> pointers;
    for (std::string& a : arguments) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    return y3d::RunCommandLine(argc, pointers.data());
}
