// Model files through `y3d import`: a file that another tool wrote (its
// records in an order no description gives) comes back as the same tree; a
// refused file gets the checker's fault; the scene of examples/ship.json,
// written by Assimp's exporter, reads back with the file's nodes, meshes and
// vertices, and `y3d export` of its glTF gives back the same tree and meshes.
#include <gtest/gtest.h>

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ExportHarness.h"
#include "Scratch.h"
#include "export/FileFormat.h"
#include "model/ModelJson.h"
#include "recover/ExactValues.h"
#include "recover/RecoverModel.h"
#include "reader/Y3dReader.h"

namespace {

namespace fs = std::filesystem;
using namespace y3d;
using namespace y3d::testing;

std::vector<std::uint8_t> ExportShip() {
    const cModelLoadResult ship = LoadModelDescription(std::string(Y3D_SOURCE_DIR) + "/examples/ship.json");
    EXPECT_TRUE(ship.ok) << ship.error;
    std::vector<std::uint8_t> bytes;
    std::string message;
    EXPECT_TRUE(ExportDescription(ship.description, bytes, message)) << message;
    return bytes;
}

// Each node record with what follows it (comment, name, mesh block), by node number.
std::map<std::uint16_t, std::vector<std::uint8_t>> RecordChunks(const std::vector<std::uint8_t>& bytes) {
    const cY3dParseResult parsed = ParseY3d(bytes.data(), bytes.size());
    EXPECT_TRUE(parsed.Ok()) << parsed.message;
    std::map<std::uint16_t, std::vector<std::uint8_t>> chunks;
    const auto& nodes = parsed.file.nodes;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const std::size_t end = i + 1 < nodes.size() ? nodes[i + 1].offset : parsed.file.trailerOffset;
        chunks[nodes[i].number].assign(bytes.begin() + static_cast<std::ptrdiff_t>(nodes[i].offset),
                                       bytes.begin() + static_cast<std::ptrdiff_t>(end));
    }
    return chunks;
}

// The same records in the order of their numbers: parents ahead of their
// children, which no pass order of the exporter gives.
std::vector<std::uint8_t> InNumberOrder(const std::vector<std::uint8_t>& bytes) {
    const cY3dParseResult parsed = ParseY3d(bytes.data(), bytes.size());
    std::vector<std::uint8_t> out(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(parsed.file.nodes[0].offset));
    for (const auto& [number, chunk] : RecordChunks(bytes)) out.insert(out.end(), chunk.begin(), chunk.end());
    out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(parsed.file.trailerOffset), bytes.end());
    return out;
}

TEST(RecoverOutside, AFileWithATreeNoDescriptionGivesComesBackAsTheSameTree) {
    const std::vector<std::uint8_t> outside = InNumberOrder(ExportShip());
    ASSERT_TRUE(CheckY3d(outside.data(), outside.size()).valid);
    const cRecoverResult r = RecoverModel(outside.data(), outside.size());
    ASSERT_TRUE(r.ok) << r.message;
    // The one thing told: the order of the records.
    ASSERT_EQ(r.differences.size(), 1u);
    EXPECT_NE(r.differences[0].find("another order"), std::string::npos) << r.differences[0];

    std::vector<std::uint8_t> again;
    std::string message;
    ASSERT_TRUE(ExportDescription(r.description, again, message)) << message;
    // Every record, with its transform, comment and mesh block, byte for byte.
    EXPECT_EQ(RecordChunks(again), RecordChunks(outside));
    EXPECT_EQ(again.size(), outside.size());
}

TEST(RecoverOutside, AValueNoHostValueGivesIsNamed) {
    std::vector<std::uint8_t> bytes = ExportShip();
    const cY3dParseResult parsed = ParseY3d(bytes.data(), bytes.size());
    // The x of node "nav"'s position moved to a value that no host x gives
    // (only about two in five f32 values are 2.577 times one), and a
    // rotation value that no angles give.
    for (const cY3dNode& node : parsed.file.nodes)
        if (node.name == "nav") {
            const std::size_t at = node.offset + 2 + node.name.size() + 10;
            float x = node.values[9];
            std::array<float, 3> host;
            while (recover::FindBonePosition({x, node.values[10], node.values[11]}, host)) x = std::nextafter(x, 0.0f);
            std::memcpy(&bytes[at + 36], &x, 4);
            bytes[at + 4] ^= 0x10;  // m1
        }
    ASSERT_TRUE(CheckY3d(bytes.data(), bytes.size()).valid);
    const cRecoverResult r = RecoverModel(bytes.data(), bytes.size());
    ASSERT_TRUE(r.ok) << r.message;
    std::string all;
    for (const std::string& line : r.differences) all += line + "\n";
    EXPECT_NE(all.find("node 11 \"nav\": the rotation differs"), std::string::npos) << all;
    EXPECT_NE(all.find("node 11 \"nav\": the position differs"), std::string::npos) << all;
}

TEST(RecoverOutside, ARefusedFileGetsTheCheckersFaultAndOffset) {
    const std::vector<std::uint8_t> ship = ExportShip();
    std::vector<std::vector<std::uint8_t>> bad = {std::vector<std::uint8_t>(ship.begin(), ship.end() - 3),
                                                  std::vector<std::uint8_t>(ship.begin(), ship.begin() + 5), ship};
    bad[2][ship.size() - 7] = 9;  // the trailer's 250
    for (const auto& bytes : bad) {
        const cY3dCheckResult check = CheckY3d(bytes.data(), bytes.size());
        ASSERT_FALSE(check.valid);
        const cRecoverResult r = RecoverModel(bytes.data(), bytes.size());
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.fault, check.fault);
        EXPECT_EQ(r.offset, check.offset);
        EXPECT_EQ(r.message, check.message);
    }
}

class RecoverCli : public cScratchTest {
protected:
    RecoverCli() : cScratchTest("recover-cli") {}
    void SetUp() override {
        const cProcessResult r = Y3d({"export", std::string(Y3D_SOURCE_DIR) + "/examples/ship.json", "-o", "ship.y3d"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
};

TEST_F(RecoverCli, DescriptionExportsToTheSameFile) {
    cProcessResult r = Y3d({"import", "ship.y3d", "-o", "ship.json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    r = Y3d({"export", "ship.json", "-o", "again.y3d"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadBytes(Path("again.y3d")), ReadBytes(Path("ship.y3d")));
    // Standard output without -o.
    r = Y3d({"import", "ship.y3d"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::ifstream in(Path("ship.json"));
    EXPECT_EQ(r.out, std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
}

TEST_F(RecoverCli, ARefusedFileIsNamedWithTheFaultAndItsByte) {
    std::vector<std::uint8_t> bytes = ReadBytes(Path("ship.y3d"));
    bytes.resize(bytes.size() - 3);
    WriteBytes(Path("short.y3d"), bytes);
    const cProcessResult r = Y3d({"import", "short.y3d", "-o", "short.json"});
    EXPECT_EQ(r.exitCode, 1);
    const cY3dCheckResult check = CheckY3d(bytes.data(), bytes.size());
    EXPECT_EQ(r.err, "y3d: short.y3d: " + check.message + "\n");
    EXPECT_FALSE(fs::exists(Path("short.json")));
}

struct cSceneNode {
    std::string parent;
    unsigned meshes = 0;
};

void Walk(const aiNode* node, const std::string& parent, std::map<std::string, cSceneNode>& out) {
    out[node->mName.C_Str()] = {parent, node->mNumMeshes};
    for (unsigned i = 0; i < node->mNumChildren; ++i) Walk(node->mChildren[i], node->mName.C_Str(), out);
}

TEST_F(RecoverCli, TheGlbOfTheShipReadsBackWithItsNodesMeshesAndVertices) {
    const cProcessResult r = Y3d({"import", "ship.y3d", "-o", "ship.glb"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::uint8_t> file = ReadBytes(Path("ship.y3d"));
    const cRecoverResult recovered = RecoverModel(file.data(), file.size());
    const cY3dFile parsed = ParseY3d(file.data(), file.size()).file;

    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(Path("ship.glb"), 0);
    ASSERT_NE(scene, nullptr) << importer.GetErrorString();
    std::map<std::string, cSceneNode> nodes;
    Walk(scene->mRootNode, "", nodes);
    // Node names: the bones' names, prefixes and all.
    std::set<std::string> names, wanted;
    for (const auto& [name, node] : nodes) names.insert(name);
    for (const cBoneDescription& bone : recovered.description.bones) wanted.insert(bone.name);
    EXPECT_EQ(names, wanted);
    EXPECT_EQ(nodes["m_hull"].parent, "hull0");
    EXPECT_EQ(nodes["s_gun"].parent, "hardpoints");
    // The comment as the node's extras, which Assimp reads as metadata.
    const aiNode* gun = scene->mRootNode->FindNode("s_gun");
    ASSERT_NE(gun, nullptr);
    aiString comment;
    ASSERT_TRUE(gun->mMetaData != nullptr && gun->mMetaData->Get("comment", comment));
    EXPECT_STREQ(comment.C_Str(), "weapon=laser; arc=90");
    // Meshes and their vertices.
    ASSERT_EQ(scene->mNumMeshes, parsed.meshes.size());
    std::map<std::string, std::size_t> vertices, wantedVertices;
    for (unsigned i = 0; i < scene->mNumMeshes; ++i) vertices[scene->mMeshes[i]->mName.C_Str()] = scene->mMeshes[i]->mNumVertices;
    for (const cY3dNode& node : parsed.nodes)
        if (node.mesh >= 0) wantedVertices[node.name] = parsed.meshes[static_cast<std::size_t>(node.mesh)].positions.size();
    EXPECT_EQ(vertices, wantedVertices);
    EXPECT_EQ(nodes["m_hull"].meshes, 1u);
    EXPECT_EQ(nodes["m_turret"].meshes, 1u);
    // Materials with their colours and texture names.
    ASSERT_EQ(scene->mNumMaterials, parsed.materials.size());
    aiString texture;
    bool hull = false;
    for (unsigned i = 0; i < scene->mNumMaterials; ++i) {
        aiString name;
        scene->mMaterials[i]->Get(AI_MATKEY_NAME, name);
        if (std::string(name.C_Str()) != "hull!b") continue;
        hull = true;
        ASSERT_EQ(scene->mMaterials[i]->GetTexture(aiTextureType_DIFFUSE, 0, &texture), AI_SUCCESS);
        EXPECT_STREQ(texture.C_Str(), "hull.tga");
    }
    EXPECT_TRUE(hull);
}

// The tree as names: each node's type and its parent's name.
std::map<std::string, std::pair<int, std::string>> Tree(const cY3dFile& file) {
    std::map<std::uint16_t, std::string> names;
    for (const cY3dNode& node : file.nodes) names[node.number] = node.name;
    std::map<std::string, std::pair<int, std::string>> tree;
    for (const cY3dNode& node : file.nodes) tree[node.name] = {node.type, names[node.parent]};
    return tree;
}

TEST_F(RecoverCli, ExportOfTheGltfGivesBackTheSameTreeAndMeshes) {
    cProcessResult r = Y3d({"import", "ship.y3d", "-o", "ship.gltf"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err.find("not kept"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::exists(Path("ship.bin")));
    r = Y3d({"export", "ship.gltf", "-o", "again.y3d"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::uint8_t> a = ReadBytes(Path("ship.y3d")), b = ReadBytes(Path("again.y3d"));
    const cY3dFile x = ParseY3d(a.data(), a.size()).file, y = ParseY3d(b.data(), b.size()).file;
    EXPECT_EQ(Tree(x), Tree(y));
    // The diffuse colours come back as the file holds them: written linear
    // into the glTF, as glTF holds base colours, and read back to display values.
    std::map<std::string, std::array<float, 3>> colours;
    for (const cY3dMaterial& m : x.materials) colours[m.name] = m.diffuse;
    for (const cY3dMaterial& m : y.materials) {
        SCOPED_TRACE(m.name);
        ASSERT_EQ(colours.count(m.name), 1u);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(m.diffuse[c], colours[m.name][c], 1e-6);
    }
    // The hardpoint's comment travels as the node's glTF extras.
    std::map<std::string, std::string> comments;
    for (const cY3dNode& node : y.nodes)
        if (!node.comment.empty()) comments[node.name] = node.comment;
    EXPECT_EQ(comments, (std::map<std::string, std::string>{{"gun", "weapon=laser; arc=90"}}));
    // Node positions, and each mesh: counts, names and positions in its node's space.
    std::map<std::string, const cY3dNode*> inY;
    for (const cY3dNode& node : y.nodes) inY[node.name] = &node;
    for (const cY3dNode& node : x.nodes) {
        SCOPED_TRACE(node.name);
        const cY3dNode& other = *inY[node.name];
        for (int i = 9; i < 12; ++i) EXPECT_NEAR(node.values[i], other.values[i], 1e-4);
        if (node.mesh < 0) continue;
        const cY3dMeshBlock& m = x.meshes[static_cast<std::size_t>(node.mesh)];
        const cY3dMeshBlock& n = y.meshes[static_cast<std::size_t>(other.mesh)];
        EXPECT_EQ(m.format, n.format);
        EXPECT_EQ(m.materialName, n.materialName);
        EXPECT_EQ(m.diffuseTexture, n.diffuseTexture);
        EXPECT_EQ(m.triangles, n.triangles);
        ASSERT_EQ(m.positions.size(), n.positions.size());
        for (std::size_t v = 0; v < m.positions.size(); ++v)
            for (int c = 0; c < 3; ++c) {
                EXPECT_NEAR(m.positions[v][c], n.positions[v][c], 1e-4);
                EXPECT_NEAR(m.normals[v][c], n.normals[v][c], 1e-4);
            }
        for (std::size_t v = 0; v < m.uvs.size(); ++v)
            for (int c = 0; c < 2; ++c) EXPECT_NEAR(m.uvs[v][c], n.uvs[v][c], 1e-6);
    }
}

TEST_F(RecoverCli, SceneFilesAreNotReplacedWithoutForce) {
    std::ofstream(Path("ship.bin")) << "keep";
    const cProcessResult r = Y3d({"import", "ship.y3d", "-o", "ship.gltf"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("ship.bin: already exists; use --force to replace it"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(Path("ship.gltf")));
    std::ifstream in(Path("ship.bin"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "keep");
    for (const auto& entry : fs::directory_iterator(Dir()))
        EXPECT_EQ(entry.path().filename().string().rfind(".y3d-scene", 0), std::string::npos);
}

}  // namespace
