// y3d_import_probe: imports one foreign model file and says what came of it.
// The corpus test drives it over Assimp's sample models; it prints
// "imported MODEL: ..." and exits 0, or prints "y3d: ERROR" on stderr and
// exits 1. With --claimed it reads NUL-separated paths from stdin and writes
// back, NUL-separated, those whose extension the import takes.
#include <cstdio>
#include <iostream>
#include <cstdlib>
#include <string>
#include <vector>

#include "import/ForeignModel.h"

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--claimed") {
        std::string candidate;
        while (std::getline(std::cin, candidate, '\0'))
            if (y3d::IsForeignModelPath(candidate)) std::cout << candidate << '\0';
        return 0;
    }
    y3d::cImportOptions options;
    std::string path;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--import-timeout" && i + 1 < argc) {
            options.timeoutSeconds = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        } else if (a == "--import-memory" && i + 1 < argc) {
            options.memoryMiB = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        } else if (a.rfind("--tree=", 0) == 0 && y3d::ParseTreeMode(a.substr(7), options.tree)) {
        } else if (path.empty() && !a.empty() && a[0] != '-') {
            path = a;
        } else {
            std::fprintf(stderr, "usage: y3d_import_probe [--tree=MODE] [--import-timeout S] [--import-memory MIB] MODEL\n");
            return 2;
        }
    }
    if (path.empty()) {
        std::fprintf(stderr, "usage: y3d_import_probe [--tree=MODE] [--import-timeout S] [--import-memory MIB] MODEL\n");
        return 2;
    }
    y3d::cModelDescription model;
    std::vector<std::string> warnings;
    std::string error;
    if (!y3d::ImportForeignModel(path, options, model, warnings, error)) {
        std::fprintf(stderr, "y3d: %s\n", error.c_str());
        return 1;
    }
    std::size_t vertices = 0;
    for (const auto& mesh : model.meshes) vertices += mesh.vertices.size();
    std::printf("imported %s: %zu materials, %zu meshes, %zu vertices, %zu bones, %zu warnings\n", path.c_str(),
                model.materials.size(), model.meshes.size(), vertices, model.bones.size(), warnings.size());
    return 0;
}
