// Runs a program of ours as a user would, for the tests of the command line.
#ifndef Y3D_TESTS_PROCESSRUNNER_H
#define Y3D_TESTS_PROCESSRUNNER_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace y3d::testing {

struct cProcessResult {
    int exitCode = -1;   // -1 when ended by a signal
    int signal = 0;      // the signal that ended it, or 0
    std::string out;
    std::string err;
};

// Runs program with args in directory (empty: the current one), stdin from
// /dev/null unless input is given.
cProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                          const std::string& directory = std::string(), const std::string& input = std::string());

// The built y3d command line.
std::string Y3dPath();

// Runs y3d's command line in this process, as its main does with the
// arguments "y3d" ARGS; its exit status. For a forked child of a test, whose
// save faults then reach the save.
int RunCommandLineHere(const std::vector<std::string>& args);

// Waits (at most 60 s) until a child writes a byte to notify: it reports
// from its pause point.
bool WaitForPause(int notify);

// The status of child pid once it ended.
int WaitStatus(pid_t pid);

}  // namespace y3d::testing

#endif
