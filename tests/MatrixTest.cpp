#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "math/Matrix.h"
#include "math/SineCosine.h"

namespace {

std::uint32_t Bits(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

constexpr std::uint32_t kPlusZero = 0x00000000u;
constexpr std::uint32_t kMinusZero = 0x80000000u;
constexpr std::uint32_t kOne = 0x3f800000u;

void ExpectIdentityBits(const cMatrix4& m, int minusZeroA = -1, int minusZeroB = -1, int minusZeroC = -1) {
    for (int i = 0; i < 16; ++i) {
        std::uint32_t expected = (i % 5 == 0) ? kOne : kPlusZero;
        if (i == minusZeroA || i == minusZeroB || i == minusZeroC) expected = kMinusZero;
        EXPECT_EQ(Bits(m.m[i]), expected) << "element " << i;
    }
}

TEST(Matrix, SetIdentityOverwritesEverything) {
    cMatrix4 m;
    for (float& v : m.m) v = -0.0f;
    m.m[3] = 7.0f;
    m.SetIdentity();
    ExpectIdentityBits(m);
}

TEST(Matrix, MultiplyByIdentityTurnsMinusZeroIntoPlusZero) {
    cMatrix4 m;
    for (int i = 0; i < 16; ++i) m.m[i] = static_cast<float>(i) - 5.5f;
    m.m[6] = -0.0f;
    cMatrix4 before = m;
    m.Multiply(cMatrix4());
    for (int i = 0; i < 16; ++i) {
        if (i == 6) EXPECT_EQ(Bits(m.m[i]), kPlusZero);
        else EXPECT_EQ(Bits(m.m[i]), Bits(before.m[i])) << i;
    }
}

TEST(Matrix, MultiplyWithItselfGivesTheSquare) {
    cMatrix4 m;
    const float values[16] = {1, 2, 0, 0, 3, 4, 0, 0, 0, 0, 1, 0, 5, 6, 0, 1};
    std::memcpy(m.m, values, sizeof values);
    m.Multiply(m);
    const float square[16] = {7, 10, 0, 0, 15, 22, 0, 0, 0, 0, 1, 0, 28, 40, 0, 1};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(m.m[i], square[i]) << i;
}

TEST(Matrix, RoundingHappensAfterEveryTermAndOnlyOnceInTheInverse) {
    const float tiny = std::ldexp(1.0f, -24);  // half a unit in the last place of 1.0
    const float nextAfterOne = std::nextafter(1.0f, 2.0f);

    // Multiply: 1 + tiny + tiny, rounded after each term, stays 1.
    cMatrix4 a;
    a.m[0] = 1.0f;
    a.m[1] = tiny;
    a.m[2] = tiny;
    cMatrix4 b;
    b.m[4] = 1.0f;
    b.m[8] = 1.0f;
    a.Multiply(b);
    EXPECT_EQ(Bits(a.m[0]), kOne);

    // TransformPoint: the same per-term rounding.
    cMatrix4 t;
    t.m[4] = 1.0f;
    t.m[8] = 1.0f;
    float x = 1.0f, y = tiny, z = tiny;
    t.TransformPoint(x, y, z);
    EXPECT_EQ(Bits(x), kOne);

    // RigidInverse: the whole sum in double precision, rounded once.
    cMatrix4 r;
    r.m[0] = r.m[1] = r.m[2] = 1.0f;
    r.m[12] = 1.0f;
    r.m[13] = tiny;
    r.m[14] = tiny;
    EXPECT_EQ(r.RigidInverse()->m[12], -nextAfterOne);
}

TEST(Matrix, RigidInverseOfIdentityHasMinusZeroTranslation) {
    ExpectIdentityBits(*cMatrix4().RigidInverse(), 12, 13, 14);
}

TEST(Matrix, RigidInverseReturnsTheSharedResult) {
    cMatrix4 a, b;
    b.m[12] = 3.0f;
    const cMatrix4* first = a.RigidInverse();
    const cMatrix4* second = b.RigidInverse();
    EXPECT_EQ(first, second);
    EXPECT_EQ(second->m[12], -3.0f);
}

TEST(Matrix, RigidInverseUndoesARotationWithTranslation) {
    for (float ax = -3.0f; ax <= 3.0f; ax += 0.75f) {
        for (float ay = -3.0f; ay <= 3.0f; ay += 1.5f) {
            const float angles[3] = {ax, ay, 0.3f * ax - ay};
            cMatrix4 m;
            AnglesToMatrix(angles, m);
            m.m[12] = 4.0f;
            m.m[13] = -2.5f;
            m.m[14] = 0.125f;
            float p[3] = {1.5f, -7.0f, 2.25f};
            m.TransformPoint(p);
            const cMatrix4 inverse = *m.RigidInverse();
            inverse.TransformPoint(p);
            EXPECT_NEAR(p[0], 1.5f, 1e-5f);
            EXPECT_NEAR(p[1], -7.0f, 1e-5f);
            EXPECT_NEAR(p[2], 2.25f, 1e-5f);
        }
    }
}

// Every way of transforming a point gives the bits of the operations spelled
// out one rounding at a time, for many points and turned matrices: the
// compiler may not merge the roundings between terms, however it lays out
// the arithmetic (g++ 12 did so when it put columns side by side).
TEST(Matrix, EveryPointTransformHasTheBitsOfTheSpelledOutOperations) {
    std::uint32_t seed = 2024;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(static_cast<std::int32_t>(seed >> 8) - (1 << 23)) / 32768.0f;
    };
    int checked = 0;
    for (int round = 0; round < 40; ++round) {
        const float angles[3] = {next() / 64.0f, next() / 64.0f, next() / 64.0f};
        cMatrix4 m;
        AnglesToMatrix(angles, m);
        m.m[12] = next();
        m.m[13] = next();
        m.m[14] = next();
        float host[3 * 51];
        for (float& v : host) v = next();
        // Every width the processor has, with a count no width divides.
        float batch[3][3 * 51];
        for (float(&b)[3 * 51] : batch) std::memcpy(b, host, sizeof host);
        HostPointsToNodeSpace(m, batch[0], 51, 1);
        HostPointsToNodeSpace(m, batch[1], 51, 2);
        HostPointsToNodeSpace(m, batch[2], 51, 4);
        for (int i = 0; i < 51; ++i) {
            const float* h = &host[3 * i];
            volatile float file[3];
            file[0] = static_cast<float>(-static_cast<double>(h[0]) * kFileScale);
            file[1] = static_cast<float>(static_cast<double>(h[1]) * kFileScale);
            file[2] = static_cast<float>(static_cast<double>(h[2]) * kFileScale);
            float expected[3];
            for (int c = 0; c < 3; ++c) {
                volatile float sum = 0.0f;
                for (int k = 0; k < 3; ++k)
                    sum = static_cast<float>(static_cast<double>(sum) +
                                             static_cast<double>(file[k]) * static_cast<double>(m.m[4 * k + c]));
                expected[c] = static_cast<float>(static_cast<double>(sum) + static_cast<double>(m.m[12 + c]));
            }
            float viaArray[3];
            HostPointToFile(h[0], h[1], h[2], viaArray[0], viaArray[1], viaArray[2]);
            float x = viaArray[0], y = viaArray[1], z = viaArray[2];
            m.TransformPoint(viaArray);
            m.TransformPoint(x, y, z);
            const float viaRefs[3] = {x, y, z};
            for (int c = 0; c < 3; ++c) {
                ASSERT_EQ(Bits(viaArray[c]), Bits(expected[c])) << "round " << round << " point " << i << " c " << c;
                ASSERT_EQ(Bits(viaRefs[c]), Bits(expected[c])) << "round " << round << " point " << i << " c " << c;
                for (int w = 0; w < 3; ++w)
                    ASSERT_EQ(Bits(batch[w][3 * i + c]), Bits(expected[c]))
                        << "width " << (1 << w) << " round " << round << " point " << i << " c " << c;
                ++checked;
            }
        }
    }
    EXPECT_EQ(checked, 40 * 51 * 3);
    RecordProperty("pointLanes", PointLanesAvailable());
}

TEST(Matrix, TransformPointWithIdentityKeepsThePointButNotMinusZero) {
    cMatrix4 m;
    float x = -0.0f, y = 3.5f, z = -1.25f;
    m.TransformPoint(x, y, z);
    EXPECT_EQ(Bits(x), kPlusZero);
    EXPECT_EQ(y, 3.5f);
    EXPECT_EQ(z, -1.25f);
}

TEST(Matrix, AnglesToMatrixOfZeroIsIdentityWithMinusZeroAtM2) {
    cMatrix4 m;
    for (float& v : m.m) v = 9.0f;
    const float zero[3] = {0, 0, 0};
    AnglesToMatrix(zero, m);
    ExpectIdentityBits(m, 2);
}

TEST(Matrix, AnglesToMatrixRotatesXThenYThenZ) {
    const float halfPi = static_cast<float>(M_PI / 2);
    struct Case {
        float angles[3];
        float in[3];
        float out[3];
    } cases[] = {
        {{0, 0, halfPi}, {1, 0, 0}, {0, 1, 0}},
        {{halfPi, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {{0, halfPi, 0}, {0, 0, 1}, {1, 0, 0}},
        // X first: y goes to z, then Y takes z to x.
        {{halfPi, halfPi, 0}, {0, 1, 0}, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        cMatrix4 m;
        AnglesToMatrix(c.angles, m);
        float p[3] = {c.in[0], c.in[1], c.in[2]};
        m.TransformPoint(p);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(p[i], c.out[i], 1e-6f) << i;
    }
}

// The true sine and cosine, rounded once to f32, for the angles where system
// libraries go wrong: huge ones (the x87 instruction gives its argument back
// from 2^63 on), tiny and denormal ones, and a negative zero; and two
// angles whose sine or cosine in double precision, rounded again to f32,
// comes out one step off.
TEST(Matrix, SineCosineIsCorrectForHugeTinyAndSignedZeroAngles) {
    const struct {
        float angle;
        std::uint32_t sine, cosine;
    } cases[] = {
        {1e20f, 0x3f281569u, 0x3f411723u},
        {-1e20f, 0xbf281569u, 0x3f411723u},
        {3e38f, 0x3f5ff9c4u, 0xbef7f57cu},
        {-3e38f, 0xbf5ff9c4u, 0xbef7f57cu},
        {FLT_MAX, 0xbf0599b3u, 0x3f5a5f96u},
        {0x1p63f, 0x3f7ffb70u, 0x3c41551cu},
        {1e-45f, 0x00000001u, kOne},
        {-1e-45f, 0x80000001u, kOne},
        {1e-40f, 0x000116c2u, kOne},
        {-0.0f, kMinusZero, kOne},
        {0.0f, kPlusZero, kOne},
        {16777217.0f, 0xbf47917cu, 0x3f2056b4u},
        {1e10f, 0xbef99a64u, 0x3f5f84c5u},
        // The true sines lie just off a midpoint between two floats: a double
        // result rounded again to f32 lands on the wrong side.
        {0x1.33333p+13f, 0xbeb1fa5du, 0xbf70090bu},
        {0x1.3170fp+63f, 0x3dad60f7u, 0x3f7f14bbu},
    };
    for (const auto& c : cases) {
        float sine, cosine;
        SineCosine(c.angle, sine, cosine);
        EXPECT_EQ(Bits(sine), c.sine) << c.angle;
        EXPECT_EQ(Bits(cosine), c.cosine) << c.angle;
    }
    float sine, cosine;
    SineCosine(INFINITY, sine, cosine);
    EXPECT_TRUE(std::isnan(sine) && std::isnan(cosine));

    // A huge angle still makes a rotation, never a row holding the angle.
    const float huge[3] = {1e20f, -3e38f, 0x1p63f};
    cMatrix4 m;
    AnglesToMatrix(huge, m);
    for (int r = 0; r < 3; ++r) {
        double length = 0;
        for (int c = 0; c < 3; ++c) length += double(m.m[4 * r + c]) * m.m[4 * r + c];
        EXPECT_NEAR(length, 1.0, 1e-6) << r;
    }
}

TEST(Matrix, HostPointToFileMirrorsXAndScalesInDoublePrecision) {
    float x, y, z;
    HostPointToFile(1.0f, 1.0f, 1.0f, x, y, z);
    EXPECT_EQ(Bits(x), Bits(static_cast<float>(-2.577)));
    EXPECT_EQ(Bits(y), Bits(static_cast<float>(2.577)));
    EXPECT_EQ(Bits(z), Bits(static_cast<float>(2.577)));

    HostPointToFile(0.0f, 0.0f, 0.0f, x, y, z);
    EXPECT_EQ(Bits(x), kMinusZero);
    EXPECT_EQ(Bits(y), kPlusZero);
    EXPECT_EQ(Bits(z), kPlusZero);

    // Some products round differently with the scale as a float; find one
    // and check that the double scale decides.
    int checked = 0;
    for (float v = 1.0f; v < 2.0f && checked == 0; v = std::nextafter(v, 2.0f)) {
        const float viaDouble = static_cast<float>(static_cast<double>(v) * 2.577);
        const float viaFloat = static_cast<float>(static_cast<double>(v) * static_cast<double>(2.577f));
        if (viaDouble == viaFloat) continue;
        HostPointToFile(0.0f, v, 0.0f, x, y, z);
        EXPECT_EQ(Bits(y), Bits(viaDouble));
        ++checked;
    }
    EXPECT_EQ(checked, 1);
}

}  // namespace
