/*
 * Runs a function in a forked child and carries its output back to the parent through a pipe. The
 * caller polls the children with WaitForOutput, reads with ReadOutput until it returns 0, then
 * closes the pipe and reaps the process as two separate steps. The cChild holds the state between
 * the calls: the closing and reaping functions set a finished descriptor or pid back to -1.
 */
#include "process/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace y3d {

bool StartChild(const std::function<int(int out)>& body, cChild& child, int& error, int pipeBytes,
                int parentDeathSignal) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        error = errno;
        return false;
    }
#if defined(F_SETPIPE_SZ)
    // The result is ignored on purpose: a refused size leaves a working pipe of the default size.
    if (pipeBytes > 0) fcntl(fds[0], F_SETPIPE_SZ, pipeBytes);
#else
    static_cast<void>(pipeBytes);
#endif
    std::fflush(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        error = errno;
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (pid == 0) {
        if (parentDeathSignal != 0) {
            prctl(PR_SET_PDEATHSIG, parentDeathSignal);
            // The parent may have ended between fork and prctl, and then no signal would ever
            // come. The pid taken before the fork reveals that.
            if (getppid() != parent) _exit(1);
        }
        close(fds[0]);
        // _exit: no atexit handlers and no flushing of stdio buffers copied
        // from the parent.
        _exit(body(fds[1]));
    }
    // While the parent held a write end of its own, reading would never reach the end of the pipe.
    close(fds[1]);
    child.pid = pid;
    child.output = fds[0];
    return true;
}

std::vector<std::size_t> WaitForOutput(const std::vector<const cChild*>& children, int timeoutMs) {
    std::vector<pollfd> fds;
    fds.reserve(children.size());
    for (const cChild* c : children) fds.push_back({c->output, POLLIN, 0});
    std::vector<std::size_t> ready;
    if (poll(fds.data(), fds.size(), timeoutMs) <= 0) return ready;
    // A child that closed its pipe without output shows up as POLLHUP, not POLLIN, so any event
    // counts as ready.
    for (std::size_t i = 0; i < fds.size(); ++i)
        if (fds[i].revents != 0) ready.push_back(i);
    return ready;
}

long ReadOutput(const cChild& child, char* buffer, std::size_t size) {
    const ssize_t n = read(child.output, buffer, size);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return -1;
    // Any other read error is told as the end of output, so a reading loop stops.
    return n < 0 ? 0 : static_cast<long>(n);
}

void CloseOutput(cChild& child) {
    if (child.output >= 0) close(child.output);
    child.output = -1;
}

int Reap(cChild& child) {
    int status = 0;
    while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
    }
    child.pid = -1;
    return status;
}

bool ReapBefore(cChild& child, std::chrono::steady_clock::time_point deadline, int& status, bool& waitFailed) {
    waitFailed = false;
    for (;;) {
        const pid_t done = waitpid(child.pid, &status, WNOHANG);
        if (done == child.pid) {
            child.pid = -1;
            return true;
        }
        if (done < 0 && errno != EINTR) {
            waitFailed = true;
            return false;
        }
        if (std::chrono::steady_clock::now() >= deadline) return false;
        usleep(2000);
    }
}

void KillAndReap(cChild& child) {
    // A pid of -1 must not reach kill, which would take it as every process it may signal.
    if (child.pid <= 0) return;
    kill(child.pid, SIGKILL);
    while (waitpid(child.pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    child.pid = -1;
}

}  // namespace y3d
