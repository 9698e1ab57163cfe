// The loader entry of the stand-in msModelLib.dll: a model description file
// into the in-memory host model.
//
// The test models are the well-formed descriptions the tests write, which the
// command line reads too; this reads them into the same description, each
// number as the double nearest its text, rounded once to f32, as the command
// line's loader does (a number written as an integer is read as one, so that
// "-0" would lose its sign here: the tests write their floats with a fraction).
// The command line's loader holds the format's checks.
#include "windows/test/StandInLoader.h"

#include <charconv>
#include <cstdio>
#include <exception>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "host/ModelBuilder.h"
#include "model/ModelDescription.h"
#include "model/ModelJson.h"

namespace {

using json = nlohmann::json;

template <class T, std::size_t N>
void Numbers(const json& object, const char* key, std::array<T, N>& out, std::size_t least = N) {
    const auto it = object.find(key);
    if (it == object.end()) return;
    if (!it->is_array() || it->size() < least || it->size() > N) throw std::runtime_error(std::string(key) + ": wrong count");
    for (std::size_t i = 0; i < it->size(); ++i) out[i] = (*it)[i].get<T>();
    if (it->size() == 3 && N == 4) out[3] = T(1);
}

template <class T, std::size_t N>
void Rows(const json& object, const char* key, std::vector<std::array<T, N>>& out) {
    const auto it = object.find(key);
    if (it == object.end()) return;
    for (const json& row : *it) {
        std::array<T, N>& r = out.emplace_back();
        if (!row.is_array() || row.size() != N) throw std::runtime_error(std::string(key) + ": wrong count");
        for (std::size_t i = 0; i < N; ++i) r[i] = row[i].get<T>();
    }
}

std::string Text(const json& object, const char* key) { return object.value(key, std::string()); }

// Numbers as double, from their text, the same road as the command line's loader.
class cExactNumbers : public nlohmann::detail::json_sax_dom_parser<json> {
public:
    using json_sax_dom_parser::json_sax_dom_parser;
    bool number_float(number_float_t, const string_t& text) {
        double value = 0;
        std::from_chars(text.data(), text.data() + text.size(), value);
        return json_sax_dom_parser::number_float(value, text);
    }
};

bool LoadDescription(const char* path, y3d::cModelDescription& d, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = std::string(path) + ": can't open";
        return false;
    }
    std::stringstream text;
    text << file.rdbuf();
    try {
        json root;
        cExactNumbers sax(root);
        if (!json::sax_parse(text.str(), &sax)) throw std::runtime_error("invalid JSON");
        for (const json& m : root.value("materials", json::array())) {
            y3d::cMaterialDescription& out = d.materials.emplace_back();
            out.name = Text(m, "name");
            Numbers(m, "ambient", out.ambient, 3);
            Numbers(m, "diffuse", out.diffuse, 3);
            Numbers(m, "specular", out.specular, 3);
            out.diffuseTexture = Text(m, "diffuseTexture");
        }
        for (const json& m : root.value("meshes", json::array())) {
            y3d::cMeshDescription& out = d.meshes.emplace_back();
            out.name = Text(m, "name");
            out.material = m.value("material", -1);
            Rows(m, "vertices", out.vertices);
            Rows(m, "normals", out.normals);
            Rows(m, "triangles", out.triangles);
        }
        for (const json& b : root.value("bones", json::array())) {
            y3d::cBoneDescription& out = d.bones.emplace_back();
            out.name = Text(b, "name");
            out.parent = Text(b, "parent");
            Numbers(b, "position", out.position);
            Numbers(b, "rotation", out.rotation);
            if (b.contains("comment")) out.comment = Text(b, "comment");
        }
    } catch (const std::exception& e) {
        error = std::string(path) + ": " + e.what();
        return false;
    }
    error = y3d::CheckModelDescription(d);
    if (!error.empty()) error = std::string(path) + ": " + error;
    return error.empty();
}

}  // namespace


extern "C" {

msModel* StandInLoadModel(const char* path) {
    try {
        y3d::cModelDescription description;
        std::string error;
        if (!LoadDescription(path, description, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return nullptr;
        }
        return y3d::BuildHostModel(std::move(description));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", path, e.what());
        return nullptr;
    }
}

void StandInFreeModel(msModel* model) { y3d::host::FreeModel(model); }

int StandInDestroyCount(msModel* model) { return y3d::host::DestroyCount(model); }

msModel* StandInNewModel(void) { return y3d::host::NewModel(); }

int StandInAddMaterial(msModel* model, const char* name, const float ambient[4], const float diffuse[4],
                       const float specular[4], const char* diffuseTexture) {
    return y3d::host::AddMaterial(model, name, ambient, diffuse, specular, diffuseTexture);
}

int StandInAddMesh(msModel* model, const char* name, int material) {
    return y3d::host::AddMesh(model, name, material);
}

int StandInAddVertex(msModel* model, int mesh, const float vertex[5]) {
    return y3d::host::AddVertex(model, mesh, vertex[0], vertex[1], vertex[2], vertex[3], vertex[4]);
}

int StandInAddNormal(msModel* model, int mesh, const float normal[3]) {
    return y3d::host::AddNormal(model, mesh, normal[0], normal[1], normal[2]);
}

int StandInAddTriangle(msModel* model, int mesh, const unsigned short vertices[3], const unsigned short normals[3]) {
    return y3d::host::AddTriangle(model, mesh, vertices, normals);
}

}  // extern "C"
