/*
 * Gives a test a folder of its own under /tmp, with helpers to fill it, read it, list it and run
 * the built program in it. The constructor stores the folder's path in dir_, and the member
 * helpers and the cleanup in the destructor all work from that path.
 */
#include "Scratch.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace y3d::testing {

namespace fs = std::filesystem;

cScratch::cScratch(const std::string& name) {
    std::string pattern = "/tmp/y3d-" + name + "-XXXXXX";
    // mkdtemp overwrites the six X in place, so the string must be writable and holds the real
    // path afterwards.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make the scratch folder " + pattern);
    dir_ = pattern;
}

cScratch::~cScratch() {
    if (std::getenv("Y3D_KEEP_TEST_FOLDER") != nullptr) return;
    std::error_code ignored;
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ignored);
    // Each folder is opened up before the walk goes into it; links are not followed.
    std::error_code walk;
    // The walk has an error code of its own, so a failed permission change does not stop the loop,
    // while an error of the walk itself does.
    for (fs::recursive_directory_iterator it(dir_, walk), end; !walk && it != end; it.increment(walk))
        if (!it->is_symlink(ignored)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(dir_, ignored);
}

std::string cScratch::Write(const std::string& name, const std::string& bytes) const {
    const std::string path = Where(name);
    std::error_code ignored;
    fs::create_directories(fs::path(path).parent_path(), ignored);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

std::string cScratch::Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    return Write(name, std::string(bytes.begin(), bytes.end()));
}

std::string cScratch::Read(const std::string& name) const {
    return y3d::testing::Read(Where(name));
}

cProcessResult cScratch::Y3d(const std::vector<std::string>& args) const { return RunProcess(Y3dPath(), args, dir_); }

void ExpectOnly(const cScratch& s, std::vector<std::string> names) {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(s.Dir())) found.push_back(e.path().filename().string());
    std::sort(found.begin(), found.end());
    // Directory order is unspecified, so both lists are sorted before they are compared. Entries
    // inside subfolders are not looked at.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(found, names);
}

cProcessResult Y3d(const std::vector<std::string>& args, const std::string& directory) {
    return RunProcess(Y3dPath(), args, directory);
}

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace y3d::testing
