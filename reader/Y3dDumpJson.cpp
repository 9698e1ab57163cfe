// The JSON dump behind `y3d dump --json`.

#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "export/FileFormat.h"
#include "reader/Y3dReader.h"

namespace y3d {
namespace {

// Keys in file order, and floats kept as f32, so that each is written in its
// shortest form that reads back to the same f32 (0.2, not 0.20000000298023224).
using cJson = nlohmann::basic_json<nlohmann::ordered_map, std::vector, std::string, bool, std::int64_t,
                                   std::uint64_t, float>;

// JSON has no NaN and no infinities: those are written as strings.
cJson Float(float value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    return value;
}

template <typename T, std::size_t N>
cJson Array(const std::array<T, N>& values) {
    cJson out = cJson::array();
    for (const T& v : values) {
        if constexpr (std::is_floating_point_v<T>) out.push_back(Float(v));
        else out.push_back(v);
    }
    return out;
}

template <typename T>
cJson Arrays(const std::vector<T>& rows) {
    cJson out = cJson::array();
    for (const T& row : rows) out.push_back(Array(row));
    return out;
}

cJson Values(const std::vector<std::uint16_t>& values) {
    cJson out = cJson::array();
    for (std::uint16_t v : values) out.push_back(v);
    return out;
}

cJson MeshBlock(const cY3dMeshBlock& b) {
    cJson j = cJson::object();
    j["format"] = b.format;
    j["reserved"] = Array(b.reserved);
    j["vertexCounts"] = Array(b.vertexCounts);
    j["constant"] = b.constant;
    j["positions"] = Arrays(b.positions);
    j["normals"] = Arrays(b.normals);
    j["uvs"] = Arrays(b.uvs);
    j["triangleCount"] = b.triangleCount;
    j["materialName"] = b.materialName;
    j["diffuseTexture"] = b.diffuseTexture;
    j["bumpTexture"] = b.bumpTexture;
    j["specularTexture"] = b.specularTexture;
    j["reservedTexture"] = b.reservedTexture;
    j["glowTexture"] = b.glowTexture;
    j["textureReserved"] = Array(b.textureReserved);
    j["defaultEntry"] = b.defaultEntry;
    j["defaultReserved"] = b.defaultReserved;
    j["triangles"] = Arrays(b.triangles);
    j["tripleCount"] = b.tripleCount;
    j["tripleReserved"] = b.tripleReserved;
    j["vertexTriples"] = Arrays(b.vertexTriples);
    j["bounds"] = Array(b.bounds);
    if (b.format == kMeshFormatBump || !b.normalPairs.empty()) j["normalPairs"] = Arrays(b.normalPairs);
    j["groupCount"] = b.groupCount;
    j["groupReserved"] = b.groupReserved;
    j["groups"] = Arrays(b.groups);
    j["listLength"] = b.listLength;
    j["listReserved"] = b.listReserved;
    j["firstList"] = Values(b.firstList);
    j["secondList"] = Values(b.secondList);
    j["endValue"] = b.endValue;
    j["endByte"] = b.endByte;
    return j;
}

// Pretty printing with every array of plain values on one line, so that a
// position or a triangle takes one line, not five.
bool IsFlat(const cJson& j) {
    if (j.is_object()) return j.empty();
    if (!j.is_array()) return true;
    for (const cJson& item : j)
        if (item.is_structured()) return false;
    return true;
}

void Write(const cJson& j, std::size_t depth, std::string& out) {
    const auto scalar = [](const cJson& value) { return value.dump(-1, ' ', false, cJson::error_handler_t::replace); };
    if (!j.is_structured() || j.empty()) {
        out += scalar(j);
    } else if (j.is_array() && IsFlat(j)) {
        out += '[';
        bool first = true;
        for (const cJson& item : j) {
            out += first ? "" : ", ";
            out += scalar(item);
            first = false;
        }
        out += ']';
    } else {
        const std::string indent(2 * (depth + 1), ' ');
        out += j.is_object() ? "{\n" : "[\n";
        bool first = true;
        for (auto it = j.begin(); it != j.end(); ++it) {
            out += first ? "" : ",\n";
            out += indent;
            if (j.is_object()) out += scalar(cJson(it.key())) + ": ";
            Write(it.value(), depth + 1, out);
            first = false;
        }
        out += "\n" + std::string(2 * depth, ' ') + (j.is_object() ? "}" : "]");
    }
}

}  // namespace

std::string DumpY3dJson(const cY3dFile& file) {
    cJson root = cJson::object();
    root["size"] = file.size;
    root["header"] = {{"magic", file.header.magic},
                      {"reserved", file.header.reserved},
                      {"version", Float(file.header.version)}};
    root["materialCount"] = file.materialCount;
    cJson materials = cJson::array();
    for (const cY3dMaterial& m : file.materials) {
        cJson j = cJson::object();
        j["name"] = m.name;
        j["ambient"] = Array(m.ambient);
        j["diffuse"] = Array(m.diffuse);
        j["specular"] = Array(m.specular);
        j["fixedValue"] = Float(m.fixedValue);
        j["shading"] = m.shading;
        j["zeroByte"] = m.zeroByte;
        j["zeroWord"] = m.zeroWord;
        j["mode"] = m.mode;
        j["endWord"] = m.endWord;
        materials.push_back(std::move(j));
    }
    root["materials"] = std::move(materials);
    root["nodeCount"] = file.nodeCount;
    cJson nodes = cJson::array();
    for (const cY3dNode& n : file.nodes) {
        cJson j = cJson::object();
        j["name"] = n.name;
        j["number"] = n.number;
        j["reserved1"] = n.reserved1;
        j["type"] = n.type;
        j["parent"] = n.parent;
        j["reserved2"] = n.reserved2;
        cJson rotation = cJson::array();
        for (std::size_t i = 0; i < 9; ++i) rotation.push_back(Float(n.values[i]));
        j["rotation"] = std::move(rotation);
        j["position"] = {Float(n.values[9]), Float(n.values[10]), Float(n.values[11])};
        if (n.type == kNodeS) j["comment"] = n.comment;
        if (n.type == kNodeE) j["repeatedName"] = n.repeatedName;
        if (n.mesh >= 0 && static_cast<std::size_t>(n.mesh) < file.meshes.size())
            j["mesh"] = MeshBlock(file.meshes[static_cast<std::size_t>(n.mesh)]);
        nodes.push_back(std::move(j));
    }
    root["nodes"] = std::move(nodes);
    root["trailer"] = Array(file.trailer);
    std::string out;
    Write(root, 0, out);
    return out + "\n";
}

}  // namespace y3d
