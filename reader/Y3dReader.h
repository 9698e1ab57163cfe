// Reading model files (.y3d) back: a parser into plain data, the checks
// behind `y3d check`, and the text and JSON dumps behind `y3d dump`.
//
// The parser follows the file's layout section by section: header, material
// count and records, node count and records (each followed by what its type
// requires: a comment, the repeated name or a mesh block), trailer. Nothing in
// the file has a tag or a length, so a type code or a mesh format that is not
// known stops the parse. Every read is measured against the bytes that are
// left before anything is taken or allocated, so a count that promises more
// than the file holds is a fault before any memory is reserved; memory stays a
// small multiple of the file's size and time linear in it.
//
// How the parser finds its way:
// - The node count is a guide, not a fence: records are read while fewer than
//   the count were read, and after that for as long as the next bytes are not
//   the trailer; when the count promises more records but exactly the eight
//   trailer bytes are left, the table ends there. A count that disagrees with
//   the records is a fault of CheckY3d, not of the parse, so such a file can
//   still be dumped.
// - In a mesh block the first of the three vertex counts (V) sizes every
//   per-vertex array (positions, normals, texture coordinates, vertex triples,
//   normal pairs), the triangle count (T) sizes the triangles and both
//   triangle lists, and the group count sizes the group entries; the other
//   counts are kept as read and compared by CheckY3d.
//
// No function here throws on any input; only running out of memory could.
#ifndef Y3D_READER_Y3DREADER_H
#define Y3D_READER_Y3DREADER_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// CountOf and the quoting of names, shared with every text that shows them.
#include "text/TerminalText.h"

namespace y3d {

struct cY3dHeader {
    std::string magic;  // the first 8 bytes, "Yor3D_SW"
    std::uint16_t reserved = 0;
    float version = 0;  // 2.05
};

struct cY3dMaterial {
    std::size_t offset = 0;  // of the record's first byte
    std::string name;
    std::array<float, 3> ambient{};
    std::array<float, 3> diffuse{};
    std::array<float, 3> specular{};
    float fixedValue = 0;  // 10.0
    std::uint8_t shading = 0;
    std::uint8_t zeroByte = 0;
    std::uint16_t zeroWord = 0;
    std::uint16_t mode = 0;
    std::uint16_t endWord = 0;
};

struct cY3dMeshBlock {
    std::size_t offset = 0;  // of the format code
    std::uint16_t format = 0;  // kMeshFormatStandard or kMeshFormatBump
    std::array<std::uint16_t, 2> reserved{};
    std::array<std::uint16_t, 3> vertexCounts{};  // V three times; the first sizes the arrays
    std::uint16_t constant = 0;  // 1
    std::vector<std::array<float, 3>> positions;
    std::vector<std::array<float, 3>> normals;
    std::vector<std::array<float, 2>> uvs;
    std::uint16_t triangleCount = 0;  // T
    std::string materialName;
    std::string diffuseTexture;
    std::string bumpTexture;
    std::string specularTexture;
    std::string reservedTexture;
    std::string glowTexture;
    std::array<std::uint32_t, 5> textureReserved{};  // the u32 after each of the five textures
    std::string defaultEntry;  // "default"
    std::uint16_t defaultReserved = 0;
    std::vector<std::array<std::uint16_t, 3>> triangles;  // vertex numbers in corner order
    std::uint16_t tripleCount = 0;  // V again
    std::uint16_t tripleReserved = 0;
    std::vector<std::array<std::uint16_t, 3>> vertexTriples;  // i, i, i
    std::array<float, 6> bounds{};  // min x, y, z, then max x, y, z
    std::vector<std::array<float, 6>> normalPairs;  // format 18 only: n, then -n
    std::uint16_t groupCount = 0;  // 1
    std::uint16_t groupReserved = 0;
    std::vector<std::array<std::uint16_t, 4>> groups;  // 0, 0, T, 0
    std::uint16_t listLength = 0;  // 2T
    std::uint16_t listReserved = 0;
    std::vector<std::uint16_t> firstList;  // 0 .. T-1
    std::vector<std::uint16_t> secondList;  // 0 .. T-1
    std::uint16_t endValue = 0;  // 1
    std::uint8_t endByte = 0;  // 1
};

struct cY3dNode {
    std::size_t offset = 0;  // of the record's first byte
    std::string name;
    std::uint16_t number = 0;
    std::uint16_t reserved1 = 0;
    std::uint16_t type = 0;  // kNodePlain, kNodeMesh, kNodeHardpoint, kNodeLight or kNodeEffect
    std::uint16_t parent = 0;
    std::uint16_t reserved2 = 0;
    std::array<float, 12> values{};  // three rotation rows, then the position
    std::string comment;  // kNodeHardpoint: the comment that follows the record
    std::string repeatedName;  // kNodeEffect: the name that follows the record
    int mesh = -1;  // kNodeMesh: index of its block in cY3dFile::meshes
};

// How far a parse came: the sections whose fields were read, in file order.
// A section not reached was never in the file's bytes, and the dumps leave
// it out rather than show invented zeros.
enum class cY3dSection {
    kNothing,
    kMagic,  // the magic's bytes (possibly too few, or wrong), nothing after them
    kHeader,  // the whole header (its values may be wrong)
    kMaterialTable,  // the material count, and the records in materials
    kNodeTable,  // the node count, and the records in nodes
    kTrailer,  // the four trailer values
};

struct cY3dFile {
    std::size_t size = 0;  // bytes given to the parser
    cY3dSection reached = cY3dSection::kNothing;
    cY3dHeader header;
    std::uint16_t materialCount = 0;
    std::vector<cY3dMaterial> materials;
    std::size_t nodeCountOffset = 0;
    std::uint16_t nodeCount = 0;
    std::vector<cY3dNode> nodes;  // in file order
    std::vector<cY3dMeshBlock> meshes;  // in file order
    std::size_t trailerOffset = 0;
    std::array<std::uint16_t, 4> trailer{};
};

enum class cY3dFault {
    kNone,
    kBadHeader,  // not a model file of this kind: magic, version, header's reserved field
    kTruncated,  // the file ends before what the layout or a count requires
    kMalformed,  // a value the layout does not allow
    kTrailingBytes,  // bytes after the trailer
};

// "bad header", "truncated", "malformed value", "trailing bytes" ("" for kNone).
const char* FaultName(cY3dFault fault);

struct cY3dParseResult {
    // Everything read completely before the fault; the whole file when Ok().
    cY3dFile file;
    cY3dFault fault = cY3dFault::kNone;
    std::size_t offset = 0;  // the byte where the fault lies
    // One line: "<fault name> at byte N (0x..): <what>", empty when Ok().
    std::string message;
    bool Ok() const { return fault == cY3dFault::kNone; }
};

// Parses size bytes at data. data may be null when size is 0.
cY3dParseResult ParseY3d(const std::uint8_t* data, std::size_t size);

struct cY3dCheckResult {
    bool valid = false;
    cY3dFault fault = cY3dFault::kNone;
    std::size_t offset = 0;
    // Valid: a one-line summary, "valid: 1 material, 15 nodes, 1 mesh block,
    // 1234 bytes". Otherwise the first fault in file order, as a parse message.
    std::string message;
};

// Parses and validates: the structure, the header's fixed values, every fixed
// value of the records and mesh blocks (reserved fields zero, the "default"
// entry, repeated counts, vertex triples, triangle lists and the closing
// section consistent with the triangle count, normal pairs consistent with the
// normals, triangle corners naming vertices of the mesh, material names of at
// most 29 bytes that name a material of the table), node count equal to the
// records, node numbers unique and not 0, every parent 0 or a node present and
// no node its own ancestor, the trailer and nothing after it.
cY3dCheckResult CheckY3d(const std::uint8_t* data, std::size_t size);

// The text dump: header, material table, the node table as a tree indented by
// parent (number, name, type, position), each mesh block's format, counts,
// material and texture names and bounds, and the trailer. Nodes whose parent
// is missing, themselves or part of a cycle of parents are printed at the top
// level and marked. Texts are quoted, with bytes that are not printable or not
// UTF-8 escaped as \xNN. Works on any parsed structure, also a partial one,
// of which it shows the sections that were reached.
std::string DumpY3dText(const cY3dFile& file);

// The whole structure as JSON, keys in file order, indented by two spaces
// with every array of plain values on one line, ending with a newline. Floats
// are written in the shortest form that reads back to the same f32; NaN and
// the infinities, which JSON has no numbers for, are the strings "NaN",
// "Infinity" and "-Infinity". Texts that are not valid UTF-8 have each bad
// byte replaced by U+FFFD. Keys of sections that were not reached are left
// out. The text is written directly, without a tree of
// values; for geometry it is about three times the size of the file.
std::string DumpY3dJson(const cY3dFile& file);

// Whether path names a .y3d file: one named .y3d (letter case aside), or any
// file that begins with the magic, or one whose first bytes cannot be read
// (so that reading it as a .y3d file tells why). The one test of every verb
// that reads both .y3d files and other models (view, import, info).
bool IsY3dFile(const std::string& path);

}  // namespace y3d

#endif
