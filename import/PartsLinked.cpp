// The Assimp and readers parts linked into the program (y3d.exe, the tests,
// the benchmarks).
#include "import/AssimpPart.h"
#include "import/ReadersPart.h"

namespace y3d {

const cAssimpPart* AssimpPart(std::string&) { return &AssimpPartTable(); }

bool AssimpPartPresent(std::string&) { return true; }

const cReadersPart* ReadersPart(std::string&) { return &ReadersPartTable(); }

bool ReadersPartPresent(std::string&) { return true; }

std::string AssimpPartMissing(const std::string& why) { return "the Assimp part of y3d is missing (" + why + ")"; }

std::string ReadersPartMissing(const std::string& why) { return "the readers part of y3d is missing (" + why + ")"; }

}  // namespace y3d
