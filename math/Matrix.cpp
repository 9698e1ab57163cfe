#include "math/Matrix.h"

#include "math/SineCosine.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#endif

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
    float sine[3], cosine[3];
    for (int i = 0; i < 3; ++i) SineCosine(angles[i], sine[i], cosine[i]);
    const double sx = sine[0], cx = cosine[0];
    const double sy = sine[1], cy = cosine[1];
    const double sz = sine[2], cz = cosine[2];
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

#if defined(__SSE2__)
namespace {

// f32 rounding of both lanes, then back to double: what F32 and the
// conversion to double do to one value.
inline __m128d Rounded(__m128d value) { return _mm_cvtps_pd(_mm_cvtpd_ps(value)); }

// Two points at once, one in each lane, by the operations of ToFile and
// Transform in the same order: the same bits as those for each point. m holds
// the matrix's elements in double precision, each in both lanes.
inline void TwoPointsToNodeSpace(const __m128d (&m)[16], float* a, float* b) {
    const __m128d sign = _mm_set1_pd(-0.0);
    const __m128d scale = _mm_set1_pd(kFileScale);
    const __m128d x = Rounded(_mm_mul_pd(_mm_xor_pd(_mm_set_pd(b[0], a[0]), sign), scale));
    const __m128d y = Rounded(_mm_mul_pd(_mm_set_pd(b[1], a[1]), scale));
    const __m128d z = Rounded(_mm_mul_pd(_mm_set_pd(b[2], a[2]), scale));
    __m128 out[3];
#pragma GCC unroll 3
    for (int c = 0; c < 3; ++c) {
        __m128d s = Rounded(_mm_add_pd(_mm_setzero_pd(), _mm_mul_pd(x, m[c])));
        s = Rounded(_mm_add_pd(s, _mm_mul_pd(y, m[4 + c])));
        s = Rounded(_mm_add_pd(s, _mm_mul_pd(z, m[8 + c])));
        out[c] = _mm_cvtpd_ps(_mm_add_pd(s, m[12 + c]));
    }
    // (xa, xb), (ya, yb), (za, zb) to a = (xa, ya, za), b = (xb, yb, zb).
    const __m128 xy = _mm_unpacklo_ps(out[0], out[1]);
    _mm_storel_pi(reinterpret_cast<__m64*>(a), xy);
    _mm_store_ss(a + 2, out[2]);
    _mm_storeh_pi(reinterpret_cast<__m64*>(b), xy);
    _mm_store_ss(b + 2, _mm_shuffle_ps(out[2], out[2], 1));
}

}  // namespace
#endif

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define Y3D_FOUR_LANES 1
namespace {

[[gnu::target("avx")]] inline __m256d Rounded4(__m256d value) { return _mm256_cvtps_pd(_mm256_cvtpd_ps(value)); }

// groups times four points at once, one in each lane of the 256-bit
// registers, by the same operations as TwoPointsToNodeSpace. Only called
// where the processor and the system have AVX.
[[gnu::target("avx")]] void FourPointsToNodeSpace(const float* matrix, float* xyz, std::size_t groups) {
    __m256d m[16];
    for (int e = 0; e < 16; ++e) m[e] = _mm256_set1_pd(matrix[e]);
    const __m256d sign = _mm256_set1_pd(-0.0);
    const __m256d scale = _mm256_set1_pd(kFileScale);
    for (std::size_t g = 0; g < groups; ++g, xyz += 12) {
        const __m256d x =
            Rounded4(_mm256_mul_pd(_mm256_xor_pd(_mm256_set_pd(xyz[9], xyz[6], xyz[3], xyz[0]), sign), scale));
        const __m256d y = Rounded4(_mm256_mul_pd(_mm256_set_pd(xyz[10], xyz[7], xyz[4], xyz[1]), scale));
        const __m256d z = Rounded4(_mm256_mul_pd(_mm256_set_pd(xyz[11], xyz[8], xyz[5], xyz[2]), scale));
        __m128 out[4];
#pragma GCC unroll 3
        for (int c = 0; c < 3; ++c) {
            __m256d s = Rounded4(_mm256_add_pd(_mm256_setzero_pd(), _mm256_mul_pd(x, m[c])));
            s = Rounded4(_mm256_add_pd(s, _mm256_mul_pd(y, m[4 + c])));
            s = Rounded4(_mm256_add_pd(s, _mm256_mul_pd(z, m[8 + c])));
            out[c] = _mm256_cvtpd_ps(_mm256_add_pd(s, m[12 + c]));
        }
        // Columns (x of the four points, then y, z) to points; every input
        // has been read, so each row may spill one value into the next point.
        out[3] = _mm_setzero_ps();
        _MM_TRANSPOSE4_PS(out[0], out[1], out[2], out[3]);
        _mm_storeu_ps(xyz, out[0]);
        _mm_storeu_ps(xyz + 3, out[1]);
        _mm_storeu_ps(xyz + 6, out[2]);
        _mm_storel_pi(reinterpret_cast<__m64*>(xyz + 9), out[3]);
        _mm_store_ss(xyz + 11, _mm_movehl_ps(out[3], out[3]));
    }
}

bool HaveFourLanes() {
    // The detection is set up explicitly: in a DLL the library's own
    // constructor for it may not have run.
    static const bool have = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx") != 0;
    }();
    return have;
}

}  // namespace
#endif

int PointLanesAvailable() {
#if defined(Y3D_FOUR_LANES)
    if (HaveFourLanes()) return 4;
#endif
#if defined(__SSE2__)
    return 2;
#else
    return 1;
#endif
}

void HostPointsToNodeSpace(const cMatrix4& inverse, float* xyz, std::size_t count, int maxLanes) {
    const int lanes = std::min(maxLanes, PointLanesAvailable());
    std::size_t i = 0;
#if defined(Y3D_FOUR_LANES)
    if (lanes >= 4) {
        FourPointsToNodeSpace(inverse.m, xyz, count / 4);
        i = count / 4 * 4;
    }
#endif
#if defined(__SSE2__)
    if (lanes >= 2) {
        __m128d m[16];
        for (int e = 0; e < 16; ++e) m[e] = _mm_set1_pd(inverse.m[e]);
        for (; i + 1 < count; i += 2) TwoPointsToNodeSpace(m, xyz + 3 * i, xyz + 3 * i + 3);
    }
#endif
    for (; i < count; ++i) {
        float* p = xyz + 3 * i;
        float x, y, z;
        ToFile(p[0], p[1], p[2], x, y, z);
        Transform(inverse.m, x, y, z);
        p[0] = x;
        p[1] = y;
        p[2] = z;
    }
}
