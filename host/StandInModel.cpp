// The stand-in model library: an in-memory host model behind the operations
// that the exporter imports. Records keep stable addresses (each is allocated
// on its own), since the exporter holds the pointers that it was given.
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "host/ModelBuilder.h"
#include "host/msModelLib.h"

// Keeps a model in memory and answers the exporter's C calls from it. The embedding program fills
// a model through the Add functions or TakeMeshRows, and the msModel_, msMesh_ and msBone_ getters
// then hand out pointers into that same storage as handles. Mesh and bone handles point at the
// record inside a larger private struct and are cast back to reach the rest; vertex and triangle
// handles point straight at rows in a mesh's vectors. Filling must therefore be finished before
// row handles are taken. msModel_Destroy empties the model and ends every handle, while FreeModel
// deletes the model itself.
struct msMaterial {
    char name[kMsMaterialNameSize];
    float ambient[4];
    float diffuse[4];
    float specular[4];
    char diffuseTexture[kMsTexturePathSize];
};

namespace {

// A vertex's handle (msVertex*) points at its row, and so does a triangle's
// (msTriangle*): the rows are the embedding program's own, taken over whole.
using cVertexRow = std::array<float, 5>;               // x, y, z, u, v
using cNormalRow = std::array<float, 3>;               // x, y, z
using cTriangleRow = std::array<std::uint16_t, 6>;     // three vertex, then three normal indices

struct cStandInMesh {
    msMesh record;  // first, so that a pointer to the record is the mesh handle
    // -1 means no material. The index is stored as given and not compared with the material list,
    // so a mesh may be added before its material.
    int materialIndex = -1;
    std::vector<cVertexRow> vertices;
    std::vector<cNormalRow> normals;
    std::vector<cTriangleRow> triangles;
};

// msVertex and msTriangle have no definition here; they are only names for row addresses. These
// casts hold only for pointers that msMesh_GetVertexAt or msMesh_GetTriangleAt returned.
const cVertexRow& RowOf(const msVertex* vertex) { return *reinterpret_cast<const cVertexRow*>(vertex); }
const cTriangleRow& RowOf(const msTriangle* triangle) { return *reinterpret_cast<const cTriangleRow*>(triangle); }

template <class T>
void Append(std::vector<T>& to, std::vector<T>&& rows) {
    // Taking over the storage drops any capacity reserved in the empty vector, which no longer
    // matters as the rows arrive complete. In the other case the rows are copied behind those
    // already there, so earlier indices keep their meaning.
    if (to.empty())
        to = std::move(rows);
    else
        to.insert(to.end(), rows.begin(), rows.end());
}

struct cStandInBone {
    msBone record;  // first: the handle that the exporter reads through
    std::optional<std::string> comment;
    // When set, it replaces only the length that msBone_GetComment returns; the text and the
    // record's pointer stay as they are.
    std::optional<int> reportedLength;
};

// Size must be at least 1, since size - 1 is the room for text. Zeroing the whole field first
// supplies the terminator and leaves no stray bytes behind it: a 40-byte name in a 32-byte field
// keeps 31 bytes, and byte 31 stays zero. A null text gives an empty field.
void CopyBounded(char* field, std::size_t size, const char* text) {
    std::memset(field, 0, size);
    if (text == nullptr) return;
    std::size_t n = std::strlen(text);
    if (n > size - 1) n = size - 1;
    std::memcpy(field, text, n);
}

// The getters' counterpart to CopyBounded: it writes the terminator itself and leaves the buffer's
// bytes after it untouched. With size 8, "Material" becomes "Materia" plus the terminator. A null
// buffer or a size of 0 or less writes nothing, which lets a caller ask for a length alone. The
// text must not be null.
void CopyOut(char* buffer, int size, const char* text) {
    if (buffer == nullptr || size <= 0) return;
    std::size_t n = std::strlen(text);
    if (n > static_cast<std::size_t>(size) - 1) n = static_cast<std::size_t>(size) - 1;
    std::memcpy(buffer, text, n);
    buffer[n] = '\0';
}

template <class T>
T* At(std::vector<std::unique_ptr<T>>& items, int index) {
    // The sign is tested first because a negative index cast to size_t would turn into a huge
    // value. The pointer returned is still owned by the vector.
    if (index < 0 || static_cast<std::size_t>(index) >= items.size()) return nullptr;
    return items[static_cast<std::size_t>(index)].get();
}

// Undoes the &mesh->record and &bone->record of the GetAt functions. It relies on the record being
// the first member, and a msMesh or msBone that was not created by AddMesh or AddBone must not be
// passed.
cStandInMesh* FromHandle(msMesh* mesh) { return reinterpret_cast<cStandInMesh*>(mesh); }
cStandInBone* FromHandle(msBone* bone) { return reinterpret_cast<cStandInBone*>(bone); }

}  // namespace

struct msModel {
    std::vector<std::unique_ptr<msMaterial>> materials;
    std::vector<std::unique_ptr<cStandInMesh>> meshes;
    std::vector<std::unique_ptr<cStandInBone>> bones;
    // Lives outside the cleared vectors, so it can still be read after msModel_Destroy and until
    // FreeModel.
    int destroyCount = 0;
};

namespace y3d::host {

// A failed allocation of the model gives null instead of an exception.
msModel* NewModel() { return new (std::nothrow) msModel; }

void FreeModel(msModel* model) { delete model; }

int DestroyCount(const msModel* model) { return model ? model->destroyCount : 0; }

// The model must not be null. A null colour is stored as four zeros, alpha included, and a null
// name or texture as empty text.
int AddMaterial(msModel* model, const char* name, const float ambient[4], const float diffuse[4],
                const float specular[4], const char* diffuseTexture) {
    auto material = std::make_unique<msMaterial>();
    CopyBounded(material->name, sizeof material->name, name);
    for (int i = 0; i < 4; ++i) {
        material->ambient[i] = ambient ? ambient[i] : 0.0f;
        material->diffuse[i] = diffuse ? diffuse[i] : 0.0f;
        material->specular[i] = specular ? specular[i] : 0.0f;
    }
    CopyBounded(material->diffuseTexture, sizeof material->diffuseTexture, diffuseTexture);
    model->materials.push_back(std::move(material));
    return static_cast<int>(model->materials.size()) - 1;
}

int AddMesh(msModel* model, const char* name, int materialIndex) {
    auto mesh = std::make_unique<cStandInMesh>();
    std::memset(&mesh->record, 0, sizeof mesh->record);
    CopyBounded(mesh->record.szName, sizeof mesh->record.szName, name);
    mesh->materialIndex = materialIndex;
    model->meshes.push_back(std::move(mesh));
    return static_cast<int>(model->meshes.size()) - 1;
}

int AddVertex(msModel* model, int mesh, float x, float y, float z, float u, float v) {
    cStandInMesh* m = At(model->meshes, mesh);
    if (m == nullptr) return -1;
    m->vertices.push_back({x, y, z, u, v});
    return static_cast<int>(m->vertices.size()) - 1;
}

int AddNormal(msModel* model, int mesh, float x, float y, float z) {
    cStandInMesh* m = At(model->meshes, mesh);
    if (m == nullptr) return -1;
    m->normals.push_back({x, y, z});
    return static_cast<int>(m->normals.size()) - 1;
}

// For an unknown mesh it returns before anything is moved, so the caller's vectors keep their
// rows.
void TakeMeshRows(msModel* model, int mesh, std::vector<std::array<float, 5>>&& vertices,
                  std::vector<std::array<float, 3>>&& normals,
                  std::vector<std::array<std::uint16_t, 6>>&& triangles) {
    cStandInMesh* m = At(model->meshes, mesh);
    if (m == nullptr) return;
    Append(m->vertices, std::move(vertices));
    Append(m->normals, std::move(normals));
    Append(m->triangles, std::move(triangles));
}

void ReserveMesh(msModel* model, int mesh, std::size_t vertices, std::size_t normals, std::size_t triangles) {
    cStandInMesh* m = At(model->meshes, mesh);
    if (m == nullptr) return;
    // reserve takes a total, so the present size is added: with 100 vertices held and 20 asked
    // for, it reserves 120.
    m->vertices.reserve(m->vertices.size() + vertices);
    m->normals.reserve(m->normals.size() + normals);
    m->triangles.reserve(m->triangles.size() + triangles);
}

int AddTriangle(msModel* model, int mesh, const std::uint16_t vertices[3], const std::uint16_t normals[3]) {
    cStandInMesh* m = At(model->meshes, mesh);
    if (m == nullptr) return -1;
    m->triangles.push_back({vertices[0], vertices[1], vertices[2], normals[0], normals[1], normals[2]});
    return static_cast<int>(m->triangles.size()) - 1;
}

// The parent is kept as a name and not looked up, so bones may be added in any order.
int AddBone(msModel* model, const char* name, const char* parent, const float position[3],
            const float rotation[3], const char* comment) {
    auto bone = std::make_unique<cStandInBone>();
    std::memset(&bone->record, 0, sizeof bone->record);
    CopyBounded(bone->record.szName, sizeof bone->record.szName, name);
    CopyBounded(bone->record.szParentName, sizeof bone->record.szParentName, parent);
    for (int i = 0; i < 3; ++i) {
        bone->record.Position[i] = position ? position[i] : 0.0f;
        bone->record.Rotation[i] = rotation ? rotation[i] : 0.0f;
    }
    if (comment != nullptr) {
        bone->comment = comment;
        // Points into the bone's own string, so it must be set after the comment is stored. The
        // bone is on the heap and only its unique_ptr moves into the list, which keeps this
        // address valid even for a short text held inside the string object.
        bone->record.pszComment = bone->comment->data();
    }
    model->bones.push_back(std::move(bone));
    return static_cast<int>(model->bones.size()) - 1;
}

void SetReportedCommentLength(msModel* model, int bone, int length) {
    if (cStandInBone* b = At(model->bones, bone)) b->reportedLength = length;
}

}  // namespace y3d::host

extern "C" {

int msModel_GetMeshCount(msModel* model) { return model ? static_cast<int>(model->meshes.size()) : 0; }

msMesh* msModel_GetMeshAt(msModel* model, int index) {
    if (model == nullptr) return nullptr;
    cStandInMesh* mesh = At(model->meshes, index);
    return mesh ? &mesh->record : nullptr;
}

int msModel_GetMaterialCount(msModel* model) { return model ? static_cast<int>(model->materials.size()) : 0; }

msMaterial* msModel_GetMaterialAt(msModel* model, int index) {
    return model ? At(model->materials, index) : nullptr;
}

int msModel_GetBoneCount(msModel* model) { return model ? static_cast<int>(model->bones.size()) : 0; }

msBone* msModel_GetBoneAt(msModel* model, int index) {
    if (model == nullptr) return nullptr;
    cStandInBone* bone = At(model->bones, index);
    return bone ? &bone->record : nullptr;
}

// The msModel object survives, so DestroyCount still works and the count getters answer 0. Each
// further call is counted too.
void msModel_Destroy(msModel* model) {
    if (model == nullptr) return;
    model->materials.clear();
    model->meshes.clear();
    model->bones.clear();
    ++model->destroyCount;
}

void msMesh_GetName(msMesh* mesh, char* name, int size) { CopyOut(name, size, mesh ? mesh->szName : ""); }

int msMesh_GetMaterialIndex(msMesh* mesh) { return mesh ? FromHandle(mesh)->materialIndex : -1; }

int msMesh_GetVertexCount(msMesh* mesh) {
    return mesh ? static_cast<int>(FromHandle(mesh)->vertices.size()) : 0;
}

int msMesh_GetTriangleCount(msMesh* mesh) {
    return mesh ? static_cast<int>(FromHandle(mesh)->triangles.size()) : 0;
}

msVertex* msMesh_GetVertexAt(msMesh* mesh, int index) {
    if (mesh == nullptr) return nullptr;
    auto& vertices = FromHandle(mesh)->vertices;
    if (index < 0 || static_cast<std::size_t>(index) >= vertices.size()) return nullptr;
    // The address holds only while the vector is not reallocated; adding rows to this mesh can end
    // it.
    return reinterpret_cast<msVertex*>(&vertices[static_cast<std::size_t>(index)]);
}

msTriangle* msMesh_GetTriangleAt(msMesh* mesh, int index) {
    if (mesh == nullptr) return nullptr;
    auto& triangles = FromHandle(mesh)->triangles;
    if (index < 0 || static_cast<std::size_t>(index) >= triangles.size()) return nullptr;
    return reinterpret_cast<msTriangle*>(&triangles[static_cast<std::size_t>(index)]);
}

void msMesh_GetVertexNormalAt(msMesh* mesh, int index, float normal[3]) {
    if (normal == nullptr) return;
    // Zeroed before the checks, so each early return below leaves a defined normal. The index runs
    // over the mesh's normals, whose number can differ from that of its vertices.
    normal[0] = normal[1] = normal[2] = 0.0f;
    if (mesh == nullptr || index < 0) return;
    auto& normals = FromHandle(mesh)->normals;
    if (static_cast<std::size_t>(index) >= normals.size()) return;
    for (int i = 0; i < 3; ++i) normal[i] = normals[static_cast<std::size_t>(index)][i];
}

void msVertex_GetVertex(msVertex* vertex, float position[3]) {
    if (position == nullptr) return;
    if (vertex == nullptr) {
        position[0] = position[1] = position[2] = 0.0f;
        return;
    }
    for (int i = 0; i < 3; ++i) position[i] = RowOf(vertex)[i];
}

void msVertex_GetTexCoords(msVertex* vertex, float texCoords[2]) {
    if (texCoords == nullptr) return;
    if (vertex == nullptr) {
        texCoords[0] = texCoords[1] = 0.0f;
        return;
    }
    // Skips x, y and z: u is at position 3 of the row and v at 4.
    for (int i = 0; i < 2; ++i) texCoords[i] = RowOf(vertex)[3 + i];
}

void msTriangle_GetVertexIndices(msTriangle* triangle, unsigned short indices[3]) {
    if (indices == nullptr) return;
    for (int i = 0; i < 3; ++i) indices[i] = triangle ? RowOf(triangle)[i] : 0;
}

void msTriangle_GetNormalIndices(msTriangle* triangle, unsigned short indices[3]) {
    if (indices == nullptr) return;
    // The normal indices follow the three vertex indices: a row of 4, 5, 6, 0, 1, 2 gives 0, 1, 2
    // here and 4, 5, 6 from msTriangle_GetVertexIndices.
    for (int i = 0; i < 3; ++i) indices[i] = triangle ? RowOf(triangle)[3 + i] : 0;
}

void msMaterial_GetName(msMaterial* material, char* name, int size) {
    CopyOut(name, size, material ? material->name : "");
}

static void CopyColour(const float* from, float colour[4]) {
    if (colour == nullptr) return;
    for (int i = 0; i < 4; ++i) colour[i] = from ? from[i] : 0.0f;
}

void msMaterial_GetAmbient(msMaterial* material, float colour[4]) {
    CopyColour(material ? material->ambient : nullptr, colour);
}

void msMaterial_GetDiffuse(msMaterial* material, float colour[4]) {
    CopyColour(material ? material->diffuse : nullptr, colour);
}

void msMaterial_GetSpecular(msMaterial* material, float colour[4]) {
    CopyColour(material ? material->specular : nullptr, colour);
}

void msMaterial_GetDiffuseTexture(msMaterial* material, char* path, int size) {
    CopyOut(path, size, material ? material->diffuseTexture : "");
}

// The length returned is that of the full text, even when the copy was cut, so a caller can ask
// with a null buffer and then pass length + 1 bytes. For "root" it returns 4; a buffer of 4
// receives "roo" and the result is still 4.
int msBone_GetComment(msBone* bone, char* comment, int size) {
    if (bone == nullptr) {
        CopyOut(comment, size, "");
        return 0;
    }
    cStandInBone* b = FromHandle(bone);
    const char* text = b->comment ? b->comment->c_str() : "";
    CopyOut(comment, size, text);
    // Checked after the copy, so the buffer holds the real text whatever length is reported: "abc"
    // with a reported length of 10 copies "abc" and returns 10.
    if (b->reportedLength) return *b->reportedLength;
    return static_cast<int>(std::strlen(text));
}

}  // extern "C"
