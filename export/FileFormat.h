// The numbers and fixed texts of the model file, named once for the writers,
// the reader and the tests.
#ifndef Y3D_EXPORT_FILEFORMAT_H
#define Y3D_EXPORT_FILEFORMAT_H

#include <cstddef>
#include <cstdint>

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

// What a mesh block's u16 fields can hold.
inline constexpr int kMaxMeshVertices = 65535;
inline constexpr int kMaxMeshTriangles = 32767;

#endif
