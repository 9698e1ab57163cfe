// The node table of a model with bones, planned before a byte is written:
// which bone becomes which node, in which order, under which parent. The
// writer (WriteBoneHierarchy) and the tools that show a model's node table use
// this one plan, so both follow the same rules.
//
// Rules, in short. A bone whose name holds "joint" (exact case) is left out;
// every other bone becomes exactly one node. The passes 1 to 6 each visit the
// bones from the last index down to 0, and a bone is taken by the first pass
// whose test it passes:
//   1 parent "lights" or name begins with "lights"          (mirrored when by its parent)
//   2 parent "damage" or name begins with "damage"          (mirrored when by its parent)
//   3 parent "hardpoints" or name begins with "hardpoints"  (mirrored when by its parent)
//   4 the parent's name begins with a lower-case m
//   5 a mesh node whose parent does not begin with m, or name begins with "hull0"
//   6 name begins with "lod0", "geometry", "root" or "scene root"
// "equals" and "begins with" ignore ASCII case; names are the node names
// (prefix dropped). Bones that no pass takes follow in a final pass, in the
// same order, not mirrored. So the node count (the bones without "joint")
// always equals the number of records, and no node number appears twice.
//
// Every comparison uses the whole names as the host gives them (at most 31
// bytes); only the written name is cut, to 29 bytes.
#ifndef Y3D_EXPORT_BONEPLAN_H
#define Y3D_EXPORT_BONEPLAN_H

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "export/FileFormat.h"
#include "host/msModelLib.h"

// The pass number given to bones that none of the passes of kBonePasses
// (numbered from 1) takes.
inline constexpr int kFinalPass = kBonePassCount + 1;

struct cPlannedNode {
    int bone = 0;                         // host index of the bone
    msBone* record = nullptr;             // the host's record; null when the host gave none
    std::uint16_t number = 0;             // bone index + 1, low 16 bits
    std::uint16_t type = kNodePlain;      // from the name's prefix
    std::uint16_t parent = 0;             // node number of the parent; 0 for node 1
    bool mirrored = false;                // first value of each rotation row negated
    int pass = kFinalPass;                // 1 to kBonePassCount, or kFinalPass
    bool nameCut = false;                 // fullName is longer than the written name
    char name[kNodeNameSize] = {};        // the name written: at most 29 bytes
    char fullName[kMsBoneNameSize] = {};  // the whole node name, used by every comparison
};

// The nodes in file order. Reads the bones' names only; a bone whose record
// the host does not give counts as one with empty names. What a tool may warn
// about follows from the plan: a node of kFinalPass (no pass takes the bone),
// a mesh node for which FindNodeMesh finds nothing (the export would stop
// there), nameCut, and a parent number that no node bears (the parent is a
// "joint" bone).
std::vector<cPlannedNode> PlanBoneHierarchy(msModel* model);

// The mesh of a mesh node: the first mesh whose whole name equals the node's
// whole name exactly (case-sensitive); null when there is none.
msMesh* FindNodeMesh(msModel* model, const cPlannedNode& node);

// The same lookup for every mesh node of a plan: the meshes are looked at
// once, so finding all of them takes time linear in the meshes and nodes.
class cNodeMeshIndex {
public:
    explicit cNodeMeshIndex(msModel* model);
    // What FindNodeMesh(model, node) gives.
    msMesh* Find(const cPlannedNode& node) const;
    // The host index of that mesh; -1 when there is none.
    int FindIndex(const cPlannedNode& node) const;

private:
    struct cFound {
        msMesh* mesh;
        int index;
    };
    std::unordered_map<std::string, cFound> first_;
};

#endif
