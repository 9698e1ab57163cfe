#include "host/ModelBuilder.h"
#include "model/ModelDescription.h"

namespace y3d {

msModel* BuildHostModel(const cModelDescription& description) {
    msModel* model = host::NewModel();
    if (model == nullptr) return nullptr;
    for (const cMaterialDescription& m : description.materials)
        host::AddMaterial(model, m.name.c_str(), m.ambient.data(), m.diffuse.data(), m.specular.data(),
                          m.diffuseTexture.c_str());
    for (const cMeshDescription& m : description.meshes) {
        const int mesh = host::AddMesh(model, m.name.c_str(), m.material);
        host::ReserveMesh(model, mesh, m.vertices.size(), m.normals.size(), m.triangles.size());
        for (const auto& v : m.vertices) host::AddVertex(model, mesh, v[0], v[1], v[2], v[3], v[4]);
        for (const auto& n : m.normals) host::AddNormal(model, mesh, n[0], n[1], n[2]);
        for (const auto& t : m.triangles) host::AddTriangle(model, mesh, &t[0], &t[3]);
    }
    for (const cBoneDescription& b : description.bones)
        host::AddBone(model, b.name.c_str(), b.parent.c_str(), b.position.data(), b.rotation.data(),
                      b.comment ? b.comment->c_str() : nullptr);
    return model;
}

}  // namespace y3d
