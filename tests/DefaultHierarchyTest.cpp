/*
 * Runs WriteDefaultHierarchy on small models and checks the node records it emits. HierarchyBytes
 * collects the output in memory, WalkNodes reads it back record by record with one cursor, and
 * ExpectNodes compares the result with a fixed list that has the test's own mesh nodes placed in
 * the middle. Children come before their parents in the bytes, so the records run from the deepest
 * fixed nodes to the scene root, which is last.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ExportHarness.h"
#include "MeshBlockWalk.h"
#include "export/Writers.h"

namespace {

using namespace y3d::testing;
namespace host = y3d::host;

// The tables below fill this by position, so the order of the fields matters: {"lights", 14, 0, 2}
// is name, number, type, parent.
struct cNode {
    std::string name;
    int number;
    int type;
    int parent;
    // For a mesh node, what its block says (material name, vertex count).
    std::string blockMaterial = {};
    // A node without a block keeps -1 and an empty material, so comparing these fields also
    // catches a fixed node that was read as a mesh.
    int blockVertices = -1;
};

// Reads node records with their mesh blocks to the end of the bytes; every
// record must carry the reserved zeros and the identity floats.
std::vector<cNode> WalkNodes(const std::vector<std::uint8_t>& bytes) {
    // Twelve little-endian floats, 48 bytes: 0000803f is 1.0, so the first nine are an identity
    // matrix and the last three are zero.
    const std::vector<std::uint8_t> identity = Hex(
        "0000803f 00000000 00000000 00000000 0000803f 00000000 00000000 00000000 0000803f"
        "00000000 00000000 00000000");
    std::vector<cNode> nodes;
    cCursor cursor{bytes};
    while (cursor.ok && cursor.at < bytes.size()) {
        cNode node;
        node.name = cursor.Text();
        node.number = cursor.U16();
        EXPECT_EQ(cursor.U16(), 0);
        node.type = cursor.U16();
        node.parent = cursor.U16();
        EXPECT_EQ(cursor.U16(), 0);
        // The comparison below reads 48 bytes directly from the vector, so a cut record has to
        // leave the loop first. Its node is not added, and the record count then comes out short.
        if (bytes.size() - cursor.at < identity.size()) break;
        EXPECT_TRUE(std::equal(identity.begin(), identity.end(), bytes.begin() + static_cast<std::ptrdiff_t>(cursor.at)))
            << node.name;
        cursor.Skip(identity.size());
        // The block sits between this record and the next. It has to be read through the same
        // cursor, or the next name would be read from inside the block.
        if (node.type == kNodeMesh) {
            const cWalkedBlock block = WalkMeshBlock(cursor);
            EXPECT_TRUE(block.ok) << node.name;
            node.blockMaterial = block.material;
            node.blockVertices = block.vertices;
        }
        nodes.push_back(node);
    }
    EXPECT_TRUE(cursor.AtEnd());
    return nodes;
}

std::vector<std::uint8_t> HierarchyBytes(msModel* model) {
    return WrittenBytes([&](cOutput& out) { WriteDefaultHierarchy(model, out); });
}

// The fixed nodes written ahead of the mesh nodes, and those after them.
const std::vector<cNode> kBeforeMeshes = {
    {"lights", 14, 0, 2},  {"hardpoints", 13, 0, 2}, {"crew", 12, 0, 6},  {"engines", 11, 0, 6},
    {"target", 10, 0, 6},  {"sensors", 9, 0, 6},     {"sheild", 8, 0, 6}, {"vesk", 7, 0, 6},
};
// The numbers fall from 6 to 1 here, and the parent of each node is a lower number: hull0 is 5
// under 4, lod0 is 4 under 3. The fixed nodes use up 1 to 14, so meshes start at 15 and hang under
// 4, lod0.
const std::vector<cNode> kAfterMeshes = {
    {"damage", 6, 0, 2}, {"hull0", 5, 0, 4}, {"lod0", 4, 0, 3}, {"geometry", 3, 0, 2},
    {"root", 2, 0, 1},   {"scene root", 1, 0, 0},
};

void ExpectNodes(const std::vector<cNode>& nodes, const std::vector<cNode>& meshes) {
    std::vector<cNode> expected = kBeforeMeshes;
    expected.insert(expected.end(), meshes.begin(), meshes.end());
    expected.insert(expected.end(), kAfterMeshes.begin(), kAfterMeshes.end());
    // Stops here on a wrong count, because the loop indexes both lists with the same i.
    ASSERT_EQ(nodes.size(), expected.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        SCOPED_TRACE("record " + std::to_string(i + 1));
        EXPECT_EQ(nodes[i].name, expected[i].name);
        EXPECT_EQ(nodes[i].number, expected[i].number);
        EXPECT_EQ(nodes[i].type, expected[i].type);
        EXPECT_EQ(nodes[i].parent, expected[i].parent);
        EXPECT_EQ(nodes[i].blockMaterial, expected[i].blockMaterial);
        EXPECT_EQ(nodes[i].blockVertices, expected[i].blockVertices);
    }
}

// Eight records before the mesh, the mesh and six after it make fifteen. The first record is 66
// bytes: 2 for the name length, 6 for the name, five u16 fields and 48 bytes of floats.
TEST(DefaultHierarchy, OneMeshGivesFifteenRecordsChildrenFirst) {
    cModel model;
    AddTriangleMesh(model, "hull", AddTexturedMaterial(model, "!phong_hull!b"));
    const std::vector<std::uint8_t> bytes = HierarchyBytes(model);
    ExpectNodes(WalkNodes(bytes), {{"hull", 15, 1, 4, "hull!b", 3}});
    // The first record whole: "lights", number 14, type 0, parent 2, identity.
    EXPECT_EQ(ToHex({bytes.begin(), bytes.begin() + 66}),
              ToHex(Hex("0600 6c 69 67 68 74 73 0e00 0000 0000 0200 0000"
                        "0000803f 00000000 00000000 00000000 0000803f 00000000 00000000 00000000 0000803f"
                        "00000000 00000000 00000000")));

    // In the whole file the node count says 15.
    const std::vector<std::uint8_t> file = ExportToBytes(model);
    // The count follows the 16-byte header and one material record of 50 bytes plus the 6 of
    // "hull!b", so it is at byte 72.
    EXPECT_EQ(ToHex({file.begin() + 16 + 56, file.begin() + 16 + 58}), ToHex(Hex("0f00")));
}

TEST(DefaultHierarchy, ThreeMeshesAreNumberedInHostOrderEachWithItsOwnBlock) {
    cModel model;
    const char* names[3] = {"a", "b", "c"};
    for (int j = 0; j < 3; ++j) {
        const std::string material = "m" + std::to_string(j);
        const int mesh = AddTriangleMesh(model, names[j], AddTexturedMaterial(model, material.c_str()));
        // Mesh j gets j more vertices, so the blocks hold 3, 4 and 5 and a block written under the
        // wrong node shows up.
        for (int extra = 0; extra < j; ++extra) host::AddVertex(model, mesh, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f);
    }
    ExpectNodes(WalkNodes(HierarchyBytes(model)),
                {{"a", 15, 1, 4, "m0", 3}, {"b", 16, 1, 4, "m1", 4}, {"c", 17, 1, 4, "m2", 5}});
}

TEST(DefaultHierarchy, MeshNamesAreWrittenWholeUpTo127Bytes) {
    // The second name has the prefix that is dropped from material names; in a mesh name it has to
    // stay.
    for (const std::string& name : {std::string(), std::string("!phong_hull"), std::string(127, 'n')}) {
        SCOPED_TRACE(name.size());
        cModel model;
        AddTriangleMesh(model, name.c_str(), AddTexturedMaterial(model, "hull"));
        const std::vector<std::uint8_t> bytes = HierarchyBytes(model);
        ExpectNodes(WalkNodes(bytes), {{name, 15, 1, 4, "hull", 3}});
        // The mesh record follows the eight fixed records before it.
        std::size_t at = 0;
        // Fixed records have no block, so each is the minimum size plus its name. The cursor then
        // stands on the mesh's name length.
        for (const cNode& node : kBeforeMeshes) at += kNodeRecordMinSize + node.name.size();
        cCursor cursor{bytes};
        cursor.Skip(at);
        EXPECT_EQ(cursor.U16(), name.size());
    }
}

}  // namespace
