// The section writers of a model file. Each writes its section into the
// output at its current position and returns nothing (the bone hierarchy
// returns whether it could match every mesh node). None tests its writes: the
// output keeps the first failure. A writer that finds the model cannot be
// exported shows its message and stops the output; the export then ends
// without a file.
#ifndef Y3D_EXPORT_WRITERS_H
#define Y3D_EXPORT_WRITERS_H

#include <cstdint>

#include "export/FileFormat.h"
#include "export/Output.h"
#include "host/msModelLib.h"
#include "math/Matrix.h"

// One material record per host material, in host order.
void WriteMaterialTable(msModel* model, cOutput& file);

// The name written for a host material name: at most 29 bytes and a terminator.
void MaterialExportName(const char* hostName, char (&name)[kMaterialNameSize]);

// A node record: the counted name, number, type, parent and twelve floats
// (three rotation rows, then the position).
void WriteNodeRecord(cOutput& file, const char* name, std::uint16_t number, std::uint16_t type,
                     std::uint16_t parent, const float values[12]);

// The geometry block that follows a mesh node; positions are brought into the
// space of the node's matrix.
void WriteMeshBlock(msModel* model, msMesh* mesh, cOutput& file, const cMatrix4& matrix);

// The fixed hierarchy of a model without bones, with one node per mesh.
void WriteDefaultHierarchy(msModel* model, cOutput& file);

// The node table built from the bones (the order is planned in
// export/BonePlan.h). False when a mesh node found no mesh of its name (the
// message was shown) or a mesh block stopped the output; nothing more was
// written then.
bool WriteBoneHierarchy(msModel* model, cOutput& file, const cMatrix4& base);

#endif
