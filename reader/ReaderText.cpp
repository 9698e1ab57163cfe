// Texts shared by the reader's messages and dumps.

#include <charconv>
#include <cstdio>

#include "reader/ReaderInternal.h"

namespace y3d {

const char* FaultName(cY3dFault fault) {
    switch (fault) {
    case cY3dFault::kNone: return "";
    case cY3dFault::kBadHeader: return "bad header";
    case cY3dFault::kTruncated: return "truncated";
    case cY3dFault::kMalformed: return "malformed value";
    case cY3dFault::kTrailingBytes: return "trailing bytes";
    }
    return "";
}

namespace reader {

std::string FaultMessage(cY3dFault fault, std::size_t offset, const std::string& what) {
    char where[64];
    std::snprintf(where, sizeof where, " at byte %zu (0x%zX): ", offset, offset);
    return FaultName(fault) + std::string(where) + what;
}

std::string FloatText(float value) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

namespace {

// The length of the valid UTF-8 sequence of two to four bytes at text[i], or 0.
std::size_t Utf8SequenceAt(const std::string& text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length;
    std::uint32_t code;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07u;
    } else {
        return 0;
    }
    if (length > text.size() - i) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0u) != 0x80u) return 0;
        code = (code << 6) | (byte(i + k) & 0x3Fu);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((length == 3 && code < 0x800) || (length == 4 && code < 0x10000) || code > 0x10FFFF ||
        (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

}  // namespace

std::string QuoteText(const std::string& text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            ++i;
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
            ++i;
        } else if (const std::size_t n = c >= 0x80 ? Utf8SequenceAt(text, i) : 0; n > 0) {
            out.append(text, i, n);
            i += n;
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
            ++i;
        }
    }
    return out + "\"";
}

std::string NodeLabel(std::uint16_t number, const std::string& name) {
    return "node " + std::to_string(number) + " " + QuoteText(name);
}

}  // namespace reader
std::string CountOf(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace y3d
