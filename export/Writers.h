// The section writers of a model file. Each writes its section into the
// output at its current position. None tests its writes: the output keeps the
// first failure. The writers of mesh blocks and node tables return how they
// ended: a writer that finds the model cannot be exported returns the stop at
// once, having written nothing of the item it stopped at, and the exporter
// core (export/ModelFile.cpp) ends the export without a file. None shows
// anything.
#ifndef Y3D_EXPORT_WRITERS_H
#define Y3D_EXPORT_WRITERS_H

#include <cstddef>
#include <cstdint>

#include "export/ExportOutcome.h"
#include "export/FileFormat.h"
#include "export/Output.h"
#include "host/msModelLib.h"
#include "math/Matrix.h"

// One material record per host material, in host order.
void WriteMaterialTable(msModel* model, cOutput& out);

// The name written for a host material name: at most 29 bytes and a terminator.
void MaterialExportName(const char* hostName, char (&name)[kMaterialNameSize]);

// A node record: the counted name, number, type, parent and twelve floats
// (three rotation rows, then the position).
void WriteNodeRecord(cOutput& out, const char* name, std::uint16_t number, std::uint16_t type,
                     std::uint16_t parent, const float values[12]);

// The geometry block that follows a mesh node; positions are brought into the
// space of the node's matrix. kWritten, or the stop of its plan
// (kMeshTooLarge, kNeedTexture; see export/MeshBlock.h) with nothing written.
eExportCode WriteMeshBlock(msModel* model, msMesh* mesh, cOutput& out, const cMatrix4& matrix);

// The fixed hierarchy of a model without bones, with one node per mesh.
// Stops at the first mesh whose block cannot be written (the item: that mesh).
cExportOutcome WriteDefaultHierarchy(msModel* model, cOutput& out);
// The bytes of the fixed nodes' names together.
std::size_t FixedNodeNameBytes();

// The bytes of an S node's comment as it is written (at most 255).
std::size_t ExportedCommentLength(msBone* bone);

// The node table built from the bones (the order is planned in
// export/BonePlan.h). Stops at a mesh node that finds no mesh of its name
// (kNoMeshForNode, the item: its bone) or at a mesh block that cannot be
// written (the item: its mesh); nothing more is written then.
cExportOutcome WriteBoneHierarchy(msModel* model, cOutput& out, const cMatrix4& base);

#endif
