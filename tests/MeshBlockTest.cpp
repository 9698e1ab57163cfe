#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "ExportHarness.h"
#include "MeshBlockWalk.h"
#include "export/ModelFile.h"
#include "export/MeshBlock.h"
#include "export/SaveFile.h"
#include "export/Writers.h"

// While set, array allocations that may fail do fail: the mesh block then
// works without its arrays, asking the host again for everything.
thread_local bool gRefuseNothrowArrays = false;

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    if (gRefuseNothrowArrays) return nullptr;
    try {
        return ::operator new[](size);
    } catch (...) {
        return nullptr;
    }
}

namespace {

using namespace y3d::testing;
namespace host = y3d::host;

std::vector<std::uint8_t> BlockBytes(msModel* model, int mesh, const cMatrix4& matrix, bool* stopped = nullptr) {
    return WrittenBytes([&](cOutput& out) { WriteMeshBlock(model, msModel_GetMeshAt(model, mesh), out, matrix); },
                        stopped);
}

// Four vertices, the last used by no triangle and the first with a -0.0;
// a vertex's first corner is not always in the first triangle, and vertex 1
// has a second corner in triangle 0 that names another normal.
int AddSmallMesh(msModel* model, int material) {
    const int mesh = host::AddMesh(model, "small", material);
    host::AddVertex(model, mesh, 0.0f, -0.0f, 1.0f, 0.0f, 1.0f);
    host::AddVertex(model, mesh, 1.0f, 2.0f, -0.5f, 0.5f, 0.25f);
    host::AddVertex(model, mesh, -1.0f, 0.5f, 2.0f, 1.0f, 0.1f);
    host::AddVertex(model, mesh, 3.0f, 3.0f, 3.0f, 0.75f, 0.75f);
    host::AddNormal(model, mesh, 0.0f, 0.0f, 1.0f);
    host::AddNormal(model, mesh, -0.0f, -0.0f, -1.0f);
    host::AddNormal(model, mesh, 0.6f, 0.8f, 0.0f);
    const std::uint16_t v0[3] = {1, 2, 1}, n0[3] = {0, 2, 1};
    const std::uint16_t v1[3] = {2, 0, 1}, n1[3] = {1, 1, 2};
    host::AddTriangle(model, mesh, v0, n0);
    host::AddTriangle(model, mesh, v1, n1);
    return mesh;
}

TEST(MeshBlock, SmallMeshInFormat16WithIdentityMatrix) {
    cModel model;
    const int mesh = AddSmallMesh(model, AddTexturedMaterial(model, "hull", "C:\\tex\\hull.tga"));
    const std::string expected =
        "1000 0000 0000 0400 0400 0400 0100"  // format 16, reserved, V three times, 1
        "00000000 00000000 91ed2440"          // positions: a zero and -0.0 come out +0.0
        "91ed24c0 91eda440 91eda4bf"
        "91ed2440 91eda43f 91eda440"
        "5a64f7c0 5a64f740 5a64f740"
        "00000000 00000080 000080bf"          // normals -x, y, z: vertex 0 from normal 1, y kept -0.0
        "00000000 00000000 0000803f"          // vertex 1 from normal 0 (its first corner)
        "9a9919bf cdcc4c3f 00000000"          // vertex 2 from normal 2
        "00000000 00000000 00000000"          // vertex 3: no triangle uses it
        "00000000 0000803f"                   // texture coordinates
        "0000003f 0000803e"
        "0000803f cdcccc3d"
        "0000403f 0000403f"
        "0200"                                // T
        "0400 68 75 6c 6c"                    // material "hull"
        "0400 68 75 6c 6c 00000000"           // diffuse "hull"
        "0000 00000000"                       // bump
        "0000 00000000"                       // specular
        "0000 00000000"                       // reserved
        "0000 00000000"                       // glow
        "0700 64 65 66 61 75 6c 74 0000"      // "default", 0
        "0100 0200 0100"                      // triangles
        "0200 0000 0100"
        "0400 0000"                           // V, 0
        "0000 0000 0000"                      // vertex triples
        "0100 0100 0100"
        "0200 0200 0200"
        "0300 0300 0300"
        "000040c0 00000000 000000c0"          // bounds: 3 minX, 3 minY (the -0.0 is not below 0.0), 4 minZ
        "00001041 00001041 00004041"          // 3 maxX, 3 maxY, 4 maxZ
        "0100 0000 0000 0000 0200 0000"       // one group over T triangles
        "0400 0000"                           // list length 2T
        "0000 0100 0000 0100"                 // the triangle numbers twice
        "0100 01";                            // end value, end byte
    EXPECT_EQ(ToHex(BlockBytes(model, mesh, cMatrix4())), ToHex(Hex(expected)));
}

TEST(MeshBlock, SmallMeshInFormat18WithRigidNodeMatrix) {
    cModel model;
    const int mesh = AddSmallMesh(model, AddTexturedMaterial(model, "!phong_hull!b!g", "maps/ship.hull.dds"));
    // A quarter turn about z, then a move by (1, 2, 3): positions are brought
    // back by its inverse.
    cMatrix4 matrix;
    const float values[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
    for (int i = 0; i < 16; ++i) matrix.m[i] = values[i];
    const std::string expected =
        "1200 0000 0000 0400 0400 0400 0100"  // format 18
        "000000c0 0000803f 7893d8be"          // positions in the node's space
        "22db4940 91ed6440 643b89c0"
        "de2436bf 22dbc9bf 22db0940"
        "5a64b740 2db20b41 5a649740"
        "00000000 00000080 000080bf"          // normals: not transformed
        "00000000 00000000 0000803f"
        "9a9919bf cdcc4c3f 00000000"
        "00000000 00000000 00000000"
        "00000000 0000803f"
        "0000003f 0000803e"
        "0000803f cdcccc3d"
        "0000403f 0000403f"
        "0200"
        "0800 68 75 6c 6c 21 62 21 67"        // material "hull!b!g"
        "0400 73 68 69 70 00000000"           // "ship"
        "0900 73 68 69 70 5f 62 75 6d 70 00000000"  // "ship_bump"
        "0000 00000000"
        "0000 00000000"
        "0900 73 68 69 70 5f 67 6c 6f 77 00000000"  // "ship_glow"
        "0700 64 65 66 61 75 6c 74 0000"
        "0100 0200 0100"
        "0200 0000 0100"
        "0400 0000"
        "0000 0000 0000"
        "0100 0100 0100"
        "0200 0200 0200"
        "0300 0300 0300"
        "000040c0 00000000 000000c0"          // bounds: host positions, matrix not applied
        "00001041 00001041 00004041"
        "00000080 00000080 000080bf 00000000 00000000 0000803f"  // normal pairs: n as the host gives it, then x - 2x
        "00000000 00000000 0000803f 00000000 00000000 000080bf"
        "9a99193f cdcc4c3f 00000000 9a9919bf cdcc4cbf 00000000"
        "00000000 00000000 00000000 00000000 00000000 00000000"
        "0100 0000 0000 0000 0200 0000"
        "0400 0000"
        "0000 0100 0000 0100"
        "0100 01";
    EXPECT_EQ(ToHex(BlockBytes(model, mesh, matrix)), ToHex(Hex(expected)));
}

TEST(MeshBlock, MeshWithoutTrianglesAndMeshWithoutVertices) {
    cModel model;
    const int noTriangles = host::AddMesh(model, "a", AddTexturedMaterial(model, "hull", "hull.tga"));
    host::AddVertex(model, noTriangles, 1.0f, -2.0f, 0.5f, 0.25f, 0.5f);
    host::AddNormal(model, noTriangles, 1.0f, 1.0f, 1.0f);
    const int noVertices = host::AddMesh(model, "b", AddTexturedMaterial(model, "hull!b", "hull.tga"));
    const std::uint16_t corners[3] = {0, 1, 2};
    host::AddTriangle(model, noVertices, corners, corners);
    struct Case {
        int mesh;
        std::string expected;
    } cases[] = {
        {noTriangles,
         "1000 0000 0000 0100 0100 0100 0100"
         "91ed24c0 91eda4c0 91eda43f"  // position
         "00000000 00000000 00000000"  // normal: no triangle uses the vertex
         "0000803e 0000003f"
         "0000"                        // T = 0
         "0400 68 75 6c 6c"
         "0400 68 75 6c 6c 00000000 0000 00000000 0000 00000000 0000 00000000 0000 00000000"
         "0700 64 65 66 61 75 6c 74 0000"
         "0100 0000 0000 0000 0000"    // no triangles; V, 0; the triple 0, 0, 0
         "00000000 0000c0c0 00000000 00004040 00000000 00000040"  // bounds keep the origin
         "0100 0000 0000 0000 0000 0000 0000 0000 0100 01"},
        {noVertices,
         "1200 0000 0000 0000 0000 0000 0100"
         "0100"                        // T = 1; no positions, normals or coordinates
         "0600 68 75 6c 6c 21 62"
         "0400 68 75 6c 6c 00000000"
         "0900 68 75 6c 6c 5f 62 75 6d 70 00000000"
         "0000 00000000 0000 00000000 0000 00000000"
         "0700 64 65 66 61 75 6c 74 0000"
         "0000 0100 0200"              // the triangle as the host gives it
         "0000 0000"                   // V = 0, 0; no triples
         "00000000 00000000 00000000 00000000 00000000 00000000"  // bounds six 0.0; no normal pairs
         "0100 0000 0000 0000 0100 0000 0200 0000 0000 0000 0100 01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mesh);
        EXPECT_EQ(ToHex(BlockBytes(model, c.mesh, cMatrix4())), ToHex(Hex(c.expected)));
    }
}

TEST(MeshBlock, MaterialDecidesFormatNameAndTextures) {
    const std::string long127(127, 'x');
    struct Case {
        const char* material;
        std::string texture;
        int format;
        std::string name;
        std::vector<std::string> textures;
    } cases[] = {
        {"!phong_hull!b!s", "C:\\tex\\hull.tga", 18, "hull!b!s", {"hull", "hull_bump", "hull_spec", "", ""}},
        {"!LAMBERT_deck", "C:\\tex\\hull.tga", 16, "deck", {"hull", "", "", "", ""}},
        {"!phong_main_hull!b", "C:\\tex\\hull.tga", 16, "1 - default", {"hull", "", "", "", ""}},
        {"panel!g", "C:\\tex\\hull.tga", 16, "panel!g", {"hull", "", "", "", "hull_glow"}},
        {"!constant_x!s!g!b", "maps/ship.hull.dds", 18, "x!s!g!b", {"ship", "ship_bump", "ship_spec", "", "ship_glow"}},
        {"hull!B!S", "hull.tga", 16, "hull!B!S", {"hull", "", "", "", ""}},  // markers keep their case
        {"!phong_!b", "C:\\art\\", 18, "!b", {"", "_bump", "", "", ""}},
        {"hull!b", long127, 18, "hull!b", {long127, long127 + "_bump", "", "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.material);
        cModel model;
        const int mesh = AddTriangleMesh(model, "m", AddTexturedMaterial(model, c.material, c.texture.c_str()));

        const std::vector<std::uint8_t> bytes = BlockBytes(model, mesh, cMatrix4());
        cCursor cursor{bytes};
        const cWalkedBlock block = WalkMeshBlock(cursor);
        EXPECT_TRUE(block.ok);
        EXPECT_TRUE(cursor.AtEnd());
        EXPECT_EQ(block.format, c.format);
        EXPECT_EQ(block.pairs, c.format == 18);
        EXPECT_EQ(block.material, c.name);
        for (int e = 0; e < kMeshTextureCount; ++e) EXPECT_EQ(block.textures[e], c.textures[e]) << e;

        // The plan that the command line shows says the same.
        cMeshBlockPlan plan;
        EXPECT_TRUE(PlanMeshBlock(model, msModel_GetMeshAt(model, mesh), plan));
        EXPECT_EQ(plan.stop, eExportCode::kWritten);
        EXPECT_EQ(plan.format, c.format);
        EXPECT_EQ(plan.materialName, c.name);
        EXPECT_EQ(plan.texturePath, c.texture);
        for (int e = 0; e < kMeshTextureCount; ++e) EXPECT_EQ(plan.textures[e], c.textures[e]) << e;
    }
}

TEST(MeshBlock, TextureBaseNames) {
    struct Case {
        std::string path;
        std::string base;
    } cases[] = {
        {"C:\\art\\hull.tga", "hull"},
        {"hull.tga", "hull"},
        {"maps/ship.hull.dds", "ship"},
        {"C:\\art.old\\hull", "hull"},
        {"C:\\a.b\\c", "c"},
        {"C:\\art\\", ""},
        {"maps/", ""},
        {"", ""},
        {".tga", ""},
        {"a/b\\c.d/e.f", "e"},
        {"a\\b/c.d", "c"},
        {std::string(130, 'y'), std::string(127, 'y')},  // no more than the host holds
    };
    for (const Case& c : cases) {
        char base[kMsTexturePathSize];
        TextureBaseName(c.path.c_str(), base);
        EXPECT_EQ(base, c.base) << c.path;
    }
}

TEST(MeshBlock, CountsAtTheLimitsAreWrittenWhole) {
    cModel model;
    const int mesh = host::AddMesh(model, "big", AddTexturedMaterial(model, "hull"));
    for (int i = 0; i < kMaxMeshVertices; ++i) host::AddVertex(model, mesh, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    host::AddNormal(model, mesh, 0.0f, 0.0f, 1.0f);
    for (int t = 0; t < kMaxMeshTriangles; ++t) {
        const std::uint16_t corners[3] = {static_cast<std::uint16_t>(2 * t), static_cast<std::uint16_t>(2 * t + 1),
                                          static_cast<std::uint16_t>(2 * t + 2)};
        const std::uint16_t normals[3] = {0, 0, 0};
        host::AddTriangle(model, mesh, corners, normals);
    }
    bool stopped = true;
    const std::vector<std::uint8_t> bytes = BlockBytes(model, mesh, cMatrix4(), &stopped);
    EXPECT_FALSE(stopped);
    cCursor cursor{bytes};
    const cWalkedBlock block = WalkMeshBlock(cursor);
    EXPECT_TRUE(block.ok);
    EXPECT_TRUE(cursor.AtEnd());
    EXPECT_EQ(block.vertices, 65535);
    EXPECT_EQ(block.triangles, 32767);
    EXPECT_EQ(ToHex({bytes.begin() + 6, bytes.begin() + 12}), ToHex(Hex("ffff ffff ffff")));
}

void AddVertices(msModel* model, int mesh, int count) {
    for (int i = 0; i < count; ++i) host::AddVertex(model, mesh, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
}

void AddTriangles(msModel* model, int mesh, int count) {
    const std::uint16_t corners[3] = {0, 1, 2};
    for (int t = 0; t < count; ++t) host::AddTriangle(model, mesh, corners, corners);
}

class MeshStops : public ::testing::Test {
protected:
    void TearDown() override { SetSaveFaultsForTesting(cSaveFaults{}); }
};

TEST_F(MeshStops, MessageShownOnceResultZeroOldFileIntactModelKept) {
    struct Case {
        const char* name;
        void (*build)(msModel*);
        const char* message;
    } cases[] = {
        {"material without texture",
         [](msModel* m) { AddTriangleMesh(m, "hull", AddTexturedMaterial(m, "hull", "")); }, kMessageNeedTexture},
        {"mesh without material", [](msModel* m) { AddTriangleMesh(m, "hull", -1); }, kMessageNeedTexture},
        {"material index naming none", [](msModel* m) { AddTriangleMesh(m, "hull", 7); }, kMessageNeedTexture},
        {"second mesh untextured, third without material",
         [](msModel* m) {
             AddTriangleMesh(m, "a", AddTexturedMaterial(m, "a"));
             AddTriangleMesh(m, "b", AddTexturedMaterial(m, "b", ""));
             AddTriangleMesh(m, "c", -1);
         },
         kMessageNeedTexture},
        {"65,536 vertices",
         [](msModel* m) { AddVertices(m, AddTriangleMesh(m, "big", AddTexturedMaterial(m, "hull")), kMaxMeshVertices - 2); },
         kMessageMeshTooLarge},
        {"32,768 triangles",
         [](msModel* m) { AddTriangles(m, AddTriangleMesh(m, "big", AddTexturedMaterial(m, "hull")), kMaxMeshTriangles); },
         kMessageMeshTooLarge},
        {"too large and without material, then untextured",
         [](msModel* m) {
             AddTriangles(m, AddTriangleMesh(m, "big", -1), kMaxMeshTriangles);
             AddTriangleMesh(m, "b", -1);
         },
         kMessageMeshTooLarge},
    };
    const std::vector<std::uint8_t> old = {'o', 'l', 'd'};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cExportHarness harness;
        harness.answer = harness.PathOf("ship.y3d");
        WriteBytes(*harness.answer, old);
        cModel model;
        c.build(model);
        EXPECT_EQ(harness.Export(model), 0);
        ASSERT_EQ(harness.boxes.size(), 1u);
        EXPECT_EQ(harness.boxes[0].text, c.message);
        EXPECT_FALSE(harness.boxes[0].caption.has_value());
        EXPECT_FALSE(harness.boxes[0].hasOwner);
        EXPECT_EQ(harness.boxes[0].style, 0u);
        EXPECT_EQ(ReadBytes(*harness.answer), old);
        EXPECT_EQ(harness.Files(), std::vector<std::string>{"ship.y3d"});
        EXPECT_EQ(ActiveTemporaryFile(), nullptr);
        EXPECT_EQ(host::DestroyCount(model), 0);

        // In memory: the export stops and nothing reaches the sink.
        bool ok = true;
        EXPECT_TRUE(ExportToBytes(model, &ok).empty());
        EXPECT_FALSE(ok);

        // The plan of the offending mesh names the same message.
        int stopping = 0;
        cMeshBlockPlan plan;
        while (PlanMeshBlock(model, msModel_GetMeshAt(model, stopping), plan)) ++stopping;
        EXPECT_STREQ(ExportMessage(plan.stop), c.message);
    }
}

}  // namespace

namespace {

// Positions under a turned and moved node, many of them: every one has the
// bits of the operations spelled out one rounding at a time, however the mesh
// loop is compiled.
TEST(MeshBlock, PositionsUnderATurnedNodeHaveTheBitsOfTheMatrixOperations) {
    cModel model;
    const int mesh = host::AddMesh(model, "many", AddTexturedMaterial(model, "hull", "hull.tga"));
    std::uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(static_cast<std::int32_t>(seed >> 8) - (1 << 23)) / 65536.0f;
    };
    std::vector<float> points;
    for (int i = 0; i < 500; ++i) {
        const float p[3] = {next(), next(), next()};
        host::AddVertex(model, mesh, p[0], p[1], p[2], 0.0f, 0.0f);
        points.insert(points.end(), p, p + 3);
    }
    cMatrix4 matrix;
    const float angles[3] = {0.3f, -1.1f, 0.7f};
    AnglesToMatrix(angles, matrix);
    matrix.m[12] = 1.5f;
    matrix.m[13] = -2.0f;
    matrix.m[14] = 0.25f;
    const std::vector<std::uint8_t> bytes = BlockBytes(model, mesh, matrix);
    const cMatrix4 inverse = *matrix.RigidInverse();
    for (int i = 0; i < 500; ++i) {
        // Spelled out, every f32 result stored through a volatile so that
        // it is rounded where the operations say.
        volatile float file[3];
        file[0] = static_cast<float>(-static_cast<double>(points[3 * i]) * kFileScale);
        file[1] = static_cast<float>(static_cast<double>(points[3 * i + 1]) * kFileScale);
        file[2] = static_cast<float>(static_cast<double>(points[3 * i + 2]) * kFileScale);
        float q[3];
        for (int c = 0; c < 3; ++c) {
            volatile float sum = 0.0f;
            for (int k = 0; k < 3; ++k)
                sum = static_cast<float>(static_cast<double>(sum) +
                                         static_cast<double>(file[k]) * static_cast<double>(inverse.m[4 * k + c]));
            q[c] = static_cast<float>(static_cast<double>(sum) + static_cast<double>(inverse.m[12 + c]));
        }
        std::uint8_t expected[12];
        std::memcpy(expected, q, 12);  // little-endian machines only, as the tests run
        ASSERT_EQ(std::memcmp(bytes.data() + 14 + 12 * i, expected, 12), 0) << "vertex " << i;
    }
}

// Bytes of the block with its arrays and without them (as when memory runs
// short): the same.
std::vector<std::uint8_t> BlockBytesWithoutArrays(msModel* model, int mesh, const cMatrix4& matrix) {
    gRefuseNothrowArrays = true;
    std::vector<std::uint8_t> bytes = BlockBytes(model, mesh, matrix);
    gRefuseNothrowArrays = false;
    return bytes;
}

float Float(cCursor& at) {
    const std::uint32_t bits = at.U32();
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

// More vertices than are handled at a time, an odd number of them, one used
// by no triangle, and later corners of a vertex naming other normals: every
// vertex's normal is still that of its first corner, in both normal
// sections, with the block's arrays and without them.
TEST(MeshBlock, NormalsOfManyVerticesAreThoseOfTheirFirstCorners) {
    constexpr int kVertices = 601;
    for (const char* materialName : {"hull", "hull!b"}) {
        cModel model;
        const int mesh = host::AddMesh(model, "many", AddTexturedMaterial(model, materialName, "hull.tga"));
        for (int i = 0; i < kVertices; ++i) {
            host::AddVertex(model, mesh, static_cast<float>(i), 0.5f * i, -0.25f * i, 0.001f * i, 1.0f);
            host::AddNormal(model, mesh, 0.01f * i, 1.0f, -0.02f * i);
        }
        // Triangles over vertices 0 .. 599 in a scrambled order; vertex 600 unused.
        std::vector<std::array<std::uint16_t, 6>> triangles;
        for (int t = 0; t < 400; ++t) {
            std::array<std::uint16_t, 6> c{};
            for (int k = 0; k < 3; ++k) {
                c[k] = static_cast<std::uint16_t>((t * 3 + k) * 7 % 600);
                c[3 + k] = static_cast<std::uint16_t>((t * 11 + k * 5) % kVertices);
            }
            host::AddTriangle(model, mesh, &c[0], &c[3]);
            triangles.push_back(c);
        }
        cMatrix4 matrix;
        matrix.m[12] = 2.0f;
        const std::vector<std::uint8_t> bytes = BlockBytes(model, mesh, matrix);
        EXPECT_EQ(ToHex(bytes), ToHex(BlockBytesWithoutArrays(model, mesh, matrix))) << materialName;

        // The first corner of each vertex, scanned plainly.
        std::vector<int> normalOf(kVertices, -1);
        for (const auto& c : triangles)
            for (int k = 0; k < 3; ++k)
                if (normalOf[c[k]] == -1) normalOf[c[k]] = c[3 + k];
        auto expected = [&](int v, int axis) {
            if (normalOf[v] == -1) return 0.0f;
            return axis == 0 ? 0.01f * normalOf[v] : axis == 1 ? 1.0f : -0.02f * normalOf[v];
        };
        cCursor at{bytes};
        at.Skip(14 + 12 * kVertices);
        for (int v = 0; v < kVertices; ++v)
            for (int axis = 0; axis < 3; ++axis) {
                const float want = axis == 0 ? 0.0f - expected(v, 0) : expected(v, axis);
                ASSERT_EQ(Float(at), want) << materialName << " vertex " << v << " axis " << axis;
            }
        if (std::strcmp(materialName, "hull!b") != 0) continue;
        at.Skip(8 * kVertices);
        at.U16();
        at.Text();
        for (int e = 0; e < 5; ++e) {
            at.Text();
            at.U32();
        }
        at.Text();
        at.U16();
        at.Skip(6 * triangles.size());
        at.U16();
        at.U16();
        at.Skip(6 * kVertices + 24);
        for (int v = 0; v < kVertices; ++v)
            for (int k = 0; k < 6; ++k) {
                const float n = expected(v, k % 3);
                ASSERT_EQ(Float(at), k < 3 ? n : 0.0f - n) << "vertex " << v << " value " << k;
            }
        EXPECT_TRUE(at.ok);
    }
}

TEST(MeshBlock, TheSmallMeshesAreTheSameWithoutTheBlocksArrays) {
    for (const char* materialName : {"hull", "!phong_hull!b!g"}) {
        cModel model;
        const int mesh = AddSmallMesh(model, AddTexturedMaterial(model, materialName, "hull.tga"));
        cMatrix4 matrix;
        const float values[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
        for (int i = 0; i < 16; ++i) matrix.m[i] = values[i];
        EXPECT_EQ(ToHex(BlockBytes(model, mesh, matrix)), ToHex(BlockBytesWithoutArrays(model, mesh, matrix)))
            << materialName;
    }
}

}  // namespace
