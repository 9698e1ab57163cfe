// The Assimp part loaded as a module on first need (the Linux y3d): from
// Y3D_ASSIMP_PART, the module's path relative to the program's folder, the
// same in the build tree and the installed one.
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "import/AssimpPart.h"

namespace y3d {

namespace {

std::string ModulePath() {
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return Y3D_ASSIMP_PART;
    std::string path(self, static_cast<std::size_t>(n));
    path.erase(path.find_last_of('/') + 1);
    return path + Y3D_ASSIMP_PART;
}

struct cLoaded {
    const cAssimpPart* part = nullptr;
    std::string failure;
};

cLoaded Load() {
    cLoaded loaded;
    const std::string path = ModulePath();
    // Kept for the life of the process: never unloaded.
    if (void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        using cEntry = const cAssimpPart* (*)();
        if (auto entry = reinterpret_cast<cEntry>(dlsym(module, "y3d_assimp_part")))
            loaded.part = entry();
        else
            loaded.failure = path + ": no entry point y3d_assimp_part";
    } else {
        const char* reason = dlerror();
        loaded.failure = reason != nullptr ? reason : path;
    }
    return loaded;
}

}  // namespace

const cAssimpPart* AssimpPart(std::string& why) {
    static const cLoaded loaded = Load();  // once, whichever thread asks first
    if (loaded.part == nullptr) why = loaded.failure;
    return loaded.part;
}

bool AssimpPartPresent(std::string& why) {
    const std::string path = ModulePath();
    if (access(path.c_str(), R_OK) == 0) return true;
    why = path + ": " + std::strerror(errno);
    return false;
}

std::string AssimpPartMissing(const std::string& why) {
    return "the Assimp part of y3d is missing (" + why + "); reinstall y3d with its lib/y3d folder";
}

}  // namespace y3d
