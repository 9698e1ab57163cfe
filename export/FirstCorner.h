// Which normal a mesh block writes for each vertex: the one named by the first
// corner that uses the vertex, triangles in host order and within a triangle
// corners in order.
#ifndef Y3D_EXPORT_FIRSTCORNER_H
#define Y3D_EXPORT_FIRSTCORNER_H

#include <cstdint>

#include "host/msModelLib.h"

// The vertex is used by no triangle: its normal is (0, 0, 0).
inline constexpr std::int32_t kNoCorner = -1;

// Fills normalOf[0 .. vertexCount-1] with the normal number of each vertex's
// first corner, or kNoCorner. One pass over the triangles, O(V + T); corners
// naming a vertex number of vertexCount or more are passed over. When
// corners is not null it receives every triangle's three vertex numbers, in
// order (3 * triangleCount values), from the same pass.
void FindFirstCorners(msMesh* mesh, int vertexCount, int triangleCount, std::int32_t* normalOf,
                      std::uint16_t* corners = nullptr);

// The same answer for one vertex by scanning the triangles, O(T); for when the
// index of FindFirstCorners cannot be had.
std::int32_t FindFirstCorner(msMesh* mesh, int triangleCount, int vertex);

#endif
