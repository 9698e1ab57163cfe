/*
 * Tests the reader of y3d files by feeding it byte buffers and comparing what parsing, checking
 * and the two dumps make of them. Many cases start from one small file kept as hex text: a test
 * takes a fresh copy, changes bytes at fixed offsets and looks for the fault or the output that
 * follows. Other buffers come from a generated chain of nodes and from the exporter. Because
 * offsets are written as plain numbers throughout, a byte inserted in or removed from the small
 * file shifts the later offsets and the messages that quote them.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ExportHarness.h"
#include "export/FileFormat.h"
#include "reader/Y3dReader.h"

namespace {

using y3d::cY3dFault;
using y3d::testing::Hex;

// A small complete file: two materials; the nodes root (plain, at 1, 0.5, 0),
// gun (kNodeHardpoint with a comment), fl (kNodeEffect with its name again), hull (a mesh
// block in format 16: three vertices, one triangle) and deck (format 18: one
// vertex, no triangle, with its normal pair); the trailer.
const std::string kSmallFile =
    "59 6F 72 33 44 5F 53 57 00 00 33 33 03 40 "  // 0: header
    "02 00 "  // 14: material count
    "04 00 68 75 6C 6C "  // 16: material "hull"
    "00 00 80 3E 00 00 80 3E 00 00 80 3E 00 00 80 3F 00 00 00 3F 00 00 00 00 "  // 22:   ambient, diffuse, specular
    "00 00 00 00 00 00 00 00 00 00 00 00 "
    "00 00 20 41 02 00 00 00 21 00 00 00 "  // 58:   10.0, shading, 0, 0, mode, 0
    "06 00 64 65 63 6B 21 62 "  // 70: material "deck!b"
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 3F 00 00 00 3F 00 00 00 3F "  // 78:   ambient, diffuse, specular
    "00 00 00 00 00 00 00 00 00 00 00 00 "
    "00 00 20 41 02 00 00 00 21 00 00 00 "  // 114:   10.0, shading, 0, 0, mode, 0
    "05 00 "  // 126: node count
    "04 00 72 6F 6F 74 "  // 128: node "root"
    "01 00 00 00 00 00 00 00 00 00 "  // 134:   number, 0, type, parent, 0
    "00 00 80 3F 00 00 00 00 00 00 00 00 00 00 00 00 00 00 80 3F 00 00 00 00 "  // 144:   rotation rows
    "00 00 00 00 00 00 00 00 00 00 80 3F "
    "00 00 80 3F 00 00 00 3F 00 00 00 00 "  // 180:   position
    "03 00 67 75 6E "  // 192: node "gun"
    "02 00 00 00 03 00 01 00 00 00 "  // 197:   number, 0, type, parent, 0
    "00 00 80 3F 00 00 00 00 00 00 00 00 00 00 00 00 00 00 80 3F 00 00 00 00 "  // 207:   rotation rows
    "00 00 00 00 00 00 00 00 00 00 80 3F "
    "00 00 00 00 00 00 00 00 00 00 00 00 "  // 243:   position
    "02 00 68 69 "  // 255:   comment
    "02 00 66 6C "  // 259: node "fl"
    "03 00 00 00 0C 00 02 00 00 00 "  // 263:   number, 0, type, parent, 0
    "00 00 80 3F 00 00 00 00 00 00 00 00 00 00 00 00 00 00 80 3F 00 00 00 00 "  // 273:   rotation rows
    "00 00 00 00 00 00 00 00 00 00 80 3F "
    "00 00 00 00 00 00 00 00 00 00 00 00 "  // 309:   position
    "02 00 66 6C "  // 321:   repeated name
    "04 00 68 75 6C 6C "  // 325: node "hull"
    "04 00 00 00 01 00 01 00 00 00 "  // 331:   number, 0, type, parent, 0
    "00 00 80 3F 00 00 00 00 00 00 00 00 00 00 00 00 00 00 80 3F 00 00 00 00 "  // 341:   rotation rows
    "00 00 00 00 00 00 00 00 00 00 80 3F "
    "00 00 00 00 00 00 00 00 00 00 00 00 "  // 377:   position
    "10 00 00 00 00 00 03 00 03 00 03 00 01 00 "  // 389:   format 16, 0, 0, V V V, 1
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 80 3F 00 00 00 00 00 00 00 00 "  // 403:   positions
    "00 00 00 00 00 00 80 3F 00 00 00 00 "
    "00 00 00 00 00 00 00 00 00 00 80 3F 00 00 00 00 00 00 00 00 00 00 80 3F "  // 439:   normals
    "00 00 00 00 00 00 00 00 00 00 80 3F "
    "00 00 00 00 00 00 00 00 00 00 80 3F 00 00 00 00 00 00 00 00 00 00 80 3F "  // 475:   texture coordinates
    "01 00 "  // 499:   triangle count
    "04 00 68 75 6C 6C "  // 501:   material
    "04 00 68 75 6C 6C 00 00 00 00 "  // 507:   diffuse texture, 0
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "  // 517:   bump, specular, reserved, glow: empty, each with 0
    "07 00 64 65 66 61 75 6C 74 00 00 "  // 541:   "default", 0
    "00 00 01 00 02 00 "  // 552:   triangle
    "03 00 00 00 "  // 558:   V, 0
    "00 00 00 00 00 00 01 00 01 00 01 00 02 00 02 00 02 00 "  // 562:   vertex triples
    "00 00 40 C0 00 00 00 00 00 00 00 00 00 00 40 40 00 00 40 40 00 00 80 40 "  // 580:   bounds
    "01 00 00 00 00 00 00 00 01 00 00 00 "  // 604:   group count 1, 0, entry 0 0 T 0
    "02 00 00 00 00 00 00 00 "  // 616:   list length 2T, 0, the two lists
    "01 00 01 "  // 624:   end value, end byte
    "04 00 64 65 63 6B "  // 627: node "deck"
    "05 00 00 00 01 00 04 00 00 00 "  // 633:   number, 0, type, parent, 0
    "00 00 80 3F 00 00 00 00 00 00 00 00 00 00 00 00 00 00 80 3F 00 00 00 00 "  // 643:   rotation rows
    "00 00 00 00 00 00 00 00 00 00 80 3F "
    "00 00 00 00 00 00 00 00 00 00 00 00 "  // 679:   position
    "12 00 00 00 00 00 01 00 01 00 01 00 01 00 "  // 691:   format 18, 0, 0, V V V, 1
    "00 00 00 3F 00 00 00 3F 00 00 00 3F "  // 705:   positions
    "00 00 80 BF 00 00 00 00 00 00 00 00 "  // 717:   normals
    "00 00 00 3F 00 00 00 3F "  // 729:   texture coordinates
    "00 00 "  // 737:   triangle count
    "06 00 64 65 63 6B 21 62 "  // 739:   material
    "04 00 64 65 63 6B 00 00 00 00 "  // 747:   diffuse texture, 0
    "09 00 64 65 63 6B 5F 62 75 6D 70 00 00 00 00 "  // 757:   bump texture, 0
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "  // 772:   specular, reserved, glow: empty, each with 0
    "07 00 64 65 66 61 75 6C 74 00 00 "  // 790:   "default", 0
    "01 00 00 00 "  // 801:   V, 0
    "00 00 00 00 00 00 "  // 805:   vertex triples
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 C0 3F 00 00 C0 3F 00 00 00 40 "  // 811:   bounds
    "00 00 80 3F 00 00 00 00 00 00 00 00 00 00 80 BF 00 00 00 00 00 00 00 00 "  // 835:   normal pairs
    "01 00 00 00 00 00 00 00 00 00 00 00 "  // 859:   group count 1, 0, entry 0 0 T 0
    "00 00 00 00 "  // 871:   list length 2T, 0
    "01 00 01 "  // 875:   end value, end byte
    "00 00 FA 00 00 00 00 00 "  // 878: trailer
    "";

// Offsets in kSmallFile that the fault cases name.
constexpr std::size_t kSmallFileSize = 886;
// Absolute byte positions. A node's number follows its name, and its parent sits six bytes after
// the number: root starts at 128, its name takes 2 + 4 bytes, so its number is at 134 and its
// parent at 140.
constexpr std::size_t kNodeCountAt = 126;
constexpr std::size_t kRootParentAt = 140;
constexpr std::size_t kFlNumberAt = 263;
constexpr std::size_t kDeckParentAt = 639;
// The trailer is four 16-bit values, the last eight bytes of the file: 886 - 8 = 878.
constexpr std::size_t kTrailerAt = 878;

// Decodes the text anew on each call, so a test can change its bytes without affecting the next
// one.
std::vector<std::uint8_t> SmallFile() { return Hex(kSmallFile); }

// Returns the partly filled file along with the fault when parsing stops early; the dump tests
// rely on that, so Ok() has to be asked where a whole file is needed.
y3d::cY3dParseResult Parse(const std::vector<std::uint8_t>& bytes) {
    return y3d::ParseY3d(bytes.data(), bytes.size());
}
// Goes further than Parse: it also compares values and references between records, so bytes that
// parse can still fail here.
y3d::cY3dCheckResult Check(const std::vector<std::uint8_t>& bytes) {
    return y3d::CheckY3d(bytes.data(), bytes.size());
}

// Overwrites two bytes in place, low byte first as the file stores its 16-bit values: 9 becomes 09
// 00. Nothing is appended, so the vector must already reach at + 1.
void PutU16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t value) {
    bytes[at] = static_cast<std::uint8_t>(value);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

TEST(Reader, ParsesEveryFieldOfTheSmallFile) {
    const std::vector<std::uint8_t> bytes = SmallFile();
    // Stops the test when the hex text has another length than expected, since the offsets
    // compared below would then mean nothing.
    ASSERT_EQ(bytes.size(), kSmallFileSize);
    const y3d::cY3dParseResult parsed = Parse(bytes);
    ASSERT_TRUE(parsed.Ok()) << parsed.message;
    EXPECT_EQ(parsed.message, "");
    const y3d::cY3dFile& file = parsed.file;
    EXPECT_EQ(file.size, kSmallFileSize);
    EXPECT_EQ(file.header.magic, "Yor3D_SW");
    EXPECT_EQ(file.header.reserved, 0);
    // An exact comparison is right here: the bytes 33 33 03 40 are 0x40033333, the very float that
    // 2.05f is.
    EXPECT_EQ(file.header.version, 2.05f);

    ASSERT_EQ(file.materialCount, 2);
    ASSERT_EQ(file.materials.size(), 2u);
    const y3d::cY3dMaterial& hull = file.materials[0];
    EXPECT_EQ(hull.offset, 16u);
    EXPECT_EQ(hull.name, "hull");
    EXPECT_EQ(hull.ambient, (std::array<float, 3>{0.25f, 0.25f, 0.25f}));
    EXPECT_EQ(hull.diffuse, (std::array<float, 3>{1, 0.5f, 0}));
    EXPECT_EQ(hull.specular, (std::array<float, 3>{0, 0, 0}));
    EXPECT_EQ(hull.fixedValue, 10.0f);
    EXPECT_EQ(hull.shading, kShadingPhong);
    EXPECT_EQ(hull.zeroByte, 0);
    EXPECT_EQ(hull.zeroWord, 0);
    EXPECT_EQ(hull.mode, kMaterialModeOpaque);
    EXPECT_EQ(hull.endWord, 0);
    EXPECT_EQ(file.materials[1].offset, 70u);
    EXPECT_EQ(file.materials[1].name, "deck!b");

    EXPECT_EQ(file.nodeCountOffset, kNodeCountAt);
    EXPECT_EQ(file.nodeCount, 5);
    ASSERT_EQ(file.nodes.size(), 5u);
    struct Expected {
        std::size_t offset;
        const char* name;
        // The parent is a node number, not an index into the table: deck has parent 4, which is
        // hull, the record at index 3. Root's 0 stands for no parent.
        std::uint16_t number, type, parent;
        // Index into file.meshes, or -1 for a node without a mesh block. Blocks are kept in the
        // order of their nodes, so hull gets 0 and deck 1.
        int mesh;
    } expected[] = {
        {128, "root", 1, kNodePlain, 0, -1}, {192, "gun", 2, kNodeHardpoint, 1, -1}, {259, "fl", 3, kNodeEffect, 2, -1},
        {325, "hull", 4, kNodeMesh, 1, 0},   {627, "deck", 5, kNodeMesh, 4, 1},
    };
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(expected[i].name);
        const y3d::cY3dNode& node = file.nodes[i];
        EXPECT_EQ(node.offset, expected[i].offset);
        EXPECT_EQ(node.name, expected[i].name);
        EXPECT_EQ(node.number, expected[i].number);
        EXPECT_EQ(node.type, expected[i].type);
        EXPECT_EQ(node.parent, expected[i].parent);
        EXPECT_EQ(node.reserved1, 0);
        EXPECT_EQ(node.reserved2, 0);
        EXPECT_EQ(node.mesh, expected[i].mesh);
    }
    // Twelve floats as they follow each other in the record: nine of the rotation, here the
    // identity, then the position (1, 0.5, 0).
    EXPECT_EQ(file.nodes[0].values, (std::array<float, 12>{1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0.5f, 0}));
    EXPECT_EQ(file.nodes[1].comment, "hi");
    EXPECT_EQ(file.nodes[2].repeatedName, "fl");

    ASSERT_EQ(file.meshes.size(), 2u);
    const y3d::cY3dMeshBlock& a = file.meshes[0];
    EXPECT_EQ(a.offset, 389u);
    EXPECT_EQ(a.format, kMeshFormatStandard);
    EXPECT_EQ(a.reserved, (std::array<std::uint16_t, 2>{0, 0}));
    EXPECT_EQ(a.vertexCounts, (std::array<std::uint16_t, 3>{3, 3, 3}));
    EXPECT_EQ(a.constant, 1);
    EXPECT_EQ(a.positions, (std::vector<std::array<float, 3>>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}));
    EXPECT_EQ(a.normals, (std::vector<std::array<float, 3>>{{0, 0, 1}, {0, 0, 1}, {0, 0, 1}}));
    EXPECT_EQ(a.uvs, (std::vector<std::array<float, 2>>{{0, 0}, {1, 0}, {0, 1}}));
    EXPECT_EQ(a.triangleCount, 1);
    EXPECT_EQ(a.materialName, "hull");
    EXPECT_EQ(a.diffuseTexture, "hull");
    EXPECT_EQ(a.bumpTexture, "");
    EXPECT_EQ(a.specularTexture, "");
    EXPECT_EQ(a.reservedTexture, "");
    EXPECT_EQ(a.glowTexture, "");
    EXPECT_EQ(a.textureReserved, (std::array<std::uint32_t, 5>{}));
    EXPECT_EQ(a.defaultEntry, "default");
    EXPECT_EQ(a.defaultReserved, 0);
    EXPECT_EQ(a.triangles, (std::vector<std::array<std::uint16_t, 3>>{{0, 1, 2}}));
    EXPECT_EQ(a.tripleCount, 3);
    EXPECT_EQ(a.tripleReserved, 0);
    EXPECT_EQ(a.vertexTriples, (std::vector<std::array<std::uint16_t, 3>>{{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}));
    // The lower corner (-3, 0, 0), then the upper one (3, 3, 4). These are the stored values,
    // which are wider than the triangle itself: its coordinates lie between 0 and 1.
    EXPECT_EQ(a.bounds, (std::array<float, 6>{-3, 0, 0, 3, 3, 4}));
    EXPECT_TRUE(a.normalPairs.empty());
    EXPECT_EQ(a.groupCount, 1);
    EXPECT_EQ(a.groupReserved, 0);
    EXPECT_EQ(a.groups, (std::vector<std::array<std::uint16_t, 4>>{{0, 0, 1, 0}}));
    // One length covers both lists together: twice the triangle count, so 2 for one triangle, and
    // each list receives one entry.
    EXPECT_EQ(a.listLength, 2);
    EXPECT_EQ(a.listReserved, 0);
    EXPECT_EQ(a.firstList, (std::vector<std::uint16_t>{0}));
    EXPECT_EQ(a.secondList, (std::vector<std::uint16_t>{0}));
    EXPECT_EQ(a.endValue, 1);
    EXPECT_EQ(a.endByte, 1);

    const y3d::cY3dMeshBlock& b = file.meshes[1];
    EXPECT_EQ(b.format, kMeshFormatBump);
    // The smallest block with content: one vertex and no triangle. It shows that the arrays
    // counted by triangles may be empty while those counted by vertices are not.
    EXPECT_EQ(b.vertexCounts, (std::array<std::uint16_t, 3>{1, 1, 1}));
    EXPECT_EQ(b.normals, (std::vector<std::array<float, 3>>{{-1, 0, 0}}));
    EXPECT_EQ(b.triangleCount, 0);
    EXPECT_TRUE(b.triangles.empty());
    EXPECT_EQ(b.bumpTexture, "deck_bump");
    // Present only in the block of format 18, one entry of two vectors for each vertex. The second
    // vector, (-1, 0, 0), is the same as the vertex's normal above.
    EXPECT_EQ(b.normalPairs, (std::vector<std::array<float, 6>>{{1, 0, 0, -1, 0, 0}}));
    // The group entry is stored even without triangles; its third value is the triangle count,
    // here 0 and in the hull block 1.
    EXPECT_EQ(b.groups, (std::vector<std::array<std::uint16_t, 4>>{{0, 0, 0, 0}}));
    EXPECT_EQ(b.listLength, 0);
    EXPECT_TRUE(b.firstList.empty() && b.secondList.empty());

    EXPECT_EQ(file.trailerOffset, kTrailerAt);
    EXPECT_EQ(file.trailer, (std::array<std::uint16_t, 4>{0, 250, 0, 0}));
}

TEST(Reader, CheckPassesTheSmallFileWithASummary) {
    const y3d::cY3dCheckResult result = Check(SmallFile());
    EXPECT_TRUE(result.valid);
    EXPECT_EQ(result.fault, cY3dFault::kNone);
    // The byte count in the summary is the size of the whole file, trailer included.
    EXPECT_EQ(result.message, "valid: 2 materials, 5 nodes, 2 mesh blocks, 886 bytes");
}

TEST(Reader, TextDumpShowsHeaderMaterialsTreeAndMeshBlocks) {
    // Compared as a whole, so that any change of wording, order or spacing shows. Each level of
    // the tree is indented by two more spaces: fl stands under gun, whose number 2 is its parent,
    // and deck under hull. Floats are printed in short form, 2.05 and not 2.04999995.
    EXPECT_EQ(y3d::DumpY3dText(Parse(SmallFile()).file),
              "header: magic \"Yor3D_SW\", reserved 0, version 2.05\n"
              "materials: 2\n"
              "  0 \"hull\": ambient (0.25, 0.25, 0.25), diffuse (1, 0.5, 0), specular (0, 0, 0), value 10, "
              "shading 2 phong, mode 33\n"
              "  1 \"deck!b\": ambient (0, 0, 0), diffuse (0.5, 0.5, 0.5), specular (0, 0, 0), value 10, "
              "shading 2 phong, mode 33\n"
              "nodes: count 5, records 5\n"
              "  1 \"root\" plain (1, 0.5, 0)\n"
              "    2 \"gun\" s (0, 0, 0) comment \"hi\"\n"
              "      3 \"fl\" e (0, 0, 0)\n"
              "    4 \"hull\" mesh (0, 0, 0)\n"
              "      5 \"deck\" mesh (0, 0, 0)\n"
              "mesh blocks: 2\n"
              "  node 4 \"hull\": format 16 standard, 3 vertices, 1 triangle\n"
              "    material \"hull\"\n"
              "    textures: diffuse \"hull\", bump \"\", specular \"\", reserved \"\", glow \"\"\n"
              "    bounds: min (-3, 0, 0), max (3, 3, 4)\n"
              "  node 5 \"deck\": format 18 bump, 1 vertex, 0 triangles\n"
              "    material \"deck!b\"\n"
              "    textures: diffuse \"deck\", bump \"deck_bump\", specular \"\", reserved \"\", glow \"\"\n"
              "    bounds: min (0, 0, 0), max (1.5, 1.5, 2)\n"
              "trailer: 0 250 0 0\n");
}

TEST(Reader, TextDumpEscapesNamesThatAreNotPrintable) {
    std::vector<std::uint8_t> bytes = SmallFile();
    // The name's length is at 128 and its letters start at 130, so 131 and 132 are the two letters
    // o. The length stays 4.
    bytes[131] = '\n';  // "root" becomes "r\not"
    bytes[132] = 0xFF;  // and then "r\n\xFFt"
    const std::string text = y3d::DumpY3dText(Parse(bytes).file);
    // A raw line break would split the node's line in two, and a lone 0xFF is not valid UTF-8;
    // both have to appear as \x and two hex digits.
    EXPECT_NE(text.find("  1 \"r\\x0A\\xFFt\" plain"), std::string::npos) << text;
}

TEST(Reader, JsonDumpHoldsTheWholeStructure) {
    const std::string text = y3d::DumpY3dJson(Parse(SmallFile()).file);
    // Floats in their shortest f32 form, arrays of values on one line.
    EXPECT_NE(text.find("\"version\": 2.05\n"), std::string::npos) << text;
    // Layout is looked at in the text itself, because parsing below drops the difference between 1
    // and 1.0 and all spacing.
    EXPECT_NE(text.find("\"diffuse\": [1.0, 0.5, 0.0]"), std::string::npos);
    EXPECT_NE(text.find("          [1.0, 0.0, 0.0],\n"), std::string::npos);
    const nlohmann::json j = nlohmann::json::parse(text);
    EXPECT_EQ(j["size"], 886);
    EXPECT_EQ(j["header"]["magic"], "Yor3D_SW");
    EXPECT_EQ(j["materials"][1]["name"], "deck!b");
    EXPECT_EQ(j["materials"][0]["mode"], 33);
    EXPECT_EQ(j["nodeCount"], 5);
    ASSERT_EQ(j["nodes"].size(), 5u);
    // Numbers compare by value in this library, so integers in the expected text match the floats
    // of the dump; the arrays below are written that way.
    EXPECT_EQ(j["nodes"][0]["position"], nlohmann::json::parse("[1.0, 0.5, 0.0]"));
    EXPECT_EQ(j["nodes"][1]["comment"], "hi");
    EXPECT_EQ(j["nodes"][2]["repeatedName"], "fl");
    EXPECT_FALSE(j["nodes"][0].contains("mesh"));
    // In the dump a mesh block sits inside its node, while the parsed file keeps blocks in a list
    // of their own. Node index 3 therefore leads to the first block, and a node without a block
    // has no such key at all.
    const nlohmann::json& a = j["nodes"][3]["mesh"];
    EXPECT_EQ(a["format"], 16);
    EXPECT_EQ(a["positions"], nlohmann::json::parse("[[0, 0, 0], [1, 0, 0], [0, 1, 0]]"));
    EXPECT_EQ(a["normals"], nlohmann::json::parse("[[0, 0, 1], [0, 0, 1], [0, 0, 1]]"));
    EXPECT_EQ(a["uvs"], nlohmann::json::parse("[[0, 0], [1, 0], [0, 1]]"));
    EXPECT_EQ(a["triangles"], nlohmann::json::parse("[[0, 1, 2]]"));
    EXPECT_EQ(a["vertexTriples"], nlohmann::json::parse("[[0, 0, 0], [1, 1, 1], [2, 2, 2]]"));
    EXPECT_EQ(a["bounds"], nlohmann::json::parse("[-3, 0, 0, 3, 3, 4]"));
    EXPECT_EQ(a["groups"], nlohmann::json::parse("[[0, 0, 1, 0]]"));
    EXPECT_EQ(a["firstList"], nlohmann::json::parse("[0]"));
    // The key is left out for format 16 and not written as an empty array.
    EXPECT_FALSE(a.contains("normalPairs"));
    const nlohmann::json& b = j["nodes"][4]["mesh"];
    EXPECT_EQ(b["bumpTexture"], "deck_bump");
    EXPECT_EQ(b["normalPairs"], nlohmann::json::parse("[[1, 0, 0, -1, 0, 0]]"));
    EXPECT_EQ(j["trailer"], nlohmann::json::parse("[0, 250, 0, 0]"));
}

TEST(Reader, JsonDumpWritesNonFiniteFloatsAsStringsAndBadTextsReplaced) {
    std::vector<std::uint8_t> bytes = SmallFile();
    // Little-endian f32 patterns: 0x7FC00000 is a quiet NaN, 0x7F800000 infinity and 0xFF800000
    // negative infinity. JSON has no numbers for them, so the dump must write strings to stay
    // parseable.
    const std::uint8_t patterns[3][4] = {{0x00, 0x00, 0xC0, 0x7F}, {0x00, 0x00, 0x80, 0x7F}, {0x00, 0x00, 0x80, 0xFF}};
    for (int k = 0; k < 3; ++k) std::memcpy(&bytes[180 + 4 * k], patterns[k], 4);  // root's position
    bytes[133] = 0xFF;  // "roo\xFF"
    const nlohmann::json j = nlohmann::json::parse(y3d::DumpY3dJson(Parse(bytes).file));
    EXPECT_EQ(j["nodes"][0]["position"], nlohmann::json::parse(R"(["NaN", "Infinity", "-Infinity"])"));
    // 0xFF cannot occur in UTF-8. It is replaced by U+FFFD, whose UTF-8 form is EF BF BD, since
    // the text would otherwise not be valid JSON.
    EXPECT_EQ(j["nodes"][0]["name"], "roo\xEF\xBF\xBD");
}

TEST(Reader, EveryTruncationIsRejected) {
    const std::vector<std::uint8_t> bytes = SmallFile();
    // Cuts after each byte from 0 to 885, so the end falls between fields as well as inside them.
    // No prefix may pass for a complete file, not even one that lacks only the last byte of the
    // trailer.
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        SCOPED_TRACE(n);
        const std::vector<std::uint8_t> prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
        const y3d::cY3dParseResult parsed = Parse(prefix);
        EXPECT_EQ(parsed.fault, cY3dFault::kTruncated);
        // The offset is where the field that did not fit begins, so it can equal the end of the
        // prefix but never lie past it.
        EXPECT_LE(parsed.offset, n);
        // rfind with position 0 matches only at the start, which makes this a test for a prefix.
        EXPECT_EQ(parsed.message.rfind("truncated at byte ", 0), 0u) << parsed.message;
        const y3d::cY3dCheckResult checked = Check(prefix);
        EXPECT_FALSE(checked.valid);
        EXPECT_EQ(checked.fault, cY3dFault::kTruncated);
        // Both entry points must stop at the same place, since a prefix fails in its structure
        // before any value is compared.
        EXPECT_EQ(checked.offset, parsed.offset);
    }
    EXPECT_EQ(Check({}).message, "truncated at byte 0 (0x0): header: magic: 8 bytes needed, 0 left");
    // A null pointer with size 0 is a valid call and must be reported like any other empty input,
    // without being read.
    EXPECT_EQ(y3d::CheckY3d(nullptr, 0).fault, cY3dFault::kTruncated);
}

TEST(Reader, CheckFindsTheFirstFaultWithItsOffset) {
    struct Case {
        const char* name;
        // For values of more than one byte this may lie inside the field. The material's fixed
        // value is at 58 as 00 00 20 41, which is 10; changing byte 60 to 0x10 gives 0x41100000,
        // which is 9.
        std::size_t at;  // the byte changed
        std::vector<std::uint8_t> value;  // its new bytes; empty: 3 bytes appended
        cY3dFault fault;
        // Where the fault is reported, which is the start of the field or entry and not always the
        // changed byte: the fixed value changed at 60 is reported at 58, the repeated name changed
        // at 324 at 321, where its length begins.
        std::size_t offset;
        const char* message;  // a part of the message
        // Separates the two stages. A bad magic, version, node type, format code or trailer, or
        // bytes left at the end, stop the parser; wrong counts of nodes, references, reserved
        // fields and bounds are found only by the check and leave a file that can be dumped.
        bool parses;  // whether the structure still parses (dump works)
    } cases[] = {
        {"node count too high", kNodeCountAt, {6}, cY3dFault::kMalformed, kNodeCountAt,
         "node count is 6, but the table holds 5 records", true},
        {"node count too low", kNodeCountAt, {4}, cY3dFault::kMalformed, kNodeCountAt,
         "node count is 4, but the table holds 5 records", true},
        {"duplicated node number", kFlNumberAt, {2}, cY3dFault::kMalformed, kFlNumberAt,
         "node 2 \"fl\": node number 2 again, first at byte 192", true},
        {"missing parent", kDeckParentAt, {9}, cY3dFault::kMalformed, kDeckParentAt,
         "node 5 \"deck\": parent 9 is no node of the table", true},
        {"own parent", kRootParentAt, {1}, cY3dFault::kMalformed, kRootParentAt,
         "node 1 \"root\": the node is its own parent", true},
        {"cycle of parents", kRootParentAt, {5}, cY3dFault::kMalformed, kRootParentAt,
         "node 1 \"root\": its parents lead back to it: 1 -> 5 -> 4 -> 1", true},
        {"node number 0", kFlNumberAt, {0}, cY3dFault::kMalformed, kFlNumberAt, "node number is 0", true},
        {"wrong magic", 5, {'X'}, cY3dFault::kBadHeader, 0, "magic is \"Yor3DXSW\", expected \"Yor3D_SW\"", false},
        {"header reserved field", 8, {1}, cY3dFault::kBadHeader, 8, "header: reserved field is 1, expected 0", true},
        {"wrong version", 10, {0x34}, cY3dFault::kBadHeader, 10, "version is 2.0500002, expected 2.05", false},
        {"material fixed value", 60, {0x10}, cY3dFault::kMalformed, 58,
         "material 0 \"hull\": fixed value is 9, expected 10", true},
        {"material mode", 66, {7}, cY3dFault::kMalformed, 66, "mode is 7, expected 0, 1 or 33", true},
        {"node reserved field", 199, {1}, cY3dFault::kMalformed, 199,
         "node 2 \"gun\": reserved field after the number is 1, expected 0", true},
        {"unknown node type", 201, {7}, cY3dFault::kMalformed, 201, "node type 7 is unknown", false},
        {"repeated name differs", 324, {'x'}, cY3dFault::kMalformed, 321,
         "repeated name is \"fx\", expected the record's name", true},
        {"unknown mesh format", 389, {17}, cY3dFault::kMalformed, 389, "format code is 17, expected 16 or 18", false},
        {"second vertex count", 397, {2}, cY3dFault::kMalformed, 397, "second vertex count is 2, expected 3", true},
        {"mesh material not in the table", 506, {'k'}, cY3dFault::kMalformed, 501,
         "material name \"hulk\" names no material of the table", true},
        {"default entry", 549, {'x'}, cY3dFault::kMalformed, 541, "default entry is \"defaulx\"", true},
        {"triangle corner past the vertices", 556, {7}, cY3dFault::kMalformed, 556,
         "triangle 0 corner 2 names vertex 7, the mesh has 3", true},
        {"vertex triple", 568, {5}, cY3dFault::kMalformed, 568, "vertex triple 1 is 5, 1, 1, expected 1 three times",
         true},
        {"bounds the wrong way round", 582, {0x80, 0x40}, cY3dFault::kMalformed, 580,
         "bounds on axis 0 run from 4 to 3", true},
        {"group entry", 612, {2}, cY3dFault::kMalformed, 608, "group entry 0 is 0, 0, 2, 0, expected 0, 0, 1, 0",
         true},
        {"list length", 616, {3}, cY3dFault::kMalformed, 616, "list length is 3, expected twice the triangle count, 2",
         true},
        {"end byte", 626, {2}, cY3dFault::kMalformed, 626, "mesh block of node 4 \"hull\": end byte is 2, expected 1",
         true},
        {"bump texture", 759, {'x'}, cY3dFault::kMalformed, 757,
         "bump texture is \"xeck_bump\", expected \"\" or \"deck_bump\"", true},
        {"normal pair", 850, {0x3F}, cY3dFault::kMalformed, 835, "normal pair 0 is not", true},
        {"trailer", kTrailerAt + 2, {0xFB}, cY3dFault::kMalformed, kTrailerAt + 2, "trailer value 1 is 251", false},
        {"trailing bytes", 0, {}, cY3dFault::kTrailingBytes, kSmallFileSize, "3 bytes after the trailer", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> bytes = SmallFile();
        // An empty value marks the one case that lengthens the file; its field at is not used, and
        // the fault is expected at 886, the first byte after the trailer.
        if (c.value.empty()) bytes.insert(bytes.end(), {1, 2, 3});
        // Values of two bytes go to neighbouring places: 80 40 at 582 turns the lower bound 00 00
        // 40 C0, which is -3, into 00 00 80 40, which is 4 and above the upper bound 3.
        for (std::size_t k = 0; k < c.value.size(); ++k) bytes[c.at + k] = c.value[k];
        const y3d::cY3dCheckResult result = Check(bytes);
        EXPECT_FALSE(result.valid);
        EXPECT_EQ(result.fault, c.fault);
        EXPECT_EQ(result.offset, c.offset);
        EXPECT_NE(result.message.find(c.message), std::string::npos) << result.message;
        char prefix[64];
        // The message must open with the same fault and offset as the fields of the result, the
        // offset in decimal and in upper-case hex: 126 is written as 126 (0x7E).
        std::snprintf(prefix, sizeof prefix, "%s at byte %zu (0x%zX): ", y3d::FaultName(c.fault), c.offset, c.offset);
        EXPECT_EQ(result.message.rfind(prefix, 0), 0u) << result.message;
        // Parsed again from the same bytes, so that a check that becomes part of the parser, or
        // leaves it, fails here.
        EXPECT_EQ(Parse(bytes).Ok(), c.parses);
    }
}

TEST(Reader, DumpOfSelfParentAndParentCycleEndsAndMarksThem) {
    std::vector<std::uint8_t> self = SmallFile();
    // Root has number 1, so parent 1 points at itself. A walk that looks only for nodes without a
    // parent would leave out root and with it the whole tree.
    PutU16(self, kRootParentAt, 1);
    const std::string selfText = y3d::DumpY3dText(Parse(self).file);
    EXPECT_NE(selfText.find("nodes: count 5, records 5\n"
                            "  1 \"root\" plain (1, 0.5, 0) [its own parent]\n"
                            "    2 \"gun\" s (0, 0, 0) comment \"hi\"\n"),
              std::string::npos)
        << selfText;

    // fl and gun each other's parent, cut off from root.
    std::vector<std::uint8_t> cycle = SmallFile();
    // Gun's number is at 197, so its parent is at 203. It becomes 3, which is fl, while fl already
    // has parent 2, which is gun. Neither can be reached from root, so the dump has to start a
    // tree of its own at gun, mark it there and print each of the two once.
    PutU16(cycle, 197 + 6, 3);
    const std::string cycleText = y3d::DumpY3dText(Parse(cycle).file);
    EXPECT_NE(cycleText.find("  1 \"root\" plain (1, 0.5, 0)\n"
                             "    4 \"hull\" mesh (0, 0, 0)\n"
                             "      5 \"deck\" mesh (0, 0, 0)\n"
                             "  2 \"gun\" s (0, 0, 0) comment \"hi\" [parent 3: cycle of parents]\n"
                             "    3 \"fl\" e (0, 0, 0)\n"
                             "mesh blocks: 2\n"),
              std::string::npos)
        << cycleText;
    // The check names the loop from the first node on it in file order and repeats that node at
    // the end.
    EXPECT_NE(Check(cycle).message.find("node 2 \"gun\": its parents lead back to it: 2 -> 3 -> 2"), std::string::npos);

    // A missing parent and a duplicated number still dump.
    std::vector<std::uint8_t> odd = SmallFile();
    // Deck now names a parent that does not exist, so it is printed at the top level with a mark
    // instead of being dropped.
    PutU16(odd, kDeckParentAt, 9);
    // Fl takes root's number 1 but keeps parent 2, so it must still appear once under gun, at the
    // third level with six spaces, and not be confused with root.
    PutU16(odd, kFlNumberAt, 1);
    const std::string oddText = y3d::DumpY3dText(Parse(odd).file);
    EXPECT_NE(oddText.find("      1 \"fl\" e (0, 0, 0)\n"), std::string::npos) << oddText;
    EXPECT_NE(oddText.find("  5 \"deck\" mesh (0, 0, 0) [parent 9 missing]\n"), std::string::npos) << oddText;
}

// A file of n plain nodes, node i + 1 the child of node i.
std::vector<std::uint8_t> Chain(std::size_t n) {
    // The 14 bytes of a good header, then a material count of 0. The node count goes directly
    // behind it, low byte first.
    std::vector<std::uint8_t> bytes = Hex("59 6F 72 33 44 5F 53 57 00 00 33 33 03 40  00 00");
    bytes.push_back(static_cast<std::uint8_t>(n));
    bytes.push_back(static_cast<std::uint8_t>(n >> 8));
    for (std::size_t i = 0; i < n; ++i) {
        // An empty name as its length 0, then number, 0, type, parent and 0, each of two bytes.
        // The number and the parent are only placeholders here and are set below.
        const std::vector<std::uint8_t> record = Hex("00 00  01 00 00 00 00 00 00 00 00 00");
        const std::size_t at = bytes.size();
        bytes.insert(bytes.end(), record.begin(), record.end());
        // Twelve zero floats for rotation and position, which brings a record to 12 + 48 = 60
        // bytes.
        bytes.resize(bytes.size() + 48, 0);
        // Written relative to the start of the record: the number follows the two bytes of name
        // length, the parent comes six bytes later. Numbers start at 1, so the first node gets
        // parent 0 and is the root; n may not exceed 65535, or the numbers would wrap.
        PutU16(bytes, at + 2, static_cast<std::uint16_t>(i + 1));
        PutU16(bytes, at + 8, static_cast<std::uint16_t>(i));
    }
    const std::vector<std::uint8_t> trailer = Hex("00 00 FA 00 00 00 00 00");
    bytes.insert(bytes.end(), trailer.begin(), trailer.end());
    return bytes;
}

TEST(Reader, DeepChainsAreIndentedOnlySoFar) {
    const std::vector<std::uint8_t> bytes = Chain(2000);
    // Each node is the child of the one before, so following parents takes up to 1999 steps. Such
    // depth is valid, and neither the check nor the dumps may fail on it.
    EXPECT_TRUE(Check(bytes).valid) << Check(bytes).message;
    const std::string text = y3d::DumpY3dText(Parse(bytes).file);
    // The root is indented by 2 spaces and each level adds 2, which would be 4000 for the last
    // node. Indentation ends at 66 spaces, 32 levels below the root, and the depth is written out
    // instead.
    EXPECT_NE(text.find("\n" + std::string(66, ' ') + "[depth 1999] 2000 \"\" plain (0, 0, 0)\n"), std::string::npos);
    // An average of 120 bytes a line, 240000 in all. With full indentation the spaces alone would
    // come to about four million, growing with the square of the depth.
    EXPECT_LT(text.size(), 2000u * 120);
}

TEST(Reader, CountsThatPromiseMoreThanTheFileHoldsAreRejectedAtOnce) {
    struct Case {
        const char* name;
        std::size_t at;
        // Where the counted data would begin, not where the count stands: the group count is at
        // 604, its entries at 608.
        std::size_t offset;
        // The needed size is given as count times the least size of an entry, and what is left
        // runs to the end of the file: 886 - 403 = 483 bytes for the positions. A material takes
        // at least 50 bytes, 2 for the length of an empty name and 48 for the rest.
        const char* message;
    } cases[] = {
        {"vertex count", 395, 403, "positions: 65535 x 12 bytes needed, 483 left"},
        {"triangle count", 499, 552, "triangles: 65535 x 6 bytes needed, 334 left"},
        {"material count", 14, 16, "material records: 65535 x 50 bytes needed, 870 left"},
        {"name length", 128, 130, "node record 0: name: 65535 bytes needed, 756 left"},
        {"group count", 604, 608, "group entries: 65535 x 8 bytes needed, 278 left"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> bytes = SmallFile();
        PutU16(bytes, c.at, 0xFFFF);
        // A mesh block stores its vertex count three times, at 395, 397 and 399. They are kept
        // equal so that the lack of bytes is the only thing wrong with the file.
        if (c.at == 395) PutU16(bytes, 397, 0xFFFF), PutU16(bytes, 399, 0xFFFF);
        const y3d::cY3dParseResult parsed = Parse(bytes);
        // Reported as a truncation from the count alone, before entries are read one by one, so a
        // huge count costs no work or memory.
        EXPECT_EQ(parsed.fault, cY3dFault::kTruncated);
        EXPECT_EQ(parsed.offset, c.offset);
        EXPECT_NE(parsed.message.find(c.message), std::string::npos) << parsed.message;
    }
}

}  // namespace

namespace {

using y3d::testing::AddTexturedMaterial;
using y3d::testing::AddTriangleMesh;
using y3d::testing::cModel;
namespace host = y3d::host;

// What the exporter writes, read back by the reader: it parses whole and
// passes every check.
TEST(Reader, FilesTheExporterWritesParseAndPassCheck) {
    const float zero[3] = {0, 0, 0};
    const float turned[3] = {0.5f, -0.25f, 1.0f};
    const float placed[3] = {1.5f, -2.0f, 0.25f};

    cModel plain;  // no bones: the default hierarchy
    // The names mix marks before and after the plain name, and the textures mix a Windows path, a
    // relative path with two dots and a bare file name, so that what the exporter derives from
    // them is checked by the reader too.
    AddTriangleMesh(plain, "hull", AddTexturedMaterial(plain, "!phong_hull!b!s!g", "C:\\tex\\hull.tga"));
    AddTriangleMesh(plain, "deck", AddTexturedMaterial(plain, "!LAMBERT_deck", "maps/deck.old.dds"));
    const int grey = AddTexturedMaterial(plain, "main_hull", "grey.tga");
    // Gets no vertex and no triangle here, yet it counts among the five mesh blocks expected
    // below, so a block with counts of 0 has to pass.
    host::AddMesh(plain, "empty", grey);
    const int loose = AddTriangleMesh(plain, "loose", grey);
    host::AddVertex(plain, loose, -4.0f, 2.0f, 8.0f, 0.5f, 0.5f);  // used by no triangle
    const int fin = AddTriangleMesh(plain, "fin", 0);  // bump, with normals of every sign
    host::AddNormal(plain, fin, -0.6f, 0.8f, -0.0f);
    host::AddNormal(plain, fin, 0.0f, -1.0f, 0.0f);
    const std::uint16_t corners[3] = {2, 1, 0};
    const std::uint16_t normals[3] = {3, 4, 3};
    // Runs through the vertices backwards and gives the first and last corner the same normal, so
    // normal indices differ from vertex indices.
    host::AddTriangle(plain, fin, corners, normals);

    cModel boned;  // a bone tree with every node type
    AddTriangleMesh(boned, "hull", AddTexturedMaterial(boned, "hull!b"));
    // Thirteen bones, each listed after its parent, and thirteen nodes are expected from them. No
    // node is added or left out when the model brings its own hierarchy.
    const struct {
        const char* name;
        const char* parent;
        const char* comment;
    } bones[] = {
        {"scene root", "", nullptr}, {"root", "scene root", nullptr}, {"geometry", "root", nullptr},
        {"lod0", "geometry", nullptr}, {"hull0", "lod0", nullptr},     {"m_hull", "hull0", nullptr},
        {"damage", "root", nullptr},   {"e_flare", "damage", nullptr}, {"lights", "root", nullptr},
        {"l_lamp", "lights", nullptr}, {"hardpoints", "root", nullptr}, {"s_gun", "hardpoints", "gun mount"},
        {"s_bare", "hardpoints", nullptr},
    };
    // Only s_gun has a comment, so it alone gets the values of placed and turned; the other bones
    // stay at zero.
    for (const auto& bone : bones)
        host::AddBone(boned, bone.name, bone.parent, bone.comment ? placed : zero, bone.comment ? turned : zero,
                      bone.comment);

    struct Case {
        const char* name;
        msModel* model;
        std::size_t nodes, meshes;
    } cases[] = {{"default hierarchy", plain, 19, 5}, {"bone hierarchy", boned, 13, 1}};
    // Both models go through the same steps: export to memory, parse, check and both dumps. The
    // default hierarchy turns five meshes into 19 nodes, which the counts in the table fix.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool ok = false;
        const std::vector<std::uint8_t> bytes = y3d::testing::ExportToBytes(c.model, &ok);
        // A failed export or parse ends the test here, because the comparisons below would only
        // repeat that failure in less clear words.
        ASSERT_TRUE(ok);
        const y3d::cY3dParseResult parsed = Parse(bytes);
        ASSERT_TRUE(parsed.Ok()) << parsed.message;
        EXPECT_EQ(parsed.file.nodeCount, c.nodes);
        EXPECT_EQ(parsed.file.nodes.size(), c.nodes);
        EXPECT_EQ(parsed.file.meshes.size(), c.meshes);
        const y3d::cY3dCheckResult checked = Check(bytes);
        EXPECT_TRUE(checked.valid) << checked.message;
        // Taken from the parsed file and not fixed in the table, so this test does not say how
        // many materials the exporter writes; it only asks that the summary agrees with the
        // parser, down to the singular for one.
        const std::size_t materials = parsed.file.materials.size();
        EXPECT_EQ(checked.message, "valid: " + std::to_string(materials) + " material" + (materials == 1 ? "" : "s") +
                                       ", " + std::to_string(c.nodes) + " nodes, " + std::to_string(c.meshes) +
                                       " mesh block" + (c.meshes == 1 ? "" : "s") + ", " +
                                       std::to_string(bytes.size()) + " bytes");
        EXPECT_NE(y3d::DumpY3dText(parsed.file).find("trailer: 0 250 0 0\n"), std::string::npos);
        // accept only tests the syntax and does not throw, so broken output is a failed
        // expectation and not an exception.
        EXPECT_TRUE(nlohmann::json::accept(y3d::DumpY3dJson(parsed.file)));
    }
}

// A damaged file is dumped up to where its bytes go, never with sections that
// were not in it: a bad magic gives the magic alone.
TEST(Reader, DumpsShowOnlyTheSectionsThatWereRead) {
    // Prefixes of this file end at chosen places. Nine bytes are the magic and half of the
    // reserved field, fifteen the header and half of the material count, eighty reach into the
    // second material; in each case the field that was cut is not shown.
    const std::vector<std::uint8_t> whole = Hex(kSmallFile);
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
        // Pieces of the text dump that must or must not occur. Without its last three bytes the
        // file still holds five of the trailer's eight, but a section that is read in part must
        // not appear as if it were whole.
        std::vector<const char*> present, absent;
    } cases[] = {
        {"bad magic", Hex("4E 6F 74 41 59 33 44 21 00 00 33 33 03 40 00 00 00 00 00 00 00 00"),
         {"header: magic \"NotAY3D!\"\n"}, {"reserved", "materials:", "nodes:", "mesh blocks:", "trailer:"}},
        {"magic only", std::vector<std::uint8_t>(whole.begin(), whole.begin() + 9),
         {"header: magic \"Yor3D_SW\"\n"}, {"reserved", "materials:", "nodes:", "trailer:"}},
        {"header only", std::vector<std::uint8_t>(whole.begin(), whole.begin() + 15),
         {"version 2.05"}, {"materials:", "nodes:", "trailer:"}},
        {"into the materials", std::vector<std::uint8_t>(whole.begin(), whole.begin() + 80),
         {"materials: 2"}, {"nodes:", "mesh blocks:", "trailer:"}},
        {"before the trailer", std::vector<std::uint8_t>(whole.begin(), whole.end() - 3),
         {"materials: 2", "nodes: count 5", "mesh blocks: 2"}, {"trailer:"}},
        {"whole", whole, {"nodes: count 5", "trailer: 0 250 0 0"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Whether parsing succeeded is not asked: only the last case is a complete file, and the
        // others are dumped from what was read before the fault.
        const y3d::cY3dParseResult parsed = y3d::ParseY3d(c.bytes.data(), c.bytes.size());
        const std::string text = y3d::DumpY3dText(parsed.file);
        for (const char* p : c.present) EXPECT_NE(text.find(p), std::string::npos) << p << "\n" << text;
        for (const char* a : c.absent) EXPECT_EQ(text.find(a), std::string::npos) << a << "\n" << text;
        // Must parse for the damaged files as well, so leaving out a section may not leave a stray
        // comma or an open bracket.
        const nlohmann::json json = nlohmann::json::parse(y3d::DumpY3dJson(parsed.file));
        // The text decides what to expect of the JSON: both dumps have to agree on which sections
        // were read, and a missing section is an absent key, not a zero or an empty list.
        EXPECT_EQ(json.contains("materialCount"), text.find("materials:") != std::string::npos);
        EXPECT_EQ(json.contains("nodeCount"), text.find("nodes:") != std::string::npos);
        EXPECT_EQ(json.contains("trailer"), text.find("trailer:") != std::string::npos);
        EXPECT_EQ(json["header"].contains("version"), text.find("version") != std::string::npos);
    }
}

}  // namespace
