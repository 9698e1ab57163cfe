// The readers part of y3d: our own OBJ and glTF readers with the mapping of
// what they read, behind one table of entry points, without Assimp's library
// (SourceScene.h). The importer process of an OBJ or glTF file loads only
// this part unless the readers decline the file; then the Assimp part reads
// it (AssimpPart.h).
//
// The Linux y3d loads it as a module of its own (y3d-readers.so, beside
// y3d-assimp.so) in the importer process only: PartsLoaded.cpp. y3d.exe, the
// tests and the benchmarks link it in: PartsLinked.cpp.
#ifndef Y3D_IMPORT_READERSPART_H
#define Y3D_IMPORT_READERSPART_H

#include <string>

#include "import/ImporterProcess.h"

namespace y3d {

struct cReadersPart {
    // The encoded answer for the request's file, true; false with declined
    // set to why our readers leave the file to Assimp.
    bool (*importInThisProcess)(const cImporterRequest& request, std::string& answer, std::string& declined);
};

// The readers part, loaded on the first call; null with why set when it
// cannot be had.
const cReadersPart* ReadersPart(std::string& why);

// Whether the readers part is there to be loaded, without loading it.
bool ReadersPartPresent(std::string& why);

// "the readers part of y3d is missing (WHY); ...": the text after "PATH: ".
std::string ReadersPartMissing(const std::string& why);

// The entry point, in the part itself (import/OwnImport.cpp).
bool OwnImportInThisProcess(const cImporterRequest& request, std::string& answer, std::string& declined);

// The table of the part's entry points.
const cReadersPart& ReadersPartTable();

}  // namespace y3d

// The module's one exported symbol: the table.
extern "C" const y3d::cReadersPart* y3d_readers_part();

#endif
