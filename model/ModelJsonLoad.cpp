// The model description loader: a strict JSON reader that walks the text once
// and fills the description as it goes, no document tree in between.
//
// The reader only descends where the format has a place, so its depth is the
// format's (five levels) whatever the text's nesting: `[[[[...` anywhere is a
// type error at its first bracket, and no input can run the stack deep.
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>
#include <vector>

#include "model/ModelJson.h"

namespace y3d {
namespace {

// The smallest double that rounds to infinity as f32: FLT_MAX plus half its ulp.
constexpr double kF32Overflow = 0x1.ffffffp127;
constexpr double kMaxIndex = 65535.0;

enum class eKind { kObject, kArray, kString, kNumber, kTrue, kFalse, kNull, kEnd, kOther };

const char* KindName(eKind kind) {
    switch (kind) {
        case eKind::kObject: return "an object";
        case eKind::kArray: return "an array";
        case eKind::kString: return "a string";
        case eKind::kNumber: return "a number";
        case eKind::kTrue:
        case eKind::kFalse: return "a boolean";
        case eKind::kNull: return "null";
        default: return "nothing";
    }
}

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

// A text from the input for a message: printable, and cut when long.
std::string Shown(std::string_view text) {
    constexpr std::size_t kMaxShown = 40;
    std::size_t shown = text.size();
    if (shown > kMaxShown) {
        shown = kMaxShown;  // cut before a whole character
        while (shown > 0 && (static_cast<unsigned char>(text[shown]) & 0xC0) == 0x80) --shown;
    }
    std::string out;
    for (std::size_t i = 0; i < shown; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    if (shown < text.size()) out += "...";
    return out;
}

// Whether a number that from_chars found out of double range is too large
// rather than too small: the decimal exponent of its leading digit decides.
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
        for (; i < token.size(); ++i)
            if (exponent < 1000000000) exponent = exponent * 10 + (token[i] - '0');
    }
    return magnitude + (negative ? -exponent : exponent) > 0;
}

class cLoader {
public:
    cLoader(std::string_view text, std::string_view file)
        : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()), file_(file) {
        path_.reserve(8);
    }

    bool Load(cModelDescription& d) {
        // A UTF-8 byte order mark, as some editors write it, is skipped, and
        // columns count from after it, as the editor shows them.
        if (end_ - p_ >= 3 && std::memcmp(p_, "\xEF\xBB\xBF", 3) == 0) {
            p_ += 3;
            begin_ = p_;
        }
        Space();
        if (p_ == end_) {
            error_ = std::string(file_) + ": empty, expected a model description (a JSON object)";
            return false;
        }
        if (!Want(eKind::kObject, "an object")) return false;
        const bool read = Members(kTopKeys, [&](int key) {
            switch (key) {
                case 0:
                    return List(d.materials, "an array of materials",
                                [&](cMaterialDescription& m) { return Material(m); }, "materials");
                case 1:
                    return List(d.meshes, "an array of meshes",
                                [&](cMeshDescription& m) { return Mesh(m); }, "meshes");
                default:
                    return List(d.bones, "an array of bones",
                                [&](cBoneDescription& b) { return Bone(b); }, "bones");
            }
        });
        if (!read) return false;
        Space();
        if (p_ != end_) return Syntax("text after the end of the model description");
        const std::string fault = CheckModelDescription(d);
        if (!fault.empty()) {
            error_ = std::string(file_) + ": " + fault;
            return false;
        }
        return true;
    }

    const std::string& Error() const { return error_; }

private:
    struct cSegment {
        std::string_view key;  // empty: an array index
        std::size_t index;
    };

    // ---- messages

    std::string ItemName() const {
        if (path_.empty()) return "top level";
        std::string item;
        for (const cSegment& s : path_) {
            if (!s.key.empty()) {
                if (!item.empty()) item += '.';
                item += Shown(s.key);
            } else {
                item += '[' + std::to_string(s.index) + ']';
            }
        }
        return item;
    }

    bool Fail(const std::string& message) {
        error_ = std::string(file_) + ": " + ItemName() + ": " + message;
        return false;
    }

    // A fault of the JSON text itself, at p_: line and column (in characters)
    // from the start of the text.
    bool Syntax(const std::string& message) { return SyntaxAt(p_, message); }
    bool SyntaxAt(const char* at, const std::string& message) {
        std::size_t line = 1, column = 1;
        for (const char* c = begin_; c < at; ++c) {
            if (*c == '\n') {
                ++line;
                column = 1;
            } else if ((static_cast<unsigned char>(*c) & 0xC0) != 0x80) {
                ++column;
            }
        }
        error_ = std::string(file_) + ": line " + std::to_string(line) + ", column " +
                 std::to_string(column) + ": invalid JSON: " + message;
        return false;
    }

    // "expected X", and what stands there instead.
    bool Expected(const char* what) {
        if (p_ == end_) return Syntax(std::string("unexpected end of text, expected ") + what);
        const unsigned char c = static_cast<unsigned char>(*p_);
        char found[24];
        if (c > 0x20 && c < 0x7f)
            std::snprintf(found, sizeof found, "'%c'", c);
        else
            std::snprintf(found, sizeof found, "byte 0x%02x", c);
        return Syntax(std::string("expected ") + what + ", found " + found);
    }

    // ---- JSON text

    void Space() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }

    eKind Peek() const {
        if (p_ == end_) return eKind::kEnd;
        switch (*p_) {
            case '{': return eKind::kObject;
            case '[': return eKind::kArray;
            case '"': return eKind::kString;
            case 't': return eKind::kTrue;
            case 'f': return eKind::kFalse;
            case 'n': return eKind::kNull;
            case '-': return eKind::kNumber;
            default: return (*p_ >= '0' && *p_ <= '9') ? eKind::kNumber : eKind::kOther;
        }
    }

    // At a value of the kind wanted; otherwise says what stands there. A
    // scalar is read first, so that a broken one is reported as broken JSON.
    bool Want(eKind kind, const char* wanted) {
        const eKind found = Peek();
        if (found == kind) return true;
        switch (found) {
            case eKind::kEnd:
            case eKind::kOther: return Expected("a value");
            case eKind::kString: {
                std::string ignored;
                if (!String(ignored)) return false;
                break;
            }
            case eKind::kNumber: {
                double ignored;
                std::string_view token;
                if (!Number(ignored, token)) return false;
                break;
            }
            case eKind::kTrue: if (!Literal("true")) return false; break;
            case eKind::kFalse: if (!Literal("false")) return false; break;
            case eKind::kNull: if (!Literal("null")) return false; break;
            default: break;
        }
        return Fail(std::string("expected ") + wanted + ", found " + KindName(found));
    }

    bool Literal(std::string_view word) {
        const std::size_t left = static_cast<std::size_t>(end_ - p_);
        if (left < word.size() || std::string_view(p_, word.size()) != word ||
            (left > word.size() && std::isalnum(static_cast<unsigned char>(p_[word.size()]))))
            return Syntax("invalid literal");
        p_ += word.size();
        return true;
    }

    static bool IsDigit(const char* c, const char* end) { return c < end && *c >= '0' && *c <= '9'; }

    // A number as JSON writes it, read as double; token is its text.
    bool Number(double& value, std::string_view& token) {
        const char* start = p_;
        const char* c = p_;
        if (*c == '-') ++c;
        if (!IsDigit(c, end_)) return SyntaxAt(start, "invalid number");
        if (*c == '0') {
            ++c;
        } else {
            while (IsDigit(c, end_)) ++c;
        }
        if (c < end_ && *c == '.') {
            ++c;
            if (!IsDigit(c, end_)) return SyntaxAt(start, "invalid number");
            while (IsDigit(c, end_)) ++c;
        }
        if (c < end_ && (*c == 'e' || *c == 'E')) {
            ++c;
            if (c < end_ && (*c == '+' || *c == '-')) ++c;
            if (!IsDigit(c, end_)) return SyntaxAt(start, "invalid number");
            while (IsDigit(c, end_)) ++c;
        }
        if (c < end_ && (std::isalnum(static_cast<unsigned char>(*c)) || *c == '.' || *c == '+' || *c == '-'))
            return SyntaxAt(start, "invalid number");
        token = std::string_view(start, static_cast<std::size_t>(c - start));
        const std::from_chars_result r = std::from_chars(start, c, value);
        if (r.ec == std::errc::result_out_of_range) {
            // Beyond double: too large is infinite, too small is a zero of its sign.
            const bool negative = *start == '-';
            value = IsHuge(token) ? (negative ? -HUGE_VAL : HUGE_VAL) : (negative ? -0.0 : 0.0);
        } else if (r.ec != std::errc() || r.ptr != c) {
            return SyntaxAt(start, "invalid number");
        }
        p_ = c;
        return true;
    }

    // Appends the UTF-8 form of a code point.
    static void AppendUtf8(std::string& out, std::uint32_t cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    // Four hex digits after "\u"; -1 when they are not.
    int Hex4(const char* c) const {
        if (end_ - c < 4) return -1;
        int value = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = c[i];
            int digit;
            if (h >= '0' && h <= '9') digit = h - '0';
            else if (h >= 'a' && h <= 'f') digit = h - 'a' + 10;
            else if (h >= 'A' && h <= 'F') digit = h - 'A' + 10;
            else return -1;
            value = value * 16 + digit;
        }
        return value;
    }

    // The length of the well-formed UTF-8 sequence at c, 0 when there is none.
    std::size_t Utf8Length(const char* c) const {
        const auto byte = [&](std::ptrdiff_t i) {
            return i < end_ - c ? static_cast<unsigned char>(c[i]) : 0u;
        };
        const auto tail = [&](std::ptrdiff_t i) { return (byte(i) & 0xC0) == 0x80; };
        const unsigned b0 = byte(0), b1 = byte(1);
        if (b0 >= 0xC2 && b0 <= 0xDF) return tail(1) ? 2 : 0;
        if (b0 >= 0xE0 && b0 <= 0xEF) {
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

    // A string (p_ at its quote), its escapes resolved, its UTF-8 checked.
    bool String(std::string& out) {
        out.clear();
        ++p_;
        for (;;) {
            const char* run = p_;
            while (p_ < end_) {
                const unsigned char c = static_cast<unsigned char>(*p_);
                if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
                ++p_;
            }
            out.append(run, static_cast<std::size_t>(p_ - run));
            if (p_ == end_) return Syntax("unexpected end of text inside a string");
            const unsigned char c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                ++p_;
                return true;
            }
            if (c < 0x20)
                return Syntax("control character inside a string (write it as an escape such as \\n)");
            if (c >= 0x80) {
                const std::size_t length = Utf8Length(p_);
                if (length == 0) return Syntax("invalid UTF-8 inside a string (save the file as UTF-8)");
                out.append(p_, length);
                p_ += length;
                continue;
            }
            // An escape.
            if (end_ - p_ < 2) return Syntax("unexpected end of text inside a string");
            const char e = p_[1];
            const char* simple = std::strchr("\"\\/bfnrt", e);
            if (simple != nullptr && e != '\0') {
                static constexpr char kMeaning[] = "\"\\/\b\f\n\r\t";
                out += kMeaning[simple - "\"\\/bfnrt"];
                p_ += 2;
                continue;
            }
            if (e != 'u') return Syntax("invalid escape in a string");
            const int unit = Hex4(p_ + 2);
            if (unit < 0) return Syntax("invalid \\u escape in a string (four hex digits expected)");
            std::uint32_t cp = static_cast<std::uint32_t>(unit);
            if (unit >= 0xDC00 && unit <= 0xDFFF)
                return Syntax("invalid \\u escape in a string (a lone low surrogate)");
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                const int low = (end_ - p_ >= 12 && p_[6] == '\\' && p_[7] == 'u') ? Hex4(p_ + 8) : -1;
                if (low < 0xDC00 || low > 0xDFFF)
                    return Syntax("invalid \\u escape in a string (a high surrogate without its low one)");
                cp = 0x10000 + ((cp - 0xD800) << 10) + static_cast<std::uint32_t>(low - 0xDC00);
                p_ += 6;
            }
            AppendUtf8(out, cp);
            p_ += 6;
        }
    }

    // Calls member(k) for each key of an object (p_ at its brace), k the key's
    // place in keys, with p_ at the value and the key on the path. Refuses
    // unknown and repeated keys; seen gets the keys met, as bits.
    template <class F>
    bool Members(const cKeys& keys, F&& member, unsigned* seenOut = nullptr) {
        unsigned seen = 0;
        ++p_;
        Space();
        if (p_ < end_ && *p_ == '}') {
            ++p_;
            if (seenOut) *seenOut = seen;
            return true;
        }
        for (;;) {
            if (p_ == end_ || *p_ != '"') return Expected("a key in double quotes");
            if (!String(key_)) return false;
            int k = 0;
            while (k < keys.count && key_ != keys.names[k]) ++k;
            if (k == keys.count) {
                std::string known;
                for (int i = 0; i < keys.count; ++i) known += std::string(i ? ", " : "") + keys.names[i];
                path_.push_back({key_.empty() ? std::string_view("\"\"") : std::string_view(key_), 0});
                return Fail("unknown key (known: " + known + ")");
            }
            path_.push_back({keys.names[k], 0});
            if (seen & (1u << k)) return Fail("given twice");
            seen |= 1u << k;
            Space();
            if (p_ == end_ || *p_ != ':') return Expected("':'");
            ++p_;
            Space();
            if (!member(k)) return false;
            path_.pop_back();
            Space();
            if (p_ < end_ && *p_ == ',') {
                ++p_;
                Space();
                continue;
            }
            if (p_ < end_ && *p_ == '}') {
                ++p_;
                if (seenOut) *seenOut = seen;
                return true;
            }
            return Expected("',' or '}'");
        }
    }

    // Calls element(i) for each element of an array, with p_ at the element
    // and its index on the path.
    template <class F>
    bool Elements(F&& element) {
        ++p_;
        Space();
        if (p_ < end_ && *p_ == ']') {
            ++p_;
            return true;
        }
        for (std::size_t i = 0;; ++i) {
            path_.push_back({{}, i});
            if (!element(i)) return false;
            path_.pop_back();
            Space();
            if (p_ < end_ && *p_ == ',') {
                ++p_;
                Space();
                continue;
            }
            if (p_ < end_ && *p_ == ']') {
                ++p_;
                return true;
            }
            return Expected("',' or ']'");
        }
    }

    // ---- values of the format

    bool F32(float& out) {
        if (!Want(eKind::kNumber, "a number")) return false;
        double value;
        std::string_view token;
        if (!Number(value, token)) return false;
        if (!(std::fabs(value) < kF32Overflow)) return Fail(Shown(token) + " is too large for f32");
        out = static_cast<float>(value);
        return true;
    }

    // A whole number from low to 65535.
    bool WholeNumber(double low, int& out) {
        if (!Want(eKind::kNumber, "a number")) return false;
        double value;
        std::string_view token;
        if (!Number(value, token)) return false;
        if (value != std::floor(value)) return Fail(Shown(token) + " is not a whole number");
        if (value < low) return Fail(Shown(token) + " is below " + std::to_string(static_cast<int>(low)));
        if (value > kMaxIndex) return Fail(Shown(token) + " is above 65535");
        out = static_cast<int>(value);
        return true;
    }

    static std::string Numbers(std::size_t n) {
        return std::to_string(n) + (n == 1 ? " number" : " numbers");
    }

    // An array of exactly N numbers, each through read.
    template <std::size_t N, class T, class F>
    bool Tuple(std::array<T, N>& out, const char* wanted, F&& read) {
        if (!Want(eKind::kArray, wanted)) return false;
        std::size_t count = 0;
        const bool ok = Elements([&](std::size_t i) {
            if (i == N) {
                path_.pop_back();
                return Fail("more than " + Numbers(N));
            }
            ++count;
            return read(out[i]);
        });
        if (!ok) return false;
        if (count != N) return Fail(Numbers(count) + ", expected " + std::to_string(N));
        return true;
    }

    bool Floats3(std::array<float, 3>& out) {
        return Tuple(out, "an array of 3 numbers", [&](float& f) { return F32(f); });
    }

    // Red, green, blue and an optional alpha (1 when left out).
    bool Colour(std::array<float, 4>& out) {
        if (!Want(eKind::kArray, "an array of 3 or 4 numbers")) return false;
        std::size_t count = 0;
        const bool ok = Elements([&](std::size_t i) {
            if (i == 4) {
                path_.pop_back();
                return Fail("more than 4 numbers");
            }
            ++count;
            return F32(out[i]);
        });
        if (!ok) return false;
        if (count < 3) return Fail(Numbers(count) + ", expected 3 or 4");
        if (count == 3) out[3] = 1.0f;
        return true;
    }

    bool Text(std::string& out) {
        if (!Want(eKind::kString, "a string")) return false;
        return String(out);
    }

    // An array of items; at most kMaxModelItems when noun names them.
    template <class T, class F>
    bool List(std::vector<T>& out, const char* wanted, F&& read, const char* noun = nullptr) {
        if (!Want(eKind::kArray, wanted)) return false;
        return Elements([&](std::size_t i) {
            if (noun != nullptr && i == kMaxModelItems) {
                path_.pop_back();
                return Fail("more than " + std::to_string(kMaxModelItems) + " " + noun);
            }
            return read(out.emplace_back());
        });
    }

    template <class T, class F>
    bool Object(T& out, const char* wanted, const cKeys& keys, F&& member) {
        if (!Want(eKind::kObject, wanted)) return false;
        unsigned seen = 0;
        if (!Members(keys, [&](int k) { return member(out, k); }, &seen)) return false;
        if ((seen & 1u) == 0) return Fail("\"name\" is missing");
        return true;
    }

    bool Material(cMaterialDescription& m) {
        return Object(m, "an object (a material)", kMaterialKeys, [&](cMaterialDescription& out, int k) {
            switch (k) {
                case 0: return Text(out.name);
                case 1: return Colour(out.ambient);
                case 2: return Colour(out.diffuse);
                case 3: return Colour(out.specular);
                default: return Text(out.diffuseTexture);
            }
        });
    }

    bool Mesh(cMeshDescription& m) {
        return Object(m, "an object (a mesh)", kMeshKeys, [&](cMeshDescription& out, int k) {
            switch (k) {
                case 0: return Text(out.name);
                case 1: return WholeNumber(-1.0, out.material);
                case 2:
                    return List(out.vertices, "an array of vertices", [&](std::array<float, 5>& v) {
                        return Tuple(v, "an array of 5 numbers", [&](float& f) { return F32(f); });
                    });
                case 3:
                    return List(out.normals, "an array of normals",
                                [&](std::array<float, 3>& n) { return Floats3(n); });
                default:
                    return List(out.triangles, "an array of triangles", [&](std::array<std::uint16_t, 6>& t) {
                        return Tuple(t, "an array of 6 numbers", [&](std::uint16_t& index) {
                            int value = 0;
                            if (!WholeNumber(0.0, value)) return false;
                            index = static_cast<std::uint16_t>(value);
                            return true;
                        });
                    });
            }
        });
    }

    bool Bone(cBoneDescription& b) {
        return Object(b, "an object (a bone)", kBoneKeys, [&](cBoneDescription& out, int k) {
            switch (k) {
                case 0: return Text(out.name);
                case 1: return Text(out.parent);
                case 2: return Floats3(out.position);
                case 3: return Floats3(out.rotation);
                default: return Text(out.comment.emplace());
            }
        });
    }

    const char* begin_;
    const char* p_;
    const char* end_;
    std::string_view file_;
    std::string error_;
    std::vector<cSegment> path_;
    std::string key_;
};

cModelLoadResult Refused(std::string message) {
    cModelLoadResult result;
    result.error = std::move(message);
    return result;
}

}  // namespace

cModelLoadResult ParseModelDescription(std::string_view text, std::string_view displayName) {
    try {
        cModelLoadResult result;
        cLoader loader(text, displayName);
        if (loader.Load(result.description)) {
            result.ok = true;
            return result;
        }
        return Refused(loader.Error());
    } catch (const std::bad_alloc&) {
        return Refused(std::string(displayName) + ": out of memory");
    } catch (...) {
        return Refused(std::string(displayName) + ": couldn't be loaded");
    }
}

cModelLoadResult LoadModelDescription(const std::string& path) {
    try {
        namespace fs = std::filesystem;
        std::error_code ec;
        const fs::file_status status = fs::status(path, ec);
        if (status.type() == fs::file_type::not_found) return Refused(path + ": no such file");
        if (ec) return Refused(path + ": " + ec.message());
        if (status.type() == fs::file_type::directory) return Refused(path + ": is a directory");
        // A FIFO or a device could block or never end.
        if (status.type() != fs::file_type::regular) return Refused(path + ": not a regular file");
        const std::uintmax_t size = fs::file_size(path, ec);
        if (!ec && size > kMaxModelDescriptionSize)
            return Refused(path + ": " + std::to_string(size) + " bytes, at most " +
                           std::to_string(kMaxModelDescriptionSize) + " for a model description");

        std::FILE* file = std::fopen(path.c_str(), "rb");
        if (file == nullptr) return Refused(path + ": can't open: " + std::generic_category().message(errno));
        std::string text;
        text.resize(static_cast<std::size_t>(ec ? 0 : size));
        std::size_t got = std::fread(text.data(), 1, text.size(), file);
        // The file may have grown since its size was taken: read on, up to the limit.
        while (got == text.size() && text.size() <= kMaxModelDescriptionSize) {
            text.resize(text.size() + 65536);
            got += std::fread(text.data() + got, 1, text.size() - got, file);
        }
        const bool failed = std::ferror(file) != 0;
        const int error = errno;
        std::fclose(file);
        if (failed) return Refused(path + ": can't read: " + std::generic_category().message(error));
        text.resize(got);
        if (text.size() > kMaxModelDescriptionSize)
            return Refused(path + ": more than " + std::to_string(kMaxModelDescriptionSize) +
                           " bytes, the most for a model description");
        return ParseModelDescription(text, path);
    } catch (const std::bad_alloc&) {
        return Refused(path + ": out of memory");
    } catch (...) {
        return Refused(path + ": couldn't be loaded");
    }
}

}  // namespace y3d
