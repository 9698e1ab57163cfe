#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "ExportHarness.h"
#include "export/FirstCorner.h"

namespace {

using namespace y3d::testing;
namespace host = y3d::host;

// The lookup as plainly as it can be said: scan the triangles in order, their
// corners in order, and take the normal of the first corner of the vertex.
std::int32_t ReferenceScan(msMesh* mesh, int vertex) {
    for (int t = 0; t < msMesh_GetTriangleCount(mesh); ++t) {
        unsigned short vertices[3], normals[3];
        msTriangle_GetVertexIndices(msMesh_GetTriangleAt(mesh, t), vertices);
        msTriangle_GetNormalIndices(msMesh_GetTriangleAt(mesh, t), normals);
        for (int c = 0; c < 3; ++c)
            if (vertices[c] == vertex) return normals[c];
    }
    return kNoCorner;
}

TEST(FirstCorner, OnePassIndexAndScanAgreeWithThePlainScanOnRandomMeshes) {
    std::mt19937 random(20240611);
    for (int round = 0; round < 300; ++round) {
        cModel model;
        const int mesh = host::AddMesh(model, "m", -1);
        const int vertexCount = std::uniform_int_distribution<int>(0, 40)(random);
        const int triangleCount = std::uniform_int_distribution<int>(0, 60)(random);
        // Some corners name vertices beyond the mesh, as a faulty host might.
        std::uniform_int_distribution<int> vertex(0, vertexCount + 2);
        std::uniform_int_distribution<int> normal(0, 65535);
        for (int i = 0; i < vertexCount; ++i) host::AddVertex(model, mesh, 0, 0, 0, 0, 0);
        for (int t = 0; t < triangleCount; ++t) {
            std::uint16_t vertices[3], normals[3];
            for (int c = 0; c < 3; ++c) {
                vertices[c] = static_cast<std::uint16_t>(vertex(random));
                normals[c] = static_cast<std::uint16_t>(normal(random));
            }
            host::AddTriangle(model, mesh, vertices, normals);
        }
        msMesh* handle = msModel_GetMeshAt(model, mesh);
        std::vector<std::int32_t> index(static_cast<std::size_t>(vertexCount) + 1, 12345);
        FindFirstCorners(handle, vertexCount, triangleCount, index.data());
        for (int i = 0; i < vertexCount; ++i) {
            const std::int32_t expected = ReferenceScan(handle, i);
            ASSERT_EQ(index[static_cast<std::size_t>(i)], expected) << "round " << round << ", vertex " << i;
            ASSERT_EQ(FindFirstCorner(handle, triangleCount, i), expected) << "round " << round << ", vertex " << i;
        }
        EXPECT_EQ(index[static_cast<std::size_t>(vertexCount)], 12345);  // nothing written past the vertices
    }
}

}  // namespace
