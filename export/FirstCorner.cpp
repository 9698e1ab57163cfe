#include "export/FirstCorner.h"

void FindFirstCorners(msMesh* mesh, int vertexCount, int triangleCount, std::int32_t* normalOf,
                      std::uint16_t* corners) {
    for (int i = 0; i < vertexCount; ++i) normalOf[i] = kNoCorner;
    for (int t = 0; t < triangleCount; ++t) {
        msTriangle* triangle = msMesh_GetTriangleAt(mesh, t);
        unsigned short vertices[3] = {};
        unsigned short normals[3] = {};
        msTriangle_GetVertexIndices(triangle, vertices);
        msTriangle_GetNormalIndices(triangle, normals);
        if (corners != nullptr) {
            for (int c = 0; c < 3; ++c) corners[3 * t + c] = vertices[c];
        }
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
