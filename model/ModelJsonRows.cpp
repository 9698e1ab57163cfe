#include "model/ModelJsonRows.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <system_error>
#include <thread>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace y3d {
namespace {

// The smallest double that rounds to infinity as f32: FLT_MAX plus half its ulp.
constexpr double kF32Overflow = 0x1.ffffffp127;
constexpr std::size_t kPieceBytes = std::size_t{256} << 10;

// The exact powers of ten of a double.
constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                              1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The nearest doubles to the negative powers of ten.
constexpr double kInversePowers[] = {1e0,   1e-1,  1e-2,  1e-3,  1e-4,  1e-5,  1e-6,  1e-7,
                                     1e-8,  1e-9,  1e-10, 1e-11, 1e-12, 1e-13, 1e-14, 1e-15,
                                     1e-16, 1e-17, 1e-18, 1e-19, 1e-20, 1e-21, 1e-22};

inline bool IsSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
inline bool IsDigit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

inline const char* SkipSpace(const char* c, const char* end) {
    while (c < end && IsSpace(*c)) ++c;
    return c;
}

// Whether the 8 bytes of v are all digits, and their value (little-endian).
inline bool IsEightDigits(std::uint64_t v) {
    return (((v + 0x4646464646464646) | (v - 0x3030303030303030)) & 0x8080808080808080) == 0;
}
inline std::uint64_t EightDigits(std::uint64_t v) {
    constexpr std::uint64_t kMask = 0x000000FF000000FF;
    constexpr std::uint64_t kMul1 = 0x000F424000000064;  // 100 + (1000000 << 32)
    constexpr std::uint64_t kMul2 = 0x0000271000000001;  // 1 + (10000 << 32)
    v -= 0x3030303030303030;
    v = (v * 10) + (v >> 8);
    return (((v & kMask) * kMul1) + (((v >> 16) & kMask) * kMul2)) >> 32;
}
inline std::uint64_t Load8(const char* c) {
    std::uint64_t v;
    std::memcpy(&v, c, 8);
    return v;
}

// A JSON number of at most 19 digits at c as the nearest double: nullptr
// when there is none, or when it lies beyond double's range. When its digits
// and power of ten are both exact in a double it is one multiplication or
// division, rounded once: the nearest double. Any other goes through
// from_chars, which rounds to the nearest too.
[[gnu::always_inline]] inline const char* Number(const char* c, const char* end, double& out,
                                                  float* f32 = nullptr) {
    const char* start = c;
    const bool negative = *c == '-';  // the caller has c < end
    if (negative) ++c;
    if (c == end || !IsDigit(*c)) return nullptr;
    const char* first = c;
    std::uint64_t digits = 0;
    if (*c == '0') {
        ++c;
    } else {
        while (c < end && IsDigit(*c)) digits = digits * 10 + static_cast<unsigned>(*c++ - '0');
    }
    int exponent = 0;
    std::ptrdiff_t count = c - first;  // digits read: at most 19 cannot overflow
    if (c < end && *c == '.') {
        ++c;
        const char* fraction = c;
        if constexpr (std::endian::native == std::endian::little) {
            while (end - c >= 8 && IsEightDigits(Load8(c))) {
                digits = digits * 100000000 + EightDigits(Load8(c));
                c += 8;
            }
        }
        while (c < end && IsDigit(*c)) digits = digits * 10 + static_cast<unsigned>(*c++ - '0');
        if (c == fraction) return nullptr;
        count += c - fraction;
        exponent = -static_cast<int>(std::min<std::ptrdiff_t>(c - fraction, 100000));
    }
    if (c < end && (*c == 'e' || *c == 'E')) {
        ++c;
        bool minus = false;
        if (c < end && (*c == '+' || *c == '-')) minus = *c++ == '-';
        if (c == end || !IsDigit(*c)) return nullptr;
        int e = 0;
        while (c < end && IsDigit(*c)) {
            if (e < 100000) e = e * 10 + (*c - '0');
            ++c;
        }
        exponent += minus ? -e : e;
    }
    // More than 19 digits are left to the walk: its parser (simdjson 3.0.1)
    // reads some of them ("0." and 20 digits or more) off the nearest
    // double, and a large text must load as a small one does.
    if (count > 19) return nullptr;
    if (digits <= (std::uint64_t{1} << 53) && exponent >= -22 && exponent <= 22) [[likely]] {
        double value = static_cast<double>(digits);
        if (exponent < 0 && f32 != nullptr) {
            // Only the f32 is wanted: the digits times the nearest double to
            // 10^exponent lie within a few units of the last place of the
            // quotient, so they round to the same f32 unless they lie near
            // the middle between two f32s. A division costs more than all
            // the rest of a number.
            const double near = value * kInversePowers[-exponent];
            std::uint64_t bits;
            std::memcpy(&bits, &near, 8);
            const std::uint64_t dropped = bits & ((std::uint64_t{1} << 29) - 1);
            if (dropped + 16 - (std::uint64_t{1} << 28) > 32) [[likely]] {  // not within 16 of the middle
                const float f = static_cast<float>(near);
                *f32 = negative ? -f : f;
                out = 0;  // beside the f32, no more than its size is asked
                return c;
            }
        }
        value = exponent < 0 ? value / kPowers[-exponent] : value * kPowers[exponent];
        out = negative ? -value : value;
        if (f32 != nullptr) *f32 = static_cast<float>(out);
        return c;
    }
    const std::from_chars_result r = std::from_chars(start, c, out);
    if (r.ec != std::errc() || r.ptr != c) return nullptr;
    if (f32 != nullptr) *f32 = static_cast<float>(out);
    return c;
}

[[gnu::always_inline]] inline const char* Cell(const char* c, const char* end, float& out) {
    double d;
    c = Number(c, end, d, &out);
    if (c == nullptr || !(std::fabs(d) < kF32Overflow)) return nullptr;
    return c;
}

// An index: digits alone (no leading zero), at most 65535.
[[gnu::always_inline]] inline const char* Cell(const char* c, const char* end, std::uint16_t& out) {
    if (c == end || !IsDigit(*c)) return nullptr;
    if (*c == '0') {
        out = 0;
        ++c;
        return c < end && (IsDigit(*c) || *c == '.' || *c == 'e' || *c == 'E') ? nullptr : c;
    }
    unsigned value = 0;
    int count = 0;
    while (c < end && IsDigit(*c)) {
        value = value * 10 + static_cast<unsigned>(*c++ - '0');
        if (++count > 5) return nullptr;
    }
    if (value > 65535 || (c < end && (*c == '.' || *c == 'e' || *c == 'E'))) return nullptr;
    out = static_cast<std::uint16_t>(value);
    return c;
}

// The rows of one piece: a row, then `,` and a row, and so on; with
// `leadingComma` the piece begins with a `,` too. False on anything else.
template <std::size_t N, class T>
bool ReadPiece(const char* c, const char* end, bool leadingComma, std::vector<std::array<T, N>>& out) {
    c = SkipSpace(c, end);
    if (c == end) return !leadingComma;
    for (bool comma = leadingComma;; comma = true) {
        if (comma) {
            if (c == end || *c != ',') return false;
            c = SkipSpace(c + 1, end);
        }
        if (c == end || *c != '[') return false;
        std::array<T, N>& row = out.emplace_back();
        c = SkipSpace(c + 1, end);
        for (std::size_t i = 0; i < N; ++i) {
            if (i > 0) {
                if (c == end || *c != ',') return false;
                c = SkipSpace(c + 1, end);
            }
            c = Cell(c, end, row[i]);
            if (c == nullptr) return false;
            c = SkipSpace(c, end);
        }
        if (c == end || *c != ']') return false;
        c = SkipSpace(c + 1, end);
        if (c == end) return true;
    }
}

void Read(cPiece& piece) {
    try {
        const std::size_t bytes = static_cast<std::size_t>(piece.end - piece.begin);
        if (piece.kind == eRows::kVertices) {
            piece.vertices.reserve(bytes / 40 + 1);
            piece.ok = ReadPiece(piece.begin, piece.end, piece.leadingComma, piece.vertices);
        } else if (piece.kind == eRows::kNormals) {
            piece.normals.reserve(bytes / 24 + 1);
            piece.ok = ReadPiece(piece.begin, piece.end, piece.leadingComma, piece.normals);
        } else {
            piece.triangles.reserve(bytes / 24 + 1);
            piece.ok = ReadPiece(piece.begin, piece.end, piece.leadingComma, piece.triangles);
        }
    } catch (...) {  // out of memory: the general way says so
        piece.ok = false;
    }
}

template <class T>
void Join(std::deque<cPiece>& pieces, std::size_t first, std::size_t last, std::vector<T>& out,
          std::vector<T> cPiece::*rows) {
    if (last - first == 1) {
        out = std::move(pieces[first].*rows);
        return;
    }
    std::size_t total = 0;
    for (std::size_t i = first; i < last; ++i) total += (pieces[i].*rows).size();
    out.resize(total);
    std::size_t at = 0;
    for (std::size_t i = first; i < last; ++i) {
        std::vector<T>& part = pieces[i].*rows;
        if (!part.empty()) std::memcpy(out.data() + at, part.data(), part.size() * sizeof(T));
        at += part.size();
        part = std::vector<T>();
    }
}

// The first '"' or '}' at or after c, or limit: sixteen bytes at a time
// where the machine can.
const char* QuoteOrBrace(const char* c, const char* limit) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i brace = _mm_set1_epi8('}');
    const auto hits = [&](const char* at) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        return _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, brace));
    };
    while (limit - c >= 64) {
        const __m128i any = _mm_or_si128(_mm_or_si128(hits(c), hits(c + 16)), _mm_or_si128(hits(c + 32), hits(c + 48)));
        if (_mm_movemask_epi8(any) != 0) break;
        c += 64;
    }
    while (limit - c >= 16) {
        const int mask = _mm_movemask_epi8(hits(c));
        if (mask != 0) return c + std::countr_zero(static_cast<unsigned>(mask));
        c += 16;
    }
#endif
    while (c < limit && *c != '"' && *c != '}') ++c;
    return c;
}

}  // namespace

const char* RowsArrayEnd(const char* open, const char* limit) {
    const char* first = open + 1;
    const char* c = QuoteOrBrace(first, limit);
    while (c > first && IsSpace(c[-1])) --c;
    if (c > first && c[-1] == ',') {
        --c;
        while (c > first && IsSpace(c[-1])) --c;
    }
    return c > first && c[-1] == ']' ? c : nullptr;
}

cRowsReader::cRowsReader(unsigned threads) {
    const unsigned machine = std::max(1u, std::thread::hardware_concurrency());
    threads_ = threads == 0 ? machine : std::min(threads, machine);
}

cRowsReader::~cRowsReader() { Stop(); }

void cRowsReader::Stop() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        next_ = pieces_.size();  // what no one has begun stays unread
    }
    ready_.notify_all();
    for (std::thread& helper : helpers_) helper.join();
    helpers_.clear();
}

void cRowsReader::Work(bool helper) {
    for (;;) {
        cPiece* piece = nullptr;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (helper) ready_.wait(lock, [&] { return closed_ || next_ < pieces_.size(); });
            if (next_ == pieces_.size()) return;
            piece = &pieces_[next_++];
        }
        Read(*piece);
    }
}

std::size_t cRowsReader::Add(std::string_view text, eRows kind) {
    // The rows between the brackets, cut after a row's ']' near every
    // kPieceBytes. A cut inside something other than rows cannot make it
    // read as rows: a piece holds only brackets, commas, numbers and space.
    const std::size_t job = firstPiece_.size();
    std::vector<cPiece> added;
    while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
    if (text.size() < 2 || text.front() != '[' || text.back() != ']') {
        refused_ = true;
        text = "[]";
    }
    const char* c = text.data() + 1;
    const char* end = text.data() + text.size() - 1;
    bool leadingComma = false;
    do {
        const char* cut = end;
        if (threads_ > 1 && static_cast<std::size_t>(end - c) > 2 * kPieceBytes) {  // one thread: one piece
            const void* bracket = std::memchr(c + kPieceBytes, ']', static_cast<std::size_t>(end - c) - kPieceBytes);
            if (bracket != nullptr) cut = static_cast<const char*>(bracket) + 1;
        }
        added.push_back({kind, c, cut, leadingComma, {}, {}, {}, false});
        leadingComma = true;
        c = cut;
    } while (c < end);
    std::size_t waiting = 0;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        firstPiece_.push_back(pieces_.size());
        for (cPiece& piece : added) pieces_.push_back(std::move(piece));
        waiting = pieces_.size() - next_;
    }
    ready_.notify_all();
    // Helpers start with the first rows, and as more pieces wait, up to the most asked.
    while (helpers_.size() + 1 < threads_ && helpers_.size() < waiting) {
        try {
            helpers_.emplace_back([this] { Work(true); });
        } catch (const std::system_error&) {
            threads_ = static_cast<unsigned>(helpers_.size() + 1);  // no more threads: fewer read more
        }
    }
    return job;
}

bool cRowsReader::Finish() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
    }
    ready_.notify_all();
    Work(false);
    Stop();
    if (refused_) return false;
    for (const cPiece& piece : pieces_)
        if (!piece.ok) return false;
    firstPiece_.push_back(pieces_.size());
    return true;
}

void cRowsReader::Take(std::size_t job, std::vector<std::array<float, 5>>& out) {
    Join(pieces_, firstPiece_[job], firstPiece_[job + 1], out, &cPiece::vertices);
}
void cRowsReader::Take(std::size_t job, std::vector<std::array<float, 3>>& out) {
    Join(pieces_, firstPiece_[job], firstPiece_[job + 1], out, &cPiece::normals);
}
void cRowsReader::Take(std::size_t job, std::vector<std::array<std::uint16_t, 6>>& out) {
    Join(pieces_, firstPiece_[job], firstPiece_[job + 1], out, &cPiece::triangles);
}

}  // namespace y3d
