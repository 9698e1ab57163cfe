#include "Scratch.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace y3d::testing {

namespace fs = std::filesystem;

cScratch::cScratch(const std::string& name) {
    std::string pattern = "/tmp/y3d-" + name + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make the scratch folder " + pattern);
    dir_ = pattern;
}

cScratch::~cScratch() {
    if (std::getenv("Y3D_KEEP_TEST_FOLDER") != nullptr) return;
    std::error_code ignored;
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ignored);
    // Each folder is opened up before the walk goes into it; links are not followed.
    std::error_code walk;
    for (fs::recursive_directory_iterator it(dir_, walk), end; !walk && it != end; it.increment(walk))
        if (!it->is_symlink(ignored)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(dir_, ignored);
}

std::string cScratch::Write(const std::string& name, const std::string& bytes) const {
    const std::string path = Path(name);
    std::error_code ignored;
    fs::create_directories(fs::path(path).parent_path(), ignored);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

cProcessResult cScratch::Y3d(const std::vector<std::string>& args) const { return RunProcess(Y3dPath(), args, dir_); }

cProcessResult RunY3d(const std::vector<std::string>& args, const std::string& directory) {
    return RunProcess(Y3dPath(), args, directory);
}

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace y3d::testing
