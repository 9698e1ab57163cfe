#include "viewer/ViewerPage.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstring>
#include <fstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "export/FileFormat.h"
#include "viewer/EmbeddedFiles.h"
#include "platform/Utf8Path.h"

namespace fs = std::filesystem;

namespace y3d {

namespace {

// The largest image embedded: a texture beyond it would make a page that
// browsers struggle to open.
constexpr std::uintmax_t kMaxImageBytes = 64u * 1024u * 1024u;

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

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The name up to its first dot, and what follows from the last dot on.
std::string StemToFirstDot(const std::string& name) { return name.substr(0, name.find('.')); }

int ImageKindIndex(const std::string& fileName) {
    const std::size_t dot = fileName.rfind('.');
    if (dot == std::string::npos) return -1;
    const std::string extension = Lower(fileName.substr(dot));
    for (std::size_t i = 0; i < kImageKinds.size(); ++i)
        if (extension == kImageKinds[i].extension) return static_cast<int>(i);
    return -1;
}

bool ReadFileBytes(const fs::path& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

template <typename T, std::size_t N>
std::string ArrayBase64(const std::vector<std::array<T, N>>& rows) {
    // Little-endian machines only: the page reads these bytes as its own typed arrays.
    static_assert(std::endian::native == std::endian::little);
    return Base64(rows.data(), rows.size() * sizeof(std::array<T, N>));
}

// Shows a value that is not a number as 0; counts it.
float Finite(float value, std::size_t& bad) {
    if (std::isfinite(value)) return value;
    ++bad;
    return 0.0f;
}

nlohmann::json Colour(const std::array<float, 3>& c, std::size_t& bad) {
    return nlohmann::json::array({Finite(c[0], bad), Finite(c[1], bad), Finite(c[2], bad)});
}

std::string NodeLabel(const cY3dNode& node) {
    return "node " + std::to_string(node.number) + " \"" + node.name + "\"";
}

// Text to put inside a <script> element: nothing in it may close the element
// or open a comment that would hide its end. Both forms only occur inside
// strings, regular expressions and comments, where the backslash changes nothing.
std::string ScriptSafe(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '<' && i + 1 < text.size()) {
            if (text[i + 1] == '/' && text.size() - i >= 8 && Lower(std::string(text.substr(i + 2, 6))) == "script") {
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

// The template with each marker replaced by its value. Markers are found in
// the template alone, so no inserted text is ever taken for one.
std::string FillTemplate(std::string_view text, const std::vector<std::pair<std::string, std::string>>& values) {
    std::string out;
    std::size_t from = 0;
    while (true) {
        std::size_t next = std::string_view::npos;
        const std::pair<std::string, std::string>* found = nullptr;
        for (const auto& value : values) {
            const std::size_t at = text.find(value.first, from);
            if (at < next) {
                next = at;
                found = &value;
            }
        }
        if (found == nullptr) break;
        out.append(text.substr(from, next - from));
        out += found->second;
        from = next + found->first.size();
    }
    out.append(text.substr(from));
    return out;
}

// A .dds file of the base name in folder, which the page does not show.
std::optional<fs::path> FindDdsImage(const fs::path& folder, const std::string& baseName) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return std::nullopt;
    for (const fs::directory_entry& entry : it) {
        const std::string name = Utf8FromPath(entry.path().filename());
        if (Lower(StemToFirstDot(name)) == Lower(baseName) && Lower(Utf8FromPath(entry.path().extension())) == ".dds")
            return entry.path();
    }
    return std::nullopt;
}

}  // namespace

std::string Base64(const void* data, std::size_t size) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const auto* p = static_cast<const unsigned char*>(data);
    std::string out;
    out.reserve((size + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        const unsigned v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    if (i < size) {
        const unsigned v = (p[i] << 16) | (i + 1 < size ? p[i + 1] << 8 : 0);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < size ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::optional<fs::path> FindTextureImage(const fs::path& folder, const std::string& baseName) {
    if (baseName.empty() || folder.empty()) return std::nullopt;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return std::nullopt;
    // Rank: same case before other case, then the kind's order, then the
    // name, so the choice does not depend on the directory's order.
    std::optional<fs::path> best;
    std::tuple<int, int, std::string> bestRank;
    const std::string lowerBase = Lower(baseName);
    for (const fs::directory_entry& entry : it) {
        const std::string name = Utf8FromPath(entry.path().filename());
        const int kind = ImageKindIndex(name);
        if (kind < 0) continue;
        const std::string stem = StemToFirstDot(name);
        int caseRank;
        if (stem == baseName)
            caseRank = 0;
        else if (Lower(stem) == lowerBase)
            caseRank = 1;
        else
            continue;
        if (!entry.is_regular_file(ec)) continue;
        auto rank = std::make_tuple(caseRank, kind, name);
        if (!best || rank < bestRank) {
            best = entry.path();
            bestRank = std::move(rank);
        }
    }
    return best;
}

cViewerPage BuildViewerPage(const cY3dFile& file, const cViewerPageOptions& options) {
    cViewerPage page;
    nlohmann::json data;
    data["title"] = options.title;
    data["source"] = options.source;
    nlohmann::json notes = nlohmann::json::array();
    for (const std::string& note : options.notes) notes.push_back(note);

    nlohmann::json materials = nlohmann::json::array();
    for (const cY3dMaterial& m : file.materials) {
        std::size_t bad = 0;
        materials.push_back({{"name", m.name},
                             {"ambient", Colour(m.ambient, bad)},
                             {"diffuse", Colour(m.diffuse, bad)},
                             {"specular", Colour(m.specular, bad)},
                             {"shading", m.shading},
                             {"mode", m.mode}});
        if (bad) notes.push_back("material \"" + m.name + "\": colours that are not numbers are shown as 0");
    }
    data["materials"] = std::move(materials);

    nlohmann::json nodes = nlohmann::json::array();
    for (const cY3dNode& n : file.nodes) {
        std::size_t bad = 0;
        nlohmann::json values = nlohmann::json::array();
        for (float v : n.values) values.push_back(Finite(v, bad));
        nlohmann::json node = {{"name", n.name}, {"number", n.number}, {"type", n.type}, {"parent", n.parent},
                               {"values", std::move(values)}};
        if (n.type == kNodeS) node["comment"] = n.comment;
        if (n.type == kNodeMesh) node["mesh"] = n.mesh;
        nodes.push_back(std::move(node));
        if (bad) notes.push_back(NodeLabel(n) + ": transform values that are not numbers are shown as 0");
    }
    data["nodes"] = std::move(nodes);

    // The textures by base name, each looked up once.
    nlohmann::json textures = nlohmann::json::object();
    std::vector<std::string> missing;
    auto addTexture = [&](const std::string& baseName) {
        if (baseName.empty() || textures.contains(baseName) ||
            std::find(missing.begin(), missing.end(), baseName) != missing.end())
            return;
        const std::optional<fs::path> image = FindTextureImage(options.textureFolder, baseName);
        std::error_code ec;
        std::string bytes;
        if (!image) {
            missing.push_back(baseName);
            if (const auto dds = FindDdsImage(options.textureFolder, baseName))
                page.warnings.push_back(dds->string() + ": the page cannot show DDS images; a PNG or TGA of \"" +
                                        baseName + "\" beside it would be used");
        } else if (const auto size = fs::file_size(*image, ec); ec || size > kMaxImageBytes) {
            page.warnings.push_back(image->string() + ": larger than " + std::to_string(kMaxImageBytes >> 20) +
                                    " MiB; texture \"" + baseName + "\" is not embedded");
            missing.push_back(baseName);
        } else if (!ReadFileBytes(*image, bytes)) {
            page.warnings.push_back(image->string() + ": cannot be read; texture \"" + baseName +
                                    "\" is not embedded");
            missing.push_back(baseName);
        } else {
            const cImageKind& kind = kImageKinds[static_cast<std::size_t>(ImageKindIndex(Utf8FromPath(image->filename())))];
            textures[baseName] = {{"file", Utf8FromPath(image->filename())},
                                  {"mediaType", kind.mediaType},
                                  {"data", Base64(bytes.data(), bytes.size())}};
        }
    };

    nlohmann::json meshes = nlohmann::json::array();
    for (std::size_t i = 0; i < file.meshes.size(); ++i) {
        const cY3dMeshBlock& b = file.meshes[i];
        std::string label = "mesh block " + std::to_string(i);
        for (const cY3dNode& n : file.nodes)
            if (n.mesh == static_cast<int>(i)) {
                label = NodeLabel(n);
                break;
            }
        int material = -1;
        for (std::size_t m = 0; m < file.materials.size(); ++m)
            if (file.materials[m].name == b.materialName) {
                material = static_cast<int>(m);
                break;
            }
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
        if (material < 0 && !b.materialName.empty())
            notes.push_back(label + ": material \"" + b.materialName + "\" is not in the material table");
        std::size_t badBounds = 0;
        nlohmann::json bounds = nlohmann::json::array();
        for (float v : b.bounds) bounds.push_back(Finite(v, badBounds));
        addTexture(b.diffuseTexture);
        meshes.push_back({{"format", b.format},
                          {"vertexCount", b.vertexCounts[0]},
                          {"triangleCount", b.triangleCount},
                          {"material", b.materialName},
                          {"materialIndex", material},
                          {"diffuseTexture", b.diffuseTexture},
                          {"bumpTexture", b.bumpTexture},
                          {"specularTexture", b.specularTexture},
                          {"glowTexture", b.glowTexture},
                          {"boundsField", std::move(bounds)},
                          {"positions", ArrayBase64(positions)},
                          {"normals", ArrayBase64(normals)},
                          {"uvs", ArrayBase64(uvs)},
                          {"triangles", ArrayBase64(triangles)}});
    }
    data["meshes"] = std::move(meshes);
    data["textures"] = std::move(textures);
    data["missingTextures"] = missing;
    data["notes"] = std::move(notes);
    if (!missing.empty()) {
        std::string list;
        for (const std::string& name : missing) list += (list.empty() ? "" : ", ") + name;
        page.warnings.push_back("no image found " +
                                (options.textureFolder.empty() ? std::string("for") : "in " + Utf8FromPath(options.textureFolder) + " for") +
                                " texture" + (missing.size() > 1 ? "s " : " ") + list +
                                "; shown in the material's colours");
    }

    // JSON never holds "<" outside a string, and inside one \u003c is the
    // same text: nothing in the data can end its <script> element.
    std::string json = data.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::string safeJson;
    safeJson.reserve(json.size());
    for (char c : json) {
        if (c == '<')
            safeJson += "\\u003c";
        else
            safeJson += c;
    }

    std::string scripts;
    for (const char* name : {"three.min.js", "OrbitControls.js", "TGALoader.js", "viewer.js"}) {
        scripts += "<script>";
        scripts += ScriptSafe(viewer::EmbeddedFile(name));
        scripts += "</script>\n";
    }

    page.html = FillTemplate(viewer::EmbeddedFile("page.html"),
                             {{"{{TITLE}}", HtmlEscape(options.title)},
                              {"{{STYLE}}", std::string(viewer::EmbeddedFile("viewer.css"))},
                              {"{{DATA}}", safeJson},
                              {"{{SCRIPTS}}", scripts}});
    return page;
}

}  // namespace y3d
