// The facts of the model file and of the names that steer it, stated once for
// the writers, the reader, the importers, the model loaders, the command line
// and the tests: the file's numbers and fixed texts, what its fields hold, the
// lengths of the host's text fields, and the naming conventions read from the
// host model (material prefixes and key substrings, bone prefixes, the pass
// names, the "joint" marker).
#ifndef Y3D_EXPORT_FILEFORMAT_H
#define Y3D_EXPORT_FILEFORMAT_H

#include <cstddef>
#include <cstdint>
#include <string_view>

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

// Node types.
inline constexpr std::uint16_t kNodePlain = 0;
inline constexpr std::uint16_t kNodeMesh = 1;
inline constexpr std::uint16_t kNodeS = 3;
inline constexpr std::uint16_t kNodeL = 11;
inline constexpr std::uint16_t kNodeE = 12;

// A node record's fixed part: everything but the name's bytes.
inline constexpr std::size_t kNodeRecordFixedSize = 60;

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

// A name whose second character is "_" loses its first two in the node name;
// these first characters (lower case only) give a node type.
struct cNodeTypePrefix {
    char letter;
    std::uint16_t type;
};
inline constexpr cNodeTypePrefix kNodeTypePrefixes[] = {
    {'e', kNodeE}, {'h', kNodePlain}, {'l', kNodeL}, {'m', kNodeMesh}, {'s', kNodeS},
};
// The node type of a bone name: from its prefix, else plain.
inline std::uint16_t NodeTypeOfName(std::string_view name) {
    if (name.size() < 2 || name[1] != '_') return kNodePlain;
    for (const cNodeTypePrefix& prefix : kNodeTypePrefixes)
        if (name[0] == prefix.letter) return prefix.type;
    return kNodePlain;
}

// The names the passes of the bone hierarchy look for (ASCII case ignored):
// passes 1 to 3 take the children of these groups (mirrored) and the nodes
// whose name begins with them...
inline constexpr const char* kMirrorGroupNames[3] = {"lights", "damage", "hardpoints"};
// ...pass 5 takes nodes whose name begins with this one...
inline constexpr char kHullPassName[] = "hull0";
// ...and pass 6 nodes whose name begins with one of these.
inline constexpr const char* kTopGroupNames[4] = {"lod0", "geometry", "root", "scene root"};

#endif
