// Paths in the converter's texts are UTF-8, on every system. A
// std::filesystem::path made straight from a std::string takes the bytes in
// the C library's locale instead, which on Windows is one character per byte:
// "é" would name another file. These two make the step in UTF-8 both ways.
#ifndef Y3D_PLATFORM_UTF8PATH_H
#define Y3D_PLATFORM_UTF8PATH_H

#include <filesystem>
#include <string>

namespace y3d {

inline std::filesystem::path PathFromUtf8(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string Utf8FromPath(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace y3d

#endif
