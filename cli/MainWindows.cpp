// The entry point of y3d.exe: the wide command line, in UTF-8 from here on.
#include "cli/WindowsConsole.h"

int wmain(int argc, wchar_t** argv) { return y3d::RunWideCommandLine(argc, argv); }
