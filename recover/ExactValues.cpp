#include "recover/ExactValues.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>

#include "math/SineCosine.h"

namespace y3d::recover {
namespace {

inline float F32(double value) { return static_cast<float>(value); }

// What the product with the identity leaves of a value: -0.0 becomes +0.0.
inline float Canon(float value) { return value == 0.0f ? 0.0f : value; }

// The f32 value steps places away (negative: downwards), as that many
// calls of nextafter give it, in constant time: -0.0 and +0.0 are one place
// (a zero reached from above is +0.0, from below -0.0), the infinities the
// ends, a NaN stays.
float Step(float value, int steps) {
    if (steps == 0 || std::isnan(value)) return value;
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    const std::int64_t magnitude = bits & 0x7FFFFFFFu;
    constexpr std::int64_t kInfinity = 0x7F800000;
    std::int64_t place = (bits & 0x80000000u) ? -magnitude : magnitude;
    place = std::clamp<std::int64_t>(place + steps, -kInfinity, kInfinity);
    if (place == 0) return steps > 0 ? -0.0f : 0.0f;
    const std::uint32_t out = place < 0 ? static_cast<std::uint32_t>(-place) | 0x80000000u : static_cast<std::uint32_t>(place);
    float result;
    std::memcpy(&result, &out, 4);
    return result;
}

// 0, 1, -1, 2, -2, ... up to radius (at most 12): nearest first.
const std::vector<int>& Offsets(int radius) {
    static const auto all = [] {
        std::array<std::vector<int>, 13> lists;
        for (int r = 0; r < 13; ++r) {
            lists[r].push_back(0);
            for (int k = 1; k <= r; ++k) {
                lists[r].push_back(k);
                lists[r].push_back(-k);
            }
        }
        return lists;
    }();
    return all[static_cast<std::size_t>(std::clamp(radius, 0, 12))];
}

// The length of the shortest text that reads back as this value.
std::size_t TextLength(float value) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return static_cast<std::size_t>(result.ptr - text);
}

constexpr int kRotationElements[9] = {0, 1, 2, 4, 5, 6, 8, 9, 10};

// The f32 sine and cosine that AnglesToMatrix takes of an angle: the
// exporter's own SineCosine (the matrix of the angle about X alone has them
// as m6 and m5).
struct cTrig {
    float angle, s, c;
};
cTrig TrigOf(float angle) {
    cTrig trig{angle, 0.0f, 0.0f};
    SineCosine(angle, trig.s, trig.c);
    return trig;
}

bool RowsMatch(const std::array<float, 3>& angles, const std::array<float, 9>& rows) {
    const cMatrix4 m = NodeMatrixOf(angles, {0.0f, 0.0f, 0.0f});
    for (int i = 0; i < 9; ++i)
        if (!SameBits(m.m[kRotationElements[i]], rows[i])) return false;
    return true;
}

// Host point to node space, as the mesh block does it for each vertex.
std::array<float, 3> Forward(const cMatrix4& inverse, const std::array<float, 3>& host) {
    float p[3];
    HostPointToFile(host[0], host[1], host[2], p[0], p[1], p[2]);
    inverse.TransformPoint(p);
    return {p[0], p[1], p[2]};
}

bool SamePoint(const std::array<float, 3>& a, const std::array<float, 3>& b) {
    return SameBits(a[0], b[0]) && SameBits(a[1], b[1]) && SameBits(a[2], b[2]);
}

// The host point that the node matrix's rotation and translation, applied
// in double precision without rounding, take back from a file position.
std::array<float, 3> PlainInverse(const cMatrix4& node, const std::array<float, 3>& p) {
    std::array<float, 3> host{};
    for (int c = 0; c < 3; ++c) {
        const double q = static_cast<double>(p[0]) * node.m[c] + static_cast<double>(p[1]) * node.m[4 + c] +
                         static_cast<double>(p[2]) * node.m[8 + c] + node.m[12 + c];
        host[c] = F32((c == 0 ? -q : q) / kFileScale);
    }
    return host;
}

// The offsets of a cube of f32 steps around a point, nearest first (by the
// sum of the steps); radius 0 to 3.
const std::vector<std::array<int, 3>>& OffsetCube(int radius) {
    static const auto cubes = [] {
        std::array<std::vector<std::array<int, 3>>, 4> all;
        for (int r = 0; r < 4; ++r) {
            for (int x = -r; x <= r; ++x)
                for (int y = -r; y <= r; ++y)
                    for (int z = -r; z <= r; ++z) all[r].push_back({x, y, z});
            std::stable_sort(all[r].begin(), all[r].end(), [](const auto& a, const auto& b) {
                return std::abs(a[0]) + std::abs(a[1]) + std::abs(a[2]) <
                       std::abs(b[0]) + std::abs(b[1]) + std::abs(b[2]);
            });
        }
        return all;
    }();
    return cubes[static_cast<std::size_t>(std::clamp(radius, 0, 3))];
}

// Host points within radius f32 steps of centre on each axis, nearest
// first, for which Forward gives exactly target and accept agrees; at most
// limit of them.
std::vector<std::array<float, 3>> Candidates(const cMatrix4& inverse, const std::array<float, 3>& target,
                                             const std::array<float, 3>& centre, int radius, std::size_t limit,
                                             const std::function<bool(const std::array<float, 3>&)>& accept) {
    std::vector<std::array<float, 3>> found;
    for (const auto& o : OffsetCube(radius)) {
        const std::array<float, 3> host = {Step(centre[0], o[0]), Step(centre[1], o[1]), Step(centre[2], o[2])};
        if (!SamePoint(Forward(inverse, host), target)) continue;
        if (accept && !accept(host)) continue;
        found.push_back(host);
        if (found.size() >= limit) break;
    }
    return found;
}

// f32 values as integers in the order of the values (-0.0 and +0.0 next to each other).
std::int64_t Ordered(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return (bits & 0x80000000u) ? -static_cast<std::int64_t>(bits & 0x7FFFFFFFu) - 1 : static_cast<std::int64_t>(bits);
}
float FromOrdered(std::int64_t ordered) {
    const std::uint32_t bits = ordered < 0 ? static_cast<std::uint32_t>(-(ordered + 1)) | 0x80000000u
                                           : static_cast<std::uint32_t>(ordered);
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

// The f32 values v with f32(v + t) == p, as a range of ordered integers;
// false when there are none. f32(v + t) grows with v, so the range is found
// by doubling steps and halving them again.
bool SumRange(double t, float p, std::int64_t& low, std::int64_t& high) {
    auto fits = [&](std::int64_t o) { return SameBits(Canon(F32(static_cast<double>(FromOrdered(o)) + t)), p); };
    std::int64_t start = Ordered(F32(static_cast<double>(p) - t));
    bool found = false;
    for (int k : Offsets(4))
        if (fits(start + k)) {
            start += k;
            found = true;
            break;
        }
    if (!found) return false;
    auto edge = [&](int direction) {
        std::int64_t inside = start, step = 1;
        while (step < (std::int64_t{1} << 31) && fits(inside + direction * step)) {
            inside += direction * step;
            step *= 2;
        }
        for (; step >= 1; step /= 2)
            if (fits(inside + direction * step)) inside += direction * step;
        return inside;
    };
    low = edge(-1);
    high = edge(1);
    return true;
}

// The host z that, with these host x and y, gives target: the file's
// positions bound the last term of each column's sum to an interval, so z
// is found by intersecting three intervals instead of by a search.
bool SolveZ(const cMatrix4& inverse, const std::array<float, 3>& target, float hx, float hy, double zmin, double zmax,
            const std::function<bool(const std::array<float, 3>&)>& accept, float& hz) {
    float q[3];
    HostPointToFile(hx, hy, 0.0f, q[0], q[1], q[2]);
    double low = -INFINITY, high = INFINITY;
    const float* m = inverse.m;
    for (int c = 0; c < 3; ++c) {
        const float s1 = F32(0.0 + static_cast<double>(q[0]) * m[c]);
        const float s2 = F32(static_cast<double>(s1) + static_cast<double>(q[1]) * m[4 + c]);
        std::int64_t a, b;
        if (!SumRange(m[12 + c], target[c], a, b)) return false;
        // Reals that round into [a, b]: half an f32 step beyond either end.
        const float va = FromOrdered(a), vb = FromOrdered(b);
        const double from = (static_cast<double>(va) + FromOrdered(a - 1)) / 2.0;
        const double to = (static_cast<double>(vb) + FromOrdered(b + 1)) / 2.0;
        const double k = m[8 + c];
        if (k == 0.0) {
            if (Ordered(s2) < a || Ordered(s2) > b) return false;
            continue;
        }
        double l = (from - s2) / k, h = (to - s2) / k;
        if (l > h) std::swap(l, h);
        low = std::max(low, l);
        high = std::min(high, h);
    }
    if (!(low <= high)) return false;
    // Host z, within the range asked for (less a margin for the rounding at its ends).
    const double margin = 4.0 * (std::nextafter(F32(std::max(std::fabs(zmin), std::fabs(zmax))), INFINITY) -
                                 F32(std::max(std::fabs(zmin), std::fabs(zmax))));
    double zl = std::max(low / kFileScale, zmin - margin), zh = std::min(high / kFileScale, zmax + margin);
    if (!(zl <= zh)) return false;
    if (!std::isfinite(zl)) zl = std::isfinite(zh) ? zh : 0.0;
    if (!std::isfinite(zh)) zh = zl;
    const float centre = F32((zl + zh) / 2.0);
    for (int k : Offsets(6)) {
        const float z = Step(centre, k) + 0.0f;
        if (SamePoint(Forward(inverse, {hx, hy, z}), target) && (!accept || accept({hx, hy, z}))) {
            hz = z;
            return true;
        }
    }
    return false;
}

// Host x and y near the centre, each by f32 steps up to its radius, with z
// solved for each: for points whose x or y the file tells only roughly.
// Each x and y tried takes a step of the budget; cut tells that it ran out.
std::vector<std::array<float, 3>> SolvedCandidates(const cMatrix4& inverse, const std::array<float, 3>& target,
                                                   const std::array<float, 3>& centre, int rx, int ry, double zmin,
                                                   double zmax,
                                                   const std::function<bool(const std::array<float, 3>&)>& accept,
                                                   cSearchBudget& budget, bool& cut) {
    // Nearest first (by the sum of the steps), x and then y ascending among
    // equals: the grid's row order, stably sorted by distance.
    for (int d = 0; d <= rx + ry; ++d)
        for (int x = -rx; x <= rx; ++x) {
            const int r = d - std::abs(x);
            if (r < 0 || r > ry) continue;
            for (int k = 0; k < (r == 0 ? 1 : 2); ++k) {
                const int y = k == 0 ? -r : r;
                if (!budget.Take()) {
                    cut = true;
                    return {};
                }
                const float hx = Step(centre[0], x) + 0.0f, hy = Step(centre[1], y) + 0.0f;
                float hz;
                if (SolveZ(inverse, target, hx, hy, zmin, zmax, accept, hz)) return {{hx, hy, hz}};
            }
        }
    return {};
}

// The point with each coordinate as short as it can be while the point
// still gives target: rounded to a multiple of a power of ten, the largest
// power first, from one above the point's largest coordinate down to the
// coordinate's own precision. So 0.49999997 becomes 0.5 where both give the
// file's value, and a coordinate that the rounding of the larger ones hides
// comes back as 0 instead of as noise.
std::array<float, 3> Shortest(const cMatrix4& inverse, const std::array<float, 3>& target, std::array<float, 3> host,
                              double scale) {
    double largest = 0.0;
    for (float h : host) largest = std::max(largest, std::fabs(static_cast<double>(h)));
    if (!(largest > 0.0) || !std::isfinite(largest)) return host;
    // All three rounded together first, from the scale of the node's
    // arithmetic down: a point the file tells only as "near the node's
    // origin" comes back as the origin, not as three specks of noise.
    if (scale > largest && std::isfinite(scale)) {
        const int from = static_cast<int>(std::floor(std::log10(scale))) + 1;
        const int to = static_cast<int>(std::floor(std::log10(largest)));
        for (int e = from; e >= to; --e) {
            const double unit = std::pow(10.0, e);
            std::array<float, 3> tried;
            for (int c = 0; c < 3; ++c) tried[c] = F32(std::round(host[c] / unit) * unit) + 0.0f;
            if (SamePoint(Forward(inverse, tried), target)) {
                host = tried;
                break;
            }
        }
        largest = 0.0;
        for (float h : host) largest = std::max(largest, std::fabs(static_cast<double>(h)));
        if (!(largest > 0.0)) return host;
    }
    const int top = static_cast<int>(std::floor(std::log10(largest))) + 1;
    for (int c = 0; c < 3; ++c) {
        const double own = std::fabs(static_cast<double>(host[c]));
        for (int e = top; e >= top - 12; --e) {
            const double unit = std::pow(10.0, e);
            if (own > 0.0 && unit < own * 1e-8) break;
            std::array<float, 3> tried = host;
            tried[c] = F32(std::round(host[c] / unit) * unit) + 0.0f;
            if (SameBits(tried[c], host[c])) break;
            if (SamePoint(Forward(inverse, tried), target)) {
                host = tried;
                break;
            }
        }
    }
    return host;
}

}  // namespace

bool SameBits(float a, float b) {
    std::uint32_t x, y;
    std::memcpy(&x, &a, 4);
    std::memcpy(&y, &b, 4);
    return x == y;
}

cMatrix4 NodeMatrixOf(const std::array<float, 3>& angles, const std::array<float, 3>& position) {
    cMatrix4 matrix;
    AnglesToMatrix(angles.data(), matrix);
    HostPointToFile(position[0], position[1], position[2], matrix.m[12], matrix.m[13], matrix.m[14]);
    const cMatrix4 base;
    matrix.Multiply(*base.RigidInverse());
    return matrix;
}

bool FindAngles(const std::array<float, 9>& rows, std::array<float, 3>& angles) {
    constexpr int kRadius = 12;
    constexpr double kTurn = 6.283185307179586;
    const double m0 = rows[0], m1 = rows[1], m6 = rows[5], m10 = rows[8];
    const double sy = -static_cast<double>(rows[2]);
    const double c = std::sqrt((m0 * m0 + m1 * m1 + m6 * m6 + m10 * m10) / 2.0);
    // Angles near a centre and a turn either side of it: atan2 answers
    // within one turn, but the f32 angle whose sine rounds to the file's
    // value may lie just beyond it (the f32 nearest pi is above pi).
    // The exporter's sine and cosine are correctly rounded and slow to
    // take; double precision's, within a few f32 steps of them in every
    // product below, pass over the angles that cannot fit first. The
    // exact values are taken only of the few left, so the angles found are
    // those the exact values alone would find.
    struct cCandidate {
        float angle;
        double s, c;
        std::optional<cTrig> exact;
        const cTrig& Exact() {
            if (!exact) exact = TrigOf(angle);
            return *exact;
        }
    };
    auto near = [&](double centre) {
        std::vector<cCandidate> trig;
        for (double turn : {0.0, kTurn, -kTurn}) {
            const float start = F32(centre + turn) + 0.0f;
            for (int k : Offsets(kRadius)) {
                const float angle = Step(start, k);
                trig.push_back({angle, std::sin(static_cast<double>(angle)), std::cos(static_cast<double>(angle)), {}});
            }
        }
        return trig;
    };
    constexpr std::int64_t kWindow = 8;  // f32 steps
    auto close = [](double approximate, float target) {
        const std::int64_t d = Ordered(Canon(F32(approximate))) - Ordered(target);
        return d <= kWindow && d >= -kWindow;
    };
    bool found = false;
    std::size_t bestLength = 0;
    bool first = true;
    for (double branch : {1.0, -1.0}) {
        // cy taken positive, then negative: the two angle triples that give one rotation.
        const double ay0 = std::atan2(sy, branch * c);
        const double ax0 = std::atan2(branch * m6, branch * m10);
        const double az0 = std::atan2(branch * m1, branch * m0);
        if (first) angles = {F32(ax0) + 0.0f, F32(ay0) + 0.0f, F32(az0) + 0.0f};
        first = false;
        if (!std::isfinite(ay0) || !std::isfinite(ax0) || !std::isfinite(az0)) continue;
        std::vector<cCandidate> xs = near(ax0), ys = near(ay0), zs = near(az0);
        for (cCandidate& candidate : ys) {
            if (!close(-candidate.s, rows[2])) continue;
            const cTrig& y = candidate.Exact();
            if (!SameBits(Canon(F32(-static_cast<double>(y.s))), rows[2])) continue;
            const double cy = y.c;
            std::vector<const cTrig*> xFits, zFits;
            for (cCandidate& k : xs) {
                if (!close(k.s * cy, rows[5]) || !close(k.c * cy, rows[8])) continue;
                const cTrig& x = k.Exact();
                if (SameBits(Canon(F32(x.s * cy)), rows[5]) && SameBits(Canon(F32(x.c * cy)), rows[8]))
                    xFits.push_back(&x);
            }
            for (cCandidate& k : zs) {
                if (!close(cy * k.c, rows[0]) || !close(cy * k.s, rows[1])) continue;
                const cTrig& z = k.Exact();
                if (SameBits(Canon(F32(cy * z.c)), rows[0]) && SameBits(Canon(F32(cy * z.s)), rows[1]))
                    zFits.push_back(&z);
            }
            for (const cTrig* x : xFits)
                for (const cTrig* z : zFits) {
                    const std::array<float, 3> tried = {x->angle, y.angle, z->angle};
                    if (!RowsMatch(tried, rows)) continue;
                    // Of the angles that fit, the shortest to write.
                    const std::size_t length = TextLength(tried[0]) + TextLength(tried[1]) + TextLength(tried[2]);
                    if (!found || length < bestLength) {
                        angles = tried;
                        bestLength = length;
                        found = true;
                    }
                }
        }
    }
    return found;
}

bool FindBonePosition(const std::array<float, 3>& translation, std::array<float, 3>& position) {
    constexpr int kRadius = 8;
    bool exact = true;
    for (int axis = 0; axis < 3; ++axis) {
        const double t = translation[axis];
        const float centre = F32((axis == 0 ? -t : t) / kFileScale);
        position[axis] = centre;
        bool found = false;
        for (int k : Offsets(kRadius)) {
            const float host = Step(centre, k) + 0.0f;
            float out[3];
            HostPointToFile(host, host, host, out[0], out[1], out[2]);
            // Of the values that fit, the shortest to write.
            if (SameBits(Canon(out[axis]), translation[axis]) &&
                (!found || TextLength(host) < TextLength(position[axis]))) {
                position[axis] = host;
                found = true;
            }
        }
        exact = exact && found;
    }
    if (exact) {
        const cMatrix4 m = NodeMatrixOf({0.0f, 0.0f, 0.0f}, position);
        for (int axis = 0; axis < 3; ++axis) exact = exact && SameBits(m.m[12 + axis], translation[axis]);
    }
    return exact;
}

std::array<float, 6> BoundsOf(const std::vector<std::array<float, 3>>& hosts) {
    float low[3] = {0.0f, 0.0f, 0.0f};
    float high[3] = {0.0f, 0.0f, 0.0f};
    for (const auto& h : hosts)
        for (int a = 0; a < 3; ++a) {
            if (h[a] > high[a]) high[a] = h[a];
            if (h[a] < low[a]) low[a] = h[a];
        }
    return {F32(3.0 * low[0]), F32(3.0 * low[1]), F32(4.0 * low[2]),
            F32(3.0 * high[0]), F32(3.0 * high[1]), F32(4.0 * high[2])};
}

cVertexSearch FindHostPositions(const cMatrix4& node, const std::vector<std::array<float, 3>>& positions,
                                const std::array<float, 6>& bounds) {
    cSearchBudget budget;
    return FindHostPositions(node, positions, bounds, budget);
}

cVertexSearch FindHostPositions(const cMatrix4& node, const std::vector<std::array<float, 3>>& positions,
                                const std::array<float, 6>& bounds, cSearchBudget& budget) {
    const cMatrix4 inverse = *node.RigidInverse();
    bool cut = false;  // the budget cut the current vertex's search short
    cVertexSearch result;
    result.hosts.resize(positions.size());

    // Each host value scaled as the bounds are, so that a vertex can be kept
    // inside the file's box.
    auto scaled = [](float h, int axis) { return F32((axis == 2 ? 4.0 : 3.0) * h); };
    auto inBox = [&](const std::array<float, 3>& h) {
        for (int a = 0; a < 3; ++a) {
            const float s = scaled(h[a], a);
            if (s < bounds[a] || s > bounds[3 + a]) return false;
        }
        return true;
    };
    const double boxLow = bounds[2] / 4.0, boxHigh = bounds[5] / 4.0;

    // How many f32 steps of x and y the file's precision leaves open for a
    // point: about three f32 steps of the largest value in the node's
    // arithmetic for it (in file units: the scaled point, its sums, the
    // node's translation), in steps of the coordinate's own size.
    // One f32 step of the largest value in the node's arithmetic for a
    // point (in file units: the scaled point, its sums, the node's
    // translation), in host units.
    auto Resolution = [&](const std::array<float, 3>& p, const std::array<float, 3>& start) {
        double largest = 0.0;
        for (int c = 0; c < 3; ++c) {
            largest = std::max(largest, std::fabs(static_cast<double>(start[c])) * kFileScale * 1.8);
            largest = std::max(largest, std::fabs(static_cast<double>(node.m[12 + c])));
            largest = std::max(largest, std::fabs(static_cast<double>(p[c])));
        }
        const float big = static_cast<float>(largest);
        return (std::nextafter(big, INFINITY) - big) / kFileScale;
    };
    auto radii = [&](const std::array<float, 3>& p, const std::array<float, 3>& start, int (&radius)[2]) {
        const double coarse = Resolution(p, start);
        for (int c = 0; c < 2; ++c) {
            const double own = std::nextafter(std::fabs(start[c]), INFINITY) - std::fabs(start[c]);
            const double steps = 3.0 * coarse / own;
            // Beyond f32's range (a matrix of huge values) the widest search; never a NaN to convert.
            radius[c] = std::isnan(steps) ? 400 : static_cast<int>(std::clamp(std::ceil(steps), 3.0, 400.0));
        }
        while (static_cast<long>(2 * radius[0] + 1) * (2 * radius[1] + 1) > 40000)
            radius[radius[0] > radius[1] ? 0 : 1] /= 2;
    };

    // Near the plain inverse first; then x and y over the range the file
    // leaves open, with z solved for each.
    auto search = [&](std::size_t i, const std::array<float, 3>& start, int fixedAxis, double zmin, double zmax,
                      const std::function<bool(const std::array<float, 3>&)>& accept) {
        const std::array<float, 3>& p = positions[i];
        std::vector<std::array<float, 3>> found;
        std::array<float, 3> centre = start;
        const auto inRange = [&](const std::array<float, 3>& h) {
            return h[2] >= zmin && h[2] <= zmax && (!accept || accept(h));
        };
        if (fixedAxis < 0) {
            // A few Newton steps on the rounded map: they take the plain
            // inverse's own rounding off.
            for (int attempt = 0; attempt < 4; ++attempt) {
                found = Candidates(inverse, p, centre, attempt == 0 ? 2 : 1, 1, inRange);
                if (!found.empty()) return found;
                const std::array<float, 3> got = Forward(inverse, centre);
                const double r[3] = {static_cast<double>(p[0]) - got[0], static_cast<double>(p[1]) - got[1],
                                     static_cast<double>(p[2]) - got[2]};
                for (int c = 0; c < 3; ++c) {
                    const double dq = r[0] * node.m[c] + r[1] * node.m[4 + c] + r[2] * node.m[8 + c];
                    centre[c] = F32(centre[c] + (c == 0 ? -dq : dq) / kFileScale);
                }
            }
        }
        if (fixedAxis < 0) {
            // A coordinate below the resolution of the node's arithmetic
            // (a vertex at the origin of a node far from the file's) is
            // one the file cannot tell from 0: try 0 before the wide search.
            std::array<float, 3> snapped = start;
            const double resolution = Resolution(p, start);
            bool any = false;
            for (int c = 0; c < 3; ++c)
                if (snapped[c] != 0.0f && std::fabs(static_cast<double>(snapped[c])) <= 8.0 * resolution) {
                    snapped[c] = 0.0f;
                    any = true;
                }
            if (any) {
                found = Candidates(inverse, p, snapped, 2, 1, inRange);
                if (!found.empty()) {
                    // +0.0 rather than -0.0 where both give the file's bits.
                    std::array<float, 3> plain = found[0];
                    for (float& v : plain) v += 0.0f;
                    if (SamePoint(Forward(inverse, plain), p) && inRange(plain)) found[0] = plain;
                    return found;
                }
            }
        }
        int radius[2];
        radii(p, start, radius);
        if (fixedAxis == 0) radius[0] = 0;
        if (fixedAxis == 1) radius[1] = 0;
        found = SolvedCandidates(inverse, p, fixedAxis < 0 ? centre : start, radius[0], radius[1], zmin, zmax, accept,
                                 budget, cut);
        if (found.empty() && fixedAxis < 0)
            found = SolvedCandidates(inverse, p, start, radius[0], radius[1], zmin, zmax, accept, budget, cut);
        return found;
    };

    // A vertex that is not finite, or whose plain inverse is not, is never
    // searched: no host value gives it, and the arithmetic of the search
    // would leave f32's range.
    auto finite = [](const std::array<float, 3>& p) {
        return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
    };
    std::vector<char> skipped(positions.size(), 0);
    bool nodeFinite = true;
    for (int i = 0; i < 16; ++i) nodeFinite = nodeFinite && std::isfinite(node.m[i]) && std::isfinite(inverse.m[i]);
    for (std::size_t i = 0; i < positions.size(); ++i) {
        const std::array<float, 3> start = PlainInverse(node, positions[i]);
        if (!nodeFinite || !finite(positions[i]) || !finite(start)) {
            result.hosts[i] = {0.0f, 0.0f, 0.0f};
            skipped[i] = 1;
            ++result.notFinite;
            ++result.inexactVertices;
            continue;
        }
        cut = false;
        std::vector<std::array<float, 3>> found = search(i, start, -1, boxLow, boxHigh, inBox);
        if (found.empty()) found = search(i, start, -1, -INFINITY, INFINITY, nullptr);
        if (found.empty()) {
            result.hosts[i] = start;
            ++result.inexactVertices;
            if (cut) ++result.unsearched;
        } else {
            double scale = 0.0;
            for (int c = 0; c < 3; ++c) scale = std::max(scale, std::fabs(static_cast<double>(node.m[12 + c])) / kFileScale);
            result.hosts[i] = Shortest(inverse, positions[i], found[0], scale * 1e-3);
        }
    }

    // The bounds come from the host values themselves: where they differ,
    // move vertices out of the way of an extreme, then one vertex onto it.
    auto settle = [&](int axis, bool low) {
        const float target = bounds[low ? axis : 3 + axis];
        const auto ok = [&](const std::array<float, 3>& h) {
            const float s = scaled(h[axis], axis);
            return low ? s >= target : s <= target;
        };
        for (std::size_t i = 0; i < positions.size(); ++i) {
            if (skipped[i] || ok(result.hosts[i])) continue;
            auto found = search(i, result.hosts[i], -1, boxLow, boxHigh, inBox);
            if (!found.empty()) result.hosts[i] = found[0];
        }
        if (target == 0.0f) return;
        if (!std::isfinite(target)) return;
        std::vector<std::size_t> order;
        for (std::size_t i = 0; i < positions.size(); ++i) {
            if (SameBits(scaled(result.hosts[i][axis], axis), target)) return;
            if (!skipped[i]) order.push_back(i);
        }
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            const float sa = scaled(result.hosts[a][axis], axis), sb = scaled(result.hosts[b][axis], axis);
            return low ? sa < sb : sa > sb;
        });
        if (order.size() > 16) order.resize(16);
        // The host values that scale to the extreme.
        std::vector<float> values;
        const float near = F32(target / (axis == 2 ? 4.0 : 3.0));
        for (int k : Offsets(4))
            if (SameBits(scaled(Step(near, k), axis), target)) values.push_back(Step(near, k));
        for (std::size_t i : order)
            for (float value : values) {
                std::array<float, 3> start = result.hosts[i];
                start[axis] = value;
                const double zmin = axis == 2 ? value : boxLow, zmax = axis == 2 ? value : boxHigh;
                auto found = search(i, start, axis == 2 ? -1 : axis, zmin, zmax, [&](const std::array<float, 3>& h) {
                    return inBox(h) && SameBits(scaled(h[axis], axis), target);
                });
                if (!found.empty()) {
                    result.hosts[i] = found[0];
                    return;
                }
            }
    };
    if (!std::equal(bounds.begin(), bounds.end(), BoundsOf(result.hosts).begin(), SameBits)) {
        for (int axis = 0; axis < 3; ++axis) {
            settle(axis, true);
            settle(axis, false);
        }
    }
    const std::array<float, 6> got = BoundsOf(result.hosts);
    result.boundsExact = std::equal(bounds.begin(), bounds.end(), got.begin(), SameBits);
    return result;
}

}  // namespace y3d::recover
