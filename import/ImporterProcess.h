// Running a piece of work, the importer's above all, in a child process under
// resource limits.
#ifndef Y3D_IMPORT_IMPORTERPROCESS_H
#define Y3D_IMPORT_IMPORTERPROCESS_H

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "import/ForeignModel.h"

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

// What the importer process is asked to do.
struct cImporterRequest {
    std::string path;
    cTreeMode tree = cTreeMode::kAuto;
    bool wantTextures = false;
    bool layers = true;     // maps become the material's layers
    bool wantBytes = true;  // the embedded images come with their bytes
};

// The importer's work, in the process that does it: Assimp reads the file and
// the scene is mapped; the result in its compact form (import/CompactForm.h).
// Never throws. In import/ForeignModel.cpp.
std::string ImportInThisProcess(const cImporterRequest& request);

// Runs ImportInThisProcess(request) in a child process under the limits, with
// the contract of RunInChildProcess: a fork of this process elsewhere; on
// Windows y3d.exe started again with kImporterProcessVerb, in a job object
// that holds its memory, and ended at the deadline
// (import/ImporterProcessWindows.cpp).
bool RunImporterProcess(const cImporterRequest& request, const cProcessLimits& limits, std::string& answer,
                        std::string& failure);

#ifdef _WIN32
// The internal command that y3d.exe's importer process is started with,
// "y3d.exe VERB TREE WANTS PATH" (WANTS: the letters t, b, l for
// textures, their bytes and layers, or "-"); never typed by a user, never listed.
inline constexpr char kImporterProcessVerb[] = "--importer-process";

// The importer process's side: arguments are those after the verb. Writes
// the answer to standard output and returns the exit status.
int RunAsImporterProcess(const std::vector<std::string>& arguments);
#endif

}  // namespace y3d

#endif
