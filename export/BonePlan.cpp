#include "export/BonePlan.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <string>
#include <unordered_map>

#include "export/AsciiCase.h"

namespace {

using cBoneName = char[kMsBoneNameSize];

// A host name field copied with its terminator; never reads past the field
// or past the field's terminator, so at most 31 bytes arrive.
void CopyField(cBoneName& out, const char* field) {
    std::size_t n = 0;
    if (field != nullptr)
        while (n < kMsBoneNameSize - 1 && field[n] != '\0') {
            out[n] = field[n];
            ++n;
        }
    out[n] = '\0';
}

// The node name: the name without its prefix when the second character is
// "_", whatever the first one is.
const char* NodeName(const char* name) { return (name[0] != '\0' && name[1] == '_') ? name + 2 : name; }

struct cPassChoice {
    int pass;
    bool mirrored;
};

// Whether a pass of kBonePasses takes the bone, and mirrored: a parent
// named like the pass's group is tested first, so a bone that passes both
// ways is mirrored.
bool PassTakes(const cBonePass& pass, const char* node, const char* parent, std::uint16_t type, bool& mirrored) {
    if (pass.group != nullptr && EqualsIgnoringAsciiCase(parent, pass.group)) {
        const cNodeKind* kind = NodeKindOf(type);
        mirrored = kind == nullptr || kind->mayMirror;
        return true;
    }
    mirrored = false;
    if (pass.parentLetter != '\0' && parent[0] == pass.parentLetter) return true;
    if (pass.kind != kNoNodeKind && type == pass.kind) return true;
    for (const char* name : pass.names)
        if (name != nullptr && BeginsIgnoringAsciiCase(node, name)) return true;
    return false;
}

// The first pass that takes the bone; a bone's pass depends on its own names
// and type alone.
cPassChoice ChoosePass(const char* node, const char* parent, std::uint16_t type) {
    for (int i = 0; i < kBonePassCount; ++i) {
        bool mirrored = false;
        if (PassTakes(kBonePasses[i], node, parent, type, mirrored)) return {i + 1, mirrored};
    }
    return {kFinalPass, false};
}

// The parent's node number: the first bone (all bones count, "joint" ones
// included) whose whole name equals the parent name exactly; 1 when none does.
// An empty parent name means no parent and matches no bone, not even one
// with an empty name, so that no node becomes its own parent. The first bone
// of every name is looked up once, so the plan takes time linear in the bones.
class cFirstBoneByName {
public:
    explicit cFirstBoneByName(msModel* model) {
        const int count = msModel_GetBoneCount(model);
        first_.reserve(static_cast<std::size_t>(count > 0 ? count : 0));
        for (int j = 0; j < count; ++j) {
            const msBone* other = msModel_GetBoneAt(model, j);
            if (other == nullptr) continue;
            cBoneName name;
            CopyField(name, other->szName);
            first_.emplace(name, j);  // keeps the first of equal names
        }
    }

    std::uint16_t ParentNumber(const char* parent) const {
        if (parent[0] == '\0') return 1;
        const auto found = first_.find(parent);
        return found == first_.end() ? 1 : static_cast<std::uint16_t>(found->second + 1);
    }

private:
    std::unordered_map<std::string, int> first_;
};

}  // namespace

std::vector<cPlannedNode> PlanBoneHierarchy(msModel* model) {
    std::vector<cPlannedNode> plan;
    const cFirstBoneByName bones(model);
    for (int pass = 1; pass <= kFinalPass; ++pass) {
        for (int i = msModel_GetBoneCount(model) - 1; i >= 0; --i) {
            msBone* bone = msModel_GetBoneAt(model, i);
            cBoneName name, parent;
            CopyField(name, bone ? bone->szName : nullptr);
            CopyField(parent, bone ? bone->szParentName : nullptr);
            if (HoldsJointMarker(name)) continue;
            const std::uint16_t type = NodeTypeOfName(name);
            const char* node = NodeName(name);
            const cPassChoice choice = ChoosePass(node, parent, type);
            if (choice.pass != pass) continue;

            cPlannedNode planned;
            planned.bone = i;
            planned.record = bone;
            planned.number = static_cast<std::uint16_t>(i + 1);
            planned.type = type;
            planned.parent = planned.number == 1 ? 0 : bones.ParentNumber(parent);
            planned.mirrored = choice.mirrored;
            planned.pass = choice.pass;
            std::strcpy(planned.fullName, node);
            const std::size_t length = std::strlen(node);
            planned.nameCut = length > kNodeNameSize - 1;
            const std::size_t kept = planned.nameCut ? kNodeNameSize - 1 : length;
            std::memcpy(planned.name, node, kept);
            planned.name[kept] = '\0';
            plan.push_back(planned);
        }
    }
    return plan;
}

msMesh* FindNodeMesh(msModel* model, const cPlannedNode& node) {
    for (int j = 0; j < msModel_GetMeshCount(model); ++j) {
        msMesh* mesh = msModel_GetMeshAt(model, j);
        // Bounded by the mesh's name field; the node's name is at most 31 bytes.
        if (mesh != nullptr && std::strncmp(mesh->szName, node.fullName, kMsMeshNameSize) == 0) return mesh;
    }
    return nullptr;
}

cNodeMeshIndex::cNodeMeshIndex(msModel* model) {
    const int count = msModel_GetMeshCount(model);
    first_.reserve(static_cast<std::size_t>(count > 0 ? count : 0));
    for (int j = 0; j < count; ++j) {
        msMesh* mesh = msModel_GetMeshAt(model, j);
        if (mesh == nullptr) continue;
        // Bounded by the mesh's name field, as FindNodeMesh compares it.
        const char* name = mesh->szName;
        first_.emplace(std::string(name, std::find(name, name + kMsMeshNameSize, '\0')), cFound{mesh, j});
    }
}

msMesh* cNodeMeshIndex::Find(const cPlannedNode& node) const {
    const auto found = first_.find(node.fullName);
    return found == first_.end() ? nullptr : found->second.mesh;
}

int cNodeMeshIndex::FindIndex(const cPlannedNode& node) const {
    const auto found = first_.find(node.fullName);
    return found == first_.end() ? -1 : found->second.index;
}
