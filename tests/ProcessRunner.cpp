/*
 * Starts a program in a child process and collects what it prints and how it ends. The child is
 * forked with three pipes as its standard streams, given its input and drained through poll until
 * both output pipes close; only then is its status taken with waitpid. The other functions run the
 * command line inside the calling process, or wait on a child that a test forked itself.
 */
#include "ProcessRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "cli/CommandLine.h"

namespace y3d::testing {

cProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                          const std::string& directory, const std::string& input) {
    int out[2], err[2], in[2];
    if (pipe(out) != 0 || pipe(err) != 0 || pipe(in) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        for (int fd : {out[0], out[1], err[0], err[1], in[0], in[1]}) close(fd);
        // Nothing else of the test runner's: the program starts with three
        // descriptors, as from a shell.
        close_range(3, ~0U, 0);
        if (!directory.empty() && chdir(directory.c_str()) != 0) _exit(127);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        // Reached only when execv fails, since it does not return otherwise. _exit skips the exit
        // handlers and stdio buffers inherited from the test runner; the caller sees 127, as from
        // a shell.
        _exit(127);
    }
    // While the parent holds a write end, read on that pipe never reports end of file and the loop
    // below would not finish.
    close(out[1]);
    close(err[1]);
    close(in[0]);
    if (!input.empty()) {
        ssize_t ignored = write(in[1], input.data(), input.size());
        (void)ignored;
    }
    close(in[1]);
    cProcessResult result;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = 2;
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
            } else {
                close(fds[i].fd);
                // poll skips a negative descriptor, so the closed pipe is left alone while the
                // other still drains.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}

std::string Y3dPath() { return std::string(Y3D_BINARY_DIR) + "/cli/y3d"; }

int RunCommandLineHere(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"y3d"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    return y3d::RunCommandLine(static_cast<int>(all.size()), argv.data());
}

bool WaitForPause(int notify) {
    pollfd fd = {notify, POLLIN, 0};
    char c;
    return poll(&fd, 1, 60000) == 1 && read(notify, &c, 1) == 1;
}

int WaitStatus(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

}  // namespace y3d::testing
