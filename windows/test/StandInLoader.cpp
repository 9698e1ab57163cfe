// The loader entry of the stand-in msModelLib.dll: a model description file
// into the in-memory host model, the same road the command line takes.
#include "windows/test/StandInLoader.h"

#include <cstdio>
#include <exception>
#include <string>

#include "host/ModelBuilder.h"
#include "model/ModelDescription.h"

#if __has_include("model/ModelJson.h")
#include "model/ModelJson.h"

namespace {

// The loader of the command line, so that both builds read a description
// into the very same host model.
bool LoadDescription(const char* path, y3d::cModelDescription& description, std::string& error) {
    y3d::cModelLoadResult loaded = y3d::LoadModelDescription(path);
    if (!loaded.ok) {
        error = loaded.error;
        return false;
    }
    description = std::move(loaded.description);
    return true;
}

}  // namespace

#else
#include <fstream>

#include <nlohmann/json.hpp>

namespace {

// Until the command line's loader is in the tree: the description's fields
// read directly, without its checks (the test models are well formed).
template <std::size_t N>
void ReadFloats(const nlohmann::json& item, const char* key, std::array<float, N>& into, float fourth) {
    into.fill(0.0f);
    if (!item.contains(key)) return;
    const auto& values = item.at(key);
    for (std::size_t i = 0; i < N; ++i)
        into[i] = i < values.size() ? static_cast<float>(values.at(i).get<double>()) : fourth;
}

bool LoadDescription(const char* path, y3d::cModelDescription& description, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = std::string(path) + ": cannot open the file";
        return false;
    }
    const nlohmann::json root = nlohmann::json::parse(in);
    for (const auto& m : root.value("materials", nlohmann::json::array())) {
        y3d::cMaterialDescription material;
        material.name = m.at("name").get<std::string>();
        ReadFloats(m, "ambient", material.ambient, 1.0f);
        ReadFloats(m, "diffuse", material.diffuse, 1.0f);
        ReadFloats(m, "specular", material.specular, 1.0f);
        material.diffuseTexture = m.value("diffuseTexture", std::string());
        description.materials.push_back(material);
    }
    for (const auto& m : root.value("meshes", nlohmann::json::array())) {
        y3d::cMeshDescription mesh;
        mesh.name = m.at("name").get<std::string>();
        mesh.material = m.value("material", -1);
        for (const auto& v : m.value("vertices", nlohmann::json::array())) {
            std::array<float, 5> vertex{};
            for (std::size_t i = 0; i < 5; ++i) vertex[i] = static_cast<float>(v.at(i).get<double>());
            mesh.vertices.push_back(vertex);
        }
        for (const auto& n : m.value("normals", nlohmann::json::array())) {
            std::array<float, 3> normal{};
            for (std::size_t i = 0; i < 3; ++i) normal[i] = static_cast<float>(n.at(i).get<double>());
            mesh.normals.push_back(normal);
        }
        for (const auto& t : m.value("triangles", nlohmann::json::array())) {
            std::array<std::uint16_t, 6> triangle{};
            for (std::size_t i = 0; i < 6; ++i) triangle[i] = t.at(i).get<std::uint16_t>();
            mesh.triangles.push_back(triangle);
        }
        description.meshes.push_back(mesh);
    }
    for (const auto& b : root.value("bones", nlohmann::json::array())) {
        y3d::cBoneDescription bone;
        bone.name = b.at("name").get<std::string>();
        bone.parent = b.value("parent", std::string());
        ReadFloats(b, "position", bone.position, 0.0f);
        ReadFloats(b, "rotation", bone.rotation, 0.0f);
        if (b.contains("comment")) bone.comment = b.at("comment").get<std::string>();
        description.bones.push_back(bone);
    }
    return true;
}

}  // namespace
#endif

extern "C" {

msModel* StandInLoadModel(const char* path) {
    try {
        y3d::cModelDescription description;
        std::string error;
        if (!LoadDescription(path, description, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return nullptr;
        }
        return y3d::BuildHostModel(description);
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
