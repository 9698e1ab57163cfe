/*
 * Walks a scene read through Assimp and records what would be dropped from it, gathering the
 * findings into a list of facts that the caller owns. FindPointsAndLines works on the reader's raw
 * scene, while FindLosses goes through the mapped one: meshes first, then animations, materials,
 * cameras and lights. Each finding ends in AddFactItem, which merges it into the fact with the
 * same kind and text or appends a new one, so facts stand in the order in which their kinds were
 * first met. Nothing is kept between calls except that list, and the scenes are only read.
 */
#include "import/SourceFacts.h"

#include <assimp/mesh.h>
#include <assimp/scene.h>

#include <algorithm>
#include <set>

namespace y3d {
namespace {

std::string Text(const aiString& s) { return std::string(s.C_Str()); }

// An unnamed mesh is told by its index without quotes, so mesh 3 without a name stays distinct
// from one that is named "mesh 3".
std::string MeshItem(const aiMesh& mesh, unsigned index) {
    const std::string name = Text(mesh.mName);
    return name.empty() ? "mesh " + std::to_string(index) : QuotedItem(name);
}

std::string Counted(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// A vertex colour set that is white everywhere changes nothing.
bool HoldsColour(const aiMesh& mesh, unsigned set) {
    // The comparison with white is exact and includes alpha: a white set with alpha 0.5 on a
    // single vertex counts as colour. An absent set is a null pointer and holds none.
    const aiColor4D* colours = mesh.mColors[set];
    if (colours == nullptr) return false;
    for (unsigned v = 0; v < mesh.mNumVertices; ++v)
        if (colours[v].r != 1.0f || colours[v].g != 1.0f || colours[v].b != 1.0f || colours[v].a != 1.0f) return true;
    return false;
}

// A skin of one joint that moves every vertex with weight 1 is the joint's
// own transform: nothing is lost.
bool IsRigidSkin(const aiMesh& mesh) {
    if (mesh.mNumBones != 1 || mesh.mBones == nullptr || mesh.mBones[0] == nullptr) return false;
    const aiBone& bone = *mesh.mBones[0];
    // The threshold leaves room for rounding: a weight of 0.9995 still passes as 1, while 0.99
    // makes the mesh count as skinned.
    for (unsigned w = 0; w < bone.mNumWeights; ++w)
        if (bone.mWeights == nullptr || bone.mWeights[w].mWeight < 0.999f) return false;
    return true;
}

// The kinds of map that the file has no place for, in the order they are
// told; a kind's name is used for the types that mean the same.
struct cMapKind {
    aiTextureType type;
    const char* name;
    const char* gltfName;  // what the glTF reader puts there, when it differs
};
// The order matters beyond the telling, because the first kind to name an image claims it. For
// glTF, the entry for unknown use stands before metalness and roughness, so an image that all
// three name is told once, as the metal-rough map.
constexpr cMapKind kMapKinds[] = {
    {aiTextureType_NORMALS, "normal map", nullptr},
    {aiTextureType_NORMAL_CAMERA, "normal map", nullptr},
    {aiTextureType_HEIGHT, "bump map", nullptr},
    {aiTextureType_EMISSIVE, "emissive map", nullptr},
    {aiTextureType_EMISSION_COLOR, "emissive map", nullptr},
    {aiTextureType_UNKNOWN, "map of unknown use", "metal-rough map"},
    {aiTextureType_METALNESS, "metalness map", nullptr},
    {aiTextureType_DIFFUSE_ROUGHNESS, "roughness map", nullptr},
    {aiTextureType_LIGHTMAP, "light map", "occlusion map"},
    {aiTextureType_AMBIENT_OCCLUSION, "occlusion map", nullptr},
    {aiTextureType_SPECULAR, "specular map", nullptr},
    {aiTextureType_SHININESS, "glossiness map", nullptr},
    {aiTextureType_OPACITY, "opacity map", nullptr},
    {aiTextureType_DISPLACEMENT, "displacement map", nullptr},
    {aiTextureType_REFLECTION, "reflection map", nullptr},
    {aiTextureType_AMBIENT, "ambient map", nullptr},
    {aiTextureType_SHEEN, "sheen map", nullptr},
    {aiTextureType_CLEARCOAT, "clearcoat map", nullptr},
    {aiTextureType_TRANSMISSION, "transmission map", nullptr},
    {aiTextureType_BASE_COLOR, "base colour map", nullptr},
};

// Null stands for repeat, and also for any mode not listed here; the caller prints "repeat" for
// it.
const char* WrapModeName(int mode) {
    switch (mode) {
        case aiTextureMapMode_Clamp: return "clamp";
        case aiTextureMapMode_Mirror: return "mirror";
        case aiTextureMapMode_Decal: return "decal";
        default: return nullptr;
    }
}

void FindMaterialLosses(const cSourceScene& scene, const cMaterialNames& names, bool gltf,
                        const cConvertedMaps& converted, std::vector<cSourceFact>& facts) {
    // names runs parallel to scene.materials, and the double bound keeps a shorter list from being
    // read past its end.
    for (unsigned i = 0; i < scene.materials.size() && i < names.size(); ++i) {
        const cSourceMaterial& material = scene.materials[i];
        if (names[i].empty() || material.missing) continue;
        const std::string item = QuotedItem(names[i]);
        // Paths of maps already told for this material: a file that names
        // one image for several uses of one map (glTF's metal-rough texture
        // as metalness and roughness too) loses it once. The base colour map
        // that names the diffuse texture is that texture.
        std::set<std::string> told;
        // Keeps each kind to one item per material, so a fact's count is a number of materials,
        // not of images. Three further diffuse textures give one item, with the first one's path.
        std::set<std::string> kindsTold;
        const std::string* first = material.Texture(aiTextureType_DIFFUSE);
        // Stays empty without a diffuse texture; a base colour map with a path is then told as a
        // loss, and the wrap modes are passed over. This path is not put into told, so a specular
        // map that reuses the diffuse image is still told.
        const std::string diffuse = first != nullptr ? *first : std::string();
        // Starts at 1 because texture 0 is the diffuse texture that is kept.
        for (unsigned k = 1; k < material.TextureCount(aiTextureType_DIFFUSE); ++k) {
            const std::string* path = material.Texture(aiTextureType_DIFFUSE, k);
            if (path != nullptr && *path != diffuse && told.insert(*path).second &&
                kindsTold.insert("further diffuse texture").second)
                AddFactItem(facts, eSourceFact::kMap, "further diffuse texture", item + " (" + *path + ")");
        }
        for (const cMapKind& kind : kMapKinds) {
            const std::string name = gltf && kind.gltfName != nullptr ? kind.gltfName : kind.name;
            for (unsigned k = 0; k < material.TextureCount(kind.type); ++k) {
                const std::string* path = material.Texture(kind.type, k);
                if (path == nullptr) continue;
                if (kind.type == aiTextureType_BASE_COLOR && *path == diffuse) continue;
                // The path is tested first, so a repeated image does not use up its kind: a second
                // map of that kind with another path can still be told.
                if (!told.insert(*path).second || !kindsTold.insert(name).second) continue;
                // Comes after the inserts on purpose: a map that became a layer still claims its
                // path and kind. If a normal map did, the same image listed again as a camera
                // normal map is not told. The name in converted must match the one chosen above,
                // glTF variant included.
                if (converted.count({i, name}) != 0) continue;
                AddFactItem(facts, eSourceFact::kMap, name, item + " (" + *path + ")");
            }
        }
        if (material.twoSided.value_or(0) != 0) AddFactItem(facts, eSourceFact::kDoubleSided, "", item);
        if (!diffuse.empty()) {
            // An unset mode counts as repeat. With clamp in u and nothing set in v, the item ends
            // in "(clamp in u, repeat in v)"; with repeat in both, no fact is added.
            const int u = material.diffuseWrapU.value_or(aiTextureMapMode_Wrap);
            const int v = material.diffuseWrapV.value_or(aiTextureMapMode_Wrap);
            const char* uName = WrapModeName(u);
            const char* vName = WrapModeName(v);
            if (uName != nullptr || vName != nullptr)
                AddFactItem(facts, eSourceFact::kWrapMode, "",
                            item + " (" + (uName != nullptr ? uName : "repeat") + " in u, " +
                                (vName != nullptr ? vName : "repeat") + " in v)");
        }
    }
}

}  // namespace

std::string QuotedItem(const std::string& name) { return "\"" + name + "\""; }

void AddFactItem(std::vector<cSourceFact>& facts, eSourceFact kind, const std::string& what, const std::string& item,
                 bool all) {
    auto fact = std::find_if(facts.begin(), facts.end(),
                             [&](const cSourceFact& f) { return f.kind == kind && f.what == what; });
    // push_back may move the vector's storage and invalidate the iterator, so it is taken anew
    // from the end.
    if (fact == facts.end()) {
        facts.push_back({kind, what, 0, {}});
        fact = facts.end() - 1;
    }
    // Counts the item even when its text is not kept below, so count can exceed the number of
    // items and still gives the true total.
    ++fact->count;
    if (all || fact->items.size() < kFactItemsShown) fact->items.push_back(item);
}

void FindPointsAndLines(const aiScene& scene, std::vector<cSourceFact>& facts) {
    if (scene.mMeshes == nullptr) return;
    for (unsigned m = 0; m < scene.mNumMeshes; ++m) {
        const aiMesh* mesh = scene.mMeshes[m];
        if (mesh == nullptr || mesh->mFaces == nullptr) continue;
        std::size_t points = 0, lines = 0;
        for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
            // The number of indices tells the primitive: four faces of one index and one face of
            // two give "(4 points)" and "(1 line)", in two separate facts. Other faces are
            // ignored.
            if (mesh->mFaces[f].mNumIndices == 1) ++points;
            if (mesh->mFaces[f].mNumIndices == 2) ++lines;
        }
        if (points > 0)
            AddFactItem(facts, eSourceFact::kPoints, "", MeshItem(*mesh, m) + " (" + Counted(points, "point", "points") + ")");
        if (lines > 0)
            AddFactItem(facts, eSourceFact::kLines, "", MeshItem(*mesh, m) + " (" + Counted(lines, "line", "lines") + ")");
    }
}

void FindLosses(const cSourceScene& scene, const cMaterialNames& names, const std::vector<unsigned>& uvSet, bool gltf,
                const cConvertedMaps& converted, std::vector<cSourceFact>& facts) {
    for (unsigned m = 0; m < scene.meshes.size(); ++m) {
        const aiMesh& mesh = *scene.meshes[m];
        // Meshes without faces are skipped but keep their place in the numbering, so "mesh 5" is
        // still the entry at index 5.
        if (mesh.mNumFaces == 0) continue;
        const std::string item = MeshItem(mesh, m);
        if (mesh.mNumBones > 0 && !IsRigidSkin(mesh))
            AddFactItem(facts, eSourceFact::kSkins, "", item + " (" + Counted(mesh.mNumBones, "joint", "joints") + ")");
        if (mesh.mNumAnimMeshes > 0)
            AddFactItem(facts, eSourceFact::kMorphTargets, "",
                        item + " (" + Counted(mesh.mNumAnimMeshes, "target", "targets") + ")");
        bool colours = false;
        // Any one coloured set is enough, and a mesh gives one item however many it has.
        for (unsigned c = 0; c < AI_MAX_NUMBER_OF_COLOR_SETS; ++c) colours = colours || HoldsColour(mesh, c);
        if (colours) AddFactItem(facts, eSourceFact::kVertexColours, "", item);
        // The set written: the one the material's texture reads, else the first.
        unsigned written = mesh.mMaterialIndex < uvSet.size() ? uvSet[mesh.mMaterialIndex] : 0;
        // A mesh may lack the set its material asks for. If the material reads set 1 and the mesh
        // has only set 0, set 0 counts as written and nothing is extra.
        if (written >= AI_MAX_NUMBER_OF_TEXTURECOORDS || mesh.mTextureCoords[written] == nullptr) written = 0;
        unsigned sets = 0;
        bool extra = false;
        for (unsigned c = 0; c < AI_MAX_NUMBER_OF_TEXTURECOORDS; ++c)
            if (mesh.mTextureCoords[c] != nullptr) {
                // Counts the written set too: with sets 0 and 1 present and 1 written, set 0 is
                // extra and the item says "2 sets".
                ++sets;
                extra = extra || c != written;
            }
        if (extra) AddFactItem(facts, eSourceFact::kExtraUvSets, "", item + " (" + Counted(sets, "set", "sets") + ")");
    }
    // The parameter names hides the material names of the outer function within the lambda.
    // Entries without a name are numbered from zero, as in "camera 0".
    const auto named = [&](const std::vector<std::string>& names, eSourceFact kind, const char* what) {
        for (std::size_t i = 0; i < names.size(); ++i)
            AddFactItem(facts, kind, "", names[i].empty() ? what + std::to_string(i) : QuotedItem(names[i]));
    };
    named(scene.animations, eSourceFact::kAnimations, "animation ");
    FindMaterialLosses(scene, names, gltf, converted, facts);
    named(scene.cameras, eSourceFact::kCameras, "camera ");
    named(scene.lights, eSourceFact::kLights, "light ");
}

}  // namespace y3d
