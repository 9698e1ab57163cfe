// The loader entry of the stand-in msModelLib.dll: a model description file
// into the in-memory host model, the same road the command line takes.
#include "windows/test/StandInLoader.h"

#include <cstdio>
#include <exception>
#include <string>

#include "host/ModelBuilder.h"
#include "model/ModelDescription.h"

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
