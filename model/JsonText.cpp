/*
 * Scans pieces of JSON text by hand and turns faults into words and places that a message can
 * show. Numbers are read in two steps: the text is first held against JSON's grammar, then
 * std::from_chars converts it, because that function also takes forms JSON refuses, such as inf or
 * 01. For a fault known by its path, FindItem walks the text again with a fresh parser and fills
 * in the position, from which Where can count line and column. No function keeps state between
 * calls.
 */
#include "model/JsonText.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "text/TerminalText.h"

namespace y3d::json_text {

namespace od = simdjson::ondemand;

bool IsSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string Shown(std::string_view text) {
    constexpr std::size_t kMaxShown = 40;
    std::size_t shown = text.size();
    if (shown > kMaxShown) {
        // A tail byte at the cut means its character began earlier, so the cut moves back to the
        // lead byte: with a two-byte character at bytes 39 and 40, only 39 bytes are shown.
        shown = kMaxShown;  // cut before a whole character
        while (shown > 0 && (static_cast<unsigned char>(text[shown]) & 0xC0) == 0x80) --shown;
    }
    std::string out = TerminalText(text.substr(0, shown));
    if (shown < text.size()) out += "...";
    return out;
}

bool IsJsonNumber(std::string_view text) {
    std::size_t i = 0;
    const auto digits = [&] {
        const std::size_t start = i;
        while (i < text.size() && IsDigit(text[i])) ++i;
        return i > start;
    };
    if (i < text.size() && text[i] == '-') ++i;
    // A leading 0 ends the whole part: for 01 the scan stops at the 1, and the comparison with the
    // size at the end refuses it.
    if (i < text.size() && text[i] == '0') {
        ++i;
    } else if (!digits()) {
        return false;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        if (!digits()) return false;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        if (!digits()) return false;
    }
    return i == text.size();
}

// Needs a token that IsJsonNumber accepts, as token[0] is read unchecked. magnitude becomes the
// power of ten when the number is written as 0.d...: 123 gives 3, 0.001 gives -2. With the
// exponent added, 0.001e400 gives 398 and is huge, while 1e-400 gives -399 and is not.
bool IsHuge(std::string_view token) {
    long long magnitude = 0;
    bool seenDigit = false;
    bool fraction = false;
    std::size_t i = token[0] == '-' ? 1 : 0;
    for (; i < token.size() && token[i] != 'e' && token[i] != 'E'; ++i) {
        if (token[i] == '.') {
            fraction = true;
        } else if (seenDigit) {
            if (!fraction) ++magnitude;
        } else if (token[i] != '0') {
            seenDigit = true;
            if (!fraction) magnitude = 1;
        } else if (fraction) {
            --magnitude;
        }
    }
    long long exponent = 0;
    bool negative = false;
    if (i < token.size()) {
        ++i;
        if (token[i] == '+' || token[i] == '-') negative = token[i++] == '-';
        // Digits past this bound are skipped, so an exponent of any length stays below ten billion
        // and cannot overflow.
        for (; i < token.size(); ++i)
            if (exponent < 1000000000) exponent = exponent * 10 + (token[i] - '0');
    }
    return magnitude + (negative ? -exponent : exponent) > 0;
}

bool OutOfRangeNumber(std::string_view token, double& value) {
    if (!IsJsonNumber(token)) return false;
    const std::from_chars_result r = std::from_chars(token.data(), token.data() + token.size(), value);
    // from_chars leaves value alone on this error and does not tell too large from too small, so
    // both the size and the sign are taken from the text.
    if (r.ec == std::errc::result_out_of_range) {
        const bool negative = token[0] == '-';
        value = IsHuge(token) ? (negative ? -HUGE_VAL : HUGE_VAL) : (negative ? -0.0 : 0.0);
    } else if (r.ec != std::errc() || r.ptr != token.data() + token.size()) {
        return false;
    }
    return true;
}

namespace {

// The number at the start of text, as JSON writes it, and how many digits
// stand before its exponent; 0 when text does not start with one.
std::size_t NumberAtStart(std::string_view text, std::size_t& digits) {
    std::size_t i = 0;
    digits = 0;
    if (i < text.size() && text[i] == '-') ++i;
    for (; i < text.size() && IsDigit(text[i]); ++i) ++digits;
    if (i < text.size() && text[i] == '.')
        for (++i; i < text.size() && IsDigit(text[i]); ++i) ++digits;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        while (i < text.size() && IsDigit(text[i])) ++i;
    }
    // The scan above is loose and the strict check decides here. "12.5e3," gives 6 with digits 3;
    // "1.}" gives 0 although digits is already 1.
    return IsJsonNumber(text.substr(0, i)) ? i : 0;
}

}  // namespace

bool HasManyDigits(std::string_view text) {
    // A number of fewer characters cannot have 20 digits.
    if (text.size() < 20) return false;
    std::size_t digits = 0;
    // Zeros count as digits wherever they stand before the exponent; the sign and the dot do not.
    return NumberAtStart(text, digits) != 0 && digits >= 20;
}

bool ReadManyDigitNumber(std::string_view text, double& value) {
    std::size_t digits = 0;
    const std::size_t length = NumberAtStart(text, digits);
    if (length == 0 || digits < 20) return false;
    // Converted into a local first, so value keeps its old content when this fails.
    double read = 0;
    const std::from_chars_result r = std::from_chars(text.data(), text.data() + length, read);
    if (r.ec != std::errc() || r.ptr != text.data() + length) return false;
    value = read;
    return true;
}

std::size_t Utf8Length(const char* c, const char* end) {
    // Bytes past the end read as 0, which is no tail byte, so a sequence cut off by the end fails
    // without a length test of its own. c itself must lie before end: at end, the 0 would count as
    // a one-byte character.
    const auto byte = [&](std::ptrdiff_t i) { return i < end - c ? static_cast<unsigned char>(c[i]) : 0u; };
    const auto tail = [&](std::ptrdiff_t i) { return (byte(i) & 0xC0) == 0x80; };
    const unsigned b0 = byte(0), b1 = byte(1);
    if (b0 < 0x80) return 1;
    // C0 and C1 are left out because they could only spell characters below 0x80 in two bytes.
    if (b0 >= 0xC2 && b0 <= 0xDF) return tail(1) ? 2 : 0;
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        // After E0 a second byte below A0 would be an overlong form: E0 9F BF would spell U+07FF,
        // which fits in two bytes. The F0 case below follows the same rule.
        const bool second = b0 == 0xE0 ? (b1 >= 0xA0 && b1 <= 0xBF)
                          : b0 == 0xED ? (b1 >= 0x80 && b1 <= 0x9F)  // no surrogates
                                       : tail(1);
        return second && tail(2) ? 3 : 0;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        const bool second = b0 == 0xF0 ? (b1 >= 0x90 && b1 <= 0xBF)
                          : b0 == 0xF4 ? (b1 >= 0x80 && b1 <= 0x8F)  // at most U+10FFFF
                                       : tail(1);
        return second && tail(2) && tail(3) ? 4 : 0;
    }
    return 0;
}

int Hex4(const char* c, const char* end) {
    if (end - c < 4) return -1;
    int value = 0;
    for (int i = 0; i < 4; ++i) {
        const char h = c[i];
        int digit;
        if (h >= '0' && h <= '9') digit = h - '0';
        else if (h >= 'a' && h <= 'f') digit = h - 'a' + 10;
        else if (h >= 'A' && h <= 'F') digit = h - 'A' + 10;
        else return -1;
        // For 00e9 the value runs 0, 0, 14, 233. The highest result is 65535, so -1 cannot be
        // mistaken for one.
        value = value * 16 + digit;
    }
    return value;
}

std::string ItemName(const cSegment* item, std::size_t depth) {
    if (depth == 0) return "top level";
    std::string name;
    for (std::size_t i = 0; i < depth; ++i) {
        // A dot joins a key to what stands before it; an index in brackets needs none.
        if (!item[i].key.empty()) {
            if (!name.empty()) name += '.';
            name += Shown(item[i].key);
        } else {
            name += '[' + std::to_string(item[i].index) + ']';
        }
    }
    return name;
}

// Follows the path one step at a time and gives up at the first step that does not fit the text.
// fault.at points into the caller's text, which must outlive it; the token is a copy.
bool FindItem(simdjson::padded_string_view text, cFault& fault) {
    od::parser parser;
    od::document doc;
    if (parser.iterate(text).get(doc) != simdjson::SUCCESS) return false;
    simdjson::simdjson_result<od::value> value = doc.get_value();
    for (const cSegment& s : fault.place) {
        if (!s.key.empty()) {
            od::object object;
            if (value.get_object().get(object) != simdjson::SUCCESS) return false;
            value = object.find_field_unordered(s.key);
        } else {
            od::array array;
            if (value.get_array().get(array) != simdjson::SUCCESS) return false;
            value = array.at(s.index);
        }
        if (value.error() != simdjson::SUCCESS) return false;
    }
    // Taken while the parser still stands at the value the last step reached.
    if (doc.current_location().get(fault.at) != simdjson::SUCCESS) return false;
    std::string_view raw;
    // The raw token can carry the white space up to the next token, which would otherwise show in
    // the message. Failing to get it is no failure of the search: the position is enough.
    if (value.raw_json_token().get(raw) == simdjson::SUCCESS) {
        while (!raw.empty() && IsSpace(raw.back())) raw.remove_suffix(1);
        fault.token.assign(raw);
    }
    return true;
}

std::string Where(const char* begin, const char* at) {
    std::size_t line = 1, column = 1;
    for (const char* c = begin; c < at; ++c) {
        if (*c == '\n') {
            ++line;
            // Tail bytes add no column, so a two-byte character at the start of a line puts the
            // next one in column 2.
            column = 1;
        } else if ((static_cast<unsigned char>(*c) & 0xC0) != 0x80) {
            ++column;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

}  // namespace y3d::json_text
