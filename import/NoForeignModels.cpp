// The importer of a build without Assimp (y3d.exe for Windows): it reads no
// 3-D format, and says so for every file that is not a model description.
#include "import/ForeignModel.h"

#include <filesystem>

namespace y3d {

bool ParseTreeMode(const std::string& text, cTreeMode& mode) {
    if (text == "auto") mode = cTreeMode::kAuto;
    else if (text == "nodes") mode = cTreeMode::kNodes;
    else if (text == "flat") mode = cTreeMode::kFlat;
    else return false;
    return true;
}

// Every name is claimed, so that every file that is not a description gets
// the refusal below, which says what this build reads.
bool IsForeignModelPath(const std::string& path) { return !path.empty(); }

std::vector<cForeignFormat> ForeignFormats() { return {}; }

bool ImportForeignModel(const std::string& path, const cImportOptions&, cModelDescription& out,
                        std::vector<std::string>&, std::string& error) {
    out = cModelDescription();
    error = path + ": " + kNoForeignFormats;
    return false;
}

}  // namespace y3d
