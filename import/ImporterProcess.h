// Running a piece of work in a child process under resource limits.
#ifndef Y3D_IMPORT_IMPORTERPROCESS_H
#define Y3D_IMPORT_IMPORTERPROCESS_H

#include <cstddef>
#include <functional>
#include <string>

namespace y3d {

struct cProcessLimits {
    unsigned memoryMiB = 4096;     // address space (left off in sanitizer builds, whose shadow needs more)
    unsigned timeoutSeconds = 60;  // wall clock, enforced here; the CPU limit is one second more
    std::size_t maxAnswerBytes = std::size_t{1} << 30;
};

// Runs work in a forked child with the limits set, stdin, stdout and stderr on
// /dev/null and no core dump, and collects the bytes that work returns through
// a pipe. True with answer set when the child handed over its answer and
// exited normally; false with failure set to why it did not ("it crashed with
// signal 11 (Segmentation fault)", "it took longer than 60 s", ...). The child
// is always waited for; nothing stays behind. The child also ends when this
// process ends, by any signal, SIGKILL included.
bool RunInChildProcess(const std::function<std::string()>& work, const cProcessLimits& limits, std::string& answer,
                       std::string& failure);

// Ends the child that RunInChildProcess is waiting for, if any; safe in a
// signal handler, which calls it before the process ends by its signal.
void KillChildProcess();

}  // namespace y3d

#endif
