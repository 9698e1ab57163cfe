// The one little-endian codec: every multi-byte value of a model file, and of
// the importer's answer, is stored and loaded through these, whatever the
// machine's own byte order. Floats travel as their 32-bit patterns, copied,
// never loaded as floats on the way (on 32-bit x86 that could quieten a
// signalling NaN).
#ifndef Y3D_EXPORT_LITTLEENDIAN_H
#define Y3D_EXPORT_LITTLEENDIAN_H

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big);

// An integer whose bytes, as it lies in memory, are value's in little-endian
// order: value itself on a little-endian machine.
template <typename T>
constexpr T ToLittleEndian(T value) {
    if constexpr (std::endian::native == std::endian::big) {
        T swapped = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i)
            swapped = static_cast<T>((swapped << 8) | ((value >> (8 * i)) & 0xff));
        return swapped;
    }
    return value;
}

inline std::uint32_t FloatBits(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

inline float FloatFromBits(std::uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

// Stores value's bytes at p, low byte first.
inline void StoreU16(void* p, std::uint16_t value) {
    const std::uint16_t le = ToLittleEndian(value);
    std::memcpy(p, &le, 2);
}
inline void StoreU32(void* p, std::uint32_t value) {
    const std::uint32_t le = ToLittleEndian(value);
    std::memcpy(p, &le, 4);
}
inline void StoreF32(void* p, float value) { StoreU32(p, FloatBits(value)); }

// Loads the value whose bytes lie at p, low byte first.
inline std::uint16_t LoadU16(const void* p) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}
inline std::uint32_t LoadU32(const void* p) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
           (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}
inline float LoadF32(const void* p) { return FloatFromBits(LoadU32(p)); }

#endif
