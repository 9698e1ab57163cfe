// Colours between the two spaces a model's tools use: glTF 2.0 holds base
// colours as linear values, the host (and so the file) as display values
// (sRGB). Each way is the standard sRGB transfer curve, in double precision,
// clamped to 0..1; 0 and 1 stay exact.
#ifndef Y3D_MATH_COLOURSPACE_H
#define Y3D_MATH_COLOURSPACE_H

#include <algorithm>
#include <cmath>

namespace y3d {

inline float LinearToSrgb(float linear) {
    const double c = std::clamp(static_cast<double>(linear), 0.0, 1.0);
    if (c == 0.0 || c == 1.0) return static_cast<float>(c);
    return static_cast<float>(c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055);
}

inline float SrgbToLinear(float display) {
    const double c = std::clamp(static_cast<double>(display), 0.0, 1.0);
    if (c == 0.0 || c == 1.0) return static_cast<float>(c);
    return static_cast<float>(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
}

}  // namespace y3d

#endif
