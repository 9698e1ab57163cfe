/*
 * Adds up, section by section, the bytes a model's export would take, without writing any. Names
 * go through the same steps as in the writers, MaterialExportName and PlanMeshBlock, because a
 * shortened or replaced name changes the size. A model with bones is sized from its planned node
 * hierarchy; one without gets the fixed default nodes and one mesh node per mesh. A change to a
 * written section needs the same change in these sums.
 */
#include "export/FileSize.h"

#include <cstring>

#include "export/BonePlan.h"
#include "export/FileFormat.h"
#include "export/MeshBlock.h"
#include "export/Writers.h"

namespace {

constexpr std::uint64_t kHeaderBytes = kFileMagicSize + 2 + 4;
constexpr std::uint64_t kTrailerBytes = kFileTrailerSize;
// Three colours of three floats, the fixed value, shading, two reserved
// fields, mode and the closing word.
constexpr std::uint64_t kMaterialRecordFixedBytes = 9 * 4 + 4 + 1 + 1 + 2 + 2 + 2;

// A two-byte length, then the characters without a terminator: "default" takes 2 + 7 = 9 bytes.
std::uint64_t Counted(std::size_t size) { return 2 + static_cast<std::uint64_t>(size); }

std::uint64_t NodeRecordSize(const char* name) { return Counted(std::strlen(name)) + kNodeRecordFieldsAfterName; }

std::uint64_t MeshNodeSize(msModel* model, msMesh* mesh) {
    cMeshBlockPlan plan;
    // The result can be ignored: the plan's counts and names are filled in before a stop is
    // chosen, so a mesh that would stop the export still has a size.
    PlanMeshBlock(model, mesh, plan);
    return MeshBlockSize(plan);
}

}  // namespace

std::uint64_t ModelFileSize(msModel* model) {
    std::uint64_t size = kHeaderBytes + 2;
    for (int i = 0; i < msModel_GetMaterialCount(model); ++i) {
        char hostName[kMsMaterialNameSize] = {};
        msMaterial_GetName(msModel_GetMaterialAt(model, i), hostName, sizeof hostName);
        hostName[sizeof hostName - 1] = '\0';
        char name[kMaterialNameSize];
        MaterialExportName(hostName, name);
        size += Counted(std::strlen(name)) + kMaterialRecordFixedBytes;
    }
    size += 2;  // node count
    if (msModel_GetBoneCount(model) != 0) {
        const cNodeMeshIndex meshes(model);
        for (const cPlannedNode& node : PlanBoneHierarchy(model)) {
            size += NodeRecordSize(node.name);
            if (NodeFollows(node.type) == eNodeFollows::kComment) {
                size += Counted(ExportedCommentLength(node.record));
            } else if (NodeFollows(node.type) == eNodeFollows::kRepeatedName) {
                size += Counted(std::strlen(node.name));
            } else if (NodeFollows(node.type) == eNodeFollows::kMeshBlock) {
                // A mesh node without its mesh stops the export there.
                if (msMesh* mesh = meshes.Find(node)) size += MeshNodeSize(model, mesh);
            }
        }
    } else {
        // The same sum as NodeRecordSize over the fixed nodes, the 2 per node being its name's
        // length field.
        size += kDefaultNodeCount * kNodeRecordFieldsAfterName + 2 * kDefaultNodeCount + FixedNodeNameBytes();
        for (int j = 0; j < msModel_GetMeshCount(model); ++j) {
            msMesh* mesh = msModel_GetMeshAt(model, j);
            char name[kMsMeshNameSize] = {};
            msMesh_GetName(mesh, name, sizeof name);
            name[sizeof name - 1] = '\0';
            size += NodeRecordSize(name) + MeshNodeSize(model, mesh);
        }
    }
    return size + kTrailerBytes;
}
