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

// What the wide part of the vertex search may still spend in one file: the
// search near the plain inverse costs a fixed amount per vertex, the search
// over the x and y that the file leaves open (for vertices whose bits no
// host value near the plain inverse gives, which a file of another tool
// has by the thousand) costs up to 40,000 steps of z solved for an x and y.
// Every such step takes one from steps; at 0 that part is left out, and
// what it would have looked for comes back approximately.
struct cSearchBudget {
    // About a third of a second of a release build's time; a mesh this
    // exporter wrote takes none of these steps or a few thousand.
    static constexpr std::uint64_t kStepsPerFile = 6'000'000;
    std::uint64_t steps = kStepsPerFile;
    bool Take() { return steps > 0 ? (--steps, true) : false; }
};

// Host positions of a mesh's vertices whose mesh block, under the node
// matrix, has exactly these positions and these bounds (min x, y, z, then
// max x, y, z). Returns the number of vertices for which no host position
// gives the file's position (0: all exact); hosts then holds the plain
// inverse for those. boundsExact tells whether the bounds came out too.
// Of those, unsearched counts the vertices whose wide search the budget
// cut short. A position that is not finite (or whose plain inverse is not)
// is never searched: its host is 0, 0, 0 and it counts in notFinite (and
// inexactVertices).
struct cVertexSearch {
    std::vector<std::array<float, 3>> hosts;
    std::size_t inexactVertices = 0;
    std::size_t unsearched = 0;
    std::size_t notFinite = 0;
    bool boundsExact = true;
};
cVertexSearch FindHostPositions(const cMatrix4& node, const std::vector<std::array<float, 3>>& positions,
                                const std::array<float, 6>& bounds, cSearchBudget& budget);
cVertexSearch FindHostPositions(const cMatrix4& node, const std::vector<std::array<float, 3>>& positions,
                                const std::array<float, 6>& bounds);

// The bounds that the mesh block writes for these host positions.
std::array<float, 6> BoundsOf(const std::vector<std::array<float, 3>>& hosts);

}  // namespace y3d::recover

#endif
