// The Assimp and readers parts loaded as modules on first need (the Linux
// y3d): from Y3D_ASSIMP_PART and Y3D_READERS_PART, the modules' paths
// relative to the program's folder, the same in the build tree and the
// installed one.
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "import/AssimpPart.h"
#include "import/ReadersPart.h"

namespace y3d {

namespace {

// The program's folder with its slash ("" where it cannot be had), looked up
// once: the parts are checked for and loaded by path more than once a run.
const std::string& ProgramFolder() {
    static const std::string folder = [] {
        char self[PATH_MAX];
        const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        if (n <= 0) return std::string();
        std::string path(self, static_cast<std::size_t>(n));
        path.erase(path.find_last_of('/') + 1);
        return path;
    }();
    return folder;
}

std::string ModulePath(const char* relative) { return ProgramFolder() + relative; }

template <typename Part>
struct cLoaded {
    const Part* part = nullptr;
    std::string failure;
};

template <typename Part>
cLoaded<Part> Load(const char* relative, const char* entryName) {
    cLoaded<Part> loaded;
    const std::string path = ModulePath(relative);
    // Kept for the life of the process: never unloaded.
    if (void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        using cEntry = const Part* (*)();
        if (auto entry = reinterpret_cast<cEntry>(dlsym(module, entryName)))
            loaded.part = entry();
        else
            loaded.failure = path + ": no entry point " + entryName;
    } else {
        const char* reason = dlerror();
        loaded.failure = reason != nullptr ? reason : path;
    }
    return loaded;
}

bool Present(const char* relative, std::string& why) {
    const std::string path = ModulePath(relative);
    if (access(path.c_str(), R_OK) == 0) return true;
    why = path + ": " + std::strerror(errno);
    return false;
}

}  // namespace

const cAssimpPart* AssimpPart(std::string& why) {
    // Once, whichever thread asks first.
    static const cLoaded<cAssimpPart> loaded = Load<cAssimpPart>(Y3D_ASSIMP_PART, "y3d_assimp_part");
    if (loaded.part == nullptr) why = loaded.failure;
    return loaded.part;
}

bool AssimpPartPresent(std::string& why) { return Present(Y3D_ASSIMP_PART, why); }

const cReadersPart* ReadersPart(std::string& why) {
    static const cLoaded<cReadersPart> loaded = Load<cReadersPart>(Y3D_READERS_PART, "y3d_readers_part");
    if (loaded.part == nullptr) why = loaded.failure;
    return loaded.part;
}

bool ReadersPartPresent(std::string& why) { return Present(Y3D_READERS_PART, why); }

std::string AssimpPartMissing(const std::string& why) {
    return "the Assimp part of y3d is missing (" + why + "); reinstall y3d with its lib/y3d folder";
}

std::string ReadersPartMissing(const std::string& why) {
    return "the readers part of y3d is missing (" + why + "); reinstall y3d with its lib/y3d folder";
}

}  // namespace y3d
