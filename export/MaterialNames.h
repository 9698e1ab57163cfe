// How a host material name steers its material record: the name written to
// the file, the shading code and the mode code. The material table and the
// mesh block both take the written name from here, so a mesh always names its
// material exactly as the table does; the command line shows the same values.
#ifndef Y3D_EXPORT_MATERIALNAMES_H
#define Y3D_EXPORT_MATERIALNAMES_H

#include <cstdint>

#include "export/FileFormat.h"

struct cMaterialNaming {
    char name[kMaterialNameSize];  // at most 29 bytes and a terminator
    std::uint8_t shading;          // kShadingConstant, kShadingLambert or kShadingPhong
    std::uint16_t mode;            // kMaterialModeAnimated, kMaterialModeTransparent or kMaterialModeOpaque
    bool nameCut;                  // the name after the prefix was longer than 29 bytes
};

// The rules, in order:
// - A leading "!constant_", "!lambert_" or "!phong_" (ASCII case ignored) sets
//   the shading code 0, 1 or 2 and is removed from the name; without one the
//   shading code is 2 and the name is the whole host name. A name longer than
//   29 bytes keeps its first 29.
// - Searched with exact case anywhere in the whole host name: "trans_" sets
//   mode 0, then "anim_" mode 1, then "in_" or "default" sets mode 1, shading 1
//   and the name "1 - default". Without any of them the mode is 33.
// The host holds at most 31 bytes of a material name; only those are read.
cMaterialNaming ApplyMaterialNameRules(const char* hostName);

#endif
