/*
 * Sends text through stdio and keeps failures in two variables shared by the whole process, which
 * FinishOutput turns into the exit status, so it must run after the last write.
 */
#include "cli/StandardStreams.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/CommandLine.h"
#include "text/TerminalText.h"

namespace y3d {

namespace {

int gOutError = 0;  // errno of the first failed write to standard output
bool gErrFailed = false;

void NoteOutFailure(int error) {
    // A write can fail with errno still 0; EIO then stands in, because 0 here means no failure.
    if (gOutError == 0) gOutError = error != 0 ? error : EIO;
}

}  // namespace

bool WriteOut(std::string_view text) {
    if (text.empty()) return true;
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size()) return true;
    NoteOutFailure(errno);
    return false;
}

bool WriteErr(std::string_view raw) {
    const std::string text = TerminalLines(raw);
    errno = 0;
    const bool ok =
        (text.empty() || std::fwrite(text.data(), 1, text.size(), stderr) == text.size()) && std::fflush(stderr) == 0;
    if (!ok) gErrFailed = true;
    return ok;
}

int FinishOutput(int status) {
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) NoteOutFailure(errno);
    if (std::ferror(stderr)) gErrFailed = true;
    if (gOutError != 0) WriteErr("y3d: cannot write the output: " + std::string(std::strerror(gOutError)) + "\n");
    if (gOutError == 0 && !gErrFailed) return status;
    // A status that already tells of a failure is kept; only kExitOk becomes kExitFailed.
    return status == kExitOk ? kExitFailed : status;
}

}  // namespace y3d
