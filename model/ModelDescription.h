// A host model as plain data: what the model description (JSON) holds, what
// the foreign-format importers produce, and what fills the stand-in host.
#ifndef Y3D_MODEL_MODELDESCRIPTION_H
#define Y3D_MODEL_MODELDESCRIPTION_H

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/msModelLib.h"

namespace y3d {

struct cMaterialDescription {
    std::string name;                       // at most 31 bytes
    std::array<float, 4> ambient{};         // red, green, blue, alpha
    std::array<float, 4> diffuse{};
    std::array<float, 4> specular{};
    std::string diffuseTexture;             // empty: none; at most 127 bytes
    friend bool operator==(const cMaterialDescription&, const cMaterialDescription&) = default;
};

struct cMeshDescription {
    std::string name;                       // at most 127 bytes
    int material = -1;                      // -1: none
    std::vector<std::array<float, 5>> vertices;       // x, y, z, u, v
    std::vector<std::array<float, 3>> normals;        // x, y, z
    std::vector<std::array<std::uint16_t, 6>> triangles;  // 3 vertex, then 3 normal indices
    friend bool operator==(const cMeshDescription&, const cMeshDescription&) = default;
};

struct cBoneDescription {
    std::string name;                       // at most 31 bytes
    std::string parent;                     // empty: none; at most 31 bytes
    std::array<float, 3> position{};        // host units
    std::array<float, 3> rotation{};        // radians about x, y, z
    std::optional<std::string> comment;     // none: no comment
    friend bool operator==(const cBoneDescription&, const cBoneDescription&) = default;
};

struct cModelDescription {
    std::vector<cMaterialDescription> materials;
    std::vector<cMeshDescription> meshes;
    std::vector<cBoneDescription> bones;
    // Numbers compare as floats: -0 equals +0.
    friend bool operator==(const cModelDescription&, const cModelDescription&) = default;
};

// A new stand-in host model holding the description; free it with
// y3d::host::FreeModel. Null when memory runs out. Given the description to
// keep, the model takes its meshes' rows instead of copying them.
msModel* BuildHostModel(const cModelDescription& description);
msModel* BuildHostModel(cModelDescription&& description);

}  // namespace y3d

#endif
