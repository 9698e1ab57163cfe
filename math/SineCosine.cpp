#include "math/SineCosine.h"

#include <cmath>

// GCC ships quadmath.h with its own headers, where clang does not look; the
// library is the same for both.
#if __has_include(<quadmath.h>)
#include <quadmath.h>
#else
extern "C" void sincosq(__float128 x, __float128* sine, __float128* cosine);
#endif

void SineCosine(float angle, float& sine, float& cosine) {
    if (angle == 0.0f) {
        // Most angles of a model are zero; no need for the long road.
        sine = angle;
        cosine = 1.0f;
        return;
    }
    if (!std::isfinite(angle)) {
        // The NaN that x - x makes in SSE arithmetic, on every build.
        const double nan = static_cast<double>(angle) - static_cast<double>(angle);
        sine = cosine = static_cast<float>(nan);
        return;
    }
    __float128 s, c;
    sincosq(static_cast<__float128>(angle), &s, &c);
    // One rounding, straight from quadruple precision to f32.
    sine = static_cast<float>(s);
    cosine = static_cast<float>(c);
}
