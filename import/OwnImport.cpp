// The importer's work on our own readers, in the readers part of y3d
// (import/ReadersPart.h): an OBJ or glTF file read, joined and mapped in the
// importer process, unless the reader declines it.
#include "export/AsciiCase.h"
#include "import/GltfReader.h"
#include "import/ObjReader.h"
#include "import/OwnReaders.h"
#include "import/ReadersPart.h"
#include "import/SceneImport.h"

namespace y3d {

bool OwnImportInThisProcess(const cImporterRequest& request, std::string& answer, std::string& declined) {
    const std::string lowerPath = LowerAscii(request.path);
    declined = "not a kind of file that our readers take";
    if (!IsOwnReadersKind(lowerPath)) return false;
    bool took = true;
    answer = ImportScene(request, [&](std::vector<cSourceFact>&, std::string&) {
        cSourceScenePtr scene =
            IsObjKind(lowerPath) ? ReadObjFile(request.path, declined) : ReadGltfFile(request.path, declined);
        took = scene != nullptr;
        return scene;
    });
    return took;
}

const cReadersPart& ReadersPartTable() {
    static const cReadersPart part{OwnImportInThisProcess};
    return part;
}

}  // namespace y3d

#ifndef _WIN32
extern "C" __attribute__((visibility("default"))) const y3d::cReadersPart* y3d_readers_part() {
    return &y3d::ReadersPartTable();
}
#endif
