#include "export/Writers.h"

#include <string>

namespace {

// The fixed nodes (kDefaultTree), by pass: pass n writes node n + 1.
// Written from pass 13 down to 0, so every child comes before its parent.
constexpr const cFixedNode (&kFixedNodes)[kDefaultNodeCount] = kDefaultTree;

// The pass ahead of whose fixed node the mesh nodes are written ("damage").
constexpr int kMeshPass = 5;
// Mesh nodes hang under "lod0".
constexpr std::uint16_t kMeshParent = 4;

constexpr float kIdentityValues[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};

// Stops at the first mesh whose block cannot be written.
cExportOutcome WriteMeshNodes(msModel* model, cOutput& out) {
    for (int j = 0; j < msModel_GetMeshCount(model); ++j) {
        // A failed write ends the work: the output keeps the failure, and
        // the caller reports it.
        if (out.Failed()) break;
        msMesh* mesh = msModel_GetMeshAt(model, j);
        char name[kMsMeshNameSize] = {};
        msMesh_GetName(mesh, name, sizeof name);
        name[sizeof name - 1] = '\0';
        WriteNodeRecord(out, name, static_cast<std::uint16_t>(kDefaultNodeCount + 1 + j), kNodeMesh, kMeshParent,
                        kIdentityValues);
        cMatrix4 matrix;
        matrix.SetIdentity();
        const eExportCode code = WriteMeshBlock(model, mesh, out, matrix);
        if (code != eExportCode::kWritten) return ExportStoppedAt(code, eExportItemKind::kMesh, j, name);
    }
    return ExportWritten();
}

}  // namespace

std::size_t FixedNodeNameBytes() {
    std::size_t bytes = 0;
    for (const cFixedNode& node : kFixedNodes) bytes += std::char_traits<char>::length(node.name);
    return bytes;
}

cExportOutcome WriteDefaultHierarchy(msModel* model, cOutput& out) {
    for (int n = kDefaultNodeCount - 1; n >= 0; --n) {
        if (n == kMeshPass) {
            const cExportOutcome meshes = WriteMeshNodes(model, out);
            if (meshes.Stopped()) return meshes;
        }
        WriteNodeRecord(out, kFixedNodes[n].name, static_cast<std::uint16_t>(n + 1), kNodePlain,
                        kFixedNodes[n].parent, kIdentityValues);
    }
    return ExportWritten();
}
