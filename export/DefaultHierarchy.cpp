#include "export/Writers.h"

namespace {

// The fixed nodes, by pass: pass n writes node n + 1. Written from pass 13
// down to 0, so every child comes before its parent.
struct cFixedNode {
    const char* name;
    std::uint16_t parent;
};

constexpr cFixedNode kFixedNodes[kDefaultNodeCount] = {
    {"scene root", 0}, {"root", 1},    {"geometry", 2}, {"lod0", 3},   {"hull0", 4},
    {"damage", 2},     {"vesk", 6},    {"sheild", 6},   {"sensors", 6}, {"target", 6},
    {"engines", 6},    {"crew", 6},    {"hardpoints", 2}, {"lights", 2},
};

// The pass ahead of whose fixed node the mesh nodes are written ("damage").
constexpr int kMeshPass = 5;
// Mesh nodes hang under "lod0".
constexpr std::uint16_t kMeshParent = 4;

constexpr float kIdentityValues[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};

// False when a mesh block stopped the export.
bool WriteMeshNodes(msModel* model, cOutput& file) {
    for (int j = 0; j < msModel_GetMeshCount(model); ++j) {
        msMesh* mesh = msModel_GetMeshAt(model, j);
        char name[kMsMeshNameSize] = {};
        msMesh_GetName(mesh, name, sizeof name);
        name[sizeof name - 1] = '\0';
        WriteNodeRecord(file, name, static_cast<std::uint16_t>(kDefaultNodeCount + 1 + j), kNodeMesh, kMeshParent,
                        kIdentityValues);
        cMatrix4 matrix;
        matrix.SetIdentity();
        WriteMeshBlock(model, mesh, file, matrix);
        if (file.Stopped()) return false;
    }
    return true;
}

}  // namespace

void WriteDefaultHierarchy(msModel* model, cOutput& file) {
    for (int n = kDefaultNodeCount - 1; n >= 0; --n) {
        if (n == kMeshPass && !WriteMeshNodes(model, file)) return;
        WriteNodeRecord(file, kFixedNodes[n].name, static_cast<std::uint16_t>(n + 1), kNodePlain,
                        kFixedNodes[n].parent, kIdentityValues);
    }
}
