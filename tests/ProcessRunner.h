// Runs a program of ours as a user would, for the tests of the command line.
#ifndef Y3D_TESTS_PROCESSRUNNER_H
#define Y3D_TESTS_PROCESSRUNNER_H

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

}  // namespace y3d::testing

#endif
