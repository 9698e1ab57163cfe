// Child processes whose output comes back through a pipe: the one place that
// forks, polls and reaps, for the importer's process and the batch export's
// workers.
#ifndef Y3D_PROCESS_CHILDPROCESS_H
#define Y3D_PROCESS_CHILDPROCESS_H

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <vector>

namespace y3d {

struct cChild {
    pid_t pid = -1;
    int output = -1;  // the read end of the child's pipe; -1 once closed
};

// Forks a child that runs body with the pipe's write end and ends with
// _exit(body(fd)), never returning into the caller's code. stdio buffers are
// flushed first, so nothing the parent buffered is written twice. pipeBytes
// above 0 asks for a pipe that large (the default size where the system
// refuses). False with error set to the errno when no pipe or no process
// could be made; nothing is left open then. With parentDeathSignal, the
// child gets that signal when this process ends, however it ends
// (PR_SET_PDEATHSIG); a child whose parent ended before that was set sees
// itself handed to another process and exits at once.
bool StartChild(const std::function<int(int out)>& body, cChild& child, int& error, int pipeBytes = 0,
                int parentDeathSignal = 0);

// Waits at most timeoutMs (-1: without limit) until the pipe of one of the
// children has bytes or is closed; the indices of those. Empty after the
// timeout or a signal.
std::vector<std::size_t> WaitForOutput(const std::vector<const cChild*>& children, int timeoutMs);

// Reads once from the child's pipe: the bytes read, 0 at its end, -1 when
// nothing could be read now (a signal came between).
long ReadOutput(const cChild& child, char* buffer, std::size_t size);

// Closes the read end of the child's pipe, if open.
void CloseOutput(cChild& child);

// Waits for the child to end and returns its wait status.
int Reap(cChild& child);

// Waits for the child until deadline; false when it has not ended by then,
// or cannot be waited for (see waitFailed).
bool ReapBefore(cChild& child, std::chrono::steady_clock::time_point deadline, int& status, bool& waitFailed);

// Kills the child and waits for it.
void KillAndReap(cChild& child);

}  // namespace y3d

#endif
