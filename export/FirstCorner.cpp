#include "export/FirstCorner.h"

#include <cstddef>

void FindFirstCorners(msMesh* mesh, int vertexCount, int triangleCount, std::int32_t* normalOf,
                      std::uint16_t* corners) {
    for (int i = 0; i < vertexCount; ++i) normalOf[i] = kNoCorner;
    for (int t = 0; t < triangleCount; ++t) {
        msTriangle* triangle = msMesh_GetTriangleAt(mesh, t);
        // The host writes the vertex numbers straight where they are kept (a
        // copy would read them back wider than they were written, which
        // stalls the loop).
        unsigned short own[3] = {};
        unsigned short* vertices = corners != nullptr ? corners + 3 * static_cast<std::size_t>(t) : own;
        vertices[0] = vertices[1] = vertices[2] = 0;
        unsigned short normals[3] = {};
        msTriangle_GetVertexIndices(triangle, vertices);
        msTriangle_GetNormalIndices(triangle, normals);
        for (int c = 0; c < 3; ++c) {
            // Only the first corner of a vertex counts: later ones leave it be.
            if (vertices[c] < vertexCount && normalOf[vertices[c]] == kNoCorner) normalOf[vertices[c]] = normals[c];
        }
    }
}

std::int32_t FindFirstCorner(msMesh* mesh, int triangleCount, int vertex) {
    for (int t = 0; t < triangleCount; ++t) {
        msTriangle* triangle = msMesh_GetTriangleAt(mesh, t);
        unsigned short vertices[3] = {};
        msTriangle_GetVertexIndices(triangle, vertices);
        for (int c = 0; c < 3; ++c) {
            if (vertices[c] == vertex) {
                unsigned short normals[3] = {};
                msTriangle_GetNormalIndices(triangle, normals);
                return normals[c];
            }
        }
    }
    return kNoCorner;
}
