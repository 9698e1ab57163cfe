// The model description loader, on simdjson's On-Demand parser: the text is
// indexed once, then walked in order and the description filled as it goes,
// with no document tree in between.
//
// The walk only descends where the format has a place, so its depth is the
// format's (five levels) whatever the text's nesting: `[[[[...` anywhere is a
// type error at its first bracket, and no input can run the stack deep.
//
// Every message says where the fault is, as line and column. The walk itself
// keeps no positions: where a fault is found after its value was read (a
// number out of range, a count, an index that names nothing), a second walk,
// only then, goes down the item's path to find it in the text.
#include <simdjson.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "export/FileFormat.h"
#include "model/JsonText.h"
#include "model/ModelJson.h"
#include "model/ModelJsonRows.h"
#include "platform/Utf8Path.h"
#include "text/TerminalText.h"

namespace y3d {
namespace {

namespace od = simdjson::ondemand;
using simdjson::error_code;
using namespace json_text;

// The smallest double that rounds to infinity as f32: FLT_MAX plus half its ulp.
constexpr double kF32Overflow = 0x1.ffffffp127;
constexpr double kMaxIndex = kMaxU16;

// The keys of one kind of object, in the order the writer puts them.
struct cKeys {
    const char* const* names;
    int count;
};
constexpr const char* kTopNames[] = {"materials", "meshes", "bones"};
constexpr const char* kMaterialNames[] = {"name", "ambient", "diffuse", "specular", "diffuseTexture"};
constexpr const char* kMeshNames[] = {"name", "material", "vertices", "normals", "triangles"};
constexpr const char* kBoneNames[] = {"name", "parent", "position", "rotation", "comment"};
constexpr cKeys kTopKeys{kTopNames, 3};
constexpr cKeys kMaterialKeys{kMaterialNames, 5};
constexpr cKeys kMeshKeys{kMeshNames, 5};
constexpr cKeys kBoneKeys{kBoneNames, 5};


class cWalker {
public:
    cWalker(const char* begin, const char* end) : begin_(begin), end_(end) {}

    // Walks the padded text into d; false with Fault() set when it is refused.
    bool Walk(od::parser& parser, simdjson::padded_string_view text, cModelDescription& d) {
        od::document doc;
        if (const error_code e = parser.iterate(text).get(doc)) return TextFault(e);
        doc_ = &doc;
        od::object top;
        if (const error_code e = doc.get_object().get(top)) {
            if (e == simdjson::INCOMPLETE_ARRAY_OR_OBJECT) return Unbalanced();
            return ValueFault(e, doc, "an object", eIn::kTop);
        }
        return Members(top, kTopKeys, [&](int key, od::value value) {
            switch (key) {
                case 0:
                    return List(value, d.materials, "an array of materials", "materials",
                                [&](od::value v, cMaterialDescription& m) { return Material(v, m); });
                case 1:
                    return List(value, d.meshes, "an array of meshes", "meshes",
                                [&](od::value v, cMeshDescription& m) { return Mesh(v, m); });
                default:
                    return List(value, d.bones, "an array of bones", "bones",
                                [&](od::value v, cBoneDescription& b) { return Bone(v, b); });
            }
        }) && AtEnd();
    }

    cFault& Fault() { return fault_; }

    // An array of rows left to a cRowsReader: which mesh's, which of its
    // arrays, and its number there.
    struct cLeftRows {
        std::size_t mesh;
        eRows kind;
        std::size_t job;
    };

    // An array of rows cut out of the text before the walk: in the text
    // walked only "[]" stands at `at`; its rows are the reader's job `job`.
    struct cHole {
        std::size_t at;
        eRows kind;
        std::size_t job;
    };

    // With a reader given, each mesh's arrays of rows are only passed over
    // and their texts handed to it, their vectors left empty: any fault in
    // them is left to a walk without the reader. An array that stands where
    // the next of `holes` is must be of its kind, and is that hole's job.
    void LeaveRowsTo(cRowsReader* reader, std::vector<cLeftRows>* rows, const std::vector<cHole>* holes = nullptr) {
        reader_ = reader;
        leftRows_ = rows;
        holes_ = holes;
    }

    // Whether the walk met every hole as an array of rows of its kind: then
    // the text with the holes' rows put back walks as this one did.
    bool TookEveryHole() const { return holes_ == nullptr || nextHole_ == holes_->size(); }

private:
    enum class eIn { kTop, kObject, kArray };

    // ---- faults

    bool Fail(std::string message, const char* at = nullptr) {
        fault_.message = std::move(message);
        fault_.item = ItemName(path_, depth_);
        fault_.place.assign(path_, path_ + depth_);
        fault_.at = at;
        return false;
    }

    // A fault of an item found after its value was read: where it is, the
    // second walk finds from its place.
    bool FailAfter(std::string message, std::size_t extraIndex = SIZE_MAX) {
        Fail(std::move(message));
        if (extraIndex != SIZE_MAX) fault_.place.push_back({{}, extraIndex});
        return false;
    }

    bool Syntax(const char* at, std::string message) {
        fault_.message = "invalid JSON: " + std::move(message);
        fault_.at = at;
        fault_.syntax = true;
        return false;
    }

    const char* Here() {
        const char* at = nullptr;
        if (doc_ == nullptr || doc_->current_location().get(at) != simdjson::SUCCESS) return end_;
        return at < end_ ? at : end_;
    }

    // The last byte before at that is not space, or 0.
    char Before(const char* at) const {
        while (at > begin_ && IsSpace(at[-1])) --at;
        return at > begin_ ? at[-1] : '\0';
    }

    // "found 'x'", or that the text ends.
    std::string Found(const char* at) const {
        if (at >= end_) return "found the end of the text";
        const unsigned char c = static_cast<unsigned char>(*at);
        char found[24];
        if (c > 0x20 && c < 0x7f)
            std::snprintf(found, sizeof found, "found '%c'", c);
        else
            std::snprintf(found, sizeof found, "found byte 0x%02x", c);
        return found;
    }

    // A fault of the JSON between values, at the place the parser stopped:
    // what belongs there follows from what stands before it.
    bool Punctuation(eIn in) {
        const char* at = Here();
        const char before = Before(at);
        if (in == eIn::kArray) {
            if (before == '[' || before == ',') return Syntax(at, "expected a value, " + Found(at));
            return Syntax(at, "expected ',' or ']', " + Found(at));
        }
        if (before == ':') return Syntax(at, "expected a value, " + Found(at));
        if (before == '{' || before == ',') return Syntax(at, "expected a key in double quotes, " + Found(at));
        if (before == '"' && AfterKey(at)) return Syntax(at, "expected ':', " + Found(at));
        return Syntax(at, "expected ',' or '}', " + Found(at));
    }

    // Whether the string that ends just before at (space aside) is a key.
    bool AfterKey(const char* at) const {
        while (at > begin_ && IsSpace(at[-1])) --at;
        const char* q = at - 1;  // its closing quote
        while (q > begin_) {
            --q;
            if (*q != '"') continue;
            std::size_t backslashes = 0;
            while (q - backslashes > begin_ && q[-1 - static_cast<std::ptrdiff_t>(backslashes)] == '\\') ++backslashes;
            if (backslashes % 2 == 0) break;
        }
        const char before = Before(q);
        return before == '{' || before == ',';
    }

    // The first fault inside the string whose quote is at `at`.
    bool StringSyntax(const char* at) {
        const char* c = at + 1;
        while (c < end_ && *c != '"') {
            if (*c != '\\') {
                ++c;
                continue;
            }
            if (end_ - c < 2) break;
            if (std::strchr("\"\\/bfnrt", c[1]) != nullptr && c[1] != '\0') {
                c += 2;
                continue;
            }
            if (c[1] != 'u') return Syntax(c, "invalid escape in a string");
            const int unit = Hex4(c + 2, end_);
            if (unit < 0) return Syntax(c, "invalid \\u escape in a string (four hex digits expected)");
            if (unit >= 0xDC00 && unit <= 0xDFFF)
                return Syntax(c, "invalid \\u escape in a string (a lone low surrogate)");
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                const int low = (end_ - c >= 12 && c[6] == '\\' && c[7] == 'u') ? Hex4(c + 8, end_) : -1;
                if (low < 0xDC00 || low > 0xDFFF)
                    return Syntax(c, "invalid \\u escape in a string (a high surrogate without its low one)");
                c += 6;
            }
            c += 6;
        }
        return Syntax(at, "invalid string");
    }

    // A value that is not what the format wants there: broken JSON when the
    // value itself is, a type fault otherwise.
    template <class V>
    bool ValueFault(error_code e, V&& value, const char* wanted, eIn in) {
        const char* at = Here();
        if (e == simdjson::TAPE_ERROR || at >= end_) return Punctuation(in);
        const char c = *at;
        const char* found = nullptr;
        switch (c) {
            case '{': found = "an object"; break;
            case '[': found = "an array"; break;
            case '"': {
                std::string_view ignored;
                if (value.get_string().get(ignored) != simdjson::SUCCESS) return StringSyntax(at);
                found = "a string";
                break;
            }
            case 't':
            case 'f': {
                bool ignored;
                if (value.get_bool().get(ignored) != simdjson::SUCCESS) return Syntax(at, "invalid literal");
                found = "a boolean";
                break;
            }
            case 'n': {
                bool null = false;
                if (value.is_null().get(null) != simdjson::SUCCESS || !null) return Syntax(at, "invalid literal");
                found = "null";
                break;
            }
            default:
                if (c == '-' || IsDigit(c)) {
                    double ignored;
                    if (!OutOfRangeNumber(Token(at), ignored)) return Syntax(at, "invalid number");
                    found = "a number";
                } else if (in == eIn::kTop) {
                    return Syntax(at, "expected a value, " + Found(at));
                } else {
                    return Punctuation(in);
                }
        }
        return Fail(std::string("expected ") + wanted + ", found " + found, at);
    }

    // The text of the scalar at `at`: up to the next space or punctuation.
    std::string_view Token(const char* at) const {
        const char* c = at;
        while (c < end_ && !IsSpace(*c) && std::strchr(",:[]{}\"", *c) == nullptr) ++c;
        return std::string_view(at, static_cast<std::size_t>(c - at));
    }

    // A fault that the parser's first look over the whole text finds.
    bool TextFault(error_code e) {
        const char* c = begin_;
        bool inString = false;
        const char* stringStart = nullptr;
        while (c < end_) {
            const std::size_t length = Utf8Length(c, end_);
            if (length == 0)
                return Syntax(c, inString ? "invalid UTF-8 inside a string (save the file as UTF-8)"
                                          : "invalid UTF-8 (save the file as UTF-8)");
            if (inString) {
                if (*c == '"') {
                    inString = false;
                } else if (*c == '\\') {
                    if (end_ - c >= 2) ++c;
                } else if (static_cast<unsigned char>(*c) < 0x20) {
                    return Syntax(c, "control character inside a string (write it as an escape such as \\n)");
                }
            } else if (*c == '"') {
                inString = true;
                stringStart = c;
            }
            c += length;
        }
        if (inString) return Syntax(stringStart, "a string without its closing quote");
        return Syntax(begin_, simdjson::error_message(e));
    }

    // The top object does not end where the text does: find where it ends,
    // if it does, and walk the text up to there, closed as it would be, so
    // that a fault before comes first.
    bool Unbalanced() {
        std::vector<char> open;
        const auto closed = [&](const char* upTo) {
            std::string mended(begin_, upTo);
            for (auto o = open.rbegin(); o != open.rend(); ++o) mended += *o == '{' ? '}' : ']';
            return mended;
        };
        const auto expected = [&](const char* at) {
            const char before = Before(at);
            const bool inObject = !open.empty() && open.back() == '{';
            if (before == ':' || before == '[' || (before == ',' && !inObject)) return "expected a value";
            if (before == '{' || before == ',') return "expected a key in double quotes";
            return inObject ? "expected ',' or '}'" : "expected ',' or ']'";
        };
        for (const char* c = begin_; c < end_; ++c) {
            if (*c == '"') {
                for (++c; c < end_ && *c != '"'; ++c)
                    if (*c == '\\') ++c;
                continue;
            }
            if (*c == '{' || *c == '[') {
                open.push_back(*c);
            } else if (*c == '}' || *c == ']') {
                if (open.empty() || open.back() != (*c == '}' ? '{' : '['))
                    return Rewalk(closed(c), c, std::string(expected(c)) + ", " + Found(c));
                open.pop_back();
                if (open.empty()) {
                    const char* rest = c + 1;
                    while (rest < end_ && IsSpace(*rest)) ++rest;
                    if (rest == end_) break;
                    return Rewalk(closed(c + 1), rest, "text after the end of the model description");
                }
            }
        }
        return Rewalk(closed(end_), end_, std::string("unexpected end of text, ") + expected(end_));
    }

    // Walks a mended copy of the text; its fault is the text's when it lies
    // before `at`, else the text's fault is `message` at `at`.
    bool Rewalk(const std::string& mended, const char* at, const std::string& message) {
        if (nested_) return Syntax(at, message);
        simdjson::padded_string copy(mended);
        cWalker again(copy.data(), copy.data() + copy.size());
        again.nested_ = true;
        od::parser parser;
        cModelDescription ignored;
        if (!again.Walk(parser, copy, ignored)) {
            cFault& f = again.Fault();
            if (f.at == nullptr && !f.syntax) FindItem(copy, f);
            if (f.at != nullptr && f.at - copy.data() < at - begin_) {
                const std::ptrdiff_t offset = f.at - copy.data();
                fault_ = std::move(f);
                fault_.at = begin_ + offset;
                return false;
            }
        }
        return Syntax(at, message);
    }

    bool AtEnd() {
        const char* at = nullptr;
        if (doc_->current_location().get(at) != simdjson::SUCCESS || at >= end_) return true;
        return Syntax(at, "text after the end of the model description");
    }

    // ---- the walk

    struct cPush {
        cWalker& w;
        cPush(cWalker& walker, cSegment s) : w(walker) { w.path_[w.depth_++] = s; }
        ~cPush() { --w.depth_; }
    };

    // Calls member(k, value) for each key of an object, k the key's place in
    // keys, with the key on the path. Refuses unknown and repeated keys; seen
    // gets the keys met, as bits.
    template <class F>
    bool Members(od::object& object, const cKeys& keys, F&& member, unsigned* seenOut = nullptr) {
        unsigned seen = 0;
        for (auto result : object) {
            od::field field;
            if (std::move(result).get(field) != simdjson::SUCCESS) return Punctuation(eIn::kObject);
            const char* keyAt = reinterpret_cast<const char*>(field.key().raw()) - 1;
            std::string_view key;
            if (field.unescaped_key().get(key) != simdjson::SUCCESS) return StringSyntax(keyAt);
            int k = 0;
            while (k < keys.count && key != keys.names[k]) ++k;
            if (k == keys.count) {
                std::string known;
                for (int i = 0; i < keys.count; ++i) known += std::string(i ? ", " : "") + keys.names[i];
                unknown_ = key.empty() ? std::string("\"\"") : std::string(key);
                cPush push(*this, {unknown_, 0});
                return Fail("unknown key (known: " + known + ")", keyAt);
            }
            cPush push(*this, {keys.names[k], 0});
            if (seen & (1u << k)) return Fail("given twice", keyAt);
            seen |= 1u << k;
            if (!member(k, field.value())) return false;
        }
        if (seenOut) *seenOut = seen;
        return true;
    }

    template <class T, class F>
    bool Object(od::value value, T& out, const char* wanted, const cKeys& keys, F&& member) {
        od::object object;
        if (const error_code e = value.get_object().get(object)) return ValueFault(e, value, wanted, eIn::kArray);
        unsigned seen = 0;
        if (!Members(object, keys, [&](int k, od::value v) { return member(v, out, k); }, &seen)) return false;
        if ((seen & 1u) == 0) return FailAfter("\"name\" is missing");
        return true;
    }

    // An array of items; at most kMaxModelItems.
    template <class T, class F>
    bool List(od::value value, std::vector<T>& out, const char* wanted, const char* noun, F&& read) {
        od::array array;
        if (const error_code e = value.get_array().get(array)) return ValueFault(e, value, wanted, eIn::kObject);
        std::size_t i = 0;
        for (auto element : array) {
            od::value v;
            if (const error_code e = element.get(v)) return ValueFault(e, element, "a value", eIn::kArray);
            if (i == kMaxModelItems) return Fail("more than " + std::to_string(kMaxModelItems) + " " + noun, Here());
            cPush push(*this, {{}, i});
            if (!read(v, out.emplace_back())) return false;
            ++i;
        }
        return true;
    }

    // An array of vertices, normals or triangles: each an array of N numbers,
    // each through cell(element, out, column). This is where nearly all of a
    // large description's text is, so the loop keeps to what each number
    // needs: a column's place goes on the path only when a fault is found.
    template <std::size_t N, class T, class F>
    bool Rows(od::value value, std::vector<std::array<T, N>>& out, const char* wanted, const char* rowWanted,
              F&& cell) {
        od::array rows;
        if (const error_code e = value.get_array().get(rows)) return ValueFault(e, value, wanted, eIn::kObject);
        if (leftRows_ != nullptr) {
            std::string_view raw;
            if (rows.raw_json().get(raw) != simdjson::SUCCESS) return Fail("rows not passed over");
            const eRows kind = N == 5 ? eRows::kVertices : N == 3 ? eRows::kNormals : eRows::kTriangles;
            const std::size_t mesh = path_[depth_ - 2].index;
            if (holes_ != nullptr && nextHole_ < holes_->size()) {
                const cHole& hole = (*holes_)[nextHole_];
                const std::size_t at = static_cast<std::size_t>(raw.data() - begin_);
                if (at == hole.at) {
                    if (hole.kind != kind) return Fail("rows of another kind");
                    ++nextHole_;
                    leftRows_->push_back({mesh, kind, hole.job});
                    return true;
                }
                if (at > hole.at) return Fail("rows cut out of something else");
            }
            leftRows_->push_back({mesh, kind, reader_->Add(raw, kind)});
            return true;
        }
        std::size_t r = 0;
        for (auto row : rows) {
            cPush push(*this, {{}, r++});
            od::array numbers;
            if (const error_code e = row.get_array().get(numbers)) return ValueFault(e, row, rowWanted, eIn::kArray);
            std::array<T, N>& o = out.emplace_back();
            std::size_t count = 0;
            for (auto element : numbers) {
                if (count == N) [[unlikely]]
                    return Fail("more than " + Numbers(N), Here());
                if (!cell(element, o[count], count)) [[unlikely]]
                    return false;
                ++count;
            }
            if (count != N) [[unlikely]]
                return FailAfter(Numbers(count) + ", expected " + std::to_string(N));
        }
        return true;
    }

    // A number of a row as f32: simdjson's reading, the range check and the
    // rounding inline; everything else (a fault, a number out of double's
    // range) through F32 with the column on the path.
    bool RowF32(simdjson::simdjson_result<od::value>& element, float& out, std::size_t column) {
        double d;
        std::string_view raw;
        if (element.raw_json_token().get(raw) == simdjson::SUCCESS && json_text::HasManyDigits(raw)) [[unlikely]]
            return RowF32Slow(element, out, column);
        if (element.get_double().get(d) == simdjson::SUCCESS) [[likely]] {
            if (std::fabs(d) < kF32Overflow) [[likely]] {
                out = static_cast<float>(d);
                return true;
            }
            cPush push(*this, {{}, column});
            return FailAfter("%s is too large for f32");
        }
        return RowF32Slow(element, out, column);
    }

    [[gnu::noinline]] bool RowF32Slow(simdjson::simdjson_result<od::value>& element, float& out, std::size_t column) {
        cPush push(*this, {{}, column});
        return F32(std::move(element), out);
    }

    // A vertex or normal index of a triangle: a plain whole number is read as
    // one; everything else (1.0, 1e2, -0, a fault) as a double by WholeNumber,
    // which has the same answer for whatever both can read.
    bool RowIndex(simdjson::simdjson_result<od::value>& element, std::uint16_t& out, std::size_t column) {
        std::uint64_t whole;
        if (element.get_uint64().get(whole) == simdjson::SUCCESS) [[likely]] {
            if (whole <= static_cast<std::uint64_t>(kMaxU16)) [[likely]] {
                out = static_cast<std::uint16_t>(whole);
                return true;
            }
            cPush push(*this, {{}, column});
            return FailAfter("%s is above " + std::to_string(kMaxU16));
        }
        return RowIndexSlow(element, out, column);
    }

    [[gnu::noinline]] bool RowIndexSlow(simdjson::simdjson_result<od::value>& element, std::uint16_t& out,
                                        std::size_t column) {
        cPush push(*this, {{}, column});
        int whole = 0;
        if (!WholeNumber(std::move(element), 0.0, whole)) return false;
        out = static_cast<std::uint16_t>(whole);
        return true;
    }

    static std::string Numbers(std::size_t n) { return std::to_string(n) + (n == 1 ? " number" : " numbers"); }

    // An array of Low to N numbers, each through number(value, out). Returns
    // the count read through count.
    template <std::size_t N, class T, class V, class F>
    bool Tuple(V value, std::array<T, N>& out, const char* wanted, eIn in,
               F&& number, std::size_t low = N, std::size_t* countOut = nullptr) {
        od::array array;
        if (const error_code e = value.get_array().get(array)) return ValueFault(e, value, wanted, in);
        std::size_t count = 0;
        for (auto element : array) {
            if (count == N) return Fail("more than " + Numbers(N), Here());
            cPush push(*this, {{}, count});
            if (!number(element, out[count])) return false;
            ++count;
        }
        if (count < low || (countOut == nullptr && count != N))
            return FailAfter(Numbers(count) + ", expected " +
                             (low == N ? std::to_string(N) : std::to_string(low) + " or " + std::to_string(N)));
        if (countOut) *countOut = count;
        return true;
    }

    // A number as double; a number out of double's range is infinite or zero.
    bool Double(simdjson::simdjson_result<od::value>& value, double& out, eIn in) {
        std::string_view raw;
        if (value.raw_json_token().get(raw) != simdjson::SUCCESS) raw = {};
        const error_code e = value.get_double().get(out);
        if (e == simdjson::SUCCESS) {
            // The parser's value is wrong for some numbers of many digits.
            if (json_text::HasManyDigits(raw)) json_text::ReadManyDigitNumber(raw, out);
            return true;
        }
        const char* at = Here();
        if (e == simdjson::NUMBER_ERROR && at < end_ && OutOfRangeNumber(Token(at), out)) return true;
        return ValueFault(e, value, "a number", in);
    }

    bool F32(simdjson::simdjson_result<od::value> value, float& out) {
        double d;
        if (!Double(value, d, eIn::kArray)) return false;
        if (!(std::fabs(d) < kF32Overflow)) return FailAfter("%s is too large for f32");
        out = static_cast<float>(d);
        return true;
    }

    // A whole number from low to 65535.
    bool WholeNumber(simdjson::simdjson_result<od::value> value, double low, int& out, eIn in = eIn::kArray) {
        double d;
        if (!Double(value, d, in)) return false;
        if (d != std::floor(d)) return FailAfter("%s is not a whole number");
        if (d < low) return FailAfter("%s is below " + std::to_string(static_cast<int>(low)));
        if (d > kMaxIndex) return FailAfter("%s is above " + std::to_string(kMaxU16));
        out = static_cast<int>(d);
        return true;
    }

    bool Text(od::value value, std::string& out) {
        std::string_view text;
        const char* at = Here();  // a broken string is read past when refused
        if (const error_code e = value.get_string().get(text))
            return e == simdjson::STRING_ERROR ? StringSyntax(at) : ValueFault(e, value, "a string", eIn::kObject);
        out.assign(text);
        return true;
    }

    bool Floats3(od::value value, std::array<float, 3>& out) {
        return Tuple(value, out, "an array of 3 numbers", eIn::kObject,
                     [&](simdjson::simdjson_result<od::value> v, float& f) { return F32(v, f); });
    }

    // Red, green, blue and an optional alpha (1 when left out).
    bool Colour(od::value value, std::array<float, 4>& out) {
        std::size_t count = 0;
        if (!Tuple(value, out, "an array of 3 or 4 numbers", eIn::kObject,
                   [&](simdjson::simdjson_result<od::value> v, float& f) { return F32(v, f); }, 3, &count))
            return false;
        if (count == 3) out[3] = 1.0f;
        return true;
    }

    bool Material(od::value value, cMaterialDescription& m) {
        return Object(value, m, "an object (a material)", kMaterialKeys, [&](od::value v, cMaterialDescription& out, int k) {
            switch (k) {
                case 0: return Text(v, out.name);
                case 1: return Colour(v, out.ambient);
                case 2: return Colour(v, out.diffuse);
                case 3: return Colour(v, out.specular);
                default: return Text(v, out.diffuseTexture);
            }
        });
    }

    bool Mesh(od::value value, cMeshDescription& m) {
        const auto f32 = [&](simdjson::simdjson_result<od::value>& v, float& f, std::size_t c) {
            return RowF32(v, f, c);
        };
        return Object(value, m, "an object (a mesh)", kMeshKeys, [&](od::value v, cMeshDescription& out, int k) {
            switch (k) {
                case 0: return Text(v, out.name);
                case 1: {
                    simdjson::simdjson_result<od::value> number(std::move(v));
                    return WholeNumber(number, -1.0, out.material, eIn::kObject);
                }
                case 2: return Rows(v, out.vertices, "an array of vertices", "an array of 5 numbers", f32);
                case 3: return Rows(v, out.normals, "an array of normals", "an array of 3 numbers", f32);
                default:
                    return Rows(v, out.triangles, "an array of triangles", "an array of 6 numbers",
                                [&](simdjson::simdjson_result<od::value>& n, std::uint16_t& index, std::size_t c) {
                                    return RowIndex(n, index, c);
                                });
            }
        });
    }

    bool Bone(od::value value, cBoneDescription& b) {
        return Object(value, b, "an object (a bone)", kBoneKeys, [&](od::value v, cBoneDescription& out, int k) {
            switch (k) {
                case 0: return Text(v, out.name);
                case 1: return Text(v, out.parent);
                case 2: return Floats3(v, out.position);
                case 3: return Floats3(v, out.rotation);
                default: return Text(v, out.comment.emplace());
            }
        });
    }

    const char* begin_;
    const char* end_;
    od::document* doc_ = nullptr;
    cFault fault_;
    cSegment path_[8];
    std::size_t depth_ = 0;
    std::string unknown_;
    bool nested_ = false;
    cRowsReader* reader_ = nullptr;
    std::vector<cLeftRows>* leftRows_ = nullptr;
    const std::vector<cHole>* holes_ = nullptr;
    std::size_t nextHole_ = 0;
};

// CheckModelDescription's "ITEM: what" as a fault: the item's path is
// made of the format's keys and of indices.
bool FaultOfCheck(const std::string& check, cFault& fault) {
    const std::size_t colon = check.find(": ");
    if (colon == std::string::npos) return false;
    const std::string_view name(check.data(), colon);
    fault.item.assign(name);
    fault.message = check.substr(colon + 2);
    fault.place.clear();
    std::size_t i = 0;
    while (i < name.size()) {
        if (name[i] == '.') {
            ++i;
        } else if (name[i] == '[') {
            std::size_t index = 0;
            const auto r = std::from_chars(name.data() + i + 1, name.data() + name.size(), index);
            if (r.ec != std::errc() || r.ptr == name.data() + name.size() || *r.ptr != ']') return false;
            fault.place.push_back({{}, index});
            i = static_cast<std::size_t>(r.ptr - name.data()) + 1;
        } else {
            const std::size_t stop = std::min(name.find_first_of(".[", i), name.size());
            const std::string_view key = name.substr(i, stop - i);
            const char* known = nullptr;
            for (const cKeys* keys : {&kTopKeys, &kMaterialKeys, &kMeshKeys, &kBoneKeys})
                for (int k = 0; k < keys->count; ++k)
                    if (key == keys->names[k]) known = keys->names[k];
            if (known == nullptr) return false;
            fault.place.push_back({known, 0});
            i = stop;
        }
    }
    return true;
}

// Room for a text with the parser's padding behind it, left uninitialised:
// the text is read or copied straight into it. A large text gets memory of
// its own from the system, in huge pages where the system lets a process ask
// for them: a fresh 4 KiB page costs a fault, and a 7 MB text has 1,800.
class cTextRoom {
public:
    cTextRoom() = default;
    cTextRoom(const cTextRoom&) = delete;
    cTextRoom& operator=(const cTextRoom&) = delete;
    ~cTextRoom() { Release(); }

    // Room for size bytes of text, keeping the first `keep` bytes of what
    // the room held; false when memory runs out.
    bool Reserve(std::size_t size, std::size_t keep = 0) {
        if (size > SIZE_MAX - simdjson::SIMDJSON_PADDING - kHuge) return false;
        const std::size_t bytes = size + simdjson::SIMDJSON_PADDING;
        char* data = nullptr;
        std::size_t mapped = 0;
#if defined(__linux__) && defined(MADV_HUGEPAGE)
        if (bytes >= kHuge) {
            // Mapped with a huge page's worth to spare, then cut to start on a huge page.
            mapped = (bytes + kHuge - 1) / kHuge * kHuge;
            void* map = mmap(nullptr, mapped + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (map == MAP_FAILED) return false;
            const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(map);
            const std::uintptr_t aligned = (start + kHuge - 1) & ~(kHuge - 1);
            if (aligned > start) munmap(map, aligned - start);
            if (start + kHuge > aligned) munmap(reinterpret_cast<void*>(aligned + mapped), start + kHuge - aligned);
            data = reinterpret_cast<char*>(aligned);
            madvise(data, mapped, MADV_HUGEPAGE);  // a request: without it, ordinary pages
        }
#endif
        if (data == nullptr) {
            data = new (std::nothrow) char[bytes];
            if (data == nullptr) return false;
        }
        if (keep > 0) std::memcpy(data, data_, keep);
        std::memset(data + size, 0, simdjson::SIMDJSON_PADDING);
        Release();
        data_ = data;
        size_ = size;
        mapped_ = mapped;
        return true;
    }

    char* Data() const { return data_; }
    std::size_t Size() const { return size_; }

private:
    static constexpr std::size_t kHuge = std::size_t{2} << 20;

    void Release() {
#if defined(__linux__)
        if (mapped_ > 0) {
            munmap(data_, mapped_);
            data_ = nullptr;
        }
#endif
        delete[] data_;
        data_ = nullptr;
    }

    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t mapped_ = 0;  // when the system's own memory: its length
};

cModelLoadResult Refused(std::string message) {
    cModelLoadResult result;
    result.error = std::move(message);
    return result;
}

// Where the key of an array of rows ("vertices", "normals", "triangles") may
// begin at the quote q: the '[' of its value, and the kind. nullptr when no
// such key and '[' are there.
const char* RowsKey(const char* q, const char* end, eRows& kind) {
    struct cRowsKey {
        std::string_view key;
        eRows kind;
    };
    static constexpr cRowsKey kKeys[] = {
        {"\"vertices\"", eRows::kVertices}, {"\"normals\"", eRows::kNormals}, {"\"triangles\"", eRows::kTriangles}};
    for (const cRowsKey& k : kKeys) {
        if (static_cast<std::size_t>(end - q) <= k.key.size() || std::memcmp(q, k.key.data(), k.key.size()) != 0)
            continue;
        const char* c = q + k.key.size();
        while (c < end && IsSpace(*c)) ++c;
        if (c == end || *c != ':') return nullptr;
        ++c;
        while (c < end && IsSpace(*c)) ++c;
        if (c == end || *c != '[') return nullptr;
        kind = k.kind;
        return c;
    }
    return nullptr;
}

// The walk with the rows read apart by a cRowsReader; false on any fault,
// found by either, or on anything the way cannot vouch for.
//
// The arrays of rows are found first, by a quick look for their keys, and
// cut out: simdjson indexes and walks a copy of the rest of the text with
// "[]" in their place, and the reader reads them from the text itself. The
// walk must then meet each "[]" as an array of rows of its kind; their texts
// hold no quote or backslash once the reader takes them, so the text with
// them put back has the same strings, the same structure around them, and
// walks as the copy did: a "[]" cut out of a string, or out of a key the
// walk refuses, fails here and the text is walked again the general way.
bool ReadRowsApart(const char* data, std::size_t size, unsigned threads, cModelDescription& d) {
    std::string rest;  // before the reader: its helpers may read arrays left in it until it ends
    cRowsReader reader(threads);
    std::vector<cWalker::cHole> holes;
    const char* end = data + size;
    const char* copied = data;
    for (const char* c = data;;) {
        const char* q = static_cast<const char*>(std::memchr(c, '"', static_cast<std::size_t>(end - c)));
        if (q == nullptr) break;
        eRows kind{};
        const char* open = RowsKey(q, end, kind);
        const char* close = open != nullptr ? RowsArrayEnd(open, end) : nullptr;
        if (close == nullptr) {
            c = q + 1;
            continue;
        }
        rest.append(copied, open + 1);
        rest += ']';
        holes.push_back({rest.size() - 2, kind,
                         reader.Add(std::string_view(open, static_cast<std::size_t>(close - open)), kind)});
        copied = close;
        c = close;
    }
    rest.append(copied, end);
    const std::size_t restSize = rest.size();
    rest.append(simdjson::SIMDJSON_PADDING, '\0');
    const simdjson::padded_string_view text(rest.data(), restSize, rest.size());

    std::vector<cWalker::cLeftRows> left;
    cWalker walker(rest.data(), rest.data() + restSize);
    walker.LeaveRowsTo(&reader, &left, &holes);
    od::parser parser;
    if (!walker.Walk(parser, text, d) || !walker.TookEveryHole()) return false;
    if (!reader.Finish()) return false;
    for (const cWalker::cLeftRows& rows : left) {
        cMeshDescription& mesh = d.meshes[rows.mesh];
        if (rows.kind == eRows::kVertices) reader.Take(rows.job, mesh.vertices);
        else if (rows.kind == eRows::kNormals) reader.Take(rows.job, mesh.normals);
        else reader.Take(rows.job, mesh.triangles);
    }
    return true;
}

// Loads a text; `padded`: with SIMDJSON_PADDING bytes of room after its end.
cModelLoadResult ParseText(const char* data, std::size_t size, bool padded, std::string_view displayName,
                           const cModelLoadOptions& options) {
    // A UTF-8 byte order mark, as some editors write it, is skipped, and
    // columns count from after it, as the editor shows them.
    if (size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0) {
        data += 3;
        size -= 3;
    }
    const std::string file(displayName);
    const char* first = data;
    while (first < data + size && IsSpace(*first)) ++first;
    if (first == data + size) return Refused(file + ": empty, expected a model description (a JSON object)");

    cModelLoadResult result;
    if (size > options.rowsApartBytes && ReadRowsApart(data, size, options.threads, result.description)) {
        const std::string check = CheckModelDescription(result.description);
        if (check.empty()) {
            result.ok = true;
            return result;
        }
    }
    // A fault anywhere: the walk that reads every row itself finds the first
    // in the text's order and says where it is.
    cTextRoom room;
    if (!padded) {
        if (!room.Reserve(size)) return Refused(file + ": out of memory");
        std::memcpy(room.Data(), data, size);
        data = room.Data();
    }
    const char* end = data + size;
    const simdjson::padded_string_view text(data, size, size + simdjson::SIMDJSON_PADDING);
    od::parser parser;
    result.description = cModelDescription{};
    cWalker walker(data, end);
    cFault& fault = walker.Fault();
    if (walker.Walk(parser, text, result.description)) {
        // Found once the whole text was read: an index that names nothing, a text too long.
        const std::string check = CheckModelDescription(result.description);
        if (check.empty()) {
            result.ok = true;
            return result;
        }
        if (!FaultOfCheck(check, fault)) return Refused(file + ": " + check);
    }
    if (fault.at == nullptr && !fault.syntax) FindItem(text, fault);
    std::string message = fault.message;
    const std::size_t token = message.find("%s");
    if (token != std::string::npos) message.replace(token, 2, Shown(fault.token));
    std::string out = file + ": ";
    if (fault.at != nullptr) out += Where(data, fault.at) + ": ";
    if (!fault.syntax) out += fault.item + ": ";
    return Refused(out + message);
}

}  // namespace

cModelLoadResult ParseModelDescription(std::string_view text, std::string_view displayName) {
    return ParseModelDescription(text, displayName, cModelLoadOptions{});
}

cModelLoadResult ParseModelDescription(std::string_view text, std::string_view displayName,
                                       const cModelLoadOptions& options) {
    try {
        // Copied into padded room only when the walk reads the text itself.
        return ParseText(text.data(), text.size(), false, displayName, options);
    } catch (const std::bad_alloc&) {
        return Refused(std::string(displayName) + ": out of memory");
    } catch (...) {
        return Refused(std::string(displayName) + ": couldn't be loaded");
    }
}

cModelLoadResult LoadModelDescription(const std::string& path) {
    return LoadModelDescription(path, cModelLoadOptions{});
}

cModelLoadResult LoadModelDescription(const std::string& path, const cModelLoadOptions& options) {
    try {
        namespace fs = std::filesystem;
        std::error_code ec;
        const fs::file_status status = fs::status(PathFromUtf8(path), ec);
        if (status.type() == fs::file_type::not_found) return Refused(path + ": no such file");
        if (ec) return Refused(path + ": cannot be read: " + ec.message());
        if (status.type() == fs::file_type::directory) return Refused(path + ": is a directory");
        // A FIFO or a device could block or never end.
        if (status.type() != fs::file_type::regular) return Refused(path + ": not a regular file");
        const std::uintmax_t size = fs::file_size(PathFromUtf8(path), ec);
        if (!ec && size > kMaxModelDescriptionSize)
            return Refused(path + ": " + std::to_string(size) + " bytes, at most " +
                           std::to_string(kMaxModelDescriptionSize) + " for a model description");

        std::FILE* file = std::fopen(path.c_str(), "rb");
        if (file == nullptr) return Refused(path + ": cannot be read: " + std::generic_category().message(errno));
        // Read in one go, with the parser's padding room behind the text, so
        // that it is not copied again; a byte more than the size shows
        // whether the file grew since its size was taken.
        cTextRoom text;
        std::size_t room = static_cast<std::size_t>(ec ? 65536 : size + 1);
        if (!text.Reserve(room)) {
            std::fclose(file);
            return Refused(path + ": out of memory");
        }
        std::size_t got = std::fread(text.Data(), 1, room, file);
        // The file grew: read on, up to the limit.
        while (got == room && room <= kMaxModelDescriptionSize) {
            room = static_cast<std::size_t>(std::min<std::uintmax_t>(room + std::max<std::size_t>(room / 2, 65536),
                                                                     kMaxModelDescriptionSize + 1));
            if (!text.Reserve(room, got)) {
                std::fclose(file);
                return Refused(path + ": out of memory");
            }
            got += std::fread(text.Data() + got, 1, room - got, file);
        }
        const bool failed = std::ferror(file) != 0;
        const int error = errno;
        std::fclose(file);
        if (failed)
            return Refused(path + ": cannot be read: " +
                           (error != 0 ? std::generic_category().message(error) : std::string("the system refuses it")));
        if (got > kMaxModelDescriptionSize)
            return Refused(path + ": more than " + std::to_string(kMaxModelDescriptionSize) +
                           " bytes, the most for a model description");
        // The padding behind the text is zero wherever the text ends.
        std::memset(text.Data() + got, 0, std::min<std::size_t>(room - got, simdjson::SIMDJSON_PADDING));
        return ParseText(text.Data(), got, true, path, options);
    } catch (const std::bad_alloc&) {
        return Refused(path + ": out of memory");
    } catch (...) {
        return Refused(path + ": couldn't be loaded");
    }
}

}  // namespace y3d
