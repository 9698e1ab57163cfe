/*
 * Turns arbitrary bytes into text fit to show. TerminalText, TerminalLines and QuoteText only
 * choose the flags of Escape, which walks the text once and asks Utf8SequenceAt how many bytes
 * from 0x80 up belong together. JsonTerminalSafe is a separate pass over a finished literal and
 * shares just the C1 test with Escape. Nothing is kept between calls.
 */
#include "text/TerminalText.h"

#include <cstdint>

namespace y3d {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void AppendEscaped(std::string& out, unsigned char byte) {
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 15u];
}

// A C1 control character in UTF-8: 0xC2 then 0x80 to 0x9F.
bool IsC1At(std::string_view text, std::size_t i) {
    // Only the upper bound is tested, so the text must be valid UTF-8 here; Escape asks only after
    // Utf8SequenceAt has accepted the sequence.
    return static_cast<unsigned char>(text[i]) == 0xC2 && i + 1 < text.size() &&
           static_cast<unsigned char>(text[i + 1]) <= 0x9F;
}

enum class eQuote { kNone, kQuoted };

std::string Escape(std::string_view text, eQuote quote, bool keepLineFeeds) {
    std::string out;
    out.reserve(text.size() + 2);
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Must come before the printable range, which holds both characters and would copy them
        // bare.
        if (quote == eQuote::kQuoted && (c == '"' || c == '\\')) {
            out += '\\';
            out += static_cast<char>(c);
            ++i;
        } else if ((c >= 0x20 && c < 0x7F) || (c == '\n' && keepLineFeeds)) {
            out += static_cast<char>(c);
            ++i;
        } else if (const std::size_t n = c >= 0x80 ? Utf8SequenceAt(text, i) : 0; n > 0 && !IsC1At(text, i)) {
            out.append(text, i, n);
            i += n;
        } else {
            // A C1 character shows both of its bytes, as a stray byte does.
            const std::size_t bytes = n > 0 ? n : 1;
            for (std::size_t k = 0; k < bytes; ++k) AppendEscaped(out, static_cast<unsigned char>(text[i + k]));
            i += bytes;
        }
    }
    return out;
}

}  // namespace

std::size_t Utf8SequenceAt(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length;
    std::uint32_t code;
    // 0xC0 and 0xC1 could only begin overlong forms, so two-byte codes need no check further down.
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
    // Needs i < text.size(), or the subtraction wraps round.
    if (length > text.size() - i) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0u) != 0x80u) return 0;
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        code = (code << 6) | (byte(i + k) & 0x3Fu);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((length == 3 && code < 0x800) || (length == 4 && code < 0x10000) || code > 0x10FFFF ||
        (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

std::string TerminalText(std::string_view text) { return Escape(text, eQuote::kNone, false); }

std::string TerminalLines(std::string_view text) { return Escape(text, eQuote::kNone, true); }

std::string QuoteText(std::string_view text) { return "\"" + Escape(text, eQuote::kQuoted, false) + "\""; }

std::string JsonTerminalSafe(std::string literal) {
    std::size_t i = 0;
    // Finds the first character to replace; a literal without one is returned unchanged, and
    // otherwise the part before it is copied whole.
    for (; i < literal.size(); ++i)
        if (static_cast<unsigned char>(literal[i]) == 0x7F || IsC1At(literal, i)) break;
    if (i == literal.size()) return literal;
    std::string out(literal, 0, i);
    for (; i < literal.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(literal[i]);
        unsigned code;
        if (c == 0x7F) {
            code = c;
        } else if (IsC1At(literal, i)) {
            code = static_cast<unsigned char>(literal[++i]);
        } else {
            out += static_cast<char>(c);
            continue;
        }
        // In lower case, as JSON serializers write \u001b.
        static constexpr char kLowerHex[] = "0123456789abcdef";
        out += "\\u00";
        out += kLowerHex[code >> 4];
        out += kLowerHex[code & 15u];
    }
    return out;
}

// Zero takes the plural: "0 meshes".
std::string CountOf(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace y3d
