#include "host/ModelBuilder.h"
#include "model/ModelDescription.h"

#include <utility>

namespace y3d {

msModel* BuildHostModel(const cModelDescription& description) { return BuildHostModel(cModelDescription(description)); }

msModel* BuildHostModel(cModelDescription&& description) {
    msModel* model = host::NewModel();
    if (model == nullptr) return nullptr;
    for (const cMaterialDescription& m : description.materials)
        host::AddMaterial(model, m.name.c_str(), m.ambient.data(), m.diffuse.data(), m.specular.data(),
                          m.diffuseTexture.c_str());
    for (cMeshDescription& m : description.meshes) {
        const int mesh = host::AddMesh(model, m.name.c_str(), m.material);
        // The rows leave the description here, so a caller must not count on its meshes
        // afterwards.
        host::TakeMeshRows(model, mesh, std::move(m.vertices), std::move(m.normals), std::move(m.triangles));
    }
    // A null comment keeps a bone without one apart from a bone whose comment is empty.
    for (const cBoneDescription& b : description.bones)
        host::AddBone(model, b.name.c_str(), b.parent.c_str(), b.position.data(), b.rotation.data(),
                      b.comment ? b.comment->c_str() : nullptr);
    return model;
}

}  // namespace y3d
