// What a mesh block will say about its mesh before a byte of it is written:
// the format code, the material name, the five texture entries, or the reason
// the export must stop at this mesh. WriteMeshBlock works from the same plan;
// the command line shows it.
#ifndef Y3D_EXPORT_MESHBLOCK_H
#define Y3D_EXPORT_MESHBLOCK_H

#include <cstddef>
#include <cstdint>

#include "export/ExportOutcome.h"
#include "export/FileFormat.h"
#include "host/msModelLib.h"

// The texture entries of a block, in file order.
enum eMeshTexture { kTextureDiffuse, kTextureBump, kTextureSpecular, kTextureReserved, kTextureGlow, kMeshTextureCount };

// A base name of a texture path (at most 127 bytes), with room for a
// five-character suffix and the terminator.
inline constexpr std::size_t kTextureEntrySize = kMsTexturePathSize + 5;

struct cMeshBlockPlan {
    int vertexCount = 0;    // as the host reports it; a negative count is taken as 0
    int triangleCount = 0;
    std::uint16_t format = kMeshFormatStandard;  // kMeshFormatBump when the material name holds "!b"
    char materialName[kMaterialNameSize] = {};   // MaterialExportName of the host name; empty without material
    bool bump = false, spec = false, glow = false;  // "!b", "!s", "!g" in the material name
    char texturePath[kMsTexturePathSize] = {};   // the material's diffuse texture path; empty without material
    char textures[kMeshTextureCount][kTextureEntrySize] = {};
    // kWritten when the block can be written; otherwise what stops the export:
    // kMeshTooLarge (more than 65,535 vertices or 32,767 triangles; checked
    // first), else kNeedTexture (empty texture path).
    eExportCode stop = eExportCode::kWritten;
};

// Reads the mesh's counts, its material's name and texture path from the host
// and fills the plan; false when the plan holds a stop. A mesh without
// material (or whose index names none) has an empty name and texture path:
// the host is not asked for the texture of a material that does not exist.
bool PlanMeshBlock(msModel* model, msMesh* mesh, cMeshBlockPlan& plan);

// The bytes of the block written from plan, counted from the plan alone.
std::uint64_t MeshBlockSize(const cMeshBlockPlan& plan);

// The last component of a texture path (after the last '\' or '/') up to its
// first dot; empty for a path that ends in a separator. At most 127 bytes of
// the path are read, as many as the host holds.
void TextureBaseName(const char* path, char (&name)[kMsTexturePathSize]);

#endif
