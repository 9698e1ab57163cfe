// The stand-in host answers a null handle or an index out of range with a
// null handle, zeros or the empty text, and never crashes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "ExportHarness.h"
#include "host/ModelBuilder.h"
#include "host/msModelLib.h"

namespace {

using namespace y3d::testing;

TEST(StandInModel, BadHandlesAndIndicesGetNullZerosOrTheEmptyText) {
    cModel model;
    // The mesh is one triangle with three vertices, so vertex 3 and triangle 1 below are the first
    // indices past the end.
    const int mesh = AddTriangleMesh(model, "hull", AddTexturedMaterial(model, "hull"));
    ASSERT_EQ(mesh, 0);
    msMesh* good = msModel_GetMeshAt(model, 0);
    ASSERT_NE(good, nullptr);

    // The same indices go to a null model and to a real one. The cast gives both list entries one
    // type, which a bare nullptr would not. The model has no bones, so even index 0 is out of
    // range there.
    for (msModel* m : {static_cast<msModel*>(nullptr), model.get()}) {
        EXPECT_EQ(msModel_GetMeshAt(m, -1), nullptr);
        EXPECT_EQ(msModel_GetMeshAt(m, 1), nullptr);
        EXPECT_EQ(msModel_GetMaterialAt(m, -1), nullptr);
        EXPECT_EQ(msModel_GetMaterialAt(m, 1), nullptr);
        EXPECT_EQ(msModel_GetBoneAt(m, 0), nullptr);
    }
    EXPECT_EQ(msModel_GetMeshCount(nullptr), 0);
    EXPECT_EQ(msModel_GetMaterialCount(nullptr), 0);
    EXPECT_EQ(msModel_GetBoneCount(nullptr), 0);
    // There is no result to compare; the check is that the call returns.
    msModel_Destroy(nullptr);

    for (msMesh* m : {static_cast<msMesh*>(nullptr), good}) {
        EXPECT_EQ(msMesh_GetVertexAt(m, -1), nullptr);
        EXPECT_EQ(msMesh_GetVertexAt(m, 3), nullptr);
        EXPECT_EQ(msMesh_GetTriangleAt(m, 1), nullptr);
        // The nines show that the call really writes zeros: an untouched array would add up to 27.
        float normal[3] = {9, 9, 9};
        msMesh_GetVertexNormalAt(m, 3, normal);
        EXPECT_EQ(normal[0] + normal[1] + normal[2], 0.0f);
    }
    // The answer is -1 and not 0, because 0 is the index of the first material.
    EXPECT_EQ(msMesh_GetMaterialIndex(nullptr), -1);
    EXPECT_EQ(msMesh_GetVertexCount(nullptr), 0);
    EXPECT_EQ(msMesh_GetTriangleCount(nullptr), 0);

    char text[128];
    // The buffer is filled with x and has no terminator, so it can only read as empty if the call
    // writes one.
    std::memset(text, 'x', sizeof text);
    msMesh_GetName(nullptr, text, sizeof text);
    EXPECT_STREQ(text, "");
    std::memset(text, 'x', sizeof text);
    msMaterial_GetName(nullptr, text, 32);
    EXPECT_STREQ(text, "");
    std::memset(text, 'x', sizeof text);
    msMaterial_GetDiffuseTexture(nullptr, text, sizeof text);
    EXPECT_STREQ(text, "");
    // With a null buffer of size 0 there is nowhere to write, so only the returned 0 is checked.
    EXPECT_EQ(msBone_GetComment(nullptr, nullptr, 0), 0);

    float colour[4] = {9, 9, 9, 9};
    msMaterial_GetAmbient(nullptr, colour);
    EXPECT_EQ(colour[0] + colour[1] + colour[2] + colour[3], 0.0f);
    float position[3] = {9, 9, 9};
    msVertex_GetVertex(nullptr, position);
    EXPECT_EQ(position[0] + position[1] + position[2], 0.0f);
    unsigned short corners[3] = {9, 9, 9};
    msTriangle_GetVertexIndices(nullptr, corners);
    EXPECT_EQ(corners[0] + corners[1] + corners[2], 0);

    // A bounded copy: a short buffer gets as much of the name as fits, terminated.
    msMesh_GetName(good, text, 3);
    // The size counts the terminator: of "hull", a buffer of 3 gets h, u and the closing zero.
    EXPECT_STREQ(text, "hu");
}

}  // namespace

namespace {

// Rows handed over whole read back through the host's own accessors as the
// single Adds' do, also after rows the mesh had already.
TEST(StandInModel, RowsTakenOverWholeReadBackAsAddedOnes) {
    for (const bool addedFirst : {false, true}) {
        SCOPED_TRACE(addedFirst ? "after a row added singly" : "into an empty mesh");
        y3d::testing::cModel model;
        const int mesh = y3d::host::AddMesh(model, "hull", -1);
        const std::uint16_t first[3] = {0, 0, 0};
        if (addedFirst) {
            y3d::host::AddVertex(model, mesh, -1, -2, -3, -4, -5);
            y3d::host::AddNormal(model, mesh, -6, -7, -8);
            y3d::host::AddTriangle(model, mesh, first, first);
        }
        // This is the number of rows the mesh holds before the takeover, so row k of those handed
        // over is read back at index at + k. In the second pass the second vertex is therefore at
        // index 2.
        const int at = addedFirst ? 1 : 0;
        const auto a = static_cast<std::uint16_t>(at);
        // A vertex row is a position followed by its texture coordinates, and a triangle row is
        // three vertex indices followed by three normal indices. The indices count from the first
        // row of the mesh and are not shifted by the rows already there: the triangle reads back
        // as 0, 1, a in both passes.
        y3d::host::TakeMeshRows(model, mesh, {{1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}}, {{0, 0, 1}, {0, 1, 0}},
                                {{0, 1, a, 1, 0, a}});
        msMesh* m = msModel_GetMeshAt(model, mesh);
        ASSERT_EQ(msMesh_GetVertexCount(m), 2 + at);
        ASSERT_EQ(msMesh_GetTriangleCount(m), 1 + at);
        float position[3], uv[2], normal[3];
        msVertex_GetVertex(msMesh_GetVertexAt(m, at + 1), position);
        msVertex_GetTexCoords(msMesh_GetVertexAt(m, at + 1), uv);
        // The arrays are copied into vectors because comparing arrays directly would compare their
        // addresses.
        EXPECT_EQ(std::vector<float>(position, position + 3), (std::vector<float>{6, 7, 8}));
        EXPECT_EQ(std::vector<float>(uv, uv + 2), (std::vector<float>{9, 10}));
        msMesh_GetVertexNormalAt(m, at + 1, normal);
        EXPECT_EQ(std::vector<float>(normal, normal + 3), (std::vector<float>{0, 1, 0}));
        unsigned short vertices[3], normals[3];
        msTriangle_GetVertexIndices(msMesh_GetTriangleAt(m, at), vertices);
        msTriangle_GetNormalIndices(msMesh_GetTriangleAt(m, at), normals);
        EXPECT_EQ(std::vector<unsigned short>(vertices, vertices + 3), (std::vector<unsigned short>{0, 1, a}));
        // The normals are in a different order from the vertices, 1, 0 against 0, 1, so mixing up
        // the two halves of the row would show.
        EXPECT_EQ(std::vector<unsigned short>(normals, normals + 3), (std::vector<unsigned short>{1, 0, a}));
        if (addedFirst) {
            // The row added singly must still be at index 0, neither overwritten nor moved by the
            // takeover.
            msVertex_GetVertex(msMesh_GetVertexAt(m, 0), position);
            EXPECT_EQ(position[2], -3.0f);
        }
    }
}

}  // namespace
