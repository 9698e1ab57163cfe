// The model description writer: one fixed layout, so that the same
// description always gives the same text. The layout (one vertex, normal or
// triangle a line) is the format's own, so this file writes it; texts go
// through nlohmann-json's serializer, and numbers through std::to_chars, which
// gives the shortest text that reads back as the same f32.
#include <charconv>
#include <new>
#include <system_error>

#include <nlohmann/json.hpp>

#include "model/ModelJson.h"
#include "text/TerminalText.h"

namespace y3d {
namespace {

// The shortest text that reads back as this f32. The loader reads a number as
// double and then rounds it to f32; should the shortest text for the float
// ever round differently on that road, the text of the float's exact double
// value is written instead, which always comes back.
void AppendF32(std::string& out, float value) {
    char text[40];
    std::to_chars_result r = std::to_chars(text, text + sizeof text, value);
    double back = 0.0;
    std::from_chars(text, r.ptr, back);
    if (static_cast<float>(back) != value)
        r = std::to_chars(text, text + sizeof text, static_cast<double>(value));
    out.append(text, r.ptr);
}

// A text as a JSON string, through nlohmann-json's serializer: quotes and
// backslashes escaped, control characters as \b, \f, \n, \r, \t or \u00XX
// (DEL and U+0080 to U+009F as \u00XX too, which a terminal showing the
// JSON would otherwise act on), all else (UTF-8 included) as it is.
void AppendText(std::string& out, const std::string& text) { out += JsonTerminalSafe(nlohmann::json(text).dump()); }

template <class T, std::size_t N>
void AppendNumbers(std::string& out, const std::array<T, N>& numbers) {
    out += '[';
    for (std::size_t i = 0; i < N; ++i) {
        if (i > 0) out += ", ";
        if constexpr (std::is_same_v<T, float>) {
            AppendF32(out, numbers[i]);
        } else {
            out += std::to_string(numbers[i]);
        }
    }
    out += ']';
}

// "key": [ one element a line ] at the given indent.
template <class T>
void AppendList(std::string& out, const char* key, const std::vector<T>& list, const char* indent) {
    out += '"';
    out += key;
    out += "\": [";
    for (std::size_t i = 0; i < list.size(); ++i) {
        out += i == 0 ? "\n" : ",\n";
        out += indent;
        out += "  ";
        AppendNumbers(out, list[i]);
    }
    if (!list.empty()) {
        out += '\n';
        out += indent;
    }
    out += ']';
}

void AppendMaterial(std::string& out, const cMaterialDescription& m) {
    out += "    { \"name\": ";
    AppendText(out, m.name);
    out += ",\n      \"ambient\": ";
    AppendNumbers(out, m.ambient);
    out += ", \"diffuse\": ";
    AppendNumbers(out, m.diffuse);
    out += ", \"specular\": ";
    AppendNumbers(out, m.specular);
    out += ",\n      \"diffuseTexture\": ";
    AppendText(out, m.diffuseTexture);
    out += " }";
}

void AppendMesh(std::string& out, const cMeshDescription& m) {
    out += "    { \"name\": ";
    AppendText(out, m.name);
    out += ", \"material\": " + std::to_string(m.material) + ",\n      ";
    AppendList(out, "vertices", m.vertices, "      ");
    out += ",\n      ";
    AppendList(out, "normals", m.normals, "      ");
    out += ",\n      ";
    AppendList(out, "triangles", m.triangles, "      ");
    out += " }";
}

void AppendBone(std::string& out, const cBoneDescription& b) {
    out += "    { \"name\": ";
    AppendText(out, b.name);
    out += ", \"parent\": ";
    AppendText(out, b.parent);
    out += ",\n      \"position\": ";
    AppendNumbers(out, b.position);
    out += ", \"rotation\": ";
    AppendNumbers(out, b.rotation);
    if (b.comment) {
        out += ",\n      \"comment\": ";
        AppendText(out, *b.comment);
    }
    out += " }";
}

template <class T, class F>
void AppendSection(std::string& out, const char* key, const std::vector<T>& items, F&& append, bool last) {
    out += "  \"";
    out += key;
    out += "\": [";
    for (std::size_t i = 0; i < items.size(); ++i) {
        out += i == 0 ? "\n" : ",\n";
        append(out, items[i]);
    }
    out += items.empty() ? "]" : "\n  ]";
    out += last ? "\n" : ",\n";
}

}  // namespace

cModelWriteResult WriteModelDescription(const cModelDescription& description) {
    cModelWriteResult result;
    try {
        result.error = CheckModelDescription(description);
        if (!result.error.empty()) return result;
        std::string& out = result.text;
        out += "{\n";
        AppendSection(out, "materials", description.materials, AppendMaterial, false);
        AppendSection(out, "meshes", description.meshes, AppendMesh, false);
        AppendSection(out, "bones", description.bones, AppendBone, true);
        out += "}\n";
        result.ok = true;
    } catch (const std::bad_alloc&) {
        result.text.clear();
        result.error = "out of memory";
    } catch (const std::exception& e) {  // the serializer's, should a text slip past the check
        result.text.clear();
        result.error = e.what();
    }
    return result;
}

}  // namespace y3d
