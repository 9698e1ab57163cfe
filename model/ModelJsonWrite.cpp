// The model description writer: one fixed layout, so that the same
// description always gives the same text.
#include <charconv>
#include <cstdio>
#include <new>
#include <system_error>

#include "model/ModelJson.h"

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

void AppendText(std::string& out, const std::string& text) {
    out += '"';
    for (const char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    char escape[8];
                    std::snprintf(escape, sizeof escape, "\\u%04x", c);
                    out += escape;
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
}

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
    }
    return result;
}

}  // namespace y3d
