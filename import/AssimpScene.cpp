/*
 * Takes a scene read by Assimp over into the importer's own scene type. SourceSceneOf first
 * refuses a scene whose mesh or material list is missing, then copies the node tree, the materials
 * and the names of animations, cameras and lights, and last passes on the meshes and embedded
 * images as pointers. The steps that can return false come before the first pointer is taken, so
 * after a false return scene still owns everything. Null entries keep their place in the lists, so
 * that index numbers from the file still fit.
 */
#include "import/AssimpScene.h"

#include <assimp/commonMetaData.h>
#include <assimp/material.h>
#include <assimp/scene.h>

#include <cstring>
#include <map>
#include <set>
#include <utility>

#include "text/TerminalText.h"

namespace y3d {
namespace {

std::string Text(const aiString& s) { return std::string(s.C_Str()); }

// A colour as the material's getters give it, and whether the property held
// an alpha; nothing when the property is not there or is not a colour.
std::optional<cSourceColour> ColourOf(const aiMaterial& material, const char* key, unsigned type, unsigned index) {
    // The property is looked up by itself because the colour getter succeeds with three channels
    // as with four and does not tell which it found.
    const aiMaterialProperty* property = nullptr;
    if (aiGetMaterialProperty(&material, key, type, index, &property) != AI_SUCCESS || property == nullptr)
        return std::nullopt;
    aiColor4D colour;
    if (aiGetMaterialColor(&material, key, type, index, &colour) != AI_SUCCESS) return std::nullopt;
    // Three floats take 12 bytes and four take 16, so a length of 12 gives no alpha; stored as
    // doubles, a colour with alpha needs 32.
    const std::size_t size = property->mType == aiPTI_Double ? sizeof(double) : sizeof(float);
    cSourceColour out;
    out.rgba = {colour.r, colour.g, colour.b, colour.a};
    out.hasAlpha = property->mDataLength >= 4 * size;
    return out;
}

std::optional<int> IntegerOf(const aiMaterial& material, const char* key, unsigned type, unsigned index) {
    int value = 0;
    if (aiGetMaterialInteger(&material, key, type, index, &value) != AI_SUCCESS) return std::nullopt;
    return value;
}

cSourceMaterial MaterialOf(const aiMaterial* from) {
    cSourceMaterial out;
    // A null material keeps its place in the list, marked as missing, so that the numbers of those
    // after it do not shift.
    if (from == nullptr) {
        out.missing = true;
        return out;
    }
    const aiMaterial& material = *from;
    aiString name;
    if (aiGetMaterialString(&material, AI_MATKEY_NAME, &name) == AI_SUCCESS) out.name = Text(name);
    out.ambient = ColourOf(material, AI_MATKEY_COLOR_AMBIENT);
    out.diffuse = ColourOf(material, AI_MATKEY_COLOR_DIFFUSE);
    out.specular = ColourOf(material, AI_MATKEY_COLOR_SPECULAR);
    if (float opacity = 1.0f; aiGetMaterialFloat(&material, AI_MATKEY_OPACITY, &opacity) == AI_SUCCESS)
        out.opacity = opacity;
    out.twoSided = IntegerOf(material, AI_MATKEY_TWOSIDED);
    // The last type is included, so out.textures needs AI_TEXTURE_TYPE_MAX + 1 entries.
    for (int type = 0; type <= AI_TEXTURE_TYPE_MAX; ++type) {
        const auto kind = static_cast<aiTextureType>(type);
        auto& list = out.textures[static_cast<std::size_t>(type)];
        list.resize(material.GetTextureCount(kind));
        for (unsigned k = 0; k < list.size(); ++k) {
            aiString path;
            // A path that cannot be read leaves its entry as resize made it, and entry k still
            // stands for texture k.
            if (material.GetTexture(kind, k, &path) == AI_SUCCESS) list[k] = Text(path);
        }
    }
    out.diffuseUvSet = IntegerOf(material, AI_MATKEY_UVWSRC(aiTextureType_DIFFUSE, 0));
    if (aiUVTransform t; aiGetMaterialUVTransform(&material, AI_MATKEY_UVTRANSFORM(aiTextureType_DIFFUSE, 0), &t) ==
                         AI_SUCCESS)
        out.diffuseUvTransform = t;
    out.diffuseWrapU = IntegerOf(material, AI_MATKEY_MAPPINGMODE_U(aiTextureType_DIFFUSE, 0));
    out.diffuseWrapV = IntegerOf(material, AI_MATKEY_MAPPINGMODE_V(aiTextureType_DIFFUSE, 0));
    return out;
}

std::string Quoted(const aiString& name) { return QuoteText(Text(name)); }

// The tree below root, each of Assimp's nodes made once: a node that appears
// twice is one node reached twice, as in Assimp's tree.
bool CopyTree(const aiNode* root, cSourceScene& out, std::string& error) {
    // Holds pointers to nodes across later AddNode calls, so AddNode must not move the nodes it
    // gave out before.
    std::map<const aiNode*, cSourceNode*> made;
    const auto make = [&](const aiNode* node) -> cSourceNode* {
        if (node == nullptr) return nullptr;
        auto found = made.find(node);
        if (found != made.end()) return found->second;
        cSourceNode& copy = out.AddNode();
        made.emplace(node, &copy);
        return &copy;
    };
    // A list of pending nodes instead of recursion: a deeply nested file costs heap and not call
    // stack.
    std::vector<const aiNode*> pending{root};
    out.root = make(root);
    std::set<const aiNode*> filled;
    while (!pending.empty()) {
        const aiNode* node = pending.back();
        pending.pop_back();
        // Without filled, a node reached twice would get its children twice, and a ring of nodes
        // would never end.
        if (node == nullptr || !filled.insert(node).second) continue;
        // Present for each node that gets here: the root and the children go through make before
        // they are popped.
        cSourceNode& copy = *made[node];
        copy.name = Text(node->mName);
        copy.transformation = node->mTransformation;
        if (node->mNumMeshes > 0 && node->mMeshes == nullptr) {
            error = "node " + Quoted(node->mName) + " is malformed (its mesh list is missing)";
            return false;
        }
        copy.meshes.assign(node->mMeshes, node->mMeshes + node->mNumMeshes);
        if (node->mNumChildren > 0 && node->mChildren == nullptr) {
            error = "node " + Quoted(node->mName) + " is malformed (its child list is missing)";
            return false;
        }
        for (unsigned i = 0; i < node->mNumChildren; ++i) {
            // A null child stays in the list as null, and its pending entry is skipped when
            // popped.
            copy.children.push_back(make(node->mChildren[i]));
            pending.push_back(node->mChildren[i]);
        }
        const aiMetadata* meta = node->mMetaData;
        aiString comment;
        if (meta != nullptr && meta->mKeys != nullptr && meta->mValues != nullptr && meta->Get("comment", comment))
            copy.comment = Text(comment);
    }
    return true;
}

template <typename T>
std::vector<std::string> NamesOf(T** list, unsigned count) {
    std::vector<std::string> names;
    for (unsigned i = 0; i < count; ++i)
        names.push_back(list != nullptr && list[i] != nullptr ? Text(list[i]->mName) : std::string());
    return names;
}

}  // namespace

bool SourceSceneOf(aiScene& scene, bool take, cSourceScene& out, std::string& error) {
    out = cSourceScene{};
    if (scene.mNumMeshes > 0 && scene.mMeshes == nullptr) {
        error = "the file's mesh list is missing";
        return false;
    }
    if (scene.mNumMaterials > 0 && scene.mMaterials == nullptr) {
        error = "the file's material list is missing";
        return false;
    }
    if (scene.mRootNode != nullptr && !CopyTree(scene.mRootNode, out, error)) return false;
    out.incomplete = (scene.mFlags & AI_SCENE_FLAGS_INCOMPLETE) != 0;
    // Only this exact importer name sets the flag; a scene without metadata or without a format
    // gets false.
    aiString format;
    out.linearColours = scene.mMetaData != nullptr && scene.mMetaData->Get(AI_METADATA_SOURCE_FORMAT, format) &&
                        std::strcmp(format.C_Str(), "glTF2 Importer") == 0;
    for (unsigned i = 0; i < scene.mNumMaterials; ++i) out.materials.push_back(MaterialOf(scene.mMaterials[i]));
    out.animations = NamesOf(scene.mAnimations, scene.mNumAnimations);
    out.cameras = NamesOf(scene.mCameras, scene.mNumCameras);
    out.lights = NamesOf(scene.mLights, scene.mNumLights);
    for (unsigned i = 0; i < scene.mNumMeshes; ++i) {
        out.meshes.push_back(scene.mMeshes[i]);
        // The slot is cleared because aiScene's destructor deletes what its list still points to,
        // and the mesh would then have two owners.
        if (take && scene.mMeshes[i] != nullptr) {
            out.Own(scene.mMeshes[i]);
            scene.mMeshes[i] = nullptr;
        }
    }
    // A missing image list counts as no images here, unlike the mesh and material lists above.
    if (scene.mTextures != nullptr)
        for (unsigned i = 0; i < scene.mNumTextures; ++i) {
            out.textures.push_back(scene.mTextures[i]);
            if (take && scene.mTextures[i] != nullptr) {
                out.Own(scene.mTextures[i]);
                scene.mTextures[i] = nullptr;
            }
        }
    return true;
}

}  // namespace y3d
