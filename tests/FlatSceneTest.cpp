// The road of a model from a 3-D tool that knows nothing of the game's naming
// conventions: the game's tree built around its meshes, embedded textures
// written out, the diagnosis refusing what would lose meshes or give a file
// that `y3d check` refuses, and the remedies it names.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Scratch.h"
#include "export/FileFormat.h"
#include "reader/Y3dReader.h"

namespace {

namespace fs = std::filesystem;
using namespace y3d::testing;

std::string Fixture(const std::string& name) { return std::string(Y3D_SOURCE_DIR) + "/tests/fixtures/import/" + name; }

y3d::cY3dFile Parse(const std::string& path) {
    const std::string bytes = Read(path);
    const y3d::cY3dParseResult r = y3d::ParseY3d(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    EXPECT_TRUE(r.Ok()) << path << ": " << r.message;
    return r.file;
}

class FlatScene : public cScratchTest {
protected:
    FlatScene() : cScratchTest("flat-scene") {}
};

// The scene a Blender user makes: a mesh object Hull and empties s_gun (with
// a comment), l_nav and e_smoke. Every node lands in its pass, the geometry
// is there, and each vertex lands where the source file has it.
TEST_F(FlatScene, BlenderSceneGetsTheGamesTree) {
    cProcessResult r = Y3d({"export", Fixture("blender_flat.gltf"), "-o", "ship.y3d"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Y3d({"check", "ship.y3d"}).exitCode, 0);
    const y3d::cY3dFile file = Parse(Path("ship.y3d"));
    std::map<std::string, const y3d::cY3dNode*> byName;
    std::map<int, const y3d::cY3dNode*> byNumber;
    for (const auto& node : file.nodes) {
        byName[node.name] = &node;
        byNumber[node.number] = &node;
    }
    auto parentName = [&](const std::string& name) { return byNumber.at(byName.at(name)->parent)->name; };
    const struct {
        const char* name;
        std::uint16_t type;
        const char* parent;
    } expected[] = {{"root", kNodePlain, "scene root"}, {"geometry", kNodePlain, "root"},
                    {"lod0", kNodePlain, "geometry"},    {"hull0", kNodePlain, "lod0"},
                    {"damage", kNodePlain, "root"},      {"hardpoints", kNodePlain, "root"},
                    {"lights", kNodePlain, "root"},      {"Hull", kNodeMesh, "lod0"},
                    {"gun", kNodeHardpoint, "hardpoints"},       {"nav", kNodeLight, "lights"},
                    {"smoke", kNodeEffect, "damage"}};
    ASSERT_EQ(file.nodes.size(), std::size(expected) + 1);
    for (const auto& e : expected) {
        SCOPED_TRACE(e.name);
        ASSERT_TRUE(byName.count(e.name));
        EXPECT_EQ(byName.at(e.name)->type, e.type);
        EXPECT_EQ(parentName(e.name), e.parent);
    }
    EXPECT_EQ(byName.at("gun")->comment, "laser mount");
    EXPECT_EQ(byName.at("smoke")->repeatedName, "smoke");
    // The hardpoint at its place in the scene, in file units (x mirrored).
    const auto& gun = byName.at("gun")->values;
    EXPECT_FLOAT_EQ(gun[9], 0.0f);
    EXPECT_FLOAT_EQ(gun[10], 2.577f);
    EXPECT_FLOAT_EQ(gun[11], 3 * 2.577f);
    // The mesh node at the top's place: the first vertex is the Hull object's
    // origin (2, 0, 1) in the file's units.
    ASSERT_EQ(file.meshes.size(), 1u);
    EXPECT_EQ(file.meshes[0].diffuseTexture, "hull");
    EXPECT_FLOAT_EQ(file.meshes[0].positions[0][0], -2 * 2.577f);
    EXPECT_FLOAT_EQ(file.meshes[0].positions[0][2], 2.577f);
}

// A root named "Root" once switched the import to nodes mode, and no node
// was a mesh node: a file without geometry, exit 0.
TEST_F(FlatScene, ARootNamedRootKeepsTheGeometry) {
    for (const char* tree : {"auto", "game"}) {
        SCOPED_TRACE(tree);
        cProcessResult r = Y3d({"export", Fixture("root_named.gltf"), "--tree", tree, "-o", "root.y3d", "--force"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const y3d::cY3dFile file = Parse(Path("root.y3d"));
        ASSERT_EQ(file.meshes.size(), 1u);
        EXPECT_EQ(file.meshes[0].positions.size(), 4u);
    }
    // In nodes mode its mesh would be left out: refused, naming it and both ways on.
    cProcessResult r = Y3d({"export", Fixture("root_named.gltf"), "--tree", "nodes", "-o", "nodes.y3d"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("so the file would hold none of it"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--tree=game"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(Path("nodes.y3d")));
    r = Y3d({"export", Fixture("root_named.gltf"), "--tree", "nodes", "-o", "nodes.y3d", "--allow-loss"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
}

// A .glb whose texture is inside the file: refused with both remedies; with
// --textures the image is written out under its own name and named by the
// mesh block; --default-texture does not replace it.
TEST_F(FlatScene, EmbeddedTextureThroughTextures) {
    cProcessResult r = Y3d({"export", Fixture("embedded.glb"), "-o", "e.y3d"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("y3d: All materials need a texture\ny3d:   mesh \"Hull\": its material \"Paint\" has its "
                         "texture embedded in the 3-D file: --textures DIR writes it out\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("--default-texture NAME"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--textures DIR"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(Path("e.y3d")));

    r = Y3d({"export", Fixture("embedded.glb"), "--textures", "tex", "-o", "e.y3d"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Read(Path("tex/hull_paint.png")), Read(Fixture("hull_paint.png")));
    EXPECT_EQ(Parse(Path("e.y3d")).meshes.at(0).diffuseTexture, "hull_paint");
    // Again: the same bytes stand there, which is no conflict.
    r = Y3d({"export", Fixture("embedded.glb"), "--textures", "tex", "-o", "e.y3d", "--force"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Other bytes under that name are replaced only with --force.
    Write("tex/hull_paint.png", "other");
    r = Y3d({"export", Fixture("embedded.glb"), "--textures", "tex", "-o", "e2.y3d"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("tex/hull_paint.png: already exists with other contents"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(Path("e2.y3d")));

    // info lists the texture file the game will look for, and where it is.
    r = Y3d({"info", Fixture("embedded.glb"), "--textures", "tex"});
    EXPECT_NE(r.out.find("texture file \"hull_paint\": found"), std::string::npos) << r.out;

    // The default texture is for materials without any image: this one has
    // its own, which only --textures delivers.
    r = Y3d({"export", Fixture("embedded.glb"), "--default-texture", "plating", "-o", "d.y3d"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("--textures DIR"), std::string::npos) << r.err;
    r = Y3d({"export", Fixture("embedded.glb"), "--default-texture", "plating", "--textures", "tex2", "-o", "d.y3d"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Parse(Path("d.y3d")).meshes.at(0).diffuseTexture, "hull_paint");
    for (const char* bad : {"a/b", "hull.png", ""}) {
        r = Y3d({"export", Fixture("embedded.glb"), "--default-texture", bad, "-o", "bad.y3d"});
        EXPECT_EQ(r.exitCode, 2) << bad;
    }
}

// A description with a bone under a "joint" bone gave a file that `y3d
// check` refuses: now the export stops and names the bone.
TEST_F(FlatScene, JointChildIsRefused) {
    Write("joint.json", R"({"materials": [{"name": "a", "diffuseTexture": "a.tga"}],
        "meshes": [{"name": "hull", "material": 0}],
        "bones": [{"name": "scene root"}, {"name": "m_hull", "parent": "lod0"},
                  {"name": "armjoint", "parent": "scene root"}, {"name": "s_gun", "parent": "armjoint"}]})");
    const cProcessResult r = Y3d({"export", "joint.json", "-o", "joint.y3d"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("bone \"s_gun\": its parent \"armjoint\" is a \"joint\" bone"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("remedy:"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(Path("joint.y3d")));
}

// Adding a hardpoint to the description of a flat import dropped every mesh
// silently; now it is refused with the remedy, and the description that
// `y3d import --tree=game` writes takes the hardpoint as one more bone.
TEST_F(FlatScene, HardpointAddedToAnImportedFlatModel) {
    const std::string gun = R"({"name": "s_gun", "parent": "hardpoints", "position": [0, 1, 0]})";
    cProcessResult r = Y3d({"import", Fixture("two_groups.obj"), "-o", "flat.json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::string flat = Read(Path("flat.json"));
    const std::size_t bones = flat.find("\"bones\": []");
    ASSERT_NE(bones, std::string::npos);
    Write("flat.json", flat.replace(bones, 11, "\"bones\": [" + gun + "]"));
    r = Y3d({"export", "flat.json", "-o", "flat.y3d"});
    EXPECT_EQ(r.exitCode, 1);
    for (const char* text : {"mesh \"hull\" has no mesh node", "mesh \"wing\" has no mesh node",
                             "add a bone m_NAME", "--tree=game", "flat.json: not exported"})
        EXPECT_NE(r.err.find(text), std::string::npos) << text << "\n" << r.err;
    EXPECT_FALSE(fs::exists(Path("flat.y3d")));

    r = Y3d({"import", Fixture("two_groups.obj"), "--tree=game", "-o", "game.json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::string game = Read(Path("game.json"));
    const std::size_t last = game.rfind("}\n  ]");
    ASSERT_NE(last, std::string::npos);
    game.insert(last + 1, ",\n    " + gun);
    Write("game.json", game);
    r = Y3d({"export", "game.json", "-o", "game.y3d"});
    ASSERT_EQ(r.exitCode, 0) << r.err << game;
    const y3d::cY3dFile file = Parse(Path("game.y3d"));
    EXPECT_EQ(file.meshes.size(), 2u);
    bool hasGun = false;
    for (const auto& node : file.nodes) hasGun = hasGun || (node.name == "gun" && node.type == kNodeHardpoint);
    EXPECT_TRUE(hasGun);
}

TEST_F(FlatScene, OutputFolderMeansFolderSlashName) {
    Write("ship.json", Read(std::string(Y3D_SOURCE_DIR) + "/examples/ship.json"));
    fs::create_directory(Path("out"));
    for (const char* out : {"out/", "out"}) {
        SCOPED_TRACE(out);
        const cProcessResult r = Y3d({"export", "ship.json", "-o", out, "--force"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.out.find("wrote out/ship.y3d"), std::string::npos) << r.out;
    }
    EXPECT_FALSE(fs::exists(Path("out/.y3d")));
    EXPECT_FALSE(fs::exists(Path("out.y3d")));
    const cProcessResult r = Y3d({"import", Fixture("two_groups.obj"), "-o", "out/"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(fs::exists(Path("out/two_groups.json")));
}

// Name traps, the warnings' wording and the switches that change them.
TEST_F(FlatScene, WarningsStrictQuietAndNameTraps) {
    Write("trap.json", R"({"materials": [{"name": "main_hull", "diffuseTexture": "a.tga"},
                                         {"name": "in_cockpit", "diffuseTexture": "b.tga"}],
        "meshes": [{"name": "hull", "material": 0}, {"name": "cockpit", "material": 1}]})");
    cProcessResult r = Y3d({"export", "trap.json", "-o", "trap.y3d"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("y3d: warning: material \"main_hull\" becomes the default material \"1 - default\""),
              std::string::npos)
        << r.err;
    // "in_" at the start is meant: no warning for it.
    EXPECT_EQ(r.err.find("\"in_cockpit\""), std::string::npos) << r.err;
    r = Y3d({"export", "trap.json", "-o", "quiet.y3d", "-q"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
    r = Y3d({"export", "trap.json", "-o", "strict.y3d", "--strict"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("--strict"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(Path("strict.y3d")));

    // Batch: the warnings of a model that succeeds stand under its name.
    r = Y3d({"export", "trap.json", "-d", "batch"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("exported with warnings: trap.json\ny3d: warning: material \"main_hull\""), std::string::npos)
        << r.err;
}

// Names with control characters are shown escaped, as the dumps show them.
TEST_F(FlatScene, InfoEscapesControlCharacters) {
    Write("esc.json", "{\"materials\": [{\"name\": \"\\u001b]0;x\\u0007\", \"diffuseTexture\": \"a.tga\"}],"
                      " \"meshes\": [{\"name\": \"h\\u001b[2J\", \"material\": 0}]}");
    const cProcessResult r = Y3d({"info", "esc.json"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(r.out.find('\x07'), std::string::npos);
    EXPECT_NE(r.out.find("\\x1B]0;x\\x07"), std::string::npos) << r.out;
}

TEST_F(FlatScene, FormatsListsEveryExtension) {
    const cProcessResult r = Y3d({"formats"});
    EXPECT_EQ(r.exitCode, 0);
    for (const char* line : {".json", ".obj ", ".gltf ", ".glb ", ".fbx ", ".blend "})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    EXPECT_NE(Y3d({"--help"}).out.find("formats"), std::string::npos);
}

}  // namespace
