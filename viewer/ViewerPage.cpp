#include "viewer/ViewerPage.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <system_error>
#include <tuple>
#include <unordered_set>
#include <utility>

#ifdef __linux__
#include <sys/vfs.h>
#endif

#include "export/AsciiCase.h"
#include "export/FileFormat.h"
#include "files/ReadFile.h"
#include "platform/Utf8Path.h"
#include "reader/ReaderInternal.h"
#include "viewer/EmbeddedFiles.h"

namespace fs = std::filesystem;

namespace y3d {

namespace {

// Image kinds the page shows, in order of preference, with their media types.
struct cImageKind {
    const char* extension;
    const char* mediaType;  // empty: decoded by the page's own loader
};
constexpr std::array<cImageKind, 7> kImageKinds = {{
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".webp", "image/webp"},
    {".gif", "image/gif"},
    {".bmp", "image/bmp"},
    {".tga", ""},
}};
constexpr int kKindDds = -1;
constexpr int kKindNone = -2;

// At most this many texture names in the one line that lists those without
// an image; the page's mesh table marks every one.
constexpr std::size_t kListedMissing = 20;

// The name up to its first dot.
std::string StemToFirstDot(const std::string& name) { return name.substr(0, name.find('.')); }

int ImageKindIndex(const std::string& fileName) {
    const std::size_t dot = fileName.rfind('.');
    if (dot == std::string::npos) return kKindNone;
    const std::string extension = LowerAscii(fileName.substr(dot));
    for (std::size_t i = 0; i < kImageKinds.size(); ++i)
        if (extension == kImageKinds[i].extension) return static_cast<int>(i);
    return extension == ".dds" ? kKindDds : kKindNone;
}

// The media type of an image: from its first bytes where they tell it, else
// from the kind its name gives. Null: a kind the page does not show.
const char* MediaTypeOf(const std::string& bytes, int kind) {
    auto begins = [&](std::string_view magic, std::size_t at = 0) {
        return bytes.size() >= at + magic.size() && std::string_view(bytes).substr(at, magic.size()) == magic;
    };
    if (begins("\x89PNG\r\n\x1a\n")) return "image/png";
    if (begins("\xff\xd8\xff")) return "image/jpeg";
    if (begins("GIF87a") || begins("GIF89a")) return "image/gif";
    if (begins("RIFF") && begins("WEBP", 8)) return "image/webp";
    if (begins("BM")) return "image/bmp";
    if (kind < 0) return nullptr;
    return kImageKinds[static_cast<std::size_t>(kind)].mediaType;
}

void AppendBase64(std::string& out, const void* data, std::size_t size) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const auto* p = static_cast<const unsigned char*>(data);
    const std::size_t at = out.size();
    out.resize(at + (size + 2) / 3 * 4);
    char* o = out.data() + at;
    std::size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        const unsigned v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
        *o++ = kAlphabet[(v >> 18) & 63];
        *o++ = kAlphabet[(v >> 12) & 63];
        *o++ = kAlphabet[(v >> 6) & 63];
        *o++ = kAlphabet[v & 63];
    }
    if (i < size) {
        const unsigned v = (p[i] << 16) | (i + 1 < size ? p[i + 1] << 8 : 0);
        *o++ = kAlphabet[(v >> 18) & 63];
        *o++ = kAlphabet[(v >> 12) & 63];
        *o++ = i + 1 < size ? kAlphabet[(v >> 6) & 63] : '=';
        *o++ = '=';
    }
}

// Shows a value that is not a number as 0; counts it.
float Finite(float value, std::size_t& bad) {
    if (std::isfinite(value)) return value;
    ++bad;
    return 0.0f;
}


std::string NodeLabel(const cY3dNode& node) {
    return "node " + std::to_string(node.number) + " \"" + node.name + "\"";
}

// A name in a warning for the terminal: quoted and escaped as `y3d info` shows names.
std::string Quoted(const std::string& name) { return reader::QuoteText(name); }

// Text to put inside a <script> element: nothing in it may close the element
// or open a comment that would hide its end. Both forms only occur inside
// strings, regular expressions and comments, where the backslash changes nothing.
std::string ScriptSafe(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '<' && i + 1 < text.size()) {
            if (text[i + 1] == '/' && text.size() - i >= 8 && EqualsIgnoringAsciiCase(text.substr(i + 2, 6), "script")) {
                out += "<\\/";
                ++i;
                continue;
            }
            if (text.substr(i, 4) == "<!--") {
                out += "<\\!";
                ++i;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

std::string HtmlEscape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

// The length of the valid UTF-8 sequence at text[i] (a lead byte of 0x80 or
// more), or 0: no overlong forms, no surrogates, nothing past U+10FFFF.
std::size_t Utf8Sequence(std::string_view text, std::size_t i) {
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
    const unsigned char c = at(0);
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        if (c == 0xE0) low = 0xA0;
        if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (i + length > text.size() || at(1) < low || at(1) > high) return 0;
    for (std::size_t k = 2; k < length; ++k)
        if ((at(k) & 0xC0) != 0x80) return 0;
    return length;
}

// A JSON string of text, fit for a <script> element: "<" as \u003c (JSON
// never holds it outside a string, so nothing in the data can end its
// element), control characters escaped, each byte that is no part of valid
// UTF-8 as U+FFFD.
void AppendJsonString(std::string& out, std::string_view text) {
    static const char kHex[] = "0123456789abcdef";
    out += '"';
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            const std::size_t n = Utf8Sequence(text, i);
            if (n == 0) {
                out += "\xef\xbf\xbd";
                ++i;
            } else {
                out.append(text.substr(i, n));
                i += n;
            }
            continue;
        }
        ++i;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case '<': out += "\\u003c"; break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += kHex[c >> 4];
                    out += kHex[c & 15];
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
}

// The conventions the page shows the nodes by, from export/FileFormat.h: the
// node kinds, the bone passes in their order, and the fixed tree's names.
void AppendConventions(std::string& out) {
    out += "{\"nodeKinds\":[";
    for (std::size_t i = 0; i < std::size(kNodeKinds); ++i) {
        const cNodeKind& kind = kNodeKinds[i];
        out += i == 0 ? "{\"code\":" : ",{\"code\":";
        out += std::to_string(kind.code) + ",\"prefix\":";
        AppendJsonString(out, std::string_view(&kind.prefix, 1));
        out += ",\"name\":";
        AppendJsonString(out, kind.name);
        out += ",\"label\":";
        AppendJsonString(out, kind.label);
        out += ",\"follows\":";
        const char* follows = kind.follows == eNodeFollows::kComment        ? "comment"
                              : kind.follows == eNodeFollows::kRepeatedName ? "repeated name"
                              : kind.follows == eNodeFollows::kMeshBlock    ? "mesh block"
                                                                            : "";
        AppendJsonString(out, follows);
        out += std::string(",\"point\":") + (kind.point ? "true" : "false") + "}";
    }
    out += "],\"passes\":[";
    for (int i = 0; i < kBonePassCount; ++i) {
        const cBonePass& pass = kBonePasses[i];
        out += i == 0 ? "{\"name\":" : ",{\"name\":";
        AppendJsonString(out, pass.name);
        out += ",\"group\":";
        if (pass.group != nullptr) AppendJsonString(out, pass.group);
        else out += "null";
        out += ",\"names\":[";
        bool first = true;
        for (const char* name : pass.names)
            if (name != nullptr) {
                if (!first) out += ',';
                first = false;
                AppendJsonString(out, name);
            }
        out += "]}";
    }
    out += "],\"defaultTree\":[";
    for (std::size_t i = 0; i < std::size(kDefaultTree); ++i) {
        if (i) out += ',';
        AppendJsonString(out, kDefaultTree[i].name);
    }
    out += "]}";
}

// A JSON array of the values, each the shortest text that reads back as
// the same number; one that is not a number is shown as 0 and counted.
void AppendNumbers(std::string& out, const float* values, std::size_t count, std::size_t& bad) {
    out += '[';
    for (std::size_t i = 0; i < count; ++i) {
        if (i) out += ',';
        char text[32];
        const auto end = std::to_chars(text, text + sizeof text, static_cast<double>(Finite(values[i], bad))).ptr;
        out.append(text, end);
    }
    out += ']';
}

void AppendColour(std::string& out, const std::array<float, 3>& c, std::size_t& bad) {
    AppendNumbers(out, c.data(), c.size(), bad);
}

template <typename T, std::size_t N>
void AppendArrayBase64(std::string& out, const std::vector<std::array<T, N>>& rows) {
    // Little-endian machines only: the page reads these bytes as its own typed arrays.
    static_assert(std::endian::native == std::endian::little);
    out += '"';
    AppendBase64(out, rows.data(), rows.size() * sizeof(std::array<T, N>));
    out += '"';
}

// The template with each marker replaced by what its writer appends. Markers
// are found in the template alone, so no inserted text is ever taken for one.
using cMarkerWriter = std::function<void(std::string&)>;
void FillTemplate(std::string& out, std::string_view text,
                  const std::vector<std::pair<std::string, cMarkerWriter>>& values) {
    std::size_t from = 0;
    while (true) {
        std::size_t next = std::string_view::npos;
        const std::pair<std::string, cMarkerWriter>* found = nullptr;
        for (const auto& value : values) {
            const std::size_t at = text.find(value.first, from);
            if (at < next) {
                next = at;
                found = &value;
            }
        }
        if (found == nullptr) break;
        out.append(text.substr(from, next - from));
        found->second(out);
        from = next + found->first.size();
    }
    out.append(text.substr(from));
}

// Whether path (resolved, absolute) lies in folder (resolved) or below it.
bool LiesIn(const fs::path& path, const fs::path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (f->empty()) continue;  // a trailing separator
        if (p == path.end() || *p != *f) return false;
    }
    return p != path.end();
}

// A file of the system's own trees (/proc, /sys and their kind), whose
// "regular" files are the state of processes and devices, never an image.
bool IsSystemFile([[maybe_unused]] const fs::path& path) {
#ifdef __linux__
    struct statfs info;
    if (::statfs(path.c_str(), &info) != 0) return false;
    switch (static_cast<unsigned long>(info.f_type)) {
        case 0x9fa0:      // proc
        case 0x62656572:  // sysfs
        case 0x64626720:  // debugfs
        case 0x74726163:  // tracefs
        case 0x73636673:  // securityfs
        case 0x27e0eb:    // cgroup
        case 0x63677270:  // cgroup2
        case 0x62656570:  // configfs
        case 0xde5e81e4:  // efivarfs
            return true;
        default:
            return false;
    }
#else
    return false;
#endif
}

// The images of the page: each texture base name once, in the order the
// meshes first name them, with the image found for it.
class cPageImages {
public:
    cPageImages(const cViewerPageOptions& options, std::vector<std::string>& warnings)
        : options_(options), warnings_(warnings), remaining_(options.maxImagesBytes) {
        for (std::size_t i = 0; i < options.images.size(); ++i) carried_.emplace(options.images[i].baseName, i);
    }

    void Want(const std::string& baseName) {
        if (!baseName.empty() && wanted_.insert(baseName).second) names_.push_back(baseName);
    }

    // Lists the folder, once, when an image is wanted from it.
    void Prepare() {
        if (names_.empty() || options_.textureFolder.empty()) return;
        folder_.emplace(options_.textureFolder);
        std::error_code ec;
        resolvedFolder_ = fs::canonical(options_.textureFolder, ec);
        if (!folder_->ListingError().empty())
            warnings_.push_back(Utf8FromPath(options_.textureFolder) + ": " + folder_->ListingError() +
                                "; no image of a texture is taken from there");
    }

    // About the bytes the images will take, for reserving the page: the
    // sizes of the first choices, never more than the limits.
    std::uint64_t Estimate() const {
        std::uint64_t total = 0;
        for (const std::string& name : names_) {
            std::uint64_t size = 0;
            if (const auto it = carried_.find(name); it != carried_.end()) {
                size = options_.images[it->second].bytes.size();
            } else if (folder_) {
                const std::vector<fs::path> candidates = folder_->Images(name);
                std::error_code ec;
                if (!candidates.empty()) size = fs::file_size(candidates.front(), ec);
                if (ec) size = 0;
            }
            total += std::min(size, options_.maxImageBytes);
            if (total >= options_.maxImagesBytes) return options_.maxImagesBytes;
        }
        return total;
    }

    // Appends the JSON array of the images found: [{"name", "file",
    // "mediaType", "data"}, ...]. The images are read one at a time and go
    // into out as base64 straight away.
    void AppendJson(std::string& out) {
        out += '[';
        bool first = true;
        std::string bytes;
        for (const std::string& name : names_) {
            std::string file;
            const char* mediaType = nullptr;
            if (!Find(name, bytes, file, mediaType)) {
                missing_.push_back(name);
                continue;
            }
            out += first ? "{" : ",{";
            first = false;
            out += "\"name\":";
            AppendJsonString(out, name);
            out += ",\"file\":";
            AppendJsonString(out, file);
            out += ",\"mediaType\":";
            AppendJsonString(out, mediaType);
            out += ",\"data\":\"";
            AppendBase64(out, bytes.data(), bytes.size());
            out += "\"}";
            remaining_ -= bytes.size();
            std::string().swap(bytes);
        }
        out += ']';
    }

    const std::vector<std::string>& Missing() const { return missing_; }

private:
    void Refuse(const std::string& what, const std::string& reason, const std::string& name) {
        warnings_.push_back(what + ": " + reason + "; texture " + Quoted(name) + " is not embedded");
    }

    static std::string SizeText(std::uint64_t bytes) {
        if (bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
        return std::to_string(bytes) + " bytes";
    }

    std::string TooMuch(std::uint64_t size) const {
        if (size > options_.maxImageBytes) return "larger than " + SizeText(options_.maxImageBytes);
        return "the page's images would pass " + SizeText(options_.maxImagesBytes) + " in all";
    }

    // The image of a base name: the model's own, else the best of the folder
    // that can be read. Each one refused on the way is a warning naming it.
    bool Find(const std::string& name, std::string& bytes, std::string& file, const char*& mediaType) {
        const std::uint64_t allowed = std::min(options_.maxImageBytes, remaining_);
        if (const auto it = carried_.find(name); it != carried_.end()) {
            const cPageImage& image = options_.images[it->second];
            mediaType = MediaTypeOf(image.bytes, ImageKindIndex(image.file));
            if (mediaType == nullptr) {
                Refuse(image.file, "an embedded image of a kind the page cannot show", name);
            } else if (image.bytes.size() > allowed) {
                Refuse(image.file, TooMuch(image.bytes.size()), name);
            } else {
                bytes = image.bytes;
                file = image.file;
                return true;
            }
        }
        if (!folder_) return false;
        const std::vector<fs::path> candidates = folder_->Images(name);
        for (const fs::path& path : candidates) {
            if (ReadFolderImage(path, name, allowed, bytes)) {
                file = Utf8FromPath(path.filename());
                mediaType = MediaTypeOf(bytes, ImageKindIndex(file));
                return true;
            }
        }
        if (candidates.empty())
            if (const auto dds = folder_->DdsImage(name))
                warnings_.push_back(Utf8FromPath(*dds) + ": the page cannot show DDS images; a PNG or TGA of " +
                                    Quoted(name) + " beside it would be used");
        return false;
    }

    // Reads one image of the folder: a regular file that lies in the folder
    // once every link is resolved, within the bytes allowed. A folder of an
    // image's name is passed over in silence; any other refusal is a warning.
    bool ReadFolderImage(const fs::path& path, const std::string& name, std::uint64_t allowed, std::string& bytes) {
        const std::string shown = Utf8FromPath(path);
        std::error_code ec;
        const fs::file_status status = fs::status(path, ec);
        if (status.type() == fs::file_type::directory) return false;
        if (status.type() == fs::file_type::not_found) {
            Refuse(shown, "a link to nothing", name);
            return false;
        }
        const fs::path resolved = ec ? fs::path() : fs::canonical(path, ec);
        if (ec) {
            Refuse(shown, "cannot be read: " + ec.message(), name);
            return false;
        }
        if (resolvedFolder_.empty() || !LiesIn(resolved, resolvedFolder_)) {
            Refuse(shown, "a link to " + Quoted(Utf8FromPath(resolved)) + ", outside the model's folder", name);
            return false;
        }
        if (IsSystemFile(resolved)) {
            Refuse(shown, "a file of the system, not an image", name);
            return false;
        }
        // The resolved path, with no link left to follow: a link put there
        // since is refused rather than followed.
        const cReadResult read = ReadRegularFile(Utf8FromPath(resolved), bytes, {allowed, false});
        if (read.ok()) return true;
        Refuse(shown, read.status == eReadStatus::kTooLarge ? TooMuch(read.size) : read.text, name);
        return false;
    }

    const cViewerPageOptions& options_;
    std::vector<std::string>& warnings_;
    std::unordered_map<std::string, std::size_t> carried_;
    std::unordered_set<std::string> wanted_;
    std::vector<std::string> names_;
    std::vector<std::string> missing_;
    std::optional<cTextureFolder> folder_;
    fs::path resolvedFolder_;
    std::uint64_t remaining_;
};

}  // namespace

std::string Base64(const void* data, std::size_t size) {
    std::string out;
    AppendBase64(out, data, size);
    return out;
}

cTextureFolder::cTextureFolder(const fs::path& folder) : folder_(folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::string name;
        try {
            name = Utf8FromPath(it->path().filename());
        } catch (const std::system_error&) {
            continue;  // a name that is not text on this system: no texture has it
        }
        const int kind = ImageKindIndex(name);
        if (kind == kKindNone) continue;
        byLowerStem_[LowerAscii(StemToFirstDot(name))].push_back({name, kind});
    }
    if (ec) listingError_ = "cannot be listed: " + ec.message();
}

std::vector<fs::path> cTextureFolder::Images(const std::string& baseName) const {
    std::vector<fs::path> out;
    const auto it = byLowerStem_.find(LowerAscii(baseName));
    if (baseName.empty() || it == byLowerStem_.end()) return out;
    std::vector<std::tuple<int, int, const std::string*>> ranked;
    for (const cEntry& entry : it->second)
        if (entry.kind >= 0) ranked.emplace_back(StemToFirstDot(entry.name) == baseName ? 0 : 1, entry.kind, &entry.name);
    std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
        return std::tie(std::get<0>(a), std::get<1>(a), *std::get<2>(a)) <
               std::tie(std::get<0>(b), std::get<1>(b), *std::get<2>(b));
    });
    for (const auto& r : ranked) out.push_back(folder_ / PathFromUtf8(*std::get<2>(r)));
    return out;
}

std::optional<fs::path> cTextureFolder::DdsImage(const std::string& baseName) const {
    const auto it = byLowerStem_.find(LowerAscii(baseName));
    if (baseName.empty() || it == byLowerStem_.end()) return std::nullopt;
    const std::string* best = nullptr;
    for (const cEntry& entry : it->second)
        if (entry.kind == kKindDds && (best == nullptr || entry.name < *best)) best = &entry.name;
    if (best == nullptr) return std::nullopt;
    return folder_ / PathFromUtf8(*best);
}

std::optional<fs::path> FindTextureImage(const fs::path& folder, const std::string& baseName) {
    if (baseName.empty() || folder.empty()) return std::nullopt;
    for (const fs::path& path : cTextureFolder(folder).Images(baseName)) {
        std::error_code ec;
        if (!fs::is_directory(path, ec)) return path;
    }
    return std::nullopt;
}

cViewerPage BuildViewerPage(const cY3dFile& file, const cViewerPageOptions& options) {
    cViewerPage page;
    std::vector<std::string> notes = options.notes;

    // The page's data, written straight as JSON text (a document tree of
    // 65,535 meshes would cost more than the rest of the page). The images,
    // the textures without one and the notes follow once the images are read.
    std::string json = "{\"title\":";
    AppendJsonString(json, options.title);
    json += ",\"source\":";
    AppendJsonString(json, options.source);
    json += ",\"conventions\":";
    AppendConventions(json);

    // The first material of each name, and the first node of each mesh
    // block, looked up once each.
    std::unordered_map<std::string, int> materialOfName;
    json += ",\"materials\":[";
    for (std::size_t i = 0; i < file.materials.size(); ++i) {
        const cY3dMaterial& m = file.materials[i];
        materialOfName.emplace(m.name, static_cast<int>(i));
        std::size_t bad = 0;
        json += i == 0 ? "{\"name\":" : ",{\"name\":";
        AppendJsonString(json, m.name);
        json += ",\"ambient\":";
        AppendColour(json, m.ambient, bad);
        json += ",\"diffuse\":";
        AppendColour(json, m.diffuse, bad);
        json += ",\"specular\":";
        AppendColour(json, m.specular, bad);
        json += ",\"shading\":" + std::to_string(m.shading) + ",\"mode\":" + std::to_string(m.mode) + "}";
        if (bad) notes.push_back("material \"" + m.name + "\": colours that are not numbers are shown as 0");
    }
    json += "]";

    std::vector<const cY3dNode*> nodeOfMesh(file.meshes.size(), nullptr);
    json += ",\"nodes\":[";
    for (std::size_t i = 0; i < file.nodes.size(); ++i) {
        const cY3dNode& n = file.nodes[i];
        if (n.mesh >= 0 && static_cast<std::size_t>(n.mesh) < nodeOfMesh.size() && nodeOfMesh[n.mesh] == nullptr)
            nodeOfMesh[n.mesh] = &n;
        json += i == 0 ? "{\"name\":" : ",{\"name\":";
        AppendJsonString(json, n.name);
        json += ",\"number\":" + std::to_string(n.number) + ",\"type\":" + std::to_string(n.type) +
                ",\"parent\":" + std::to_string(n.parent) + ",\"values\":";
        std::size_t bad = 0;
        AppendNumbers(json, n.values.data(), n.values.size(), bad);
        if (NodeFollows(n.type) == eNodeFollows::kComment) {
            json += ",\"comment\":";
            AppendJsonString(json, n.comment);
        }
        if (n.type == kNodeMesh) json += ",\"mesh\":" + std::to_string(n.mesh);
        json += "}";
        if (bad) notes.push_back(NodeLabel(n) + ": transform values that are not numbers are shown as 0");
    }
    json += "]";

    cPageImages images(options, page.warnings);
    json += ",\"meshes\":[";
    for (std::size_t i = 0; i < file.meshes.size(); ++i) {
        const cY3dMeshBlock& b = file.meshes[i];
        const std::string label = nodeOfMesh[i] != nullptr ? NodeLabel(*nodeOfMesh[i]) : "mesh block " + std::to_string(i);
        const auto material = materialOfName.find(b.materialName);
        const int materialIndex = material != materialOfName.end() ? material->second : -1;
        // The page draws what it can: values that are not numbers become 0,
        // triangles with a corner beyond the vertices are left out.
        std::size_t badPositions = 0;
        std::vector<std::array<float, 3>> positions = b.positions;
        for (auto& p : positions)
            for (float& v : p) v = Finite(v, badPositions);
        std::size_t badNormals = 0;
        std::vector<std::array<float, 3>> normals = b.normals;
        for (auto& p : normals)
            for (float& v : p) v = Finite(v, badNormals);
        std::size_t badUvs = 0;
        std::vector<std::array<float, 2>> uvs = b.uvs;
        for (auto& p : uvs)
            for (float& v : p) v = Finite(v, badUvs);
        std::vector<std::array<std::uint16_t, 3>> triangles;
        triangles.reserve(b.triangles.size());
        for (const auto& t : b.triangles)
            if (t[0] < positions.size() && t[1] < positions.size() && t[2] < positions.size()) triangles.push_back(t);
        if (badPositions + badNormals + badUvs > 0)
            notes.push_back(label + ": " + std::to_string(badPositions + badNormals + badUvs) +
                            " values that are not numbers are shown as 0");
        if (triangles.size() < b.triangles.size())
            notes.push_back(label + ": " + std::to_string(b.triangles.size() - triangles.size()) +
                            " triangles name a vertex the mesh does not have and are not drawn");
        if (materialIndex < 0 && !b.materialName.empty())
            notes.push_back(label + ": material \"" + b.materialName + "\" is not in the material table");
        images.Want(b.diffuseTexture);
        json += i == 0 ? "{" : ",{";
        json += "\"format\":" + std::to_string(b.format) + ",\"vertexCount\":" + std::to_string(b.vertexCounts[0]) +
                ",\"triangleCount\":" + std::to_string(b.triangleCount) + ",\"material\":";
        AppendJsonString(json, b.materialName);
        json += ",\"materialIndex\":" + std::to_string(materialIndex) + ",\"diffuseTexture\":";
        AppendJsonString(json, b.diffuseTexture);
        json += ",\"bumpTexture\":";
        AppendJsonString(json, b.bumpTexture);
        json += ",\"specularTexture\":";
        AppendJsonString(json, b.specularTexture);
        json += ",\"glowTexture\":";
        AppendJsonString(json, b.glowTexture);
        json += ",\"boundsField\":";
        std::size_t badBounds = 0;
        AppendNumbers(json, b.bounds.data(), b.bounds.size(), badBounds);
        json += ",\"positions\":";
        AppendArrayBase64(json, positions);
        json += ",\"normals\":";
        AppendArrayBase64(json, normals);
        json += ",\"uvs\":";
        AppendArrayBase64(json, uvs);
        json += ",\"triangles\":";
        AppendArrayBase64(json, triangles);
        json += "}";
    }
    json += "]";

    std::string scripts;
    // three.js, then the page's own scripts in the order they build on each other.
    for (const char* name : {"three.min.js", "OrbitControls.js", "TGALoader.js", "common.js", "scene.js", "markers.js",
                             "panels.js", "viewer.js"}) {
        scripts += "<script>";
        scripts += ScriptSafe(viewer::EmbeddedFile(name));
        scripts += "</script>\n";
    }
    const std::string_view style = viewer::EmbeddedFile("viewer.css");
    const std::string_view pageTemplate = viewer::EmbeddedFile("page.html");
    images.Prepare();
    const std::uint64_t estimate = pageTemplate.size() + style.size() + scripts.size() + json.size() +
                                   images.Estimate() / 3 * 4 + 4096;
    page.html.reserve(static_cast<std::size_t>(estimate));

    FillTemplate(page.html, pageTemplate,
                 {{"{{TITLE}}", [&](std::string& out) { out += HtmlEscape(options.title); }},
                  {"{{STYLE}}", [&](std::string& out) { out += style; }},
                  {"{{DATA}}",
                   [&](std::string& out) {
                       out += json;
                       std::string().swap(json);
                       out += ",\"textures\":";
                       images.AppendJson(out);
                       out += ",\"missingTextures\":[";
                       for (std::size_t i = 0; i < images.Missing().size(); ++i) {
                           if (i) out += ',';
                           AppendJsonString(out, images.Missing()[i]);
                       }
                       out += "],\"notes\":[";
                       for (std::size_t i = 0; i < notes.size(); ++i) {
                           if (i) out += ',';
                           AppendJsonString(out, notes[i]);
                       }
                       out += "]}";
                   }},
                  {"{{SCRIPTS}}", [&](std::string& out) { out += scripts; }}});

    const std::vector<std::string>& missing = images.Missing();
    if (!missing.empty()) {
        std::string list;
        for (std::size_t i = 0; i < missing.size() && i < kListedMissing; ++i)
            list += (i == 0 ? "" : ", ") + Quoted(missing[i]);
        if (missing.size() > kListedMissing) list += " and " + std::to_string(missing.size() - kListedMissing) + " more";
        page.warnings.push_back("no image " +
                                (options.textureFolder.empty() ? std::string("for") : "in " + Utf8FromPath(options.textureFolder) + " for") +
                                " texture" + (missing.size() > 1 ? "s " : " ") + list +
                                "; shown in the material's colours");
    }
    return page;
}

}  // namespace y3d
