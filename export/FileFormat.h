// The facts of the model file and of the names that steer it, stated once for
// the writers, the reader, the importers, the model loaders, the command line
// and the tests: the file's numbers and fixed texts, what its fields hold, the
// lengths of the host's text fields, and the naming conventions read from the
// host model (material prefixes and key substrings, bone prefixes, the pass
// names, the "joint" marker).
#ifndef Y3D_EXPORT_FILEFORMAT_H
#define Y3D_EXPORT_FILEFORMAT_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "export/AsciiCase.h"
#include "host/msModelLib.h"

// Header: the magic, a reserved u16 0, the version as f32.
inline constexpr char kFileMagic[] = "Yor3D_SW";
inline constexpr std::size_t kFileMagicSize = 8;
inline constexpr float kFileVersion = 2.05f;  // bytes 33 33 03 40
inline constexpr std::size_t kFileHeaderSize = 14;

// Trailer: four u16.
inline constexpr std::uint16_t kFileTrailer[4] = {0, 250, 0, 0};
inline constexpr std::size_t kFileTrailerSize = 8;

// The fixed nodes of the default hierarchy, written ahead of the mesh nodes' numbers.
inline constexpr int kDefaultNodeCount = 14;

// Node types (the kinds and what goes with each are in kNodeKinds below).
inline constexpr std::uint16_t kNodePlain = 0;
inline constexpr std::uint16_t kNodeMesh = 1;
inline constexpr std::uint16_t kNodeHardpoint = 3;  // an s_ bone: a mount point, its comment follows
inline constexpr std::uint16_t kNodeLight = 11;     // an l_ bone
inline constexpr std::uint16_t kNodeEffect = 12;    // an e_ bone: its name follows again

// A node record: the name (u16 length, then its bytes), then the fields that
// follow it: number, reserved, type, parent, reserved (five u16) and twelve f32.
inline constexpr std::size_t kNodeRecordFieldsAfterName = 5 * 2 + 12 * 4;  // 58
// The smallest record, one with an empty name: the name's length and those fields.
inline constexpr std::size_t kNodeRecordMinSize = 2 + kNodeRecordFieldsAfterName;  // 60

// Material shading codes.
inline constexpr std::uint8_t kShadingConstant = 0;
inline constexpr std::uint8_t kShadingLambert = 1;
inline constexpr std::uint8_t kShadingPhong = 2;

// Material mode codes.
inline constexpr std::uint16_t kMaterialModeAnimated = 1;
inline constexpr std::uint16_t kMaterialModeTransparent = 0;
inline constexpr std::uint16_t kMaterialModeOpaque = 33;

// The fixed f32 of every material record.
inline constexpr float kMaterialFixedValue = 10.0f;

// Written material names: at most 29 bytes (a 30-byte field with terminator).
inline constexpr std::size_t kMaterialNameSize = 30;
// Written node names of bones: at most 29 bytes.
inline constexpr std::size_t kNodeNameSize = 30;
// Bone comments: at most 255 bytes.
inline constexpr std::size_t kCommentSize = 256;

// Mesh block format codes.
inline constexpr std::uint16_t kMeshFormatStandard = 16;
inline constexpr std::uint16_t kMeshFormatBump = 18;

// ---- What the fields hold

// The largest count, number or index in a u16 field.
inline constexpr int kMaxU16 = 0xffff;
// A file's materials, and its nodes: a model's bones, or its meshes and the 14
// fixed nodes.
inline constexpr int kMaxMaterials = kMaxU16;
inline constexpr int kMaxBones = kMaxU16;
inline constexpr int kMaxMeshesWithoutBones = kMaxU16 - kDefaultNodeCount;
// What a mesh block's u16 fields can hold (the list of triangle numbers is 2T long).
inline constexpr int kMaxMeshVertices = kMaxU16;
inline constexpr int kMaxMeshTriangles = kMaxU16 / 2;

// ---- The host's text fields: the longest text each holds, in bytes

inline constexpr std::size_t kMaxMaterialNameBytes = kMsMaterialNameSize - 1;  // 31
inline constexpr std::size_t kMaxBoneNameBytes = kMsBoneNameSize - 1;          // 31, parent names too
inline constexpr std::size_t kMaxMeshNameBytes = kMsMeshNameSize - 1;          // 127
inline constexpr std::size_t kMaxTexturePathBytes = kMsTexturePathSize - 1;    // 127
inline constexpr std::size_t kMaxCommentBytes = kCommentSize - 1;              // 255

// ---- Naming conventions of the host model

// Material names. A leading shading prefix (ASCII case ignored) sets the
// shading code and is removed from the written name.
struct cShadingPrefix {
    std::string_view text;
    std::uint8_t shading;
};
inline constexpr cShadingPrefix kShadingPrefixes[] = {
    {"!constant_", kShadingConstant},
    {"!lambert_", kShadingLambert},
    {"!phong_", kShadingPhong},
};
// Key substrings, exact case, anywhere in the host name: the mode codes...
inline constexpr char kKeyTransparent[] = "trans_";
inline constexpr char kKeyAnimated[] = "anim_";
// ...and the default material ("in_" or "default": mode 1, shading 1, this name).
inline constexpr char kKeyDefaultIn[] = "in_";
inline constexpr char kKeyDefault[] = "default";
inline constexpr char kDefaultMaterialName[] = "1 - default";
// In the written name: a bump block, and the extra texture entries.
inline constexpr char kKeyBump[] = "!b";
inline constexpr char kKeySpecular[] = "!s";
inline constexpr char kKeyGlow[] = "!g";
// The suffixes of those entries' texture names (five characters each).
inline constexpr char kSuffixBump[] = "_bump";
inline constexpr char kSuffixSpecular[] = "_spec";
inline constexpr char kSuffixGlow[] = "_glow";

// Bone names. A bone whose name holds the marker (exact case, anywhere) gets
// no node.
inline constexpr char kJointMarker[] = "joint";
inline bool HoldsJointMarker(std::string_view name) { return name.find(kJointMarker) != std::string_view::npos; }

// ---- The node kinds and the passes

// The fixed tree of a model without bones, written ahead of the mesh nodes:
// node n + 1 is entry n, under the node numbered `parent` (0: none).
struct cFixedNode {
    const char* name;
    std::uint16_t parent;
};
inline constexpr cFixedNode kDefaultTree[kDefaultNodeCount] = {
    {"scene root", 0}, {"root", 1},    {"geometry", 2}, {"lod0", 3},   {"hull0", 4},
    {"damage", 2},     {"vesk", 6},    {"sheild", 6},   {"sensors", 6}, {"target", 6},
    {"engines", 6},    {"crew", 6},    {"hardpoints", 2}, {"lights", 2},
};

// The groups whose children the first three passes take (see kBonePasses).
inline constexpr char kGroupLights[] = "lights";
inline constexpr char kGroupDamage[] = "damage";
inline constexpr char kGroupHardpoints[] = "hardpoints";
// The name of the hull that the fifth pass takes with the meshes.
inline constexpr const char* kHullPassName = "hull0";

// What the file holds right after a node record of a kind.
enum class eNodeFollows : std::uint8_t {
    kNothing,
    kComment,       // a counted text: the bone's comment, at most 255 bytes
    kRepeatedName,  // a counted text: the record's name once more
    kMeshBlock,     // the mesh block of the mesh named like the node
};

// One kind of node. A bone whose name is LETTER_REST (the letter lower case
// only) gets the kind of that prefix letter and the node name REST; any other
// bone a plain node. Reader, dumps, info, the diagnosis, the importer's game
// tree, the way back to a model and the viewer page all take the kinds from
// here; adding a kind is a row here, and only when what follows its record
// is new, its writer and its reader (see docs/design.md).
struct cNodeKind {
    std::uint16_t code;    // the record's type field
    char prefix;           // the bone-name letter before "_" that gives the kind
    const char* name;      // its word in the dumps and in `y3d info`
    const char* label;     // what a person calls it, in the viewer's panels
    eNodeFollows follows;  // what the file holds after the record
    bool mayMirror;        // whether a group pass may mirror its rotation (the
                           // mesh block always gets the matrix unmirrored)
    bool point;            // a point the game places: a marker in the viewer
    const char* gameGroup; // the group the importer's game tree hangs it under; null: none
};
inline constexpr cNodeKind kNodeKinds[] = {
    {kNodePlain, 'h', "plain", "plain node", eNodeFollows::kNothing, true, false, kGroupHardpoints},
    {kNodeMesh, 'm', "mesh", "mesh", eNodeFollows::kMeshBlock, true, false, nullptr},
    {kNodeHardpoint, 's', "s", "hardpoint", eNodeFollows::kComment, true, true, kGroupHardpoints},
    {kNodeLight, 'l', "l", "light", eNodeFollows::kNothing, true, true, kGroupLights},
    {kNodeEffect, 'e', "e", "effect", eNodeFollows::kRepeatedName, true, true, kGroupDamage},
};

// The kind of a type code; null for a code no kind has.
inline constexpr const cNodeKind* NodeKindOf(std::uint16_t code) {
    for (const cNodeKind& kind : kNodeKinds)
        if (kind.code == code) return &kind;
    return nullptr;
}
// What follows a record of a type code; nothing for a code no kind has.
inline constexpr eNodeFollows NodeFollows(std::uint16_t code) {
    const cNodeKind* kind = NodeKindOf(code);
    return kind != nullptr ? kind->follows : eNodeFollows::kNothing;
}
// The dump's word for a type code: the kind's name, else "unknown".
inline constexpr const char* NodeKindName(std::uint16_t code) {
    const cNodeKind* kind = NodeKindOf(code);
    return kind != nullptr ? kind->name : "unknown";
}
// Whether a lower-case letter before "_" gives a node kind.
inline constexpr bool IsTypePrefixLetter(char c) {
    for (const cNodeKind& kind : kNodeKinds)
        if (kind.prefix == c) return true;
    return false;
}
// The kind a prefix letter gives; null for a letter that gives none.
inline constexpr const cNodeKind* NodeKindOfPrefix(char c) {
    for (const cNodeKind& kind : kNodeKinds)
        if (kind.prefix == c) return &kind;
    return nullptr;
}
// The kind of a bone name, by its prefix; null when the name has none (a plain node).
inline constexpr const cNodeKind* NodeKindOfName(std::string_view name) {
    return name.size() >= 2 && name[1] == '_' ? NodeKindOfPrefix(name[0]) : nullptr;
}
// The node type of a bone name: from its prefix, else plain.
inline constexpr std::uint16_t NodeTypeOfName(std::string_view name) {
    const cNodeKind* kind = NodeKindOfName(name);
    return kind != nullptr ? kind->code : kNodePlain;
}
// The letters whose prefix keeps a bone's node plain: the plain kind's
// letter first, then every other lower-case letter that gives no kind
// ("habcdfgijknopqrtuvwxyz"). Any of them may carry a plain node's name.
inline std::string PlainPrefixLetters() {
    const cNodeKind* plain = NodeKindOf(kNodePlain);
    std::string letters(1, plain->prefix);
    for (char c = 'a'; c <= 'z'; ++c)
        if (!IsTypePrefixLetter(c)) letters += c;
    return letters;
}
// The bone name that gives a node of a kind its kind and the node name
// `name`: the prefix and "_" before it; empty for a plain node or an unknown code.
inline std::string TypedBoneName(std::uint16_t code, std::string_view name) {
    const cNodeKind* kind = NodeKindOf(code);
    if (kind == nullptr || kind->code == kNodePlain) return {};
    return std::string(1, kind->prefix) + "_" + std::string(name);
}
// The type codes in words, for a message about an unknown one: "0, 1, 3, 11 or 12".
inline std::string NodeTypeCodesText() {
    std::string text;
    const std::size_t count = sizeof kNodeKinds / sizeof kNodeKinds[0];
    for (std::size_t i = 0; i < count; ++i)
        text += (i == 0 ? "" : i + 1 == count ? " or " : ", ") + std::to_string(kNodeKinds[i].code);
    return text;
}

// The passes of the bone hierarchy: the nodes are written pass by pass, and
// within a pass from the last bone to the first. A bone goes to the first
// pass that takes it, by its own node name (without its prefix) and its
// parent's name alone; no pass takes a bone written last (kFinalPass).
// Names are compared ignoring ASCII case, the parent letter exactly.
struct cBonePass {
    const char* name;         // what tools call the pass
    const char* group;        // children of a parent of exactly this name go here, mirrored; also a name below
    char parentLetter;        // bones whose parent name begins with this letter ('\0': none)
    std::uint16_t kind;       // nodes of this kind go here (kNoNodeKind: none)
    const char* names[4];     // nodes whose name begins with one of these go here
};
inline constexpr std::uint16_t kNoNodeKind = 0xffff;
inline constexpr cBonePass kBonePasses[] = {
    {"lights", kGroupLights, '\0', kNoNodeKind, {kGroupLights}},
    {"damage", kGroupDamage, '\0', kNoNodeKind, {kGroupDamage}},
    {"hardpoints", kGroupHardpoints, '\0', kNoNodeKind, {kGroupHardpoints}},
    {"under m nodes", nullptr, 'm', kNoNodeKind, {}},
    {"meshes and hull0", nullptr, '\0', kNodeMesh, {kHullPassName}},
    {"top", nullptr, '\0', kNoNodeKind, {"lod0", "geometry", "root", "scene root"}},
};
inline constexpr int kBonePassCount = sizeof kBonePasses / sizeof kBonePasses[0];

// Whether a parent of this name sends its children to a pass of their own:
// a group that mirrors them, or a parent letter (the way back picks the
// names of plain nodes by it).
inline bool NameSteersChildren(std::string_view name) {
    for (const cBonePass& pass : kBonePasses) {
        if (pass.group != nullptr && EqualsIgnoringAsciiCase(name, pass.group)) return true;
        if (pass.parentLetter != '\0' && !name.empty() && name[0] == pass.parentLetter) return true;
    }
    return false;
}

#endif
