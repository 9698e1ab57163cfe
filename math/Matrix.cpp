#include "math/Matrix.h"

#include <cmath>

namespace {

// The shared result of RigidInverse; the identity until the first call.
cMatrix4 gRigidInverse;

inline float F32(double value) { return static_cast<float>(value); }

// The point times m, written out term by term (the mesh block does this for
// every vertex): each column's sum starts from +0.0 and is rounded to f32
// after every term.
inline void Transform(const float* m, float& x, float& y, float& z) {
    const double px = x, py = y, pz = z;
    auto column = [&](int c) {
        float s = F32(0.0 + px * m[c]);
        s = F32(static_cast<double>(s) + py * m[4 + c]);
        s = F32(static_cast<double>(s) + pz * m[8 + c]);
        return F32(static_cast<double>(s) + m[12 + c]);
    };
    const float outX = column(0), outY = column(1), outZ = column(2);
    x = outX;
    y = outY;
    z = outZ;
}

inline void ToFile(float x, float y, float z, float& outX, float& outY, float& outZ) {
    outX = F32(-static_cast<double>(x) * kFileScale);
    outY = F32(static_cast<double>(y) * kFileScale);
    outZ = F32(static_cast<double>(z) * kFileScale);
}

}  // namespace

void cMatrix4::SetIdentity() {
    for (int i = 0; i < 16; ++i) m[i] = 0.0f;
    m[0] = m[5] = m[10] = m[15] = 1.0f;
}

cMatrix4& cMatrix4::Multiply(const cMatrix4& other) {
    float product[16];
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            float s = 0.0f;
            for (int k = 0; k < 4; ++k)
                s = F32(static_cast<double>(s) + static_cast<double>(m[4 * r + k]) * other.m[4 * k + c]);
            product[4 * r + c] = s;
        }
    }
    for (int i = 0; i < 16; ++i) m[i] = product[i];
    return *this;
}

const cMatrix4* cMatrix4::RigidInverse() const {
    cMatrix4& out = gRigidInverse;
    const double tx = m[12], ty = m[13], tz = m[14];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out.m[4 * r + c] = m[4 * c + r];
    out.m[3] = out.m[7] = out.m[11] = 0.0f;
    out.m[15] = 1.0f;
    for (int i = 0; i < 3; ++i) {
        const double sum = static_cast<double>(m[4 * i]) * tx + static_cast<double>(m[4 * i + 1]) * ty +
                           static_cast<double>(m[4 * i + 2]) * tz;
        out.m[12 + i] = F32(-sum);  // negation: a sum of +0.0 gives -0.0
    }
    return &out;
}

void cMatrix4::TransformPoint(float& x, float& y, float& z) const { Transform(m, x, y, z); }

void cMatrix4::TransformPoint(float* point) const { TransformPoint(point[0], point[1], point[2]); }

void AnglesToMatrix(const float* angles, cMatrix4& out) {
    const double sx = F32(std::sin(static_cast<double>(angles[0])));
    const double cx = F32(std::cos(static_cast<double>(angles[0])));
    const double sy = F32(std::sin(static_cast<double>(angles[1])));
    const double cy = F32(std::cos(static_cast<double>(angles[1])));
    const double sz = F32(std::sin(static_cast<double>(angles[2])));
    const double cz = F32(std::cos(static_cast<double>(angles[2])));
    float* m = out.m;
    m[0] = F32(cy * cz);
    m[1] = F32(cy * sz);
    m[2] = F32(-sy);
    m[4] = F32((sx * sy) * cz - cx * sz);
    m[5] = F32(cx * cz + sz * (sx * sy));
    m[6] = F32(sx * cy);
    m[8] = F32((cx * sy) * cz + sz * sx);
    m[9] = F32(sz * (cx * sy) - cz * sx);
    m[10] = F32(cx * cy);
    m[3] = m[7] = m[11] = m[12] = m[13] = m[14] = 0.0f;
    m[15] = 1.0f;
}

void HostPointToFile(float x, float y, float z, float& outX, float& outY, float& outZ) {
    ToFile(x, y, z, outX, outY, outZ);
}

void HostPointsToNodeSpace(const cMatrix4& inverse, float* xyz, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i, xyz += 3) {
        float x, y, z;
        ToFile(xyz[0], xyz[1], xyz[2], x, y, z);
        Transform(inverse.m, x, y, z);
        xyz[0] = x;
        xyz[1] = y;
        xyz[2] = z;
    }
}
