// The way back on hostile files, one table: each row makes a small .y3d
// file that `y3d check` accepts, runs the built `y3d import` on it to a
// model description or to a scene, and expects its exit status, a message
// and the files left afterwards: never a crash, never a temporary folder
// left behind. The files are made in this process from descriptions
// exported in memory and then changed byte by byte (tests/RecoverFiles.h).
// Rows are small, so that the sanitizer tree runs them in seconds.
#include <gtest/gtest.h>

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "RecoverFiles.h"
#include "Scratch.h"

namespace {

using namespace y3d;
using namespace y3d::testing;
namespace fs = std::filesystem;

struct cRow {
    std::string name;
    std::function<std::vector<std::uint8_t>()> make;
    std::string output;     // the name of -o, in the row's folder; empty: the description to stdout
    int exit;
    std::string message;    // expected in stdout or stderr; empty: nothing to look for
    std::vector<std::string> files;  // every file in the folder afterwards, the input ("in.y3d") aside
    std::function<void(const std::string& dir)> after = nullptr;
};

// A file whose nodes include number 65535 (as the exporter's own
// 65,535-bone model has): a leaf's number moved to the top.
std::vector<std::uint8_t> TopNumberFile() {
    cModelDescription d = ChainModel(2);
    std::vector<std::uint8_t> bytes = ModelFileOf(d);
    const cY3dParseResult parsed = ParseY3d(bytes.data(), bytes.size());
    for (const cY3dNode& node : parsed.file.nodes)
        if (node.name == "tip") {
            const std::size_t at = node.offset + 2 + node.name.size();  // the number, after the name
            bytes[at] = 0xFF;
            bytes[at + 1] = 0xFF;
        }
    return bytes;
}

// A mesh of no vertices beside one of a triangle, in the default tree.
std::vector<std::uint8_t> EmptyMeshFile() {
    cModelDescription d;
    d.materials = {PlainMaterial("hull")};
    d.meshes = {StripMesh("hull", 3), StripMesh("empty", 0)};
    return ModelFileOf(d);
}

// A chain of bones, the positions of its tip mesh NaN and infinite.
std::vector<std::uint8_t> NotFiniteFile() {
    return ChangedPositions(ModelFileOf(ChainModel(3)), [](std::array<float, 3> p, std::size_t i) {
        if (i == 0) p[0] = NAN;
        if (i == 1) p[1] = INFINITY;
        if (i == 2) p[2] = -INFINITY;
        return p;
    });
}

// A node's transform NaN: the first rotation value of the chain's second node.
std::vector<std::uint8_t> NotFiniteNodeFile() {
    std::vector<std::uint8_t> bytes = ModelFileOf(ChainModel(3));
    const cY3dParseResult parsed = ParseY3d(bytes.data(), bytes.size());
    for (const cY3dNode& node : parsed.file.nodes)
        if (node.name == "c2") PutFloat(bytes, node.offset + 2 + node.name.size() + 10, NAN);
    return bytes;
}

// A hardpoint whose name and comment hold bytes that are no UTF-8.
std::vector<std::uint8_t> BadTextFile() {
    cModelDescription d = ChainModel(2);
    d.bones.push_back(NamedBone("s_QQgun", "c1"));
    d.bones.back().comment = "weapon=QQlaser";
    return Replaced(ModelFileOf(d), "QQ", "\xFF\xFE");
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The JSON document of a .gltf, or of a .glb's first chunk.
nlohmann::json GltfDocument(const std::string& path) {
    std::string bytes = ReadText(path);
    if (path.size() > 4 && path.substr(path.size() - 4) == ".glb") {
        const std::uint32_t length = static_cast<std::uint8_t>(bytes[12]) | static_cast<std::uint8_t>(bytes[13]) << 8 |
                                     static_cast<std::uint8_t>(bytes[14]) << 16 |
                                     static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[15])) << 24;
        bytes = bytes.substr(20, length);
    }
    return nlohmann::json::parse(bytes);
}

std::vector<cRow> Rows() {
    std::vector<cRow> rows;
    // Node number 65535: every number up to it becomes a bone.
    rows.push_back({"node number 65535 to a description", TopNumberFile, "out.json", 0, "65535 bones", {"out.json"}});
    rows.push_back({"node number 65535 to glTF", TopNumberFile, "out.gltf", 0, "wrote", {"out.bin", "out.gltf"}});

    // An empty mesh: left out of the scene, said, for every exporter.
    for (const char* kind : {"obj", "stl", "dae", "gltf", "glb", "assxml"}) {
        std::vector<std::string> files = {std::string("out.") + kind};
        if (std::string(kind) == "obj") files = {"out.mtl", "out.obj"};
        if (std::string(kind) == "gltf") files = {"out.bin", "out.gltf"};
        rows.push_back({std::string("an empty mesh to .") + kind, EmptyMeshFile, std::string("out.") + kind, 0,
                        "1 mesh without triangles left out of the scene (\"empty\")", files});
    }
    rows.push_back({"an empty mesh to a description", EmptyMeshFile, "out.json", 0, "2 meshes", {"out.json"}});

    // Chains deeper than Assimp's exporters walk: cut to 64 levels, said.
    for (const char* kind : {"gltf", "glb", "assxml", "obj", "dae"}) {
        std::vector<std::string> files = {std::string("out.") + kind};
        if (std::string(kind) == "obj") files = {"out.mtl", "out.obj"};
        if (std::string(kind) == "gltf") files = {"out.bin", "out.gltf"};
        rows.push_back({std::string("a chain of 300 nodes to .") + kind, [] { return ModelFileOf(ChainModel(300)); },
                        std::string("out.") + kind, 0, "236 nodes below that hang under their ancestor at level 64",
                        files});
    }
    rows.push_back({"a chain of 300 nodes keeps its world transforms and parents in glTF",
                    [] { return ModelFileOf(ChainModel(300)); }, "out.gltf", 0, "", {"out.bin", "out.gltf"},
                    [](const std::string& dir) {
                        const nlohmann::json doc = GltfDocument(dir + "/out.gltf");
                        int parents = 0;
                        for (const auto& node : doc["nodes"])
                            if (node.contains("extras") && node["extras"].contains("parent")) ++parents;
                        EXPECT_EQ(parents, 236);
                        // The tip's world place as Assimp reads the scene back: the 300 links
                        // of 0.5 along x, each turned 0.01 about z from the one before.
                        Assimp::Importer importer;
                        const aiScene* scene = importer.ReadFile(dir + "/out.gltf", 0);
                        ASSERT_NE(scene, nullptr) << importer.GetErrorString();
                        const aiNode* tip = scene->mRootNode->FindNode("m_tip");
                        ASSERT_NE(tip, nullptr);
                        aiMatrix4x4 world;
                        for (const aiNode* n = tip; n != nullptr; n = n->mParent) world = n->mTransformation * world;
                        double x = 0, y = 0;
                        for (int k = 0; k < 300; ++k) {
                            x += 0.5 * std::cos(0.01 * k);
                            y += 0.5 * std::sin(0.01 * k);
                        }
                        EXPECT_NEAR(world.a4, x, 1e-3);
                        EXPECT_NEAR(world.b4, y, 1e-3);
                        EXPECT_NEAR(world.c4, 0.0, 1e-3);
                    }});
    rows.push_back({"a chain of 300 nodes to a description", [] { return ModelFileOf(ChainModel(300)); }, "out.json",
                    0, "it exports to the same file", {"out.json"}});

    // NaN and infinite values: never searched, back as 0 with a warning.
    rows.push_back({"NaN and infinite positions to a description", NotFiniteFile, "out.json", 0,
                    "mesh \"tip\": 3 vertices whose position is not finite", {"out.json"}});
    rows.push_back({"NaN and infinite positions to glTF", NotFiniteFile, "out.glb", 0,
                    "come back at 0, 0, 0", {"out.glb"}});
    rows.push_back({"a NaN in a node's rotation", NotFiniteNodeFile, "out.json", 0,
                    "node 2 \"c2\": its transform holds values that are not finite numbers", {"out.json"}});

    // Text that is not UTF-8: U+FFFD, a warning naming the item, never a failure.
    rows.push_back({"a name and comment not UTF-8 to glTF", BadTextFile, "out.gltf", 0,
                    "the comment of node \"s_\xEF\xBF\xBD\xEF\xBF\xBDgun\": bytes that are no UTF-8 text",
                    {"out.bin", "out.gltf"}, [](const std::string& dir) {
                        const nlohmann::json doc = GltfDocument(dir + "/out.gltf");
                        bool found = false;
                        for (const auto& node : doc["nodes"])
                            if (node.contains("extras") && node["extras"].contains("comment"))
                                found = node["extras"]["comment"] == "weapon=\xEF\xBF\xBD\xEF\xBF\xBDlaser";
                        EXPECT_TRUE(found) << doc.dump();
                    }});
    rows.push_back({"a name and comment not UTF-8 to .glb", BadTextFile, "out.glb", 0, "U+FFFD", {"out.glb"}});
    rows.push_back({"a name and comment not UTF-8 to a description", BadTextFile, "out.json", 0,
                    "node \"s_\xEF\xBF\xBD\xEF\xBF\xBDgun\": bytes that are no UTF-8 text", {"out.json"},
                    [](const std::string& dir) {
                        EXPECT_NE(ReadText(dir + "/out.json").find("weapon=\xEF\xBF\xBD\xEF\xBF\xBDlaser"),
                                  std::string::npos);
                    }});

    // Node names longer than the host's fields (the checks leave them unbounded): cut, said.
    rows.push_back({"a 60-byte plain node name to a description",
                    [] { return RenamedNode(ModelFileOf(ChainModel(2)), "c1", "c1" + std::string(58, 'x')); },
                    "out.json", 0, "longer than the 31 bytes of the host's field: cut to them", {"out.json"}});
    rows.push_back({"a 200-byte mesh node name to a description and glTF",
                    [] { return RenamedNode(ModelFileOf(ChainModel(2)), "tip", std::string(200, 't')); }, "out.glb",
                    0, "longer than the 29 bytes of the host's field", {"out.glb"}});

    // Assimp's pbrt exporter reads the scene's metadata unasked: it gets an empty one, and fails
    // (its own path handling) with a message instead of a crash.
    rows.push_back({"a scene to .pbrt", EmptyMeshFile, "out.pbrt", 1, "out.pbrt: Assimp could not write it", {}});

    // Records in an order of their own, plain nodes named "m...": planned once.
    rows.push_back({"shuffled m-nodes", [] { return ShuffledRecords(ModelFileOf(MNodeModel(200))); }, "out.json", 0,
                    "another order", {"out.json"}});
    // Positions no host value gives: searched within the budget.
    rows.push_back({"a foreign mesh", [] { return ForeignMeshFile(64); }, "out.json", 0,
                    "positions of 64 vertices differ", {"out.json"}});
    return rows;
}

TEST(HostileRecover, EveryFileCheckAcceptsImportsWithItsStatusMessageAndFiles) {
    signal(SIGPIPE, SIG_IGN);
    for (const cRow& row : Rows()) {
        SCOPED_TRACE(row.name);
        const cScratch scratch("hostile-recover");
        const std::string& dir = scratch.Dir();
        const std::vector<std::uint8_t> bytes = row.make();
        ASSERT_FALSE(bytes.empty());
        ASSERT_TRUE(CheckY3d(bytes.data(), bytes.size()).valid) << CheckY3d(bytes.data(), bytes.size()).message;
        scratch.Write("in.y3d", bytes);
        std::vector<std::string> args = {"import", dir + "/in.y3d"};
        if (!row.output.empty()) args.insert(args.end(), {"-o", dir + "/" + row.output});
        const cProcessResult r = Y3d(args);
        EXPECT_EQ(r.signal, 0) << r.err;
        EXPECT_EQ(r.exitCode, row.exit) << r.out << r.err;
        if (!row.message.empty()) {
            EXPECT_TRUE(r.out.find(row.message) != std::string::npos || r.err.find(row.message) != std::string::npos)
                << "expected: " << row.message << "\nstdout: " << r.out << "\nstderr: " << r.err;
        }
        EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("runtime error:"), std::string::npos) << r.err;
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(dir))
            if (entry.path().filename() != "in.y3d") left.push_back(entry.path().filename().string());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, row.files);  // no .y3d-scene-* folder among them
        if (row.after) row.after(dir);
    }
}

// The largest cases, in this process: a chain as deep as the format allows
// and the top node number, through the recovery and the scene's building.
TEST(HostileRecover, TheDeepestChainAndTheTopNodeNumberComeBack) {
    const std::vector<std::uint8_t> bytes = ModelFileOf(ChainModel(65534));
    ASSERT_FALSE(bytes.empty());
    const cRecoverResult r = RecoverModel(bytes.data(), bytes.size());
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_TRUE(r.differences.empty()) << r.differences[0];
    EXPECT_EQ(r.description.bones.size(), 65535u);
}

}  // namespace
