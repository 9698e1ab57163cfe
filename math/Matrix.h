// The one matrix type of the exporter and its operations.
//
// Row-major, 16 f32: element 4r + c is row r, column c. Points are row
// vectors multiplied from the left (p times M), so rows 0..2 hold the
// rotation and row 3 (m12, m13, m14) the translation.
//
// Arithmetic is carried in double precision and rounded to f32 exactly where
// each operation says; the results are bit-exact, signs of zero included.
// Nothing here allocates or fails.
#ifndef Y3D_MATH_MATRIX_H
#define Y3D_MATH_MATRIX_H

#include <cstddef>

// File length units per host length unit. A double: as a float it would
// change the last bits of converted positions.
constexpr double kFileScale = 2.577;

class cMatrix4 {
public:
    float m[16];

    // A new matrix is the identity.
    cMatrix4() { SetIdentity(); }

    // 1.0 on the diagonal, +0.0 elsewhere.
    void SetIdentity();

    // this = this times other; every sum starts from +0.0 and is rounded to
    // f32 after each term. other may be this matrix itself.
    cMatrix4& Multiply(const cMatrix4& other);

    // The inverse of this rigid transform, in one shared static matrix that
    // stays valid until the next call from anywhere. Not for concurrent use.
    const cMatrix4* RigidInverse() const;

    // Replaces the point by the point times this matrix (fourth coordinate 1).
    void TransformPoint(float& x, float& y, float& z) const;
    void TransformPoint(float* point) const;
};

// Rotation about X by angles[0], then Y by angles[1], then Z by angles[2]
// (row vectors); the translation row is zero.
void AnglesToMatrix(const float* angles, cMatrix4& out);

// Host point to file space: x to -2.577x, y to 2.577y, z to 2.577z, each
// product in double precision and rounded to f32 once.
void HostPointToFile(float x, float y, float z, float& outX, float& outY, float& outZ);

// count host points (x, y, z in a row each) replaced in place by
// HostPointToFile of the point, times inverse: the same bits as those two
// calls for each point. Several points are taken at once in the lanes of the
// processor's vector registers, at most maxLanes (for tests: every width
// gives the same bits).
void HostPointsToNodeSpace(const cMatrix4& inverse, float* xyz, std::size_t count, int maxLanes = 4);

// How many points this processor lets HostPointsToNodeSpace take at once: 4,
// 2 or 1.
int PointLanesAvailable();

#endif
