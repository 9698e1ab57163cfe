/*
 * Works on images held in memory as byte strings: it tells an image's format from its bytes, turns
 * a wanted name into a plain file base name, and builds a small PNG of one colour. Nothing here
 * opens a file or keeps state between calls. The format test tries the signatures first and falls
 * back on the looser TGA header check. The PNG builder assembles header, pixel rows and checksums
 * by hand, without a compression library.
 */
#include "files/ImageFiles.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace y3d {
namespace {

// The size is passed because some signatures contain zero bytes, where strlen would stop early.
bool StartsWith(const std::string& bytes, const char* magic, std::size_t size) {
    return bytes.size() >= size && std::memcmp(bytes.data(), magic, size) == 0;
}

// The cast keeps bytes from 0x80 up positive where char is signed. Neither this nor U16 and U32
// checks the range, so callers test the size first.
unsigned Byte(const std::string& bytes, std::size_t at) { return static_cast<unsigned char>(bytes[at]); }

// Little-endian: the bytes 80 02 give 0x0280, that is 640.
unsigned U16(const std::string& bytes, std::size_t at) { return Byte(bytes, at) | Byte(bytes, at + 1) << 8; }

std::uint32_t U32(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(U16(bytes, at)) | static_cast<std::uint32_t>(U16(bytes, at + 2)) << 16;
}

// A TGA file has no magic number: its 18-byte header must describe an image
// that fits the bytes, or it carries the footer of version 2.
bool LooksLikeTga(const std::string& bytes) {
    static const char kFooter[] = "TRUEVISION-XFILE.";
    // The footer takes 26 bytes and its signature the last 18, so sizeof deliberately counts the
    // terminating zero.
    if (bytes.size() >= 18 + 26 &&
        std::memcmp(bytes.data() + bytes.size() - 18, kFooter, sizeof kFooter) == 0)
        return true;
    if (bytes.size() < 18) return false;
    const unsigned idLength = Byte(bytes, 0), mapType = Byte(bytes, 1), type = Byte(bytes, 2);
    const unsigned mapLength = U16(bytes, 5), mapDepth = Byte(bytes, 7);
    const unsigned width = U16(bytes, 12), height = U16(bytes, 14), depth = Byte(bytes, 16);
    const unsigned descriptor = Byte(bytes, 17);
    if (mapType > 1 || width == 0 || height == 0 || (descriptor & 0xC0) != 0) return false;
    const bool mapped = type == 1 || type == 9;
    if (!mapped && type != 2 && type != 3 && type != 10 && type != 11) return false;
    if (mapped != (mapType == 1)) return false;
    if (mapped && mapDepth != 15 && mapDepth != 16 && mapDepth != 24 && mapDepth != 32) return false;
    if (depth != 8 && depth != 15 && depth != 16 && depth != 24 && depth != 32) return false;
    if (mapType == 0 && (mapLength != 0 || mapDepth != 0)) return false;
    // Depths in bits round up to whole bytes, so 15 bits take 2. A map of 256 entries at 24 bits
    // with no id gives 18 + 768 = 786. The 64-bit sums matter because width * height * 4 can
    // exceed 32 bits.
    const std::uint64_t header = 18ull + idLength + static_cast<std::uint64_t>(mapLength) * ((mapDepth + 7) / 8);
    // Run-length encoded texels may take fewer bytes, never none.
    const std::uint64_t texels = type >= 9 ? 1 : static_cast<std::uint64_t>(width) * height * ((depth + 7) / 8);
    return bytes.size() >= header + texels;
}

std::uint32_t Crc32(const std::string& bytes, std::size_t from) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = from; i < bytes.size(); ++i) {
        crc ^= static_cast<unsigned char>(bytes[i]);
        // The subtraction makes a mask of all ones when the low bit is set and zero otherwise, so
        // the polynomial is applied without a branch.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void PutU32BigEndian(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// The length counts the data alone, while the checksum covers the type and the data.
void PutChunk(std::string& out, const char* type, const std::string& data) {
    PutU32BigEndian(out, static_cast<std::uint32_t>(data.size()));
    std::string chunk(type, 4);
    chunk += data;
    out += chunk;
    PutU32BigEndian(out, Crc32(chunk, 0));
}

// Windows reserves these names in either letter case, so the comparison is made in upper case.
bool IsReservedDeviceName(const std::string& name) {
    std::string upper;
    for (char c : name) upper.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    for (const char* reserved : {"CON", "PRN", "AUX", "NUL"})
        if (upper == reserved) return true;
    return upper.size() == 4 && (upper.compare(0, 3, "COM") == 0 || upper.compare(0, 3, "LPT") == 0) &&
           upper[3] >= '0' && upper[3] <= '9';
}

}  // namespace

// Returns the extension without a dot, or an empty string when nothing matches. TGA comes last
// because its test rests on plausible header values, which another format's bytes might also
// satisfy.
std::string ImageExtensionOf(const std::string& bytes) {
    if (StartsWith(bytes, "\x89PNG\r\n\x1A\n", 8)) return "png";
    if (StartsWith(bytes, "\xFF\xD8\xFF", 3)) return "jpg";
    if (StartsWith(bytes, "GIF87a", 6) || StartsWith(bytes, "GIF89a", 6)) return "gif";
    if (StartsWith(bytes, "DDS ", 4) && bytes.size() >= 128 && U32(bytes, 4) == 124) return "dds";
    if (StartsWith(bytes, "\xABKTX 11\xBB\r\n\x1A\n", 12)) return "ktx";
    if (StartsWith(bytes, "\xABKTX 20\xBB\r\n\x1A\n", 12)) return "ktx2";
    if (StartsWith(bytes, "RIFF", 4) && bytes.size() >= 12 && std::memcmp(bytes.data() + 8, "WEBP", 4) == 0)
        return "webp";
    if (StartsWith(bytes, "II*\0", 4) || StartsWith(bytes, "MM\0*", 4)) return "tif";
    if (StartsWith(bytes, "#?RADIANCE", 10) || StartsWith(bytes, "#?RGBE", 6)) return "hdr";
    // Two letters are weak evidence, so the info header's size at offset 14 must also be a known
    // one. 26 bytes are the 14-byte file header plus the smallest info header, 12.
    if (StartsWith(bytes, "BM", 2) && bytes.size() >= 26) {
        const std::uint32_t info = U32(bytes, 14);
        if (info == 12 || info == 40 || info == 52 || info == 56 || info == 64 || info == 108 || info == 124)
            return "bmp";
    }
    if (LooksLikeTga(bytes)) return "tga";
    return std::string();
}

const char* KnownImageKinds() { return "PNG, JPEG, TGA, BMP, DDS, GIF, TIFF, WebP, KTX, Radiance HDR"; }

// Drops folders, drive and extension, then replaces what is left outside letters, digits, '-' and
// '_'. "C:\tex\Wood 1.png" becomes "Wood_1" with changed set; "wall.png" becomes "wall" with
// changed false, as losing the extension does not count.
std::string SafeFileBaseName(const std::string& wanted, const std::string& fallback, bool& changed) {
    std::string last = wanted;
    const std::size_t slash = last.find_last_of("/\\");
    if (slash != std::string::npos) last = last.substr(slash + 1);
    const bool drive = last.size() >= 2 && last[1] == ':' && (last[0] | 0x20) >= 'a' && (last[0] | 0x20) <= 'z';
    if (drive) last = last.substr(2);
    std::string stem = last;
    const std::size_t dot = stem.rfind('.');
    // "name.png" is the file name of "name"; ".." or ".hidden" is no extension.
    if (dot != std::string::npos && dot > 0 && stem.find_first_not_of('.') < dot) stem.resize(dot);
    std::string out;
    // Works byte by byte, so a two-byte UTF-8 letter becomes two underscores.
    for (char c : stem) {
        const unsigned char u = static_cast<unsigned char>(c);
        const bool keep = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || c == '-' || c == '_';
        out.push_back(keep ? c : '_');
    }
    if (out.size() > kMaxTextureFileBase) out.resize(kMaxTextureFileBase);
    // The fallback is neither filtered nor shortened, so the caller must pass a usable one. It
    // still goes through the device name test below.
    if (out.find_first_not_of('_') == std::string::npos) out = fallback;
    if (IsReservedDeviceName(out)) out += '_';
    changed = slash != std::string::npos || drive || out != stem;
    return out;
}

// A name passes if cleaning leaves it as it is. With the empty fallback, a name of underscores
// alone comes back empty and is refused.
bool IsSafeFileBaseName(const std::string& name) {
    bool changed = false;
    return !name.empty() && SafeFileBaseName(name, std::string(), changed) == name && !changed;
}

std::string ColourImagePng(const std::array<float, 4>& colour) {
    constexpr unsigned kSize = 8;
    unsigned char rgb[3];
    for (int i = 0; i < 3; ++i) {
        // NaN would pass through clamp unchanged, so non-finite values become 0 first. A component
        // of 0.5 gives 127.5, rounded to 128. The fourth component is not used.
        const float v = std::isfinite(colour[static_cast<std::size_t>(i)]) ? colour[static_cast<std::size_t>(i)] : 0.0f;
        rgb[i] = static_cast<unsigned char>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
    }
    std::string header;
    PutU32BigEndian(header, kSize);
    PutU32BigEndian(header, kSize);
    header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter, not interlaced
    // The rows, each with filter byte 0, in one stored deflate block.
    std::string raw;
    for (unsigned y = 0; y < kSize; ++y) {
        raw.push_back('\0');
        for (unsigned x = 0; x < kSize; ++x) raw.append(reinterpret_cast<const char*>(rgb), 3);
    }
    std::string zlib("\x78\x01", 2);
    zlib.push_back('\x01');  // the last block, stored
    // 8 rows of 1 + 24 bytes make 200, well within the 65535 a stored block can hold. The length
    // goes out low byte first, then its complement: C8 00 37 FF.
    const std::uint16_t length = static_cast<std::uint16_t>(raw.size());
    zlib.push_back(static_cast<char>(length & 0xFF));
    zlib.push_back(static_cast<char>(length >> 8));
    zlib.push_back(static_cast<char>(~length & 0xFF));
    zlib.push_back(static_cast<char>((~length >> 8) & 0xFF));
    zlib += raw;
    // Adler-32 over the uncompressed rows, as zlib requires; it is stored high byte first, unlike
    // the block length.
    std::uint32_t a = 1, b = 0;
    for (char c : raw) {
        a = (a + static_cast<unsigned char>(c)) % 65521;
        b = (b + a) % 65521;
    }
    PutU32BigEndian(zlib, b << 16 | a);
    std::string png("\x89PNG\r\n\x1A\n", 8);
    PutChunk(png, "IHDR", header);
    PutChunk(png, "IDAT", zlib);
    PutChunk(png, "IEND", std::string());
    return png;
}

}  // namespace y3d
