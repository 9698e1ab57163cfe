// The stand-in model library's own API: how an embedding program (tests, the
// command line, the model loaders) makes a host model in memory and fills it.
// The exporter never calls these; it sees the model only through msModelLib.h.
//
// Texts are copied into the host's fixed fields with a bounded copy, as the
// host keeps them: bone, parent and material names hold at most 31 bytes,
// mesh names and texture paths at most 127. Loaders refuse longer texts
// before they get here.
#ifndef Y3D_HOST_MODELBUILDER_H
#define Y3D_HOST_MODELBUILDER_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/msModelLib.h"

namespace y3d::host {

// A new, empty model. The embedding program owns it and ends it with FreeModel;
// msModel_Destroy (the exporter's last call of a complete export) only
// releases its contents and marks it destroyed.
msModel* NewModel();
void FreeModel(msModel* model);

// How often msModel_Destroy was called for this model.
int DestroyCount(const msModel* model);

// Each Add returns the new item's index. Colours are red, green, blue, alpha.
int AddMaterial(msModel* model, const char* name, const float ambient[4], const float diffuse[4],
                const float specular[4], const char* diffuseTexture);
// materialIndex -1: no material.
int AddMesh(msModel* model, const char* name, int materialIndex);
int AddVertex(msModel* model, int mesh, float x, float y, float z, float u, float v);
int AddNormal(msModel* model, int mesh, float x, float y, float z);
int AddTriangle(msModel* model, int mesh, const std::uint16_t vertices[3], const std::uint16_t normals[3]);
// The rows of a mesh handed over whole: vertices as x, y, z, u, v; normals as
// x, y, z; triangles as three vertex indices, then three normal indices. An
// empty mesh takes the vectors' storage, so nothing is copied; otherwise they
// are added after the rows it has, as the single Adds would add them.
void TakeMeshRows(msModel* model, int mesh, std::vector<std::array<float, 5>>&& vertices,
                  std::vector<std::array<float, 3>>&& normals,
                  std::vector<std::array<std::uint16_t, 6>>&& triangles);
// Room for that many more vertices, normals and triangles in the mesh, so
// that adding them allocates nothing. Throws std::bad_alloc when it cannot.
void ReserveMesh(msModel* model, int mesh, std::size_t vertices, std::size_t normals, std::size_t triangles);
// parent and comment may be null: no parent, no comment.
int AddBone(msModel* model, const char* name, const char* parent, const float position[3],
            const float rotation[3], const char* comment);

// Makes msBone_GetComment report this length for the bone, whatever its text
// holds, as a faulty host might.
void SetReportedCommentLength(msModel* model, int bone, int length);

}  // namespace y3d::host

#endif
