// The JSON dump behind `y3d dump --json`. Written straight into the text, not
// built as a tree first, so that its memory is the output's size and little
// more; nlohmann's serializer formats each float and each text.

#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <vector>

#include "export/FileFormat.h"
#include "reader/Y3dReader.h"
#include "text/TerminalText.h"

namespace y3d {
namespace {

// Floats kept as f32, so that each is written in its shortest form that reads
// back to the same f32 (0.2, not 0.20000000298023224).
using cJson = nlohmann::basic_json<nlohmann::ordered_map, std::vector, std::string, bool, std::int64_t,
                                   std::uint64_t, float>;

// Objects and arrays of arrays one item a line, indented by two spaces;
// arrays of plain values on one line, so that a position takes one line.
class cJsonText {
public:
    explicit cJsonText(std::string& out) : out_(out) {}

    void Open(const char* key, char bracket) {
        Item(key);
        out_ += bracket;
        levels_.push_back({bracket == '{', true});
    }
    void Close() {
        const cLevel level = levels_.back();
        levels_.pop_back();
        if (!level.empty) {
            out_ += '\n';
            out_.append(2 * levels_.size(), ' ');
        }
        out_ += level.object ? '}' : ']';
    }

    void Number(const char* key, std::uint64_t value) {
        Item(key);
        out_ += std::to_string(value);
    }
    void Float(const char* key, float value) {
        Item(key);
        PutFloat(value);
    }
    void Text(const char* key, const std::string& text) {
        Item(key);
        // Bytes that are not UTF-8 become U+FFFD; nothing is thrown. DEL and
        // U+0080 to U+009F are written as \u escapes, as the control
        // characters of ASCII are.
        out_ += JsonTerminalSafe(cJson(text).dump(-1, ' ', false, cJson::error_handler_t::replace));
    }
    template <typename T, std::size_t N>
    void Flat(const char* key, const std::array<T, N>& values) {
        Item(key);
        PutFlat(values.data(), N);
    }
    void Flat(const char* key, const std::vector<std::uint16_t>& values) {
        Item(key);
        PutFlat(values.data(), values.size());
    }
    // An array of rows, one row a line.
    template <typename T>
    void Rows(const char* key, const std::vector<T>& rows) {
        Open(key, '[');
        for (const T& row : rows) Flat(nullptr, row);
        Close();
    }

private:
    struct cLevel {
        bool object;
        bool empty;
    };

    // Starts the next item of the open object or array; key only in objects.
    void Item(const char* key) {
        if (levels_.empty()) return;
        cLevel& level = levels_.back();
        out_ += level.empty ? "\n" : ",\n";
        level.empty = false;
        out_.append(2 * levels_.size(), ' ');
        if (key) {
            out_ += '"';
            out_ += key;
            out_ += "\": ";
        }
    }

    // JSON has no NaN and no infinities: those are the strings "NaN",
    // "Infinity" and "-Infinity".
    void PutFloat(float value) {
        if (std::isnan(value)) out_ += "\"NaN\"";
        else if (std::isinf(value)) out_ += value > 0 ? "\"Infinity\"" : "\"-Infinity\"";
        else out_ += cJson(value).dump();
    }
    template <typename T>
    void PutFlat(const T* values, std::size_t count) {
        out_ += '[';
        for (std::size_t i = 0; i < count; ++i) {
            if (i) out_ += ", ";
            if constexpr (std::is_floating_point_v<T>) PutFloat(values[i]);
            else out_ += std::to_string(values[i]);
        }
        out_ += ']';
    }

    std::string& out_;
    std::vector<cLevel> levels_;
};

void MeshBlock(cJsonText& j, const cY3dMeshBlock& b) {
    j.Open("mesh", '{');
    j.Number("format", b.format);
    j.Flat("reserved", b.reserved);
    j.Flat("vertexCounts", b.vertexCounts);
    j.Number("constant", b.constant);
    j.Rows("positions", b.positions);
    j.Rows("normals", b.normals);
    j.Rows("uvs", b.uvs);
    j.Number("triangleCount", b.triangleCount);
    j.Text("materialName", b.materialName);
    j.Text("diffuseTexture", b.diffuseTexture);
    j.Text("bumpTexture", b.bumpTexture);
    j.Text("specularTexture", b.specularTexture);
    j.Text("reservedTexture", b.reservedTexture);
    j.Text("glowTexture", b.glowTexture);
    j.Flat("textureReserved", b.textureReserved);
    j.Text("defaultEntry", b.defaultEntry);
    j.Number("defaultReserved", b.defaultReserved);
    j.Rows("triangles", b.triangles);
    j.Number("tripleCount", b.tripleCount);
    j.Number("tripleReserved", b.tripleReserved);
    j.Rows("vertexTriples", b.vertexTriples);
    j.Flat("bounds", b.bounds);
    if (b.format == kMeshFormatBump || !b.normalPairs.empty()) j.Rows("normalPairs", b.normalPairs);
    j.Number("groupCount", b.groupCount);
    j.Number("groupReserved", b.groupReserved);
    j.Rows("groups", b.groups);
    j.Number("listLength", b.listLength);
    j.Number("listReserved", b.listReserved);
    j.Flat("firstList", b.firstList);
    j.Flat("secondList", b.secondList);
    j.Number("endValue", b.endValue);
    j.Number("endByte", b.endByte);
    j.Close();
}

// Closes the outermost object and ends the text with a newline.
std::string& End(cJsonText& j, std::string& out) {
    j.Close();
    out += '\n';
    return out;
}

}  // namespace

std::string DumpY3dJson(const cY3dFile& file) {
    std::string out;
    cJsonText j(out);
    j.Open(nullptr, '{');
    j.Number("size", file.size);
    if (file.reached >= cY3dSection::kMagic) {
        j.Open("header", '{');
        j.Text("magic", file.header.magic);
        if (file.reached >= cY3dSection::kHeader) {
            j.Number("reserved", file.header.reserved);
            j.Float("version", file.header.version);
        }
        j.Close();
    }
    if (file.reached < cY3dSection::kMaterialTable) return End(j, out);
    j.Number("materialCount", file.materialCount);
    j.Open("materials", '[');
    for (const cY3dMaterial& m : file.materials) {
        j.Open(nullptr, '{');
        j.Text("name", m.name);
        j.Flat("ambient", m.ambient);
        j.Flat("diffuse", m.diffuse);
        j.Flat("specular", m.specular);
        j.Float("fixedValue", m.fixedValue);
        j.Number("shading", m.shading);
        j.Number("zeroByte", m.zeroByte);
        j.Number("zeroWord", m.zeroWord);
        j.Number("mode", m.mode);
        j.Number("endWord", m.endWord);
        j.Close();
    }
    j.Close();
    if (file.reached < cY3dSection::kNodeTable) return End(j, out);
    j.Number("nodeCount", file.nodeCount);
    j.Open("nodes", '[');
    for (const cY3dNode& n : file.nodes) {
        j.Open(nullptr, '{');
        j.Text("name", n.name);
        j.Number("number", n.number);
        j.Number("reserved1", n.reserved1);
        j.Number("type", n.type);
        j.Number("parent", n.parent);
        j.Number("reserved2", n.reserved2);
        const std::array<float, 9> rotation = {n.values[0], n.values[1], n.values[2], n.values[3], n.values[4],
                                               n.values[5], n.values[6], n.values[7], n.values[8]};
        j.Flat("rotation", rotation);
        j.Flat("position", std::array<float, 3>{n.values[9], n.values[10], n.values[11]});
        if (NodeFollows(n.type) == eNodeFollows::kComment) j.Text("comment", n.comment);
        if (NodeFollows(n.type) == eNodeFollows::kRepeatedName) j.Text("repeatedName", n.repeatedName);
        if (n.mesh >= 0 && static_cast<std::size_t>(n.mesh) < file.meshes.size())
            MeshBlock(j, file.meshes[static_cast<std::size_t>(n.mesh)]);
        j.Close();
    }
    j.Close();
    if (file.reached >= cY3dSection::kTrailer) j.Flat("trailer", file.trailer);
    return End(j, out);
}

}  // namespace y3d
