// Files that cannot be read, through every verb of the built y3d: a read
// that fails (/proc/self/mem is a regular file by its mode, and reading it
// from its start fails with EIO) is "PATH: cannot be read: REASON", never a
// short or empty file; a FIFO is refused at once, never waited on.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Scratch.h"

namespace {

namespace fs = std::filesystem;
using namespace y3d::testing;

class ReadErrors : public cScratchTest {
protected:
    ReadErrors() : cScratchTest("readerr") {}
};

TEST_F(ReadErrors, EveryVerbSaysWhyItCannotReadTheFile) {
    const char* const kinds[] = {"y3d", "json", "obj"};
    for (const char* kind : kinds) {
        fs::create_symlink("/proc/self/mem", Path(std::string("mem.") + kind));
        ASSERT_EQ(mkfifo(Path(std::string("fifo.") + kind).c_str(), 0600), 0);
    }
    const std::string eio = ": cannot be read: Input/output error\n";
    const std::string fifo = ": not a regular file\n";

    struct Case {
        std::vector<std::string> args;
        std::string message;  // the line on stderr after "y3d: "
    };
    std::vector<Case> cases;
    for (const char* kind : kinds) {
        const std::string mem = std::string("mem.") + kind;
        const std::string pipe = std::string("fifo.") + kind;
        for (const std::string& file : {mem, pipe}) {
            const std::string message = file + (file == mem ? eio : fifo);
            cases.push_back({{"check", file}, message});
            cases.push_back({{"dump", file}, message});
            cases.push_back({{"dump", "--json", file}, message});
            cases.push_back({{"info", file}, message});
            cases.push_back({{"export", file, "-o", "out.y3d"}, message});
            cases.push_back({{"view", file, "-o", "out.html"}, message});
            cases.push_back({{"export", "-d", "batch", file}, message});
            cases.push_back({{"import", file}, message});
        }
    }
    for (const Case& c : cases) {
        std::string command;
        for (const std::string& arg : c.args) command += " " + arg;
        SCOPED_TRACE(command);
        const cProcessResult r = Y3d(c.args);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find("y3d: " + c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("truncated"), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("wrote"), std::string::npos) << r.out;
    }
    EXPECT_FALSE(fs::exists(Path("out.y3d")));
    EXPECT_FALSE(fs::exists(Path("out.html")));
}

// A file that is short is still told as one, with the byte where it ends.
TEST_F(ReadErrors, AShortFileIsToldFromAReadError) {
    std::ofstream(Path("short.y3d"), std::ios::binary) << "Yor3D";
    for (const char* verb : {"check", "dump"}) {
        const cProcessResult r = Y3d({verb, "short.y3d"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find("y3d: short.y3d: truncated at byte 0"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("cannot be read"), std::string::npos) << r.err;
    }
}

}  // namespace
