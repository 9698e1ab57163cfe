// Texts of JSON for the model description loader's messages: numbers as
// JSON writes them, UTF-8, a name shown in a message, and the place of a
// fault (an item's path, found again in the text by a second walk, and its
// line and column). Nothing here knows the description's keys.
#ifndef Y3D_MODEL_JSONTEXT_H
#define Y3D_MODEL_JSONTEXT_H

#include <simdjson.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace y3d::json_text {

// JSON's white space, and a decimal digit.
bool IsSpace(char c);
bool IsDigit(char c);

// A text from the input for a message: printable, and cut when long.
std::string Shown(std::string_view text);

// Whether text is a number as JSON writes it.
bool IsJsonNumber(std::string_view text);

// Whether a number out of double range is too large rather than too small:
// the decimal exponent of its leading digit decides.
bool IsHuge(std::string_view token);

// The value of a JSON number that the parser refused as out of range: too
// large is infinite, too small a zero of its sign. False when it is no number.
bool OutOfRangeNumber(std::string_view token, double& value);

// Debian's simdjson 3.0.1 misreads some numbers of 20 digits or more: with
// a whole part of 0, 0.95000000000000000000 comes out as 0.0277. Whether the
// start of text is a number with that many digits before its exponent, and
// then, in value, the double nearest to it, read from the text (the parser's
// answer for every shorter number). False for any other text, and for a
// number beyond double's range, which the parser refuses.
bool HasManyDigits(std::string_view text);
bool ReadManyDigitNumber(std::string_view text, double& value);

// The length of the well-formed UTF-8 sequence at c (at most end), 0 when there is none.
std::size_t Utf8Length(const char* c, const char* end);

// Four hex digits at c; -1 when they are not.
int Hex4(const char* c, const char* end);

// One step of an item's path: a key, or (key empty) an array index.
struct cSegment {
    std::string_view key;
    std::size_t index = 0;
};

// An item's path as messages name it: "meshes[2].vertices[7]"; "top level" for none.
std::string ItemName(const cSegment* item, std::size_t depth);

// A fault found by the walk: what, of which item, and where.
struct cFault {
    std::string message;          // with %s for the value's text, when it shows it
    std::string item;             // the item the message names
    std::vector<cSegment> place;  // its path, to find it by when `at` is not known
    const char* at = nullptr;     // where it is in the text
    bool syntax = false;          // the text is no valid JSON: no item
    std::string token;            // the value's text, when found by place
};

// Finds the value at a fault's place in a text that walked well up to it:
// where it starts, and its text when it is a scalar.
bool FindItem(simdjson::padded_string_view text, cFault& fault);

// "line L, column C": lines and columns (in characters) from 1.
std::string Where(const char* begin, const char* at);

}  // namespace y3d::json_text

#endif
