// The Assimp part linked into the program (y3d.exe, the tests, the benchmarks).
#include "import/AssimpPart.h"

namespace y3d {

const cAssimpPart* AssimpPart(std::string&) { return &AssimpPartTable(); }

bool AssimpPartPresent(std::string&) { return true; }

std::string AssimpPartMissing(const std::string& why) { return "the Assimp part of y3d is missing (" + why + ")"; }

}  // namespace y3d
