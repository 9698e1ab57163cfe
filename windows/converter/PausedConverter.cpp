// y3d.exe for the Wine tests: the same program, whose save stops for good at
// the byte that the environment variable Y3D_TEST_PAUSE_AT_BYTE names, after
// saying "paused" on stderr. A test then interrupts it there.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "cli/WindowsConsole.h"
#include "export/SaveFile.h"

namespace {

void Pause() {
    std::fputs("paused\n", stderr);
    std::fflush(stderr);
    Sleep(INFINITE);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (const char* at = std::getenv("Y3D_TEST_PAUSE_AT_BYTE")) {
        cSaveFaults faults;
        faults.pauseAtByte = std::atoll(at);
        faults.pause = Pause;
        SetSaveFaultsForTesting(faults);
    }
    return y3d::RunWideCommandLine(argc, argv);
}
