// Host values whose export gives back a model file's exact bits.
//
// The exporter's arithmetic rounds to f32 at every step, so it has no exact
// inverse: a file value may come from several host values or from none. Each
// function here starts from the plain inverse in double precision, tries the
// neighbouring f32 values, and accepts a value only when the exporter's own
// math functions (math/Matrix.h) turn it into the file's bits again.
#ifndef Y3D_RECOVER_EXACTVALUES_H
#define Y3D_RECOVER_EXACTVALUES_H

#include <array>
#include <cstdint>
#include <vector>

#include "math/Matrix.h"

namespace y3d::recover {

// The same 32-bit pattern (so -0.0 differs from +0.0, and a NaN equals itself).
bool SameBits(float a, float b);

// The node matrix as the bone writer builds it: the rotation from the
// angles, the position brought into file space, then the product with the
// inverse of the identity (which turns every -0.0 into +0.0).
cMatrix4 NodeMatrixOf(const std::array<float, 3>& angles, const std::array<float, 3>& position);

// Angles whose node matrix has exactly these nine rotation values (m0, m1,
// m2, m4, m5, m6, m8, m9, m10). False when no angles near the plain inverse
// do; angles then holds the plain inverse.
bool FindAngles(const std::array<float, 9>& rows, std::array<float, 3>& angles);

// A host position whose node matrix has exactly this translation (m12, m13,
// m14). False when none near the plain inverse does; position then holds the
// plain inverse.
bool FindBonePosition(const std::array<float, 3>& translation, std::array<float, 3>& position);

// Host positions of a mesh's vertices whose mesh block, under the node
// matrix, has exactly these positions and these bounds (min x, y, z, then
// max x, y, z). Returns the number of vertices for which no host position
// gives the file's position (0: all exact); hosts then holds the plain
// inverse for those. boundsExact tells whether the bounds came out too.
struct cVertexSearch {
    std::vector<std::array<float, 3>> hosts;
    std::size_t inexactVertices = 0;
    bool boundsExact = true;
};
cVertexSearch FindHostPositions(const cMatrix4& node, const std::vector<std::array<float, 3>>& positions,
                                const std::array<float, 6>& bounds);

// The bounds that the mesh block writes for these host positions.
std::array<float, 6> BoundsOf(const std::vector<std::array<float, 3>>& hosts);

}  // namespace y3d::recover

#endif
