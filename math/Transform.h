// The one double-precision transform of the importers and the way back: a
// row-major 4x4 for column vectors (rotation and scale in m[r][0..2], the
// translation in m[r][3]; Assimp's layout), with the rigid transform of a
// bone's position and angles and its inverse. Unlike cMatrix4 (the exporter's,
// bit-exact in f32) nothing here is rounded until the caller takes floats.
#ifndef Y3D_MATH_TRANSFORM_H
#define Y3D_MATH_TRANSFORM_H

#include <array>
#include <cmath>
#include <cstddef>

struct cTransform {
    double m[4][4];

    static cTransform Identity() {
        cTransform t{};
        for (int i = 0; i < 4; ++i) t.m[i][i] = 1.0;
        return t;
    }
    // A rigid transform with the position and the angles about X, then Y,
    // then Z: Rz Ry Rx, then the translation.
    static cTransform Rigid(const std::array<float, 3>& position, const std::array<double, 3>& angles) {
        const double sx = std::sin(angles[0]), cx = std::cos(angles[0]);
        const double sy = std::sin(angles[1]), cy = std::cos(angles[1]);
        const double sz = std::sin(angles[2]), cz = std::cos(angles[2]);
        cTransform t = Identity();
        const double r[3][3] = {{cy * cz, sx * sy * cz - cx * sz, cx * sy * cz + sx * sz},
                                {cy * sz, sx * sy * sz + cx * cz, cx * sy * sz - sx * cz},
                                {-sy, sx * cy, cx * cy}};
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) t.m[i][j] = r[i][j];
            t.m[i][3] = position[static_cast<std::size_t>(i)];
        }
        return t;
    }
    // The inverse of a rigid transform: the rotation transposed.
    cTransform RigidInverse() const {
        cTransform t = Identity();
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) t.m[i][j] = m[j][i];
            t.m[i][3] = -(m[0][i] * m[0][3] + m[1][i] * m[1][3] + m[2][i] * m[2][3]);
        }
        return t;
    }
    // this times o: o applies first. Every sum starts from 0 and adds k = 0 to 3.
    cTransform operator*(const cTransform& o) const {
        cTransform t{};
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                double sum = 0.0;
                for (int k = 0; k < 4; ++k) sum += m[r][k] * o.m[k][c];
                t.m[r][c] = sum;
            }
        return t;
    }
    // A point moved (the translation added last) and a direction turned.
    std::array<double, 3> Point(double x, double y, double z) const {
        std::array<double, 3> out{};
        for (int r = 0; r < 3; ++r)
            out[static_cast<std::size_t>(r)] = m[r][0] * x + m[r][1] * y + m[r][2] * z + m[r][3];
        return out;
    }
    std::array<double, 3> Direction(double x, double y, double z) const {
        std::array<double, 3> out{};
        for (int r = 0; r < 3; ++r) out[static_cast<std::size_t>(r)] = m[r][0] * x + m[r][1] * y + m[r][2] * z;
        return out;
    }
    double Determinant3() const {
        return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
               m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    }
    bool IsIdentity() const {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                if (m[r][c] != (r == c ? 1.0 : 0.0)) return false;
        return true;
    }
};

#endif
