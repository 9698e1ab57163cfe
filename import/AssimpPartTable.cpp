// The Assimp part's table of entry points, and the module's exported symbol.
#include "import/AssimpPart.h"

namespace y3d {

const cAssimpPart& AssimpPartTable() {
    static const cAssimpPart part{AssimpImportInThisProcess, AssimpImportableExtensions, AssimpForeignFormats,
                                  AssimpSceneFormats, AssimpMakeSceneFiles};
    return part;
}

}  // namespace y3d

#ifndef _WIN32
extern "C" __attribute__((visibility("default"))) const y3d::cAssimpPart* y3d_assimp_part() {
    return &y3d::AssimpPartTable();
}
#endif
