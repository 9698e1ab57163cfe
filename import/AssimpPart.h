// The Assimp part of y3d: everything that calls Assimp (reading a foreign
// file in the importer process, Assimp's lists of formats, building and
// writing a scene) behind one table of entry points.
//
// The Linux y3d loads it as a module of its own (y3d-assimp.so, beside the
// program in ../lib/y3d) on first need, so that a command that reads or
// writes no foreign file never maps Assimp's library: AssimpPartLoaded.cpp.
// y3d.exe, the tests and the benchmarks link it in: AssimpPartLinked.cpp.
// Both sides come from the same build, so the table passes C++ types.
#ifndef Y3D_IMPORT_ASSIMPPART_H
#define Y3D_IMPORT_ASSIMPPART_H

#include <string>
#include <vector>

#include "import/ForeignModel.h"
#include "import/ImporterProcess.h"
#include "recover/SceneExport.h"

namespace y3d {

struct cAssimpPart {
    std::string (*importInThisProcess)(const cImporterRequest& request);
    std::vector<std::string> (*importableExtensions)();
    std::vector<cForeignFormat> (*foreignFormats)();
    std::vector<cSceneFormat> (*sceneFormats)();
    bool (*makeSceneFiles)(const cY3dFile& file, const cModelDescription& description, bool defaultTree,
                           const cSceneFormat& format, const std::string& path, std::vector<cSceneFile>& files,
                           std::string& error, std::vector<std::string>* warnings);
};

// The Assimp part, loaded on the first call; null with why set (the module's
// path and the loader's reason) when it cannot be had.
const cAssimpPart* AssimpPart(std::string& why);

// Whether the Assimp part is there to be loaded, without loading it (why
// set when not): the importer's process loads it, and a program that only
// hands a file to that process never maps Assimp's library itself.
bool AssimpPartPresent(std::string& why);

// "the Assimp part of y3d is missing (WHY); ...": the text after "PATH: ".
std::string AssimpPartMissing(const std::string& why);

// The entry points, in the part itself.
std::string AssimpImportInThisProcess(const cImporterRequest& request);  // import/ForeignModelAssimp.cpp
std::vector<std::string> AssimpImportableExtensions();                  // lower case, without the dot
std::vector<cForeignFormat> AssimpForeignFormats();
std::vector<cSceneFormat> AssimpSceneFormats();  // recover/SceneExportAssimp.cpp
bool AssimpMakeSceneFiles(const cY3dFile& file, const cModelDescription& description, bool defaultTree,
                          const cSceneFormat& format, const std::string& path, std::vector<cSceneFile>& files,
                          std::string& error, std::vector<std::string>* warnings);

// The table of the part's entry points (import/AssimpPartTable.cpp).
const cAssimpPart& AssimpPartTable();

}  // namespace y3d

// The module's one exported symbol: the table.
extern "C" const y3d::cAssimpPart* y3d_assimp_part();

#endif
