// A scratch folder of one test, and the built y3d run as a user would.
#ifndef Y3D_TESTS_SCRATCH_H
#define Y3D_TESTS_SCRATCH_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ProcessRunner.h"

namespace y3d::testing {

// A fresh folder /tmp/y3d-NAME-XXXXXX, removed with all it holds when the
// object ends; what a test took away of the permissions in it is given back
// first, so that everything can be removed. Set Y3D_KEEP_TEST_FOLDER to keep
// it, to look into after a failure.
class cScratch {
public:
    explicit cScratch(const std::string& name);
    ~cScratch();
    cScratch(const cScratch&) = delete;
    cScratch& operator=(const cScratch&) = delete;

    const std::string& Dir() const { return dir_; }
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }
    // Write and Read take a name in this folder or an absolute path.
    // Writes bytes there, making the folders on the way; returns the path.
    std::string Write(const std::string& name, const std::string& bytes) const;
    std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const;
    // The bytes of the file; empty when it cannot be read.
    std::string Read(const std::string& name) const;
    // Runs the built y3d with args in this folder.
    cProcessResult Y3d(const std::vector<std::string>& args) const;

private:
    std::string Where(const std::string& name) const { return !name.empty() && name[0] == '/' ? name : Path(name); }

    std::string dir_;
};

// A fixture with a scratch folder of its own: TEST_F bodies call Path,
// Write, Read and Y3d directly.
class cScratchTest : public ::testing::Test, public cScratch {
protected:
    explicit cScratchTest(const std::string& name) : cScratch(name) {}
};

// Only these entries, in any order, stand in the scratch folder: no
// temporary file was left.
void ExpectOnly(const cScratch& s, std::vector<std::string> names);

// The built y3d run with args in directory (empty: the current one), its
// standard input from /dev/null.
cProcessResult Y3d(const std::vector<std::string>& args, const std::string& directory = std::string());

// The bytes of the file at path; empty when it cannot be read.
std::string Read(const std::string& path);

}  // namespace y3d::testing

#endif
