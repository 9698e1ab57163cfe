// Running a piece of work, the importer's above all, in a child process under
// resource limits.
#ifndef Y3D_IMPORT_IMPORTERPROCESS_H
#define Y3D_IMPORT_IMPORTERPROCESS_H

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "import/ForeignModel.h"

namespace y3d {

class cAnswerSink;  // import/CompactForm.h

struct cProcessLimits {
    unsigned memoryMiB = 4096;     // address space (left off in sanitizer builds, whose shadow needs more)
    unsigned timeoutSeconds = 60;  // wall clock, enforced here; the CPU limit is one second more
    std::size_t maxAnswerBytes = std::size_t{1} << 30;
    // The answer crosses in sealed shared memory where the system has it
    // (memfd_create), else through the pipe; false: through the pipe always
    // (the hand-over's benchmark compares the two).
    bool sharedMemory = true;
    // About the fresh memory the parent fills with the answer: while it
    // waits, it faults in that much of its heap's free room (cHeapFaultAhead)
    // and, for a large answer, readies that much of the memory the answer
    // comes in (grown and mapped ahead of the child's writes).
    std::size_t faultAheadBytes = 0;
};

#ifndef _WIN32
// The bytes a child handed over, held where they are: a read-only mapping
// of the sealed memory the child wrote them into, or the bytes read from its
// pipe where the system has no such memory. While it holds an answer the
// child may still be on its way out; Clear() (and the destructor) unmaps it,
// ends the child if it is still there and waits for it.
class cChildAnswer {
public:
    cChildAnswer() = default;
    cChildAnswer(const cChildAnswer&) = delete;
    cChildAnswer& operator=(const cChildAnswer&) = delete;
    ~cChildAnswer() { Clear(); }

    std::string_view Bytes() const { return mapped_ != nullptr ? std::string_view(mapped_, mappedSize_) : read_; }
    bool Mapped() const { return mapped_ != nullptr; }
    void Clear();
    // Lets go of the answer as Clear does, without waiting: the unmapping
    // (a large answer's pages are freed then) and the child's end go on on
    // a thread of their own while the caller goes on with what it decoded.
    void LetGo();

private:
    friend bool RunHandOverInChildProcess(const std::function<int(int memory, int pipe)>& handOver,
                                          const cProcessLimits& limits, cChildAnswer& answer, std::string& failure);
    // Unmaps the answer and ends the child, on a thread of its own when
    // alongside (at once where no thread can be started).
    void Release(bool alongside);
    std::string read_;
    const char* mapped_ = nullptr;
    std::size_t mappedSize_ = 0, mappedLength_ = 0;
    pid_t child_ = -1;
};

// Runs handOver in a forked child with the limits set, stdin, stdout and
// stderr on /dev/null and no core dump; its return value is the child's
// exit status. memory is a memfd made for the answer (-1 where there is
// none: the answer then goes through pipe as it is, pipe closed at its end).
// The child's side of the hand-over: the answer written into memory, sealed
// against writes, shrinking and growing, then its size as 8 little-endian
// bytes on pipe. The parent checks the seals and that the memory holds
// exactly that size (or what the parent grew it to while it waited, when
// that is more), maps it read-only and goes on without waiting for the
// child's exit. True with answer set; false with failure set to why not, the
// child ended and waited for. RunInChildProcess's child is the one hand-over
// every caller uses; tests hand over in other ways.
bool RunHandOverInChildProcess(const std::function<int(int memory, int pipe)>& handOver, const cProcessLimits& limits,
                               cChildAnswer& answer, std::string& failure);

// Runs work in the child and hands over the bytes it returns (the contract
// of RunHandOverInChildProcess).
bool RunInChildProcess(const std::function<std::string()>& work, const cProcessLimits& limits, cChildAnswer& answer,
                       std::string& failure);
// The same, with work that may instead write its answer to the sink in
// pieces as it makes it, returning "": the pieces go straight where the
// answer is handed over (the memfd, else the pipe), and the parent reads
// them as one answer. Bytes returned after writing to the sink fail the
// hand-over.
bool RunInChildProcess(const std::function<std::string(cAnswerSink& sink)>& work, const cProcessLimits& limits,
                       cChildAnswer& answer, std::string& failure);
#endif

// Runs work in a forked child with the limits set, stdin, stdout and stderr on
// /dev/null and no core dump, and collects the bytes that work returns. True
// with answer set when the child handed over its answer; false with failure
// set to why it did not ("it crashed with signal 11 (Segmentation fault)",
// "it took longer than 60 s", ...). The child is always waited for before
// this returns; nothing stays behind. The child also ends when this process
// ends, by any signal, SIGKILL included.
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
    // Where set, an imported model's answer is written there as it is
    // encoded, and the import returns "" (any other answer comes back whole).
    cAnswerSink* sink = nullptr;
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
#ifndef _WIN32
// The same, the answer held where the child left it (cChildAnswer).
bool RunImporterProcess(const cImporterRequest& request, const cProcessLimits& limits, cChildAnswer& answer,
                        std::string& failure);
#endif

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
