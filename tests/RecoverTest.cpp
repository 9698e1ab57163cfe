// Model files back into model descriptions: export, import, export again
// gives the same bytes, for small models of every kind; a file that another
// tool wrote comes back as the same tree; a refused file gets the checker's
// fault.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "ExportHarness.h"
#include "export/FileFormat.h"
#include "math/Matrix.h"
#include "model/ModelJson.h"
#include "recover/RecoverModel.h"
#include "reader/Y3dReader.h"

namespace {

using namespace y3d;

// Builds small model descriptions in code, sends each through Export to file bytes and through
// RecoverModel back to a description, then exports that again and compares the result with the
// first bytes. The descriptions come from the table in Cases(), which ExpectRoundTrip checks with
// a JSON step added, and from seeded random generators. The bytes are the judge, because a
// recovered description may differ from its source in names and texture paths and still be right.
// The table and the steered trees must come back exactly, while random geometry may miss in up to
// five of a hundred models.
cMaterialDescription Material(const std::string& name, const std::string& texture = "C:\\tex\\hull.tga") {
    return {name, {0.2f, 0.2f, 0.2f, 1}, {0.8f, 0.5f, 0.25f, 1}, {0.5f, 0.5f, 0.5f, 1}, texture};
}

// A mesh of one triangle over three vertices, and as many unused vertices.
cMeshDescription Mesh(const std::string& name, int material, float scale = 1.0f, int unused = 0) {
    cMeshDescription m;
    m.name = name;
    m.material = material;
    m.vertices = {{0, 0, 0, 0, 0}, {scale, 0, 0.25f, 1, 0}, {0, scale, -0.5f, 0, 1}};
    // The normals have unit length (0.6 and 0.8 squared add up to 1) and differ from corner to
    // corner, so each corner can be told from the others by its normal as well as by its position.
    m.normals = {{0, 0, 1}, {0.6f, 0, 0.8f}, {0, -0.6f, 0.8f}};
    // The first three indexes pick vertices, the last three pick normals.
    m.triangles = {{0, 1, 2, 0, 1, 2}};
    // No triangle names these vertices, so an import that walks the triangles alone would lose
    // them. Each gets a normal too, which keeps both lists the same length; with unused = 2 the x
    // values are 0.1 and 0.2 and the mesh has five of each.
    for (int i = 0; i < unused; ++i) {
        m.vertices.push_back({0.1f * static_cast<float>(i + 1), -1.5f, 2.0f, 0.5f, 0.5f});
        m.normals.push_back({1, 0, 0});
    }
    return m;
}

// Position and rotation default to zeros, so a bone given by name and parent alone sits exactly on
// its parent.
cBoneDescription Bone(const std::string& name, const std::string& parent, std::array<float, 3> position = {},
                      std::array<float, 3> rotation = {}) {
    cBoneDescription b;
    b.name = name;
    b.parent = parent;
    b.position = position;
    b.rotation = rotation;
    return b;
}

// The standard tree of named nodes, as bones.
std::vector<cBoneDescription> StandardBones() {
    // Parents stand before their children. Tests append their own bones after these eight, so the
    // first appended bone has index 8.
    return {Bone("scene root", ""), Bone("root", "scene root"), Bone("geometry", "root"), Bone("lod0", "geometry"),
            Bone("hull0", "lod0"),  Bone("damage", "root"),     Bone("lights", "root"),   Bone("hardpoints", "root")};
}

// "" when equal, else where the first byte differs.
std::string FirstDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    // When one file is the beginning of the other, the loop stops at the shorter one's end: {1, 2,
    // 3} against {1, 2} gives "sizes 3 and 2, first difference at byte 2". The bounds are tested
    // before the bytes are read, so an empty file is fine as well.
    if (a == b) return "";
    std::size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size()) + ", first difference at byte " +
           std::to_string(at);
}

std::vector<std::uint8_t> Export(const cModelDescription& d) {
    std::vector<std::uint8_t> bytes;
    std::string message;
    // EXPECT rather than ASSERT, since gtest's fatal checks need a function that returns void.
    // After a failed export the caller goes on with whatever the vector holds.
    EXPECT_TRUE(ExportDescription(d, bytes, message)) << message;
    return bytes;
}

// Export, import, export again: the same bytes, no difference told, and the
// description loads back from its JSON text unchanged.
cRecoverResult ExpectRoundTrip(const cModelDescription& d) {
    // These bytes are the yardstick for both later exports, the one from the recovered description
    // and the one from its JSON text, so a loss in either step shows against the same file.
    const std::vector<std::uint8_t> first = Export(d);
    cRecoverResult r = RecoverModel(first.data(), first.size());
    EXPECT_TRUE(r.ok) << r.message;
    // The lines are joined so that a failure prints every difference the import told, not just
    // that there were some.
    std::string all;
    for (const std::string& line : r.differences) all += line + "\n";
    EXPECT_TRUE(r.differences.empty()) << all;
    // Comparing the text with "" makes a failure print the sizes and the offset in place of a dump
    // of two whole byte vectors.
    EXPECT_EQ(FirstDifference(Export(r.description), first), "");
    const cModelWriteResult text = WriteModelDescription(r.description);
    EXPECT_TRUE(text.ok) << text.error;
    // Floats have to survive being written as text and parsed again down to the last bit, because
    // the export of the loaded description is compared byte by byte.
    const cModelLoadResult loaded = ParseModelDescription(text.text, "recovered.json");
    EXPECT_TRUE(loaded.ok) << loaded.error;
    EXPECT_EQ(FirstDifference(Export(loaded.description), first), "");
    return r;
}

// One row of the table. make runs only when the row's turn comes, inside its trace; more holds
// checks beyond the round trip and may be nullptr, which gives an empty std::function that the
// test skips.
struct cCase {
    const char* title;
    std::function<cModelDescription()> make;
    std::function<void(const cRecoverResult&)> more;
};

// -0.0f == 0.0f is true, so a comparison by value can't tell the two apart. The sign bit does
// reach a comparison of bytes, which is why the negative zero cases rest on the round trip alone.
float NegZero() { return -0.0f; }

std::vector<cCase> Cases() {
    return {
        {"default tree, one mesh",
         [] {
             cModelDescription d;
             d.materials = {Material("hull")};
             d.meshes = {Mesh("hull", 0)};
             return d;
         },
         [](const cRecoverResult& r) {
             // The source has no bones, and the import has to notice that the nodes in the file
             // are the default ones and leave the bone list empty, not spell them out as bones.
             EXPECT_TRUE(r.defaultTree);
             EXPECT_TRUE(r.description.bones.empty());
             // Fatal, because the lines below index meshes[0].
             ASSERT_EQ(r.description.meshes.size(), 1u);
             EXPECT_EQ(r.description.meshes[0].name, "hull");
             // The source said C:\tex\hull.tga. The folder doesn't come back, yet the new export
             // still gives the same bytes.
             EXPECT_EQ(r.description.materials[0].diffuseTexture, "hull.tga");
             // The plainest host values that give the file's bits.
             EXPECT_EQ(r.description.meshes[0].vertices[1][0], 1.0f);
             EXPECT_EQ(r.description.meshes[0].vertices[2][2], -0.5f);
         }},
        {"default tree, three meshes, every shading prefix and mode, formats 16 and 18",
         [] {
             cModelDescription d;
             // The paths try both kinds of slash, a folder with a dot in its name and a file name
             // with two dots, so cutting at the wrong dot or slash would change the texture name.
             d.materials = {Material("!constant_glass!g", "maps/glass.png"), Material("!LAMBERT_deck"),
                            Material("!phong_hull!b!s", "C:\\art.old\\hull.x.tga"), Material("trans_anim_glow"),
                            Material("!lambert_default_grey"), Material("!constant_trans_canopy"),
                            Material("unused", "")};
             d.meshes = {Mesh("glass", 0, 2.0f), Mesh("deck", 1, 0.5f), Mesh("hull", 2, 3.0f), Mesh("glow", 3),
                         Mesh("grey", 4), Mesh("canopy", 5)};
             return d;
         },
         [](const cRecoverResult& r) {
             EXPECT_TRUE(r.defaultTree);
             // Recovered names need not be the source's, only names that export to the same bytes:
             // !LAMBERT_deck returns in lower case, !phong_hull!b!s loses its prefix and
             // !lambert_default_grey returns as "1 - default". Likewise maps/glass.png returns as
             // glass.tga.
             const auto& m = r.description.materials;
             EXPECT_EQ(m[0].name, "!constant_glass!g");
             EXPECT_EQ(m[0].diffuseTexture, "glass.tga");
             EXPECT_EQ(m[1].name, "!lambert_deck");
             EXPECT_EQ(m[2].name, "hull!b!s");
             EXPECT_EQ(m[4].name, "1 - default");
             // No mesh uses this material. It must still come back, at its old index and without a
             // texture.
             EXPECT_EQ(m[6].diffuseTexture, "");
         }},
        {"a phong name that begins like a prefix keeps it",
         [] {
             cModelDescription d;
             // The case above drops !phong_ from a name. Dropping it here would leave !lambert_x,
             // which begins with another shading prefix, so this name has to return whole.
             d.materials = {Material("!phong_!lambert_x")};
             d.meshes = {Mesh("x", 0)};
             return d;
         },
         [](const cRecoverResult& r) { EXPECT_EQ(r.description.materials[0].name, "!phong_!lambert_x"); }},
        {"bones with every prefix and every pass",
         [] {
             cModelDescription d;
             d.materials = {Material("hull"), Material("!lambert_turret!b")};
             d.meshes = {Mesh("hull", 0, 4.0f), Mesh("turret", 1, 1.0f), Mesh("mast", 0, 2.0f), Mesh("flag", 1)};
             d.bones = StandardBones();
             // The order matters to the line after the loop, which finds its bone by counting from
             // the end. Parents such as mount and m_mast stand before the bones that hang from
             // them.
             for (const cBoneDescription& b : std::vector<cBoneDescription>{
                      Bone("m_hull", "hull0", {0.5f, 0.25f, -1}),
                      Bone("m_turret", "hull0", {0, 0.75f, -0.5f}, {0, 0.7853982f, 0}),
                      Bone("mount", "hull0", {1, 0, 0}, {0.1f, 0.2f, 0.3f}),
                      Bone("m_mast", "mount", {0, 1, 0}, {0, 0, 1.5707964f}),
                      Bone("h_mast", "mount"),
                      Bone("m_flag", "m_mast", {0, 0.5f, 0}, {-2.5f, 1.2f, 3.0f}),
                      Bone("e_smoke", "damage", {0, 0.2f, -2}, {0.5f, 0, 0}),
                      Bone("l_nav", "lights", {1.5f, 0, -2}, {0, 0, 0.25f}),
                      Bone("s_gun", "hardpoints", {0, 0.9f, -0.5f}, {0, 3.1415927f, 0}),
                      Bone("x_plate", "hardpoints", {0.3f, 0, 0}),
                      Bone("lod1", "geometry"),
                      Bone("lights_extra", "root"),
                      Bone("M_upper", "root"),
                  }) {
                 d.bones.push_back(b);
             }
             // This is s_gun: 8 standard bones and 13 more make 21, and index 16 is the ninth one
             // added. A bone added to or removed from the list after s_gun shifts this index, and
             // the comment would land on another bone.
             d.bones[d.bones.size() - 5].comment = "weapon=laser; arc=90";
             return d;
         },
         [](const cRecoverResult& r) {
             EXPECT_FALSE(r.defaultTree);
             std::vector<std::string> names;
             for (const auto& b : r.description.bones) names.push_back(b.name);
             // Only these names are looked up. Others, such as h_mast and x_plate, are held to the
             // byte comparison alone.
             for (const char* want : {"m_hull", "m_turret", "e_smoke", "l_nav", "s_gun", "mount", "lights_extra"})
                 EXPECT_NE(std::find(names.begin(), names.end(), want), names.end()) << want;
             for (const auto& b : r.description.bones)
                 if (b.name == "s_gun") {
                     EXPECT_EQ(b.comment, std::optional<std::string>("weapon=laser; arc=90"));
                     EXPECT_EQ(b.rotation[1], 3.1415927f);  // the mirror taken off
                     EXPECT_EQ(b.position[2], -0.5f);
                 }
         }},
        {"mirrored children of every group, and a group named with h_ whose children are not",
         [] {
             cModelDescription d;
             d.materials = {Material("hull")};
             d.meshes = {Mesh("hull", 0), Mesh("wreck", 0, 2.0f)};
             d.bones = StandardBones();
             d.bones.push_back(Bone("m_hull", "hull0"));
             d.bones.push_back(Bone("m_wreck", "damage", {1, 2, 3}, {0.4f, -0.3f, 0.2f}));
             d.bones.push_back(Bone("l_red", "lights", {-1, 0, 0}, {0, 1.0f, 0}));
             // s_bay here and s_aft below have the same rotation under hardpoints and
             // h_hardpoints. Whatever sets their stored rotations apart therefore comes from the
             // parent's name, which the import has to work out.
             d.bones.push_back(Bone("s_bay", "hardpoints", {0, 0, 1}, {0.3f, 0.3f, 0.3f}));
             d.bones.push_back(Bone("h_hardpoints", "root"));
             d.bones.push_back(Bone("s_aft", "h_hardpoints", {0, 0, -1}, {0.3f, 0.3f, 0.3f}));
             d.bones.push_back(Bone("h_lights", "root"));
             d.bones.push_back(Bone("l_blue", "h_lights", {0, 0, -1}, {0.6f, 0, 0}));
             return d;
         },
         nullptr},
        {"joint bones leave numbers out; a repeated plain name keeps its children",
         [] {
             cModelDescription d;
             d.materials = {Material("hull")};
             d.meshes = {Mesh("hull", 0)};
             d.bones = StandardBones();
             d.bones.push_back(Bone("leftjoint", "root"));
             d.bones.push_back(Bone("m_hull", "hull0"));
             d.bones.push_back(Bone("panel", "hull0", {0, 1, 0}));
             // panel and h_panel differ in their prefix and in y, 1 against 2. s_spot hangs from
             // the second, so attaching it to the first would move it.
             d.bones.push_back(Bone("h_panel", "hull0", {0, 2, 0}));
             d.bones.push_back(Bone("s_spot", "h_panel", {0, 0, 1}));
             d.bones.push_back(Bone("Joint_big", "hull0"));
             return d;
         },
         nullptr},
        {"comments: long, empty, none",
         [] {
             cModelDescription d;
             d.materials = {Material("hull")};
             d.meshes = {Mesh("hull", 0)};
             d.bones = StandardBones();
             d.bones.push_back(Bone("m_hull", "hull0"));
             d.bones.push_back(Bone("s_a", "hardpoints"));
             // 255 bytes is the longest comment the exporter keeps whole; a longer one is cut to
             // fit.
             d.bones.back().comment = std::string(255, 'c');
             d.bones.push_back(Bone("s_b", "hardpoints"));
             // An empty comment is a set optional, unlike that of s_c below, which is left unset.
             // Both forms have to survive the trip.
             d.bones.back().comment = "";
             d.bones.push_back(Bone("s_c", "hardpoints"));
             return d;
         },
         nullptr},
        {"unused vertices and negative zeros",
         [] {
             cModelDescription d;
             d.materials = {Material("hull!b")};
             d.materials[0].ambient = {NegZero(), 0, NegZero(), NegZero()};
             cMeshDescription m = Mesh("hull", 0, 1.0f, 3);
             // Vertex 0 is a corner of the triangle, so the signs are tried on geometry in use,
             // not only on the three unused vertices.
             m.vertices[0] = {NegZero(), NegZero(), NegZero(), NegZero(), NegZero()};
             m.normals[0] = {NegZero(), NegZero(), NegZero()};
             m.normals[1] = {0.6f, NegZero(), 0.8f};
             d.meshes = {m};
             return d;
         },
         nullptr},
        {"a mesh without triangles and one without vertices",
         [] {
             cModelDescription d;
             d.materials = {Material("hull")};
             // Mesh a keeps five vertices that no triangle uses. Mesh b is empty but still has a
             // name and a material, and both meshes have to come back.
             cMeshDescription a = Mesh("a", 0, 1.0f, 2);
             a.triangles.clear();
             cMeshDescription b;
             b.name = "b";
             b.material = 0;
             d.meshes = {a, b};
             return d;
         },
         nullptr},
        {"meshes of one material name with different textures",
         [] {
             cModelDescription d;
             // The two plates share a name and differ only in texture. Merging materials by name
             // would give mesh d the texture c.tga.
             d.materials = {Material("1 - default", "a.tga"), Material("default", "b.tga"), Material("plate", "c.tga"),
                            Material("plate", "d.tga")};
             d.meshes = {Mesh("a", 0), Mesh("b", 1), Mesh("c", 2), Mesh("d", 3)};
             return d;
         },
         nullptr},
        {"mesh nodes turned and moved, large and small coordinates",
         [] {
             cModelDescription d;
             d.materials = {Material("hull")};
             // Mesh gives vertices 0 to 4 and the two pushes below add 5 and 6. The second
             // triangle uses 3, 4 and 5, so only 6 stays unused.
             cMeshDescription m = Mesh("hull", 0, 100.0f, 2);
             m.vertices.push_back({1e-3f, 250.125f, -3e-4f, 0.25f, 0.75f});
             m.vertices.push_back({-72.5f, 1e-3f, 42.0f, 0, 0});
             m.normals.push_back({0, 1, 0});
             m.normals.push_back({0, 0, 1});
             m.triangles.push_back({3, 4, 5, 3, 4, 5});
             d.meshes = {m};
             d.bones = StandardBones();
             d.bones.push_back(Bone("m_hull", "hull0", {12.5f, -3.25f, 100}, {0.7f, -1.3f, 2.9f}));
             return d;
         },
         nullptr},
    };
}

TEST(Recover, SmallModelsOfEveryKindExportImportExportToTheSameBytes) {
    for (const cCase& c : Cases()) {
        // The checks sit in shared helpers, so without the title a failure wouldn't say which row
        // it belongs to.
        SCOPED_TRACE(c.title);
        const cRecoverResult r = ExpectRoundTrip(c.make());
        if (c.more) c.more(r);
    }
}

// Random models: meshes and bones with random positions and angles. The
// share of files that come back byte for byte is what the import promises.
cModelDescription RandomModel(std::mt19937& random, bool withBones) {
    std::uniform_real_distribution<float> coordinate(-20.0f, 20.0f);
    std::uniform_real_distribution<float> angle(-3.1415927f, 3.1415927f);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    cModelDescription d;
    d.materials = {Material("hull"), Material("!lambert_deck!b")};
    // One to three meshes. The material index k % 2 gives the first and third mesh the same
    // material.
    const int meshes = 1 + static_cast<int>(random() % 3);
    for (int k = 0; k < meshes; ++k) {
        cMeshDescription m;
        m.name = "mesh" + std::to_string(k);
        m.material = k % 2;
        const int vertices = 3 + static_cast<int>(random() % 40);
        for (int i = 0; i < vertices; ++i) {
            m.vertices.push_back({coordinate(random), coordinate(random), coordinate(random), unit(random), unit(random)});
            // Each component lies between -0.5 and 0.5 and nothing scales the normal to unit
            // length, so the import can't count on unit normals.
            m.normals.push_back({unit(random) - 0.5f, unit(random) - 0.5f, unit(random) - 0.5f});
        }
        // Neighbouring triangles share one vertex: five vertices give (0, 1, 2) and (2, 3, 4).
        // With an even count the last vertex stays unused, as vertex 3 does out of four.
        for (int t = 0; t + 2 < vertices; t += 2) {
            const auto a = static_cast<std::uint16_t>(t), b = static_cast<std::uint16_t>(t + 1),
                       c = static_cast<std::uint16_t>(t + 2);
            m.triangles.push_back({a, b, c, a, b, c});
        }
        d.meshes.push_back(m);
    }
    if (withBones) {
        d.bones = StandardBones();
        // The third mesh hangs from the first mesh's bone, not from hull0, so two random rotations
        // and offsets stack up on its way to the root.
        for (int k = 0; k < meshes; ++k)
            d.bones.push_back(Bone("m_mesh" + std::to_string(k), k == 2 ? "m_mesh0" : "hull0",
                                   {coordinate(random), coordinate(random), coordinate(random)},
                                   {angle(random), angle(random), angle(random)}));
        const char* groups[3] = {"lights", "damage", "hardpoints"};
        const char* prefixes[3] = {"l_", "e_", "s_"};
        for (int g = 0; g < 3; ++g)
            d.bones.push_back(Bone(std::string(prefixes[g]) + "p" + std::to_string(g), groups[g],
                                   {coordinate(random), coordinate(random), coordinate(random)},
                                   {angle(random), angle(random), angle(random)}));
    }
    return d;
}

TEST(Recover, GeneratedModelsComeBackByteForByte) {
    // The seed is fixed, so a failure repeats on the next run. The standard leaves the algorithm
    // of uniform_real_distribution open, so another standard library may draw other models.
    std::mt19937 random(20240517);
    int exact = 0, total = 0;
    for (int i = 0; i < 200; ++i) {
        // Every fourth model has no bones and takes the default tree: 50 of the 200.
        const cModelDescription d = RandomModel(random, i % 4 != 0);
        const std::vector<std::uint8_t> first = Export(d);
        const cRecoverResult r = RecoverModel(first.data(), first.size());
        ASSERT_TRUE(r.ok) << r.message;
        ++total;
        if (r.differences.empty()) {
            ++exact;
            EXPECT_EQ(FirstDifference(Export(r.description), first), "");
        } else {
            for (const std::string& line : r.differences) std::printf("  %s\n", line.c_str());
            // Told differences are real ones.
            EXPECT_NE(Export(r.description), first) << r.differences[0];
        }
    }
    std::printf("generated models that come back byte for byte: %d of %d\n", exact, total);
    // For 200 models this asks for at least 190 exact ones. Integer products avoid rounding a
    // percentage.
    EXPECT_GE(exact * 100, total * 95);
}

}  // namespace

namespace {

// Random trees of plain nodes whose names steer their children's pass
// ("mast" under which children come in pass 4, "lights" under which they
// are mirrored, the same with "h_" before them, which steers nothing), with
// hardpoints, lights and meshes among them: the way back finds which of
// the names each node had from the file's order and mirrors alone.
TEST(Recover, NamesThatSteerTheirChildrenComeBackFromTheFilesOrder) {
    std::mt19937 random(77);
    const char* steering[] = {"mast", "h_mast", "lights", "h_lights", "damage", "h_damage", "hardpoints",
                              "h_hardpoints", "mx", "h_mx", "deck"};
    int exact = 0, total = 0;
    for (int model = 0; model < 150; ++model) {
        cModelDescription d;
        d.materials = {Material("hull")};
        d.bones = StandardBones();
        const int count = 4 + static_cast<int>(random() % 40);
        std::vector<std::string> names;
        for (const auto& b : d.bones) names.push_back(b.name);
        for (int k = 0; k < count; ++k) {
            // The parent is drawn from the names already in the tree, standard bones included, so
            // it exists before its child and no cycle can arise.
            const std::string parent = names[random() % names.size()];
            const int kind = static_cast<int>(random() % 6);
            std::string name;
            // Half of the draws take a steering word with a number behind it, such as mast7 or
            // h_lights12, so the words are also tried as the mere beginning of a name.
            if (kind < 3) name = std::string(steering[random() % std::size(steering)]) + std::to_string(k);
            if (kind == 3) name = "s_gun" + std::to_string(k);
            if (kind == 4) name = "l_lamp" + std::to_string(k);
            if (kind == 5) {
                name = "m_part" + std::to_string(k);
                // The mesh is named after its bone without the m_, and k keeps both names unique,
                // so the check for repeated names below never drops the bone of a mesh just added.
                d.meshes.push_back(Mesh("part" + std::to_string(k), 0));
            }
            // The group names themselves, bare, now and then.
            if (kind < 3 && random() % 4 == 0) name = steering[2 * (random() % 4)];
            // Bones refer to their parents by name, so a second bone of the same name would make
            // the parent of later ones ambiguous.
            if (std::find(names.begin(), names.end(), name) != names.end()) continue;
            // All added bones share one pose with no zero in it. A mirror therefore always changes
            // the numbers, and the pose itself gives no hint which name a node had.
            d.bones.push_back(Bone(name, parent, {0.5f, 1.0f, -2.0f}, {0.3f, -0.2f, 0.1f}));
            names.push_back(name);
        }
        const std::vector<std::uint8_t> first = Export(d);
        const cRecoverResult r = RecoverModel(first.data(), first.size());
        ASSERT_TRUE(r.ok) << r.message;
        ++total;
        if (r.differences.empty()) ++exact;
        else
            for (const std::string& line : r.differences) std::printf("  model %d: %s\n", model, line.c_str());
    }
    // No share is allowed for here, unlike with the random geometry: all 150 trees have to come
    // back exactly.
    EXPECT_EQ(exact, total);
}

}  // namespace
