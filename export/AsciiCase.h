// Letter case of ASCII texts, the one way every name and word is compared
// without case: only A to Z and a to z differ by case; every other byte,
// 8-bit ones included, is compared as it is, whatever the locale.
#ifndef Y3D_EXPORT_ASCIICASE_H
#define Y3D_EXPORT_ASCIICASE_H

#include <cstddef>
#include <string>
#include <string_view>

inline char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string LowerAscii(std::string text) {
    for (char& c : text) c = LowerAscii(c);
    return text;
}

inline bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

inline bool BeginsIgnoringAsciiCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualsIgnoringAsciiCase(text.substr(0, prefix.size()), prefix);
}

#endif
