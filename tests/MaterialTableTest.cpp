#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ExportHarness.h"
#include "MeshBlockWalk.h"
#include "export/MaterialNames.h"
#include "export/Writers.h"

namespace {

using namespace y3d::testing;
namespace host = y3d::host;

const float kZero3[3] = {0, 0, 0};

TEST(MaterialTable, NameRulesGiveNameShadingAndMode) {
    const std::string abc29 = "abcdefghijklmnopqrstuvwxyzABC";
    struct Case {
        std::string host;
        std::string name;
        int shading;
        int mode;
    } cases[] = {
        {"!Constant_Hull", "Hull", 0, 33},
        {"!lambert_", "", 1, 33},
        {"!LAMBERT_deck", "deck", 1, 33},
        {"!phong_Default", "Default", 2, 33},
        {"!phong", "!phong", 2, 33},
        {"main_hull", "1 - default", 1, 1},
        {"default", "1 - default", 1, 1},
        {"!lambert_default_grey", "1 - default", 1, 1},
        {"!constant_trans_glass", "trans_glass", 0, 0},
        {"trans_anim_glow", "trans_anim_glow", 2, 1},
        {"!constant_anim_x", "anim_x", 0, 1},
        {"Trans_Anim_x", "Trans_Anim_x", 2, 33},
        {"phong_metal", "phong_metal", 2, 33},
        {"", "", 2, 33},
        {abc29, abc29, 2, 33},
        {abc29 + "D", abc29, 2, 33},
        {abc29 + "DE", abc29, 2, 33},
        {"!constant_" + abc29.substr(0, 21), abc29.substr(0, 21), 0, 33},
        // The substrings are searched in the whole host name, past the 29 written bytes.
        {"abcdefghijklmnopqrstuvwxyzAin_", "1 - default", 1, 1},
        // The host keeps 31 bytes: "trans_" is cut to "tra".
        {"abcdefghijklmnopqrstuvwxyzABtrans_", "abcdefghijklmnopqrstuvwxyzABt", 2, 33},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        const cMaterialNaming naming = ApplyMaterialNameRules(c.host.c_str());
        EXPECT_EQ(naming.name, c.name);
        EXPECT_EQ(naming.shading, c.shading);
        EXPECT_EQ(naming.mode, c.mode);
        char exported[kMaterialNameSize];
        MaterialExportName(c.host.c_str(), exported);
        EXPECT_EQ(exported, c.name);

        // The record that the table writes for it carries the same values.
        cModel model;
        AddTexturedMaterial(model, c.host.c_str());
        const std::vector<std::uint8_t> bytes = WrittenBytes([&](cOutput& out) { WriteMaterialTable(model, out); });
        cCursor cursor{bytes};
        EXPECT_EQ(cursor.Text(), c.name);
        cursor.Skip(40);
        EXPECT_EQ(cursor.U8(), c.shading);
        cursor.Skip(3);
        EXPECT_EQ(cursor.U16(), c.mode);
        EXPECT_EQ(cursor.U16(), 0);
        EXPECT_TRUE(cursor.AtEnd());
    }
}

TEST(MaterialTable, RecordsInHostOrderByteForByte) {
    cModel model;
    const float ambient[4] = {0.1f, -0.0f, 1.5f, 9.0f};
    const float diffuse[4] = {1.0f, 0.5f, 0.25f, 9.0f};
    const float specular[4] = {0.0f, 0.125f, 3.0f, 9.0f};
    host::AddMaterial(model, "!Constant_Hull", ambient, diffuse, specular, "hull.tga");
    host::AddMaterial(model, "!lambert_", ambient, diffuse, specular, "");
    const std::vector<std::uint8_t> bytes = WrittenBytes([&](cOutput& out) { WriteMaterialTable(model, out); });
    const std::string expected =
        // 50 + 4 bytes: the name "Hull"; the colours' fourth components are not written
        "0400 48 75 6c 6c"
        "cdcccc3d 00000080 0000c03f"  // ambient, -0.0 kept
        "0000803f 0000003f 0000803e"  // diffuse
        "00000000 0000003e 00004040"  // specular
        "00002041"                    // 10.0
        "00 00 0000 2100 0000"        // shading 0, zero byte, zero word, mode 33, end word
        // 50 bytes: the empty name goes straight on to the ambient colour
        "0000"
        "cdcccc3d 00000080 0000c03f"
        "0000803f 0000003f 0000803e"
        "00000000 0000003e 00004040"
        "00002041"
        "01 00 0000 2100 0000";
    EXPECT_EQ(ToHex(bytes), ToHex(Hex(expected)));
}

TEST(MaterialTable, NoMaterialsWriteNothingAndTheNodeCountFollowsTheZeroCount) {
    cModel model;
    EXPECT_TRUE(WrittenBytes([&](cOutput& out) { WriteMaterialTable(model, out); }).empty());

    // A whole file without materials: its mesh is never written, as every bone
    // is a joint and so no node is.
    AddTriangleMesh(model, "hull", -1);
    host::AddBone(model, "joint", "", kZero3, kZero3, nullptr);
    bool ok = false;
    const std::vector<std::uint8_t> bytes = ExportToBytes(model, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(ToHex(bytes), ToHex(Hex("59 6f 72 33 44 5f 53 57 0000 33 33 03 40"
                                      "0000"  // material count
                                      "0000"  // node count
                                      "0000 fa00 0000 0000")));
}

}  // namespace
