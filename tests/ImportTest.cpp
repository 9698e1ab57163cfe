// The import of foreign 3-D formats: the fixtures in tests/fixtures/import,
// hand-built Assimp scenes for what no reader hands over on purpose, the
// compact form between the processes, and the child process itself.
#include <assimp/material.h>
#include <assimp/scene.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <tuple>
#include <set>
#include <string>
#include <vector>

#include "ExportHarness.h"
#include "Scratch.h"
#include "export/FileFormat.h"
#include "files/ReadFile.h"
#include "host/ModelBuilder.h"
#include "import/AssimpScene.h"
#include "import/CompactForm.h"
#include "import/ForeignModel.h"
#include "import/ImporterProcess.h"
#include "import/Names.h"
#include "import/SceneMapping.h"
#include "import/VertexJoin.h"
#include "math/Matrix.h"
#include "reader/Y3dReader.h"

namespace y3d {
namespace {

namespace fs = std::filesystem;
using testing::cScratch;

// Joins the source directory, compiled in as Y3D_SOURCE_DIR, to the fixture folder, so the tests
// run from whatever working directory. An empty name gives the folder itself with a trailing
// slash, which the refusal test passes to Listing.
std::string Fixture(const std::string& name) { return std::string(Y3D_SOURCE_DIR) + "/tests/fixtures/import/" + name; }

// The return value and the three outputs of an import in one object. Import fills it by way of the
// whole importer and cSceneBuilder::Map by way of the mapping alone, so HasWarning and the checks
// work on both. On failure ok is false and error holds the text.
struct cImported {
    bool ok = false;
    cModelDescription model;
    std::vector<std::string> warnings;
    std::string error;
};

// Runs ImportForeignModel from end to end. A caller that tests a limit passes its own timeout or
// memory; the others get 30 s and the default memory. Neither value is checked here: a 0 goes
// through as it is, which one refusal case relies on.
cImported Import(const std::string& path, cTreeMode tree = cTreeMode::kAuto, unsigned timeout = 30,
                 unsigned memory = kDefaultImportMemoryMiB) {
    cImported r;
    cImportOptions options;
    options.tree = tree;
    options.timeoutSeconds = timeout;
    options.memoryMiB = memory;
    r.ok = ImportForeignModel(path, options, r.model, r.warnings, r.error);
    return r;
}

// Compares the whole text and ignores the position in the list. A change to the wording of a
// warning therefore has to be made in the tests as well, down to the punctuation and the printed
// digits of numbers.
bool HasWarning(const cImported& r, const std::string& text) {
    for (const std::string& w : r.warnings)
        if (w == text) return true;
    return false;
}

// Takes the bare names in one directory, without descending into subdirectories. As a set, two
// listings compare equal whatever order the file system returned the entries in.
std::set<std::string> Listing(const std::string& directory) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) names.insert(entry.path().filename().string());
    return names;
}

// ---------------------------------------------------------------------------
// Options and extensions

TEST(ImportOptions, TreeModesParse) {
    // The mode column of a refused text is kNodes, the value that the loop puts into the variable
    // beforehand. Those rows thus check that a refused text leaves the output as it was. "Flat"
    // shows that the case of the letters counts, and "node" that a shortened word is not accepted.
    const struct {
        const char* text;
        bool ok;
        cTreeMode mode;
    } cases[] = {{"auto", true, cTreeMode::kAuto},   {"nodes", true, cTreeMode::kNodes},
                 {"flat", true, cTreeMode::kFlat},   {"Flat", false, cTreeMode::kNodes},
                 {"", false, cTreeMode::kNodes},     {"node", false, cTreeMode::kNodes}};
    for (const auto& c : cases) {
        cTreeMode mode = cTreeMode::kNodes;
        EXPECT_EQ(ParseTreeMode(c.text, mode), c.ok) << c.text;
        EXPECT_EQ(mode, c.mode) << c.text;
    }
}

TEST(ImportOptions, ForeignPathsAreThoseAssimpImports) {
    // The case of the extension does not matter ("SHIP.OBJ"), and the end of the name decides:
    // "ship.obj.txt" is not foreign, while the two-part "a.mesh.xml" is. A bare "obj" or ".obj"
    // has no name before an extension and is refused, as is the program's own "ship.y3d".
    const struct {
        const char* path;
        bool foreign;
    } cases[] = {{"ship.obj", true},       {"dir/SHIP.OBJ", true},   {"a.gltf", true},   {"a.glb", true},
                 {"a.fbx", true},          {"a.dae", true},          {"a.3ds", true},    {"a.mesh.xml", true},
                 {"model.json", false},    {"ship.y3d", false},      {"obj", false},     {".obj", false},
                 {"", false},              {"ship.obj.txt", false},  {"ship.png", false}};
    for (const auto& c : cases) EXPECT_EQ(IsForeignModelPath(c.path), c.foreign) << c.path;
}

// ---------------------------------------------------------------------------
// Fixtures

TEST(ImportFixture, ObjWithTwoGroupsAndTwoMaterials) {
    const cImported r = Import(Fixture("two_groups.obj"));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(r.warnings.empty());
    const cModelDescription& m = r.model;
    EXPECT_TRUE(m.bones.empty());  // no conventions: flat

    // Assimp's default material and "unused" are used by no mesh.
    ASSERT_EQ(m.materials.size(), 2u);
    // Material numbers are those after the unused ones have been dropped, so the first material in
    // use becomes 0 and the second 1. The meshes' material fields below must have been renumbered
    // along with them.
    EXPECT_EQ(m.materials[0].name, "steel");
    EXPECT_EQ(m.materials[0].ambient, (std::array<float, 4>{0.1f, 0.1f, 0.1f, 1.0f}));
    EXPECT_EQ(m.materials[0].diffuse, (std::array<float, 4>{0.5f, 0.6f, 0.7f, 1.0f}));
    EXPECT_EQ(m.materials[0].specular, (std::array<float, 4>{0.9f, 0.9f, 0.9f, 1.0f}));
    EXPECT_EQ(m.materials[0].diffuseTexture, "textures/steel.png");
    EXPECT_EQ(m.materials[1].name, "glass");
    EXPECT_EQ(m.materials[1].diffuse, (std::array<float, 4>{0.2f, 0.3f, 0.4f, 0.25f}));  // alpha from d
    EXPECT_EQ(m.materials[1].diffuseTexture, "glass.tga");

    ASSERT_EQ(m.meshes.size(), 2u);
    const cMeshDescription& hull = m.meshes[0];
    EXPECT_EQ(hull.name, "hull");
    EXPECT_EQ(hull.material, 0);
    // The quad in triangles; v counted from the top (1 - the file's v).
    const std::vector<std::array<float, 5>> hullVertices = {
        {0, 0, 0, 0, 1}, {1, 0, 0, 1, 1}, {1, 1, 0, 1, 0}, {0, 1, 0, 0, 0}};
    EXPECT_EQ(hull.vertices, hullVertices);
    EXPECT_EQ(hull.normals, (std::vector<std::array<float, 3>>(4, {0, 0, 1})));
    ASSERT_EQ(hull.triangles.size(), 2u);
    // A triangle holds six indices: three into the vertices, then three into the normals. The
    // import gives one normal for each vertex, so both halves name the same numbers.
    for (const auto& t : hull.triangles) {
        EXPECT_EQ(t[0], t[3]);
        EXPECT_EQ(t[1], t[4]);
        EXPECT_EQ(t[2], t[5]);
    }
    const cMeshDescription& wing = m.meshes[1];
    EXPECT_EQ(wing.name, "wing");
    EXPECT_EQ(wing.material, 1);
    EXPECT_EQ(wing.vertices.size(), 3u);
    EXPECT_EQ(wing.triangles, (std::vector<std::array<std::uint16_t, 6>>{{0, 1, 2, 0, 1, 2}}));
    // No normals in the file for the wing: generated, facing +z.
    EXPECT_EQ(wing.normals, (std::vector<std::array<float, 3>>(3, {0, 0, 1})));
}

// One row of an expected bone list, used for the glTF and the SMD fixture. An empty parent marks a
// bone at the top; the position is relative to the parent.
struct cExpectedBone {
    const char* name;
    const char* parent;
    std::array<float, 3> position;
};

TEST(ImportFixture, GltfNamedByTheConventionsGivesBones) {
    const cImported r = Import(Fixture("conventions.gltf"));
    ASSERT_TRUE(r.ok) << r.error;
    const cModelDescription& m = r.model;
    // The rows are in the order the bones must come out in: a parent before its children, and a
    // whole branch before the next sibling. The checks after the loop use this order by index: 8
    // is e_flare and 10 is s_gun.
    const cExpectedBone expected[] = {
        {"scene root", "", {0, 0, 0}},     {"root", "scene root", {0, 0, 0}}, {"geometry", "root", {0, 0, 0}},
        {"lod0", "geometry", {0, 0, 0}},   {"hull0", "lod0", {0, 0, 0}},      {"m_hull", "hull0", {0, 1, 0}},
        {"m_hull_2", "hull0", {0, 1, 0}},  {"damage", "root", {0, 0, 0}},     {"e_flare", "damage", {1, 2, 3}},
        {"hardpoints", "root", {0, 0, 0}}, {"s_gun", "hardpoints", {0, 0, 2}}, {"lights", "root", {0, 0, 0}},
        {"l_lamp", "lights", {0, 0, 0}}};
    // This has to stop the test on a mismatch, because the loop and the fixed indices 8 and 10
    // read the bones without a further bounds check.
    ASSERT_EQ(m.bones.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const cBoneDescription& b = m.bones[i];
        EXPECT_EQ(b.name, expected[i].name);
        EXPECT_EQ(b.parent, expected[i].parent) << b.name;
        EXPECT_EQ(b.position, expected[i].position) << b.name;
        if (b.name != "e_flare") {
            // An equality of floats also accepts -0.0 for 0, so this line alone does not show
            // which zero is held. The loop over the sign bits further down does that.
            EXPECT_EQ(b.rotation, (std::array<float, 3>{0, 0, 0})) << b.name;
        }
        EXPECT_EQ(b.comment.has_value(), b.name == "s_gun") << b.name;
    }
    // Rotated about X by 0.1, then Y by 0.2, then Z by 0.3 in the file.
    EXPECT_NEAR(m.bones[8].rotation[0], 0.1f, 1e-5f);
    EXPECT_NEAR(m.bones[8].rotation[1], 0.2f, 1e-5f);
    EXPECT_NEAR(m.bones[8].rotation[2], 0.3f, 1e-5f);
    EXPECT_EQ(*m.bones[10].comment, "laser mount");
    // Every zero is +0.0.
    for (const cBoneDescription& b : m.bones)
        for (float f : b.rotation) EXPECT_FALSE(f == 0.0f && std::signbit(f)) << b.name;

    // The two primitives: meshes hull and hull_2, in model space.
    ASSERT_EQ(m.meshes.size(), 2u);
    EXPECT_EQ(m.meshes[0].name, "hull");
    EXPECT_EQ(m.meshes[1].name, "hull_2");
    EXPECT_EQ(m.meshes[0].vertices,
              (std::vector<std::array<float, 5>>{{0, 1, 0, 0, 0}, {1, 1, 0, 1, 0}, {0, 2, 0, 0, 1}}));
    // The three points of this mesh are (0, 1, 0), (0, 2, 0) and (0, 1, 1). Its edges from the
    // first point are (0, 1, 0) and (0, 0, 1), and their cross product is (1, 0, 0), the normal
    // expected at all three corners.
    EXPECT_EQ(m.meshes[1].normals, (std::vector<std::array<float, 3>>(3, {1, 0, 0})));  // generated
    ASSERT_EQ(m.materials.size(), 2u);
    EXPECT_EQ(m.materials[0].name, "hull_mat");
    EXPECT_EQ(m.materials[0].diffuseTexture, "hull plate.png");  // percent-decoded
    // glTF's linear base colour as the display value the host holds.
    EXPECT_EQ(m.materials[1].diffuse, (std::array<float, 4>{LinearToSrgb(0.2f), LinearToSrgb(0.4f), LinearToSrgb(0.6f), 0.5f}));
    EXPECT_EQ(m.materials[1].diffuseTexture, "glass.png");
    EXPECT_EQ(m.materials[1].ambient, (std::array<float, 4>{0.2f, 0.2f, 0.2f, 1.0f}));  // the default
    EXPECT_EQ(m.meshes[0].material, 0);
    EXPECT_EQ(m.meshes[1].material, 1);

    EXPECT_TRUE(HasWarning(r, "node \"m_hull\" holds 2 meshes; they become the mesh nodes m_hull, m_hull_2 beside each other"));
    // The numbers are part of the text, with six decimals. The scale is dropped from the bone, and
    // the warning is how the user learns of it; the bone itself stays in the list above.
    EXPECT_TRUE(HasWarning(r, "node \"l_lamp\" has a scale of (2.000000, 2.000000, 2.000000); the file cannot hold it, "
                              "so it is left out"));
}

TEST(ImportFixture, FlatTreePutsMeshesInModelSpace) {
    // The same file as in the test before, but the caller's choice of a flat tree overrides what
    // the node names would bring about: there are no bones, and the meshes carry the full node
    // names with their m_ prefix instead of "hull" and "hull_2".
    const cImported r = Import(Fixture("conventions.gltf"), cTreeMode::kFlat);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(r.model.bones.empty());
    ASSERT_EQ(r.model.meshes.size(), 2u);
    EXPECT_EQ(r.model.meshes[0].name, "m_hull");
    EXPECT_EQ(r.model.meshes[1].name, "m_hull_2");
    EXPECT_EQ(r.model.meshes[1].vertices,
              (std::vector<std::array<float, 5>>{{0, 1, 0, 0, 0}, {0, 2, 0, 0, 0}, {0, 1, 1, 0, 0}}));
}

TEST(ImportFixture, SmdWithJoints) {
    const cImported r = Import(Fixture("joints.smd"));
    ASSERT_TRUE(r.ok) << r.error;
    const cModelDescription& m = r.model;
    // "<SMD_root>" is Assimp's wrapper and is left out; so is arm_joint, for
    // which the exporter writes no node: s_tip hangs under m_body with the
    // joint's transform (1, 0, 0, a quarter turn about Z) folded into its own.
    const cExpectedBone expected[] = {{"scene root", "", {0, 0, 0}},
                                      {"m_body", "scene root", {0, 1, 0}},
                                      {"s_tip", "m_body", {-1, 0, 0}}};
    // Three bones remain once the wrapper and the joint are gone. s_tip shows the folding: an
    // offset of (0, 2, 0) turned a quarter about Z becomes (-2, 0, 0), and the joint's step of (1,
    // 0, 0) then gives the (-1, 0, 0) in the table.
    ASSERT_EQ(m.bones.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(m.bones[i].name, expected[i].name);
        EXPECT_EQ(m.bones[i].parent, expected[i].parent);
        // Compared with a tolerance, unlike the glTF positions, because the folded transform has
        // gone through a rotation matrix and its sines and cosines are rounded.
        for (std::size_t a = 0; a < 3; ++a) EXPECT_NEAR(m.bones[i].position[a], expected[i].position[a], 1e-6f);
    }
    // The 0.5 about X is the turn left over besides the joint's; the quarter turn about Z, pi / 2
    // or 1.5707963, is the one folded in from arm_joint.
    EXPECT_NEAR(m.bones[2].rotation[0], 0.5f, 1e-5f);
    EXPECT_NEAR(m.bones[2].rotation[2], 1.5707963f, 1e-5f);
    EXPECT_TRUE(HasWarning(r, "node \"arm_joint\" is a joint (its name holds \"joint\"), which the exporter writes no "
                              "node for; it is left out and its transform is folded into its children"));
    // The mesh skinned to m_body alone becomes its mesh; the other one stays free.
    ASSERT_EQ(m.meshes.size(), 2u);
    EXPECT_EQ(m.meshes[0].name, "body");
    EXPECT_EQ(m.meshes[1].name, "mesh1");
    EXPECT_EQ(m.materials[0].diffuseTexture, "body.bmp");
    EXPECT_TRUE(HasWarning(r, "mesh 1 hangs under node \"<SMD_root>\", which is no m_ node; the exporter writes no "
                              "geometry for it"));
}

TEST(ImportFixture, DescriptionFillsTheHostModel) {
    const cImported r = Import(Fixture("conventions.gltf"));
    ASSERT_TRUE(r.ok) << r.error;
    // The host model is a separate object that the test has to release with host::FreeModel. The
    // 13 bones are the rows of the expected list for the same fixture, so both tests change
    // together when the fixture gains a node.
    msModel* model = BuildHostModel(r.model);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(msModel_GetMeshCount(model), 2);
    EXPECT_EQ(msModel_GetBoneCount(model), 13);
    EXPECT_EQ(msModel_GetMaterialCount(model), 2);
    host::FreeModel(model);
}

// The exporter takes each fixture's description whole, from header to
// trailer, with the names of its nodes, meshes and materials.
TEST(ImportFixture, DescriptionsExport) {
    // The names are searched for as plain bytes anywhere in the file, so the table lists them
    // without the prefixes e_ and l_. A short name can also be found inside a longer one: "hull"
    // is contained in "hull_2" too.
    const struct {
        const char* file;
        std::vector<std::string> names;  // texts that the file holds
    } cases[] = {
        {"two_groups.obj", {"hull", "wing", "steel", "glass"}},
        {"conventions.gltf", {"hull", "hull_2", "flare", "laser mount", "lamp"}},
    };
    for (const auto& c : cases) {
        const cImported r = Import(Fixture(c.file));
        ASSERT_TRUE(r.ok) << r.error;
        msModel* model = BuildHostModel(r.model);
        ASSERT_NE(model, nullptr);
        bool complete = false;
        const std::vector<std::uint8_t> bytes = testing::ExportToBytes(model, &complete);
        // Freed before the checks, since ASSERT_GT below leaves the test at once when it fails and
        // would skip a later call.
        host::FreeModel(model);
        EXPECT_TRUE(complete) << c.file;
        // Guards the iterator arithmetic that follows: with fewer bytes than header and trailer
        // together, the ranges for the magic and the trailer could reach outside the vector.
        ASSERT_GT(bytes.size(), kFileHeaderSize + kFileTrailerSize);
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + kFileMagicSize), kFileMagic);
        // Both sides are turned into hex text so that a failure prints readable digits. The
        // expected trailer is eight bytes long, so a change of kFileTrailerSize shows up here as
        // well.
        EXPECT_EQ(testing::ToHex({bytes.end() - kFileTrailerSize, bytes.end()}),
                  testing::ToHex(testing::Hex("0000 fa00 0000 0000")));
        const std::string text(bytes.begin(), bytes.end());
        for (const std::string& name : c.names) EXPECT_NE(text.find(name), std::string::npos) << c.file << " " << name;
    }
}

// ---------------------------------------------------------------------------
// Files that must be refused, and how

TEST(ImportRefusal, BrokenFilesGiveClearErrors) {
    const cScratch scratch("import-test");
    // 1e39 is beyond the largest float, about 3.4e38, so the coordinate cannot be held as a finite
    // number. The object's name "far" returns in the expected message.
    const std::string infinite = scratch.Write("infinite.obj", "o far\nv 1e39 0 0\nv 0 1 0\nv 0 0 1\nf 1 2 3\n");
    const std::string lines = scratch.Write("lines.obj", "v 0 0 0\nv 1 0 0\nl 1 2\n");
    const std::string directory = scratch.Path("folder.obj");
    // A directory whose name ends in .obj has an extension that Assimp imports, so the refusal has
    // to come from looking at what the path leads to, not from its name.
    fs::create_directory(directory);
    // Each row carries its own limits, because some of the failures are the limits themselves: 1 s
    // for the file that does not end, 512 MiB for the one that asks for too much, and 0 s for the
    // check of the limits. The error column leaves out the path, which the loop puts in front.
    const struct {
        std::string path;
        unsigned timeout, memory;
        std::string error;
    } cases[] = {
        // Loops forever in Assimp 5.2.5.
        {Fixture("truncated.smd"), 1, kDefaultImportMemoryMiB, "the importer failed on this file (it took longer than 1 s; --import-timeout SECONDS raises the limit)"},
#if !defined(__SANITIZE_ADDRESS__)  // the sanitizer's shadow memory rules out an address-space limit
        // Its header asks for some 16 GB.
        {Fixture("huge_count.off"), 30, 512, "the importer failed on this file (it ran out of memory; the limit is 512 MiB; --import-memory MIB raises the limit)"},
#endif
        // A PNG named .obj goes to the OBJ reader, which finds nothing.
        {Fixture("png_named.obj"), 30, kDefaultImportMemoryMiB,
         "Assimp cannot read it: Validation failed: aiScene::mNumMeshes is 0. At least one mesh must be there"},
        {infinite, 30, kDefaultImportMemoryMiB, "mesh \"far\" has a vertex at an infinite or undefined position"},
        // Only lines: nothing is left once they are removed.
        {lines, 30, kDefaultImportMemoryMiB, "Assimp cannot read it: No meshes remaining"},
        {Fixture("two_groups.mtl"), 30, kDefaultImportMemoryMiB, "not a file kind that Assimp imports"},
        {scratch.Path("missing.obj"), 30, kDefaultImportMemoryMiB, "No such file or directory"},
        {directory, 30, kDefaultImportMemoryMiB, "not a regular file"},
        {Fixture("two_groups.obj"), 0, kDefaultImportMemoryMiB, "the importer's memory and time limits must be above 0"},
    };
    // Taken before the first import so that the comparison after the loop shows whether a refused
    // import, among them the ones ended by a limit, left a file behind beside the fixtures.
    const std::set<std::string> fixturesBefore = Listing(Fixture(""));
    for (const auto& c : cases) {
        const cImported r = Import(c.path, cTreeMode::kAuto, c.timeout, c.memory);
        EXPECT_FALSE(r.ok) << c.path;
        // The message has to start with the path exactly as the caller gave it, then a colon and a
        // space. The rest is compared in full, including the option names in the advice on raising
        // a limit.
        EXPECT_EQ(r.error, c.path + ": " + c.error);
        // A refused import hands over no partial model, so a caller that overlooks the return
        // value gets an empty description instead of half of one.
        EXPECT_TRUE(r.model.meshes.empty() && r.model.bones.empty() && r.model.materials.empty());
    }
    EXPECT_EQ(Listing(Fixture("")), fixturesBefore);
    // Every importer process has been waited for.
    errno = 0;
    // With WNOHANG the call does not block. It gives 0 while a child still runs and a process id
    // for one that has ended but was not waited for; -1 with ECHILD means that no child is left.
    // The check counts all children of the test program, whoever started them.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

// ---------------------------------------------------------------------------
// Hand-built scenes: what Assimp's readers are not supposed to hand over

class cSceneBuilder {
public:
    // Starts each scene with a root node and one material. AddMesh therefore gives a valid
    // reference with its default material 0, and the first material that a test adds itself gets
    // number 1.
    cSceneBuilder() {
        scene.mRootNode = new aiNode("scene root");
        AddMaterial("paint");
    }
    // The destructor of aiScene deletes the node tree, the meshes and the materials with their
    // arrays. All that the builder hangs into the scene must therefore come from new or new[], and
    // a test must not delete a part without taking it out of the scene.
    ~cSceneBuilder() = default;

    // Makes a node and appends it to the parent's children. The parent must not be null. The child
    // array has no spare room, so it is replaced by one that is longer by one; the new node is
    // then owned by the tree, and the pointer returned is for setting its transform or adding
    // children.
    aiNode* AddNode(aiNode* parent, const std::string& name, const std::vector<unsigned>& meshes = {}) {
        aiNode* node = new aiNode(name);
        node->mParent = parent;
        aiNode** children = new aiNode*[parent->mNumChildren + 1];
        for (unsigned i = 0; i < parent->mNumChildren; ++i) children[i] = parent->mChildren[i];
        // The node goes in at the old count, behind the copied pointers, and the count is raised
        // after the new array is in place. For a parent without children the copy loop does
        // nothing, and the delete[] below gets a null pointer, which is allowed.
        children[parent->mNumChildren] = node;
        delete[] parent->mChildren;
        parent->mChildren = children;
        ++parent->mNumChildren;
        SetMeshes(node, meshes);
        return node;
    }
    // Replaces the node's list of mesh numbers. The pointer is set to null right after the old
    // list is freed, so that an empty list leaves no dangling pointer for the destructor of
    // aiNode. The numbers are stored unchecked; a test may use one before the mesh exists.
    static void SetMeshes(aiNode* node, const std::vector<unsigned>& meshes) {
        delete[] node->mMeshes;
        node->mMeshes = nullptr;
        node->mNumMeshes = static_cast<unsigned>(meshes.size());
        if (!meshes.empty()) {
            node->mMeshes = new unsigned[meshes.size()];
            for (std::size_t i = 0; i < meshes.size(); ++i) node->mMeshes[i] = meshes[i];
        }
    }
    // A mesh of triangles (a, a+1, a+2) over count vertices along x.
    aiMesh* AddMesh(const std::string& name, unsigned vertices, unsigned triangles, unsigned material = 0) {
        aiMesh* mesh = new aiMesh();
        mesh->mName = name;
        mesh->mMaterialIndex = material;
        mesh->mNumVertices = vertices;
        mesh->mVertices = new aiVector3D[vertices];
        mesh->mNormals = new aiVector3D[vertices];
        for (unsigned i = 0; i < vertices; ++i) {
            // x is the vertex's own number, so a test can tell from a converted position which
            // source vertex it came from. y repeats every seven vertices: vertex 9 lies at (9, 2,
            // 0).
            mesh->mVertices[i] = aiVector3D(static_cast<float>(i), static_cast<float>(i % 7), 0);
            mesh->mNormals[i] = aiVector3D(0, 0, 1);
        }
        mesh->mNumFaces = triangles;
        mesh->mFaces = new aiFace[triangles];
        for (unsigned f = 0; f < triangles; ++f) {
            aiFace& face = mesh->mFaces[f];
            face.mNumIndices = 3;
            face.mIndices = new unsigned[3];
            // The remainder wraps the corners round, so there can be more triangles than vertices.
            // With 100 vertices, face 99 is (99, 0, 1) and face 100 is (0, 1, 2) again. The split
            // test repeats this formula to find a corner's source vertex.
            for (unsigned k = 0; k < 3; ++k) face.mIndices[k] = (f + k) % vertices;
        }
        Push(scene.mMeshes, scene.mNumMeshes, mesh);
        return mesh;
    }
    // The material gets a name and nothing else, so colours and textures come out as the mapping's
    // defaults unless the test adds properties. It may do so through the pointer returned, while
    // the scene keeps the ownership.
    aiMaterial* AddMaterial(const std::string& name) {
        aiMaterial* material = new aiMaterial();
        const aiString text(name);
        material->AddProperty(&text, AI_MATKEY_NAME);
        Push(scene.mMaterials, scene.mNumMaterials, material);
        return material;
    }

    // Runs the mapping in this process, without a file and without a child. The file name matters
    // to the result: a root node named like the file counts as a wrapper. Tests call this twice on
    // one builder to compare the tree modes, so mapping must leave the scene as it was.
    cImported Map(cTreeMode mode, const std::string& fileName = "test.dae") {
        cImported r;
        cSceneSource source;
        source.fileName = fileName;
        // Taken in as the importer takes Assimp's scenes, lent for the mapping.
        cSourceScene taken;
        // The mapping runs when the scene could be taken in; otherwise the && stops there and the
        // error is the one from the first step. The malformed scenes may fail at either step, and
        // the tests see a single text.
        r.ok = SourceSceneOf(scene, false, taken, r.error) &&
               MapScene(taken, mode, source, r.model, r.warnings, r.error);
        return r;
    }

    // Public so that tests can rename the root, remove properties or damage the scene directly. It
    // owns what the methods above put into it.
    aiScene scene;

private:
    template <typename T>
    static void Push(T**& list, unsigned& count, T* item) {
        // Grows an array of the scene by exactly one, as Assimp's structures hold a bare pointer
        // and a count. The first call finds a null list and a count of 0, which copies nothing and
        // deletes null.
        T** grown = new T*[count + 1];
        for (unsigned i = 0; i < count; ++i) grown[i] = list[i];
        grown[count] = item;
        delete[] list;
        list = grown;
        ++count;
    }
};

// ---------------------------------------------------------------------------
// Where the exported file puts the geometry of mesh nodes

// The positions of the mesh block of mesh node `name` in the file's model
// space, as a reader of the file that composes the node transforms down the
// tree sees them: each point times the node's rotation rows plus its
// position, then the parent's, up to the top.
std::vector<std::array<double, 3>> FilePositions(const std::vector<std::uint8_t>& bytes, const std::string& name) {
    // The expectation that follows does not end the function. If parsing fails, it goes on with
    // the nodes that the result holds, and the callers then notice the wrong number of positions.
    const cY3dParseResult parsed = ParseY3d(bytes.data(), bytes.size());
    EXPECT_TRUE(parsed.Ok()) << parsed.message;
    const cY3dFile& file = parsed.file;
    // Nodes refer to their parent by number and not by position in the list, so the number has to
    // be looked up. The plain search is enough for the small trees of these tests, and an unknown
    // number gives null, which ends the climb.
    auto byNumber = [&](std::uint16_t number) -> const cY3dNode* {
        for (const cY3dNode& n : file.nodes)
            if (n.number == number) return &n;
        return nullptr;
    };
    std::vector<std::array<double, 3>> out;
    for (const cY3dNode& node : file.nodes) {
        // Skips other kinds of nodes that share the name and mesh nodes without geometry, whose
        // mesh number is negative. If several mesh nodes matched, their points would follow one
        // another in the order of the nodes.
        if (node.name != name || node.type != kNodeMesh || node.mesh < 0) continue;
        for (const auto& p : file.meshes[static_cast<std::size_t>(node.mesh)].positions) {
            std::array<double, 3> q = {p[0], p[1], p[2]};
            std::size_t depth = 0;
            // The climb starts with the mesh node's own transform and goes to its parents, ending
            // at parent number 0. The depth limit of 64 ends it as well when a malformed file has
            // parents that refer to each other in a circle.
            for (const cY3dNode* n = &node; n != nullptr && depth < 64; n = n->parent ? byNumber(n->parent) : nullptr, ++depth) {
                // Values 0 to 8 are the rotation in rows, 9 to 11 the position, and the point
                // multiplies from the left. The point (1, 0, 0) becomes (v0 + v9, v1 + v10, v2 +
                // v11). Swapping rows and columns would turn the other way round.
                const auto& v = n->values;
                q = {q[0] * v[0] + q[1] * v[3] + q[2] * v[6] + v[9], q[0] * v[1] + q[1] * v[4] + q[2] * v[7] + v[10],
                     q[0] * v[2] + q[1] * v[5] + q[2] * v[8] + v[11]};
            }
            out.push_back(q);
        }
    }
    return out;
}

// The file's model space is the host's mirrored in x and scaled.
void ExpectAtModelPositions(const std::vector<std::array<double, 3>>& file,
                            const std::vector<std::array<float, 5>>& model, const std::string& what) {
    // The loop indexes both lists by the same number, so differing lengths have to stop here.
    // ASSERT leaves just this helper; the calling test goes on.
    ASSERT_EQ(file.size(), model.size()) << what;
    for (std::size_t i = 0; i < file.size(); ++i) {
        // The host point (1, 2, 3) is expected at (-1, 2, 3) times kFileScale. The sign change in
        // x belongs to the file's handedness; the tolerance is in the file's scaled units.
        const double expected[3] = {-kFileScale * model[i][0], kFileScale * model[i][1], kFileScale * model[i][2]};
        for (int a = 0; a < 3; ++a) EXPECT_NEAR(file[i][static_cast<std::size_t>(a)], expected[a], 1e-4) << what << " vertex " << i;
    }
}

// Works on its own copy of the description, so giving each material without a texture the name
// "paint.tga" does not reach the caller's model. The scenes built by hand name no textures, and
// this way every material is exported with one.
std::vector<std::uint8_t> ExportDescription(cModelDescription model) {
    for (cMaterialDescription& material : model.materials)
        if (material.diffuseTexture.empty()) material.diffuseTexture = "paint.tga";
    msModel* host = BuildHostModel(model);
    EXPECT_NE(host, nullptr);
    bool complete = false;
    std::vector<std::uint8_t> bytes = testing::ExportToBytes(host, &complete);
    host::FreeModel(host);
    EXPECT_TRUE(complete);
    return bytes;
}

// m_hull under a parent that is turned about all three axes and moved: the
// host mesh is in the parent's space as the file places it, so that the
// exporter's step into m_hull's own space puts every vertex where the flat
// import (plain model space) has it.
TEST(ImportPlacement, MeshUnderTurnedAndMovedParentLandsInPlace) {
    // The same file is imported twice: with nodes, to be exported, and flat, as the reference for
    // where the vertices belong. The flat import applies the whole chain of transforms by itself
    // and does not depend on the exporter's step.
    const cImported nodes = Import(Fixture("placement.gltf"), cTreeMode::kNodes);
    const cImported flat = Import(Fixture("placement.gltf"), cTreeMode::kFlat);
    ASSERT_TRUE(nodes.ok) << nodes.error;
    ASSERT_TRUE(flat.ok) << flat.error;
    ASSERT_EQ(flat.model.meshes.size(), 1u);
    ASSERT_EQ(nodes.model.meshes.size(), 1u);
    // Not in model space any more, and the normals turned with the positions.
    EXPECT_NE(nodes.model.meshes[0].vertices, flat.model.meshes[0].vertices);
    const auto& n = nodes.model.meshes[0].normals[0];
    // A turn keeps the length of a normal. If the move or a scale had been applied to it without
    // normalising, the squared length would no longer be 1.
    EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0, 1e-6);
    // Shows that the normal has really been turned: a mesh whose positions are brought into the
    // parent's space with the normals left alone would pass the length check above.
    EXPECT_GT(std::fabs(n[0] - flat.model.meshes[0].normals[0][0]), 0.1f);

    const std::vector<std::uint8_t> bytes = ExportDescription(nodes.model);
    EXPECT_TRUE(CheckY3d(bytes.data(), bytes.size()).valid);
    // Closes the circle: the exported transforms are composed down the tree by FilePositions and
    // must lead back to the flat import's positions. An error in the space of the mesh or in a
    // node's transform moves the points away from them.
    ExpectAtModelPositions(FilePositions(bytes, "hull"), flat.model.meshes[0].vertices, "placement.gltf");
}

// A mesh node that is the first bone, with two meshes: the second mesh node
// has no parent name, so the exporter hangs it under the first bone; its mesh
// follows it there. Under a moved top, a second top-level mesh node too.
TEST(ImportPlacement, MeshNodesUnderTheFirstBone) {
    cSceneBuilder b;
    // As a wrapper name, "ROOT" keeps the top node out of the bones, which makes m_ship the first
    // bone. With the builder's own name "scene root" the mesh nodes would have an ordinary parent,
    // and the case would not arise.
    b.scene.mRootNode->mName = "ROOT";
    b.AddMaterial("glass");
    b.AddMesh("hull", 5, 3);
    b.AddMesh("canopy", 4, 2, 1);
    b.AddMesh("wing", 3, 1);
    // Two meshes at one node become two mesh nodes, m_ship and m_ship_2. With m_wing that makes
    // the three bones expected below.
    aiNode* ship = b.AddNode(b.scene.mRootNode, "m_ship", {0, 1});
    // The turn involves three different angles and the move three different distances, so that
    // exchanged axes, a wrong sign or a wrong order of the steps cannot cancel out in the
    // comparison.
    ship->mTransformation = aiMatrix4x4(aiVector3D(1, 1, 1), aiQuaternion(0.3f, -0.2f, 0.5f), aiVector3D(3, -1, 2));
    aiNode* wing = b.AddNode(b.scene.mRootNode, "m_wing", {2});
    wing->mTransformation = aiMatrix4x4(aiVector3D(1, 1, 1), aiQuaternion(-0.1f, 0.4f, 0.2f), aiVector3D(0, 2, 0));
    const cImported r = b.Map(cTreeMode::kNodes);
    ASSERT_TRUE(r.ok) << r.error;
    const cImported flat = b.Map(cTreeMode::kFlat);
    ASSERT_TRUE(flat.ok) << flat.error;
    ASSERT_EQ(r.model.bones.size(), 3u);
    EXPECT_EQ(r.model.bones[1].name, "m_ship_2");
    EXPECT_EQ(r.model.bones[1].parent, "");
    ASSERT_EQ(flat.model.meshes.size(), 3u);
    // The first bone's own mesh stays in model space.
    EXPECT_EQ(r.model.meshes[0].vertices, flat.model.meshes[0].vertices);

    const std::vector<std::uint8_t> bytes = ExportDescription(r.model);
    EXPECT_TRUE(CheckY3d(bytes.data(), bytes.size()).valid);
    ExpectAtModelPositions(FilePositions(bytes, "ship"), flat.model.meshes[0].vertices, "ship");
    ExpectAtModelPositions(FilePositions(bytes, "ship_2"), flat.model.meshes[1].vertices, "ship_2");
    ExpectAtModelPositions(FilePositions(bytes, "wing"), flat.model.meshes[2].vertices, "wing");
}

TEST(ImportScene, MalformedScenesAreRefused) {
    // Each spoil function damages one thing in a scene that is otherwise good, and the message has
    // to name that thing. The lambdas capture nothing, so they convert to plain function pointers.
    const struct {
        const char* what;
        void (*spoil)(cSceneBuilder&);
        const char* error;
    } cases[] = {
        {"incomplete", [](cSceneBuilder& b) { b.scene.mFlags |= AI_SCENE_FLAGS_INCOMPLETE; },
         "the file holds an incomplete scene"},
        {"no root", [](cSceneBuilder& b) { delete b.scene.mRootNode; b.scene.mRootNode = nullptr; },
         "the file holds no node tree"},
        {"no meshes", [](cSceneBuilder& b) {
             for (unsigned i = 0; i < b.scene.mNumMeshes; ++i) delete b.scene.mMeshes[i];
             // The count goes to 0 because the meshes have just been deleted; otherwise the
             // scene's destructor would delete them again. The node's list is emptied on the next
             // line, so that no reference to a mesh is left over as a second error.
             b.scene.mNumMeshes = 0;
             cSceneBuilder::SetMeshes(b.scene.mRootNode->mChildren[0], {});
         }, "the file holds no meshes (points and lines are left out)"},
        {"null mesh", [](cSceneBuilder& b) { delete b.scene.mMeshes[0]; b.scene.mMeshes[0] = nullptr; },
         "mesh 0 is missing"},
        {"null child", [](cSceneBuilder& b) { delete b.scene.mRootNode->mChildren[0]; b.scene.mRootNode->mChildren[0] = nullptr; },
         "the node tree is malformed (a child node is missing)"},
        {"node mesh index", [](cSceneBuilder& b) { b.scene.mRootNode->mChildren[0]->mMeshes[0] = 5; },
         "node \"m_hull\" refers to mesh 5, but the file has 1"},
        {"face index", [](cSceneBuilder& b) { b.scene.mMeshes[0]->mFaces[0].mIndices[1] = 3; },
         "mesh \"hull\" has a triangle that refers to vertex 3, but the mesh has 3"},
        {"material index", [](cSceneBuilder& b) { b.scene.mMeshes[0]->mMaterialIndex = 2; },
         "mesh \"hull\" refers to material 2, but the file has 1"},
        {"infinite", [](cSceneBuilder& b) { b.scene.mMeshes[0]->mVertices[2].y = -INFINITY; },
         "mesh \"hull\" has a vertex at an infinite or undefined position"},
        {"nan", [](cSceneBuilder& b) { b.scene.mMeshes[0]->mVertices[1].z = NAN; },
         "mesh \"hull\" has a vertex at an infinite or undefined position"},
        {"overflow", [](cSceneBuilder& b) { b.scene.mRootNode->mChildren[0]->mTransformation.a1 = 1e38f;
                                            // Both factors are finite, but 1e38 times 1e10 is far
                                            // above the float limit of about 3.4e38. Checking the
                                            // source values alone would let this scene through;
                                            // the moved position has to be checked too.
                                            b.scene.mMeshes[0]->mVertices[1].x = 1e10f; },
         "mesh \"hull\" has a vertex at an infinite or undefined position"},
        {"null material", [](cSceneBuilder& b) { delete b.scene.mMaterials[0]; b.scene.mMaterials[0] = nullptr; },
         "material 0 is missing"},
    };
    for (const auto& c : cases) {
        for (cTreeMode mode : {cTreeMode::kNodes, cTreeMode::kFlat}) {
            // Built anew for each tree mode, because spoiling changes the scene for good and some
            // cases delete parts of it, which must not happen twice.
            cSceneBuilder b;
            b.AddMesh("hull", 3, 1);
            b.AddNode(b.scene.mRootNode, "m_hull", {0});
            c.spoil(b);
            const cImported r = b.Map(mode);
            EXPECT_FALSE(r.ok) << c.what;
            EXPECT_EQ(r.error, c.error) << c.what;
        }
    }
}

TEST(ImportScene, AutoPicksNodesForConventionNames) {
    // The prefixes count in lower case and with their underscore: "m_hull" does, "M_hull" and a
    // bare "m" do not. Whole names have rules of their own for case: "LOD0" and "Hardpoints" are
    // recognised, "lod1" is not.
    const struct {
        const char* name;
        bool nodes;
    } cases[] = {{"m_hull", true}, {"e_x", true},    {"h_x", true},       {"l_x", true},     {"s_x", true},
                 {"LOD0", true},   {"Hardpoints", true}, {"scene root", true}, {"M_hull", false}, {"x_hull", false},
                 {"hull", false},  {"lod1", false},  {"m", false}};
    for (const auto& c : cases) {
        cSceneBuilder b;
        // The builder's root is called "scene root", which is itself a name of the conventions, as
        // one row shows. Left like that, it would turn every row into a tree of nodes; "top" makes
        // the tested name the only one that can decide.
        b.scene.mRootNode->mName = "top";
        b.AddMesh("mesh", 3, 1);
        b.AddNode(b.scene.mRootNode, c.name, {0});
        const cImported r = b.Map(cTreeMode::kAuto);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(!r.model.bones.empty(), c.nodes) << c.name;
    }
    // A synthetic "ROOT" on top does not count as the pass name "root".
    cSceneBuilder b;
    b.scene.mRootNode->mName = "ROOT";
    b.AddMesh("mesh", 3, 1);
    b.AddNode(b.scene.mRootNode, "hull", {0});
    EXPECT_TRUE(b.Map(cTreeMode::kAuto).model.bones.empty());
}

TEST(ImportScene, WrapperNodesAreLeftOutAndTheirTransformsKept) {
    // The names that a top node can have without being a node of the model. The last one counts
    // because Map is given the same file name "ship.obj" below.
    for (const char* wrapper : {"<MS3DRoot>", "<SMD_root>", "$dummy_root", "ROOT", "ship.obj"}) {
        cSceneBuilder b;
        b.scene.mRootNode->mName = wrapper;
        // The wrapper disappears, but its move must not. It is expected again as the position (5,
        // 0, 0) of "scene root", the first node that is kept.
        b.scene.mRootNode->mTransformation = aiMatrix4x4(aiVector3D(1, 1, 1), aiQuaternion(), aiVector3D(5, 0, 0));
        b.AddMesh("hull", 3, 1);
        aiNode* top = b.AddNode(b.scene.mRootNode, "scene root");
        aiNode* mesh = b.AddNode(top, "m_hull", {0});
        mesh->mTransformation = aiMatrix4x4(aiVector3D(1, 1, 1), aiQuaternion(), aiVector3D(0, 2, 0));
        const cImported r = b.Map(cTreeMode::kNodes, "ship.obj");
        ASSERT_TRUE(r.ok) << r.error;
        ASSERT_EQ(r.model.bones.size(), 2u) << wrapper;
        EXPECT_EQ(r.model.bones[0].name, "scene root");
        EXPECT_EQ(r.model.bones[0].parent, "");
        EXPECT_EQ(r.model.bones[0].position, (std::array<float, 3>{5, 0, 0}));
        EXPECT_EQ(r.model.bones[1].parent, "scene root");
        EXPECT_EQ(r.model.bones[1].position, (std::array<float, 3>{0, 2, 0}));
        // The mesh in its parent's space: the wrapper's translation is the
        // parent's, m_hull's own is applied (the exporter takes it off again).
        EXPECT_EQ(r.model.meshes[0].vertices[0], (std::array<float, 5>{0, 2, 0, 0, 0}));
    }
    // Below the top, the names are the file's own nodes.
    cSceneBuilder b;
    b.AddMesh("hull", 3, 1);
    aiNode* root = b.AddNode(b.scene.mRootNode, "ROOT");
    b.AddNode(root, "m_hull", {0});
    const cImported r = b.Map(cTreeMode::kNodes);
    ASSERT_TRUE(r.ok) << r.error;
    // "scene root", "ROOT" and "m_hull": a wrapper name is left out at the top of the tree and
    // kept anywhere below it.
    ASSERT_EQ(r.model.bones.size(), 3u);
    EXPECT_EQ(r.model.bones[1].name, "ROOT");
}

TEST(ImportScene, LongAndRepeatedNamesAreCutAndKeptUnique) {
    // The node name has 42 bytes and the material name 40, against a limit of 31; the texture path
    // has 143 against 127. Each is used so that the cut and, for nodes and materials, the clash
    // between two cut names are both seen.
    const std::string longNode = "m_" + std::string(40, 'a');
    const std::string longMaterial(40, 'p');
    const std::string longTexture = "textures/" + std::string(130, 't') + ".png";
    cSceneBuilder b;
    b.scene.mMaterials[0]->RemoveProperty(AI_MATKEY_NAME);  // no name: one is made up
    b.AddMaterial(longMaterial);
    b.AddMaterial(longMaterial);
    const aiString texture(longTexture);
    b.scene.mMaterials[1]->AddProperty(&texture, AI_MATKEY_TEXTURE_DIFFUSE(0));
    // Added between the used materials and the meshes, and referred to by none of them. Three of
    // the four materials must remain.
    b.AddMaterial("unused");
    b.AddMesh("a", 3, 1, 0);
    b.AddMesh("b", 3, 1, 1);
    b.AddMesh("c", 3, 1, 2);
    b.AddMesh("d", 3, 1, 0);
    b.AddNode(b.scene.mRootNode, longNode, {0});
    b.AddNode(b.scene.mRootNode, longNode, {1});
    b.AddNode(b.scene.mRootNode, "gun", {2});
    b.AddNode(b.scene.mRootNode, "gun", {3});
    const cImported r = b.Map(cTreeMode::kNodes);
    ASSERT_TRUE(r.ok) << r.error;
    // Both results are exactly 31 bytes long. The first is 2 + 29. The second gives up two more
    // letters for its number, 2 + 27 + 2, because appending "_2" to the first would make 33.
    const std::string cut = "m_" + std::string(29, 'a');
    const std::string numbered = "m_" + std::string(27, 'a') + "_2";
    ASSERT_EQ(r.model.bones.size(), 5u);
    EXPECT_EQ(r.model.bones[1].name, cut);
    EXPECT_EQ(r.model.bones[2].name, numbered);
    EXPECT_EQ(r.model.bones[3].name, "gun");
    EXPECT_EQ(r.model.bones[4].name, "gun_2");
    ASSERT_EQ(r.model.meshes.size(), 4u);
    EXPECT_EQ(r.model.meshes[0].name, cut.substr(2));  // the exporter finds them by the node's name
    EXPECT_EQ(r.model.meshes[1].name, numbered.substr(2));
    // These nodes lack the m_ prefix, so there is nothing to take off and the mesh name is the
    // whole node name. The numbers still have to agree with those of the nodes.
    EXPECT_EQ(r.model.meshes[2].name, "gun");
    EXPECT_EQ(r.model.meshes[3].name, "gun_2");
    ASSERT_EQ(r.model.materials.size(), 3u);  // "unused" dropped
    EXPECT_EQ(r.model.materials[0].name, "material0");
    EXPECT_EQ(r.model.materials[1].name, std::string(31, 'p'));
    EXPECT_EQ(r.model.materials[2].name, std::string(29, 'p') + ".2");  // a dot: "_" could make "in_"
    EXPECT_EQ(r.model.materials[1].diffuseTexture, longTexture.substr(0, 127));
    // Mesh 3, not checked here, shares the unnamed material 0 with mesh 0. The two materials that
    // had the same long name must stay apart: each mesh keeps its own and they are not merged by
    // name.
    EXPECT_EQ(r.model.meshes[0].material, 0);
    EXPECT_EQ(r.model.meshes[1].material, 1);
    EXPECT_EQ(r.model.meshes[2].material, 2);
    EXPECT_TRUE(HasWarning(r, "node name \"" + longNode + "\" is longer than 31 bytes; it is now \"" + cut + "\""));
    EXPECT_TRUE(HasWarning(r, "node name \"" + longNode + "\" is longer than 31 bytes; it is now \"" + numbered + "\""));
    EXPECT_TRUE(HasWarning(r, "node name \"gun\" is not unique; it is now \"gun_2\""));
    EXPECT_TRUE(HasWarning(r, "material name \"" + longMaterial + "\" is longer than 31 bytes; it is now \"" +
                                  std::string(31, 'p') + "\""));
    EXPECT_TRUE(HasWarning(r, "the texture path \"" + longTexture + "\" of material \"" + std::string(31, 'p') +
                                  "\" is longer than 127 bytes; it is now \"" + longTexture.substr(0, 127) + "\""));
    std::string detail;
    // The check that guards descriptions coming from the child must accept what the mapping makes.
    // It has the same limits on names and the same demand for unique ones, so a cut that is off by
    // a byte fails here as well.
    EXPECT_TRUE(CheckImportedModel(r.model, detail)) << detail;
}

TEST(ImportScene, LargeMeshesAreSplitToFitTheBlock) {
    cSceneBuilder b;
    // The vertex count is above what a 16-bit index can reach, and the triangle count is above the
    // 32767 that the first piece is expected to hold.
    b.AddMesh("big", 70000, 40000);
    b.AddNode(b.scene.mRootNode, "m_big", {0});
    const cImported r = b.Map(cTreeMode::kNodes);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.model.meshes.size(), 2u);
    std::size_t triangles = 0;
    for (const cMeshDescription& mesh : r.model.meshes) {
        EXPECT_LE(mesh.vertices.size(), kMaxMeshVertices);
        EXPECT_LE(mesh.triangles.size(), kMaxMeshTriangles);
        triangles += mesh.triangles.size();
    }
    EXPECT_EQ(triangles, 40000u);
    // The first piece is filled to the limit and the rest, 40000 - 32767 = 7233 triangles, goes
    // into the second. The faces keep their order, so the second piece starts with source face
    // 32767.
    EXPECT_EQ(r.model.meshes[0].triangles.size(), 32767u);
    // Each triangle keeps its corners' positions.
    const auto& first = r.model.meshes[1];
    const auto& t = first.triangles[0];
    // Source face 32767 has the corners 32767, 32768 and 32769, and AddMesh made x the vertex
    // number. The indices in the second piece count from its own vertices, so t[0] is a small
    // number that must lead to the right position.
    EXPECT_EQ(first.vertices[t[0]][0], 32767.0f);
    EXPECT_EQ(first.vertices[t[2]][0], 32769.0f);
    EXPECT_EQ(r.model.bones.back().name, "m_big_2");
    std::string detail;
    EXPECT_TRUE(CheckImportedModel(r.model, detail)) << detail;
}

// A split mesh's vertices are converted as the whole mesh's are: moved by
// the node, a normal that cannot be normalised and texture coordinates that
// are not finite made 0, and said once.
TEST(ImportScene, SplitMeshesKeepTheirVerticesConverted) {
    // A hundred vertices shared by 40000 triangles: the split comes from the number of triangles
    // alone, and both pieces need the same vertices, each of which is therefore converted for
    // both.
    constexpr unsigned kVertices = 100;
    const auto build = [](cSceneBuilder& b, unsigned triangles) {
        aiMesh* mesh = b.AddMesh("big", kVertices, triangles);
        mesh->mTextureCoords[0] = new aiVector3D[kVertices];
        mesh->mNumUVComponents[0] = 2;
        for (unsigned i = 0; i < kVertices; ++i) {
            mesh->mTextureCoords[0][i] = aiVector3D(0.01f * static_cast<float>(i), 0.5f, 0);
            mesh->mNormals[i] = aiVector3D(0.1f * static_cast<float>(i % 5), 1, 0.25f);
        }
        // Vertex 5 has a normal without a direction, and vertex 6 gets a coordinate that is not a
        // number. They differ, so each warning can be traced to one vertex.
        mesh->mNormals[5] = aiVector3D(0, 0, 0);
        mesh->mTextureCoords[0][6].x = std::nanf("");
        aiNode* node = b.AddNode(b.scene.mRootNode, "m_big", {0});
        node->mTransformation =
            aiMatrix4x4(aiVector3D(2, 2, 2), aiQuaternion(0.3f, -0.2f, 0.5f), aiVector3D(3, -1, 2));
    };
    cSceneBuilder whole, split;
    build(whole, kVertices);  // every vertex in a triangle, one mesh
    build(split, 40000);      // more triangles than one mesh holds
    const cImported w = whole.Map(cTreeMode::kFlat);
    const cImported s = split.Map(cTreeMode::kFlat);
    ASSERT_TRUE(w.ok) << w.error;
    ASSERT_TRUE(s.ok) << s.error;
    ASSERT_EQ(w.model.meshes.size(), 1u);
    ASSERT_EQ(s.model.meshes.size(), 2u);
    // With 100 faces in turn, the vertices are first used in the order 0, 1, 2 and so on, so the
    // reference's vertex i is source vertex i. That is what allows the plain index in the loop
    // below.
    const cMeshDescription& reference = w.model.meshes[0];
    EXPECT_EQ(reference.normals[5], (std::array<float, 3>{0, 0, 0}));
    EXPECT_EQ(reference.vertices[6][3], 0.0f);
    unsigned face = 0;  // the split's pieces hold the faces in order
    for (const cMeshDescription& piece : s.model.meshes)
        for (const std::array<std::uint16_t, 6>& t : piece.triangles) {
            for (unsigned k = 0; k < 3; ++k) {
                // Repeats the corner formula of AddMesh with a face number that runs on across the
                // pieces. A face that was lost, doubled or moved would shift all the later ones
                // and fail at once.
                const unsigned original = (face + k) % kVertices;
                // An exact comparison, without a tolerance: a piece must get the very values that
                // the unsplit mesh gets. A NaN that had slipped through would fail here too, since
                // it is not equal to itself.
                ASSERT_EQ(piece.vertices[t[k]], reference.vertices[original]) << face << " " << k;
                ASSERT_EQ(piece.normals[t[k]], reference.normals[original]) << face << " " << k;
            }
            ++face;
        }
    EXPECT_EQ(face, 40000u);
    for (const char* said : {"has texture coordinates that are not finite", "has vertices without a usable normal"}) {
        const auto count = [&](const cImported& r) {
            return std::count_if(r.warnings.begin(), r.warnings.end(),
                                 [&](const std::string& x) { return x.find(said) != std::string::npos; });
        };
        // One source mesh means one message, even where it is cut into two pieces that both
        // contain the bad vertices.
        EXPECT_EQ(count(w), 1) << said;
        EXPECT_EQ(count(s), 1) << said;
    }
}

TEST(ImportScene, MirroringTransformKeepsFacesOutward) {
    cSceneBuilder b;
    b.AddMesh("hull", 3, 1);
    aiNode* node = b.AddNode(b.scene.mRootNode, "hull", {0});
    // A factor of -1 in x makes the transform a mirror, which reverses the sense in which a
    // triangle's corners run. The corners 0, 1, 2 must come out as 0, 2, 1, or the face would look
    // away from its normal (0, 0, 1), which the mirroring in x does not change.
    node->mTransformation.a1 = -1.0f;
    const cImported r = b.Map(cTreeMode::kFlat);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.model.meshes[0].triangles[0], (std::array<std::uint16_t, 6>{0, 2, 1, 0, 2, 1}));
    // Vertex 1 was at (1, 1, 0). The mesh has no texture coordinates, and the last two values are
    // then a plain 0, 0, without the 1 - v turn.
    EXPECT_EQ(r.model.meshes[0].vertices[1], (std::array<float, 5>{-1, 1, 0, 0, 0}));
    EXPECT_EQ(r.model.meshes[0].normals[0], (std::array<float, 3>{0, 0, 1}));
}

TEST(ImportScene, PercentDecoding) {
    // Two valid hex digits after the sign are decoded, so "%41%62" gives "Ab". A sign at the end,
    // one digit alone or letters that are not hex stay as written. "%00" stays as well: a decoded
    // zero byte would end the path wherever it is used as a C string.
    const struct {
        const char* uri;
        const char* path;
    } cases[] = {{"a%20b.png", "a b.png"}, {"%41%62", "Ab"}, {"100%", "100%"}, {"%2", "%2"},
                 {"%zz.png", "%zz.png"}, {"%00.png", "%00.png"}, {"plain.png", "plain.png"}};
    for (const auto& c : cases) EXPECT_EQ(PercentDecode(c.uri), c.path) << c.uri;
}

// ---------------------------------------------------------------------------
// The compact form between the processes

cImportResult SampleResult() {
    // A small answer with something of each kind in it. It has to obey all rules of the format,
    // because the tests below change one thing at a time and expect that change to be the cause of
    // the refusal.
    cImportResult result;
    result.status = cImportResult::kImported;
    result.warnings = {"one", "two"};
    cMaterialDescription material;
    material.name = "paint";
    material.diffuse = {0.5f, 0.25f, 1.0f, 0.75f};
    material.diffuseTexture = "paint.png";
    result.model.materials.push_back(material);
    cMeshDescription mesh;
    mesh.name = "hull";
    mesh.material = 0;
    // One value is -0.0, so that the round trip can show that the sign survives. The three
    // vertices need exactly three normals, and the triangle's highest index is 2.
    mesh.vertices = {{0, 0, 0, 0, 1}, {1, 0, 0, 1, 1}, {0, 1, -0.0f, 0, 0}};
    mesh.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    mesh.triangles = {{0, 1, 2, 0, 1, 2}};
    result.model.meshes.push_back(mesh);
    cBoneDescription bone;
    bone.name = "m_hull";
    bone.position = {1, 2, 3};
    bone.rotation = {0.1f, 0.2f, 0.3f};
    bone.comment = "note";
    result.model.bones.push_back(bone);
    // The count may be larger than the number of items listed, here 7 against 1. The opposite,
    // more items than the count, is one of the forgeries.
    result.facts.push_back({eSourceFact::kMap, "normal map", 7, {"\"paint\" (n.png)"}});
    result.facts.push_back({eSourceFact::kLinearColours, "", 1, {"\"paint\""}});
    cLayerImage layer;
    // Refers to the one material by its position, so another number without another material is
    // out of range.
    layer.material = 0;
    layer.suffix = "_glow";
    layer.extension = "png";
    layer.bytes = "image";
    result.layers.push_back(layer);
    return result;
}

TEST(ImportCompactForm, RoundTripAndEveryPrefixRefused) {
    const std::string bytes = EncodeImportResult(SampleResult());
    cImportResult back;
    std::string detail;
    ASSERT_TRUE(DecodeImportResult(bytes, back, detail)) << detail;
    EXPECT_EQ(back.warnings, SampleResult().warnings);
    EXPECT_EQ(back.model.meshes[0].vertices, SampleResult().model.meshes[0].vertices);
    // The comparison of the vertices takes -0.0 and 0 as equal, so the sign bit needs a check of
    // its own.
    EXPECT_TRUE(std::signbit(back.model.meshes[0].vertices[2][2]));
    EXPECT_EQ(back.model.bones[0].comment, "note");
    EXPECT_EQ(back.model.materials[0].diffuse, SampleResult().model.materials[0].diffuse);
    ASSERT_EQ(back.facts.size(), 2u);
    EXPECT_EQ(back.facts[0].kind, eSourceFact::kMap);
    EXPECT_EQ(back.facts[0].what, "normal map");
    EXPECT_EQ(back.facts[0].count, 7u);
    EXPECT_EQ(back.facts[0].items, SampleResult().facts[0].items);
    ASSERT_EQ(back.layers.size(), 1u);
    EXPECT_EQ(back.layers[0].suffix, "_glow");
    EXPECT_EQ(back.layers[0].bytes, "image");
    // A fact of no known kind, more items than its count, a layer of no
    // known suffix: all refused.
    for (const auto& forge : std::vector<std::function<void(cImportResult&)>>{
             [](cImportResult& r) { r.facts[0].kind = static_cast<eSourceFact>(99); },
             [](cImportResult& r) { r.facts[0].count = 0; },
             [](cImportResult& r) { r.layers[0].suffix = "_x"; },
             [](cImportResult& r) { r.layers[0].material = 5; },
         }) {
        // The encoder writes the forged values down without complaint; refusing them is the
        // decoder's work. The data are complete and well formed otherwise, so just the changed
        // value can be the reason.
        cImportResult forged = SampleResult();
        forge(forged);
        EXPECT_FALSE(DecodeImportResult(EncodeImportResult(forged), back, detail));
    }
    // Cutting the answer at each length in turn, from nothing to one byte short, covers an end
    // inside every number, text and array. A child that dies while writing could leave such a
    // piece.
    for (std::size_t n = 0; n < bytes.size(); ++n) EXPECT_FALSE(DecodeImportResult(bytes.substr(0, n), back, detail)) << n;
    // The answer has to be used up exactly. One extra byte is an error too, and the detail checked
    // next is the one from this call.
    EXPECT_FALSE(DecodeImportResult(bytes + "x", back, detail));
    EXPECT_EQ(detail, "an answer with 1 bytes too many");
}

// Written to a sink in pieces, an answer is the same bytes as made whole:
// the small items gathered, a mesh's large arrays passed on as they are.
TEST(ImportCompactForm, InPiecesTheSameBytes) {
    // Keeps both the joined bytes and the size of each write, so the test can compare the content
    // and also see how it was handed over.
    struct cPieces final : cAnswerSink {
        void Write(const char* data, std::size_t size) override {
            bytes.append(data, size);
            sizes.push_back(size);
        }
        std::string bytes;
        std::vector<std::size_t> sizes;
    };
    cImportResult result = SampleResult();
    // 20000 vertices of five 4-byte floats make the 400,000 bytes that the check on the sizes
    // looks for. The resize keeps the three sample vertices in front, so the triangles stay in
    // range.
    result.model.meshes[0].vertices.resize(20000, {1, 2, 3, 4, 5});  // 400,000 bytes
    result.model.meshes[0].normals.resize(20000, {0, 0, 1});
    for (int i = 0; i < 3000; ++i) result.warnings.push_back("warning " + std::to_string(i));
    // Triangles whose normal corners are their vertex corners cross as
    // three indices, others as six: both come back as they were.
    result.model.meshes[0].triangles.assign(10000, {0, 1, 2, 0, 1, 2});
    // Still has equal halves, in another order: the mesh can cross with three indices, and the
    // last of many triangles must come back unchanged.
    result.model.meshes[0].triangles[9999] = {2, 1, 0, 2, 1, 0};
    cMeshDescription other = result.model.meshes[0];
    other.name = "other";
    // One triangle in the middle whose normal corners differ is enough to make this whole mesh
    // cross with six indices. A look at the first or last triangle alone would miss it.
    other.triangles[5000] = {0, 1, 2, 2, 1, 0};
    result.model.meshes.push_back(other);
    result.model.bones.push_back(result.model.bones[0]);
    result.model.bones.back().name = "other";
    cPieces pieces;
    EncodeImportResult(result, pieces);
    EXPECT_EQ(pieces.bytes, EncodeImportResult(result));
    EXPECT_GT(pieces.sizes.size(), 3u);
    // A write of exactly this size shows that the vertex array went out in one call, neither cut
    // up nor gathered with the small items before it.
    EXPECT_NE(std::find(pieces.sizes.begin(), pieces.sizes.end(), std::size_t{400000}), pieces.sizes.end());
    cImportResult back;
    std::string detail;
    ASSERT_TRUE(DecodeImportResult(pieces.bytes, back, detail)) << detail;
    ASSERT_EQ(back.model.meshes.size(), 2u);
    EXPECT_EQ(back.model.meshes[0].triangles, result.model.meshes[0].triangles);
    EXPECT_EQ(back.model.meshes[1].triangles, other.triangles);
    // A mesh's corners neither 3 nor 6: refused.
    cImportResult one = SampleResult();
    std::string bytes = EncodeImportResult(one);
    // Looks for the corner number 3 followed by the triangle count 1 in four bytes, low byte
    // first. The length 5 is given because the text contains zero bytes. The first match is taken,
    // so a change to SampleResult that puts the same five bytes earlier would make the test alter
    // something else.
    const std::size_t corners = bytes.find(std::string("\x03\x01\x00\x00\x00", 5));
    ASSERT_NE(corners, std::string::npos);
    bytes[corners] = 4;
    EXPECT_FALSE(DecodeImportResult(bytes, back, detail));
}

TEST(ImportCompactForm, StatusesAndForgedCounts) {
    // The status is not set, so this also shows that a new result counts as refused until
    // something marks it as imported.
    cImportResult refused;
    refused.reason = "no good";
    cImportResult back;
    std::string detail;
    ASSERT_TRUE(DecodeImportResult(EncodeImportResult(refused), back, detail));
    EXPECT_EQ(back.status, cImportResult::kRefused);
    EXPECT_EQ(back.reason, "no good");
    // "Y3DI", version 1, status 0, no warnings, then a material count of 2^32-1.
    const std::string forged("Y3DI\x01\x00\x00\x00\x00\x00\x00\x00\x00\xff\xff\xff\xff", 17);
    // The data end right after the count. The decoder has to notice that so many materials cannot
    // follow, instead of first making room for them.
    EXPECT_FALSE(DecodeImportResult(forged, back, detail));
    EXPECT_FALSE(DecodeImportResult(std::string("Y3DJ\x01\x00\x00\x00\x01", 9), back, detail));
    EXPECT_EQ(detail, "an answer without its signature");
    // An empty answer is told apart from one with a wrong signature, as the text in detail shows.
    EXPECT_FALSE(DecodeImportResult("", back, detail));
    EXPECT_EQ(detail, "no answer");
}

TEST(ImportCompactForm, DescriptionRulesAreChecked) {
    // The values lie just past the limits: index 3 with three vertices, names of 32 bytes where 31
    // fit, a texture path of 128 where 127 fit. The checks run in the receiving process as well,
    // so they may not assume that the mapping made the description.
    const struct {
        const char* what;
        void (*spoil)(cModelDescription&);
        const char* detail;
    } cases[] = {
        {"index", [](cModelDescription& m) { m.meshes[0].triangles[0][4] = 3; }, "mesh 0 has a triangle index out of range"},
        {"material", [](cModelDescription& m) { m.meshes[0].material = 1; }, "mesh 0 refers to a material that does not exist"},
        {"normals", [](cModelDescription& m) { m.meshes[0].normals.pop_back(); },
         "mesh 0 has too many vertices or not one normal per vertex"},
        {"nan", [](cModelDescription& m) { m.meshes[0].vertices[0][1] = NAN; }, "mesh 0 has a coordinate that is not finite"},
        // The checks run over many values at once: the last value counts too.
        {"last value", [](cModelDescription& m) { m.meshes[0].vertices.back().back() = -INFINITY; },
         "mesh 0 has a coordinate that is not finite"},
        {"last normal", [](cModelDescription& m) { m.meshes[0].normals.back().back() = INFINITY; },
         "mesh 0 has a normal that is not finite"},
        {"last index", [](cModelDescription& m) {
             // With five triangles the bad index is the very last of thirty, behind groups of
             // values that are all in order.
             m.meshes[0].triangles.assign(5, {0, 1, 2, 0, 1, 2});
             m.meshes[0].triangles.back()[5] = 3;
         },
         "mesh 0 has a triangle index out of range"},
        {"mesh name", [](cModelDescription& m) { m.meshes.push_back(m.meshes[0]); }, "mesh 1 has a malformed or repeated name"},
        {"bone name", [](cModelDescription& m) { m.bones[0].name = std::string(32, 'b'); }, "bone 0 is malformed"},
        {"bone nul", [](cModelDescription& m) { m.bones[0].name = std::string("a\0b", 3); }, "bone 0 is malformed"},
        {"material name", [](cModelDescription& m) { m.materials[0].name = std::string(32, 'm'); }, "material 0 is malformed"},
        {"texture", [](cModelDescription& m) { m.materials[0].diffuseTexture = std::string(128, 't'); }, "material 0 is malformed"},
    };
    for (const auto& c : cases) {
        cModelDescription model = SampleResult().model;
        c.spoil(model);
        std::string detail;
        EXPECT_FALSE(CheckImportedModel(model, detail)) << c.what;
        EXPECT_EQ(detail, c.detail) << c.what;
    }
}

TEST(ImportNames, CutsKeepCharactersWhole) {
    EXPECT_EQ(CutToFit("abcdef", 4), "abcd");
    // Three bytes would end between the two bytes of the letter, so the cut moves back to the last
    // whole character and the result is shorter than the limit.
    EXPECT_EQ(CutToFit("ab\xc3\xa9z", 3), "ab");  // é is two bytes
    EXPECT_EQ(CutToFit("ab\xc3\xa9z", 4), "ab\xc3\xa9");
    cNameSet names(5);
    std::vector<std::string> warnings;
    EXPECT_EQ(names.Claim("gun", "node name", warnings), "gun");
    // The last argument keeps this claim from adding a warning: the name is changed, but the count
    // at the end includes just the two claims that follow.
    EXPECT_EQ(names.Claim("gun", "node name", warnings, true), "gun_2");
    EXPECT_EQ(names.Claim("gunner", "node name", warnings), "gunne");
    // "gunnery" is cut to "gunne", which is taken. Making room for a number of two bytes leaves
    // "gun", and since "gun_2" is taken too, the result is "gun_3": names from different stems
    // meet once they are shortened.
    EXPECT_EQ(names.Claim("gunnery", "node name", warnings), "gun_3");
    EXPECT_EQ(warnings.size(), 2u);
}

// The remembered numbers must give exactly the names that trying every number
// from 2 gives: the first free one. Short limits make stems collide often.
TEST(ImportNames, NumberedNamesAreTheFirstFreeOnesAsAPlainSearchFindsThem) {
    for (std::size_t limit : {4u, 5u, 31u}) {
        SCOPED_TRACE(limit);
        cNameSet names(limit);
        std::set<std::string> plain;
        std::vector<std::string> warnings;
        // A fixed seed gives the same names in the same order on every run, so a failure can be
        // repeated by its claim number.
        unsigned seed = 7;
        for (int i = 0; i < 3000; ++i) {
            seed = seed * 1103515245u + 12345u;
            // Few distinct names, some already ending in a number, some longer than the limit.
            static const char* const kWanted[] = {"gun", "gun_2", "gunner", "gunnery", "g", "g_1", "gu_9", "abcdefgh"};
            // The higher bits are used because the lowest bits of a generator of this kind repeat
            // after a few steps.
            const std::string wanted = kWanted[(seed >> 16) % 8];
            const std::string base = CutToFit(wanted, limit);
            std::string expected = base;
            // The reference search: it tries 2, 3 and so on, shortening the stem to make room for
            // each number. At limit 5, "gunne" becomes "gun_2". Where the number fills the whole
            // limit the stem is empty, as with "_100" at limit 4; the comparison also keeps the
            // subtraction from going below 0.
            for (unsigned n = 2; plain.count(expected) != 0; ++n) {
                const std::string suffix = "_" + std::to_string(n);
                expected = CutToFit(base, limit > suffix.size() ? limit - suffix.size() : 0) + suffix;
            }
            plain.insert(expected);
            ASSERT_EQ(names.Claim(wanted, "node name", warnings), expected) << "claim " << i;
        }
    }
}

// ---------------------------------------------------------------------------
// The child process

TEST(ImportProcess, FailuresOfTheChildAreReported) {
    // Each work function runs in the child and fails in its own way. The "x" behind the failing
    // step would be a valid answer, so a failure that does not happen is noticed. The last row
    // closes the descriptors and then waits: the end of the data must not be taken for the end of
    // the child, and the time limit still applies.
    const struct {
        const char* what;
        std::string (*work)();
        unsigned timeout;
        const char* failure;
    } cases[] = {
#if defined(__SANITIZE_ADDRESS__)  // the sanitizer reports the fault and exits with its exit code
        // (1, or what ASAN_OPTIONS sets: make test-san sets 86)
        {"crash", [] { raise(SIGSEGV); return std::string("x"); }, 10, "it exited with status "},
#else
        {"crash", [] { raise(SIGSEGV); return std::string("x"); }, 10, "it crashed with signal 11 (Segmentation fault)"},
#endif
        {"abort", [] { std::abort(); return std::string("x"); }, 10, "it crashed with signal 6 (Aborted)"},
#if !defined(__SANITIZE_ADDRESS__)  // the sanitizer takes SIGBUS for itself
        // A file mapped to be read, then cut short by someone else.
        {"file cut short",
         [] {
             // The process id in the name keeps test programs that run at the same time from
             // cutting each other's file.
             const std::string path = ::testing::TempDir() + "y3d-cut-short-" + std::to_string(getpid()) + ".obj";
             // The stream is a temporary, so the file is written and closed at the end of this
             // statement, before it is read. Its size is 4 MiB.
             std::ofstream(path, std::ios::binary) << std::string(std::size_t{4} << 20, 'v');
             y3d::cWholeFile file;
             // The order matters: the file is read whole, then cut to 0 bytes, then unlinked. The
             // name has to go now, because the child does not get past the next access. If a step
             // fails, the "x" is returned and the case fails.
             if (!file.Read(path).ok() || truncate(path.c_str(), 0) != 0 || unlink(path.c_str()) != 0)
                 return std::string("x");
             const char last = file.Bytes().back();  // beyond the file's end now
             return std::string(1, last);
         },
         10, "the file was cut short while it was read; try again once it is saved whole"},
#endif
        {"exit", [] { _exit(3); return std::string("x"); }, 10, "it exited with status 3"},
        {"throw", []() -> std::string { throw 1; }, 10, "it ended with an unexpected exception"},
        {"hang", [] { for (;;) pause(); return std::string("x"); }, 1, "it took longer than 1 s"},
        {"closes and hangs", [] { close(3); for (int fd = 3; fd < 1024; ++fd) close(fd); for (;;) pause(); return std::string(); },
         1, "it took longer than 1 s"},
    };
    for (const auto& c : cases) {
        cProcessLimits limits;
        limits.timeoutSeconds = c.timeout;
        // The old text shows that a failure empties the answer and does not leave a previous one
        // standing.
        std::string answer = "old", failure;
        EXPECT_FALSE(RunInChildProcess(c.work, limits, answer, failure)) << c.what;
        // A trailing space in the table marks the start of a message whose end varies, here the
        // exit status under the sanitizer. Such a row is compared by its beginning, the others in
        // full.
        if (std::string(c.failure).back() == ' ') {
            EXPECT_EQ(failure.rfind(c.failure, 0), 0u) << c.what << ": " << failure;
        } else {
            EXPECT_EQ(failure, c.failure) << c.what;
        }
        EXPECT_TRUE(answer.empty()) << c.what;
    }
    cProcessLimits limits;
    limits.maxAnswerBytes = 1000;
    std::string answer, failure;
    // 5000 bytes against a limit of 1000. The reading side has to stop and report the limit, and
    // not to hand over the first 1000 bytes as if they were the answer.
    EXPECT_FALSE(RunInChildProcess([] { return std::string(5000, 'x'); }, limits, answer, failure));
    EXPECT_EQ(failure, "its answer was larger than 1000 bytes");
    // Uses the same two strings as the failed call before it, so a success has to replace what was
    // there.
    EXPECT_TRUE(RunInChildProcess([] { return std::string(300000, 'y'); }, cProcessLimits{}, answer, failure));
    EXPECT_EQ(answer, std::string(300000, 'y'));
    // Answers that take the string through several sizes, and one exactly at
    // the limit.
    EXPECT_TRUE(RunInChildProcess([] { return std::string(5000000, 'z'); }, cProcessLimits{}, answer, failure));
    EXPECT_EQ(answer, std::string(5000000, 'z'));
    // The limit itself is still allowed: 1000 bytes pass where more do not.
    EXPECT_TRUE(RunInChildProcess([] { return std::string(1000, 'w'); }, limits, answer, failure));
    EXPECT_EQ(answer, std::string(1000, 'w'));
    errno = 0;
    // Also after crashes, timeouts and answers that were too large, each child must have been
    // waited for; ECHILD says that none is left.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

#if !defined(__SANITIZE_ADDRESS__)
TEST(ImportProcess, MemoryLimitHolds) {
    cProcessLimits limits;
    // The child asks for 512 MiB in one string, twice the limit, so the allocation fails whatever
    // the process already uses. The limit appears in the message in MiB, as it was set.
    limits.memoryMiB = 256;
    std::string answer, failure;
    EXPECT_FALSE(RunInChildProcess([] { return std::string(std::size_t{512} << 20, 'm'); }, limits, answer, failure));
    EXPECT_EQ(failure, "it ran out of memory; the limit is 256 MiB");
}
#endif

// Corners that repeat every value share one vertex; a normal that differs in
// its last bit keeps its own. The vertices stay in the order of first use.
TEST(ImportJoin, CornersWithEqualValuesShareAVertex) {
    const cScratch scratch("import-test");
    const std::string path = scratch.Write("quad.obj",
                                           "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
                                           "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
                                           "vn 0 0 1\nvn 0 0 1.0000001\n"
                                           "f 1/1/1 2/2/1 3/3/1\nf 1/1/1 3/3/1 4/4/1\nf 3/3/2 2/2/1 4/4/1\n");
    const cImported r = Import(path, cTreeMode::kFlat);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.model.meshes.size(), 1u);
    const cMeshDescription& mesh = r.model.meshes[0];
    // Nine corners name five different combinations. The third point occurs twice, as vertex 2
    // with the first normal and as vertex 4 with the second, whose 1.0000001 is the next float
    // above 1. The last face 3/3/2, 2/2/1, 4/4/1 is therefore (4, 1, 3).
    ASSERT_EQ(mesh.vertices.size(), 5u);
    const float expected[5][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {1, 1}};
    for (std::size_t v = 0; v < 5; ++v) {
        EXPECT_EQ(mesh.vertices[v][0], expected[v][0]) << v;
        EXPECT_EQ(mesh.vertices[v][1], expected[v][1]) << v;
    }
    ASSERT_EQ(mesh.triangles.size(), 3u);
    const std::uint16_t corners[3][3] = {{0, 1, 2}, {0, 2, 3}, {4, 1, 3}};
    for (std::size_t t = 0; t < 3; ++t)
        for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(mesh.triangles[t][k], corners[t][k]) << t << " " << k;
}

// Many corners drawn from a few hundred values, and from tens of thousands
// (a mesh the join takes in groups of vertices), with -0 among them and
// without: the join keeps one vertex per distinct value in the order of
// first use, as a plain map finds them, and every face still names the
// values it named. The third texture coordinate, which the file does not
// hold, keeps no vertices apart.
TEST(ImportJoin, ManyCornersJoinAsAPlainMapFindsThem) {
  // The large mesh's faces share their vertices (a face a vertex), as an
  // indexed mesh's do: the join takes such a mesh in groups.
  const struct {
    // The number of corners and the number of values they are drawn from. With 400 values for
    // 30000 corners nearly everything repeats; with 60000 for 150000 many values occur just a few
    // times.
    unsigned corners, picks;
    bool shared;
  } sizes[] = {{30000, 400, false}, {150000, 60000, true}};
  for (const auto& size : sizes)
  for (const bool negativeZero : {true, false}) {
    SCOPED_TRACE(std::to_string(size.corners) + " corners " + (negativeZero ? "with -0" : "without -0"));
    const unsigned kCorners = size.corners;
    std::uint32_t seed = 77;
    auto next = [&](unsigned n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    // Maps a number to one of thirteen steps of 0.5. Multiples of 7 give -0 in the runs that want
    // it, while 13 gives a plain 0, so both zeros occur and have to be joined as equal values.
    auto value = [&](unsigned i) { return i % 7 == 0 && negativeZero ? -0.0f : static_cast<float>(i % 13) * 0.5f; };
    auto* mesh = new aiMesh;
    mesh->mNumVertices = kCorners;
    mesh->mVertices = new aiVector3D[kCorners];
    mesh->mNormals = new aiVector3D[kCorners];
    mesh->mTextureCoords[0] = new aiVector3D[kCorners];
    // Two components are in use, so the third coordinate, filled at random below, must not make
    // two corners different.
    mesh->mNumUVComponents[0] = 2;
    using cKey = std::tuple<float, float, float, float, float, float, float, float>;
    // The values are noted before the join, because it rewrites the mesh's own arrays and nothing
    // would be left to compare with.
    std::vector<cKey> before(kCorners);
    for (unsigned c = 0; c < kCorners; ++c) {
        const unsigned pick = next(size.picks);
        // The term pick / 1000 spreads z over up to 60 steps for the large mesh. Without it the
        // few values of the helper would make far fewer distinct corners.
        const float x = value(pick), y = value(pick / 13), z = value(pick / 7) + static_cast<float>(pick / 1000);
        mesh->mVertices[c] = aiVector3D(x, y, z);
        mesh->mNormals[c] = aiVector3D(0.0f, pick % 2 ? 1.0f : negativeZero ? -0.0f : 0.0f, 0.0f);
        mesh->mTextureCoords[0][c] = aiVector3D(value(pick / 3), 0.0f, static_cast<float>(next(3)));
        // Keys compare as floats: -0 equals 0.
        before[c] = cKey(x, y, z, 0.0f, mesh->mNormals[c].y, 0.0f, mesh->mTextureCoords[0][c].x, 0.0f);
    }
    mesh->mNumFaces = size.shared ? kCorners : kCorners / 3;
    mesh->mFaces = new aiFace[mesh->mNumFaces];
    std::vector<unsigned> named;  // the vertex each face's corner names, before the join
    for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
        mesh->mFaces[f].mNumIndices = 3;
        // In the shared mesh face f starts at vertex f, so most vertices belong to three faces,
        // and the last two faces wrap round to vertex 0. In the other one each face has three
        // vertices to itself.
        const unsigned first = size.shared ? f : 3 * f;
        mesh->mFaces[f].mIndices = new unsigned[3]{first, (first + 1) % kCorners, (first + 2) % kCorners};
        for (unsigned k = 0; k < 3; ++k) named.push_back(mesh->mFaces[f].mIndices[k]);
    }
    // The reference: going through the vertices in order, each new value gets the next number. The
    // faces name the vertices in that same order, so this is also the order of first use by the
    // faces.
    std::map<cKey, unsigned> firstUse;
    std::vector<cKey> order;
    for (const cKey& key : before)
        if (firstUse.emplace(key, static_cast<unsigned>(order.size())).second) order.push_back(key);

    cSourceScene scene;
    // The scene takes the mesh over. The checks go on reading through the bare pointer, so the
    // scene has to live until the end of the loop body.
    scene.Own(mesh);
    scene.meshes.push_back(mesh);
    JoinIdenticalVertices(scene);
    ASSERT_EQ(mesh->mNumVertices, order.size());
    ASSERT_LE(order.size(), negativeZero ? size.picks - 1 : size.picks);  // -0 and 0 join
    if (size.picks > 400) {
        // Makes sure that the case is still what it is meant to be: with too few distinct values,
        // changed constants above would leave the join in groups untested without a failure.
        ASSERT_GT(order.size(), 20000u);  // many groups, each joining some
    }
    for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
        const cKey key(mesh->mVertices[v].x, mesh->mVertices[v].y, mesh->mVertices[v].z, 0.0f, mesh->mNormals[v].y,
                       0.0f, mesh->mTextureCoords[0][v].x, 0.0f);
        ASSERT_TRUE(key == order[v]) << v;
    }
    // Follows each corner from the vertex that it named before the join to that vertex's value and
    // on to the number the reference gave it. The vertices may be in perfect order and the faces
    // still point at the wrong ones.
    for (unsigned f = 0; f < mesh->mNumFaces; ++f)
        for (unsigned k = 0; k < 3; ++k) ASSERT_EQ(mesh->mFaces[f].mIndices[k], firstUse.at(before[named[3 * f + k]]));
  }
}

}  // namespace
}  // namespace y3d
