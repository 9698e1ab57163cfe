// y3d.exe for the Wine tests: the same program, whose save stops for good at
// the byte that the environment variable Y3D_TEST_PAUSE_AT_BYTE names, after
// saying "paused" on stderr. A test then interrupts it there. With
// Y3D_TEST_PAUSE_AFTER_MOVE set, it says "paused" right after its file has
// been moved into place and goes on that many milliseconds later. With
// Y3D_TEST_IMPORTER_CRASH set, its importer process crashes (an access
// violation) as soon as it starts, as a hostile file may make Assimp do.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "cli/WindowsConsole.h"
#include "export/SaveFile.h"
#include "import/ImporterProcess.h"

namespace {

void Pause() {
    std::fputs("paused\n", stderr);
    std::fflush(stderr);
    Sleep(INFINITE);
}

DWORD gPauseAfterMoveMs = 0;

void PauseAWhile() {
    std::fputs("paused\n", stderr);
    std::fflush(stderr);
    Sleep(gPauseAfterMoveMs);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (std::getenv("Y3D_TEST_IMPORTER_CRASH") != nullptr && argc >= 2 &&
        y3d::Utf8FromWide(argv[1]) == y3d::kImporterProcessVerb) {
        SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
        y3d::RunAsImporterProcess({});  // sets the process up as the importer does, then refuses the arguments
        *static_cast<volatile int*>(nullptr) = 1;
    }
    if (const char* at = std::getenv("Y3D_TEST_PAUSE_AT_BYTE")) {
        cSaveFaults faults;
        faults.pauseAtByte = std::atoll(at);
        faults.pause = Pause;
        SetSaveFaultsForTesting(faults);
    } else if (const char* ms = std::getenv("Y3D_TEST_PAUSE_AFTER_MOVE")) {
        cSaveFaults faults;
        faults.pauseAfterMove = true;
        faults.pause = PauseAWhile;
        gPauseAfterMoveMs = static_cast<DWORD>(std::atol(ms));
        SetSaveFaultsForTesting(faults);
    }
    return y3d::RunWideCommandLine(argc, argv);
}
