// The importer of a build without Assimp (y3d.exe for Windows): it reads no
// 3-D format, and says so for every file that is not a model description.
#include "import/ForeignModel.h"

#include <filesystem>

namespace y3d {

const char kNoForeignFormats[] =
    "this build of y3d reads model descriptions (.json) and .y3d files only; "
    "turn a 3-D file into a description with the Linux y3d (y3d import MODEL -o MODEL.json)";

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

bool ImportForeignModel(const std::string& path, const cImportOptions&, cModelDescription& out,
                        std::vector<std::string>&, std::string& error) {
    out = cModelDescription();
    error = path + ": " + kNoForeignFormats;
    return false;
}

}  // namespace y3d
