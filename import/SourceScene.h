// The scene a file is read into in the importer process, before it is
// mapped onto the host model: the meshes as Assimp's aiMesh (whose code is
// all in Assimp's headers), and of the nodes, materials and the rest only
// what the mapping, the vertex join and the facts of losses read. Our own
// readers fill it directly; a scene that Assimp reads is taken into it
// (AssimpScene.h). So an OBJ or glTF file that our readers take is imported
// without Assimp's library: the nodes, the materials and the scene itself
// are the only parts of Assimp's scene whose code lives there.
#ifndef Y3D_IMPORT_SOURCESCENE_H
#define Y3D_IMPORT_SOURCESCENE_H

#include <assimp/material.h>
#include <assimp/matrix4x4.h>
#include <assimp/types.h>

#include <array>
#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "import/TriangleBlock.h"

struct aiMesh;
struct aiTexture;

namespace y3d {

// One node of the tree. The children point at nodes of the same scene; a
// tree taken from Assimp keeps what Assimp's tree had, a missing child (null)
// or a node that appears twice, for the mapping to refuse.
struct cSourceNode {
    std::string name;
    aiMatrix4x4 transformation;  // node space to its parent's space
    std::vector<unsigned> meshes;
    std::vector<const cSourceNode*> children;
    std::optional<std::string> comment;  // the node's "comment" text (a glTF node's extras.comment)
};

// A colour of a material as the file gives it: three values leave alpha at 1.
struct cSourceColour {
    std::array<float, 4> rgba{0, 0, 0, 1};
    bool hasAlpha = false;  // the file gave an alpha of its own
};

// What the mapping reads of a material. Texture paths are as the file names
// them ("*N" for the N-th embedded image); each kind of texture holds its
// textures by index, nullopt where an index holds none.
struct cSourceMaterial {
    bool missing = false;  // the file's list has no material in this place
    std::string name;      // "" when the file names none
    std::optional<cSourceColour> ambient, diffuse, specular;
    std::optional<float> opacity;
    std::optional<int> twoSided;
    std::array<std::vector<std::optional<std::string>>, AI_TEXTURE_TYPE_MAX + 1> textures;
    // The first diffuse texture's set of texture coordinates, transform and
    // wrap modes (aiTextureMapMode) in u and v.
    std::optional<int> diffuseUvSet;
    std::optional<aiUVTransform> diffuseUvTransform;
    std::optional<int> diffuseWrapU, diffuseWrapV;

    // The path of the texture of that kind and index; null when there is none.
    const std::string* Texture(aiTextureType type, unsigned index = 0) const;
    unsigned TextureCount(aiTextureType type) const;
    void AddTexture(aiTextureType type, std::string path);  // at the next index
};

struct cSourceScene {
    cSourceScene() = default;
    cSourceScene(const cSourceScene&) = delete;
    cSourceScene& operator=(const cSourceScene&) = delete;
    cSourceScene(cSourceScene&&) = default;
    cSourceScene& operator=(cSourceScene&&) = default;

    const cSourceNode* root = nullptr;
    std::vector<aiMesh*> meshes;  // null where the file's list has none
    std::vector<cSourceMaterial> materials;
    std::vector<aiTexture*> textures;  // the images embedded in the file
    bool incomplete = false;           // the reader gave up part of the file
    bool linearColours = false;        // read by a glTF 2.0 reader: the base colours are linear
    // Names of what the file holds besides the model ("" for an unnamed one).
    std::vector<std::string> animations, cameras, lights;

    // A new node of the scene, kept as long as the scene.
    cSourceNode& AddNode() { return nodes_.emplace_back(); }
    // Meshes and images the scene frees; the lists above may also point at
    // those of a scene that outlives this one.
    void Own(aiMesh* mesh);
    void Own(aiTexture* texture);
    // Gives mesh (without faces yet) `count` triangles whose indices, all 0,
    // lie in one block that the scene holds; that block, to be filled.
    unsigned* AddTriangles(aiMesh& mesh, std::size_t count);
    // The mesh's faces: its block of triangles, else Assimp's faces.
    cFaceList Faces(const aiMesh& mesh) const;

    // The embedded image a texture path names ("*N", or an image's file name
    // without its folder), as Assimp finds it; null when none.
    const aiTexture* EmbeddedTexture(const std::string& path) const;

private:
    struct cTextureDelete {
        void operator()(aiTexture* texture) const noexcept;
    };
    std::deque<cSourceNode> nodes_;
    std::vector<std::unique_ptr<aiMesh>> ownedMeshes_;
    std::unordered_map<const aiMesh*, std::unique_ptr<unsigned[]>> triangles_;
    std::vector<std::unique_ptr<aiTexture, cTextureDelete>> ownedTextures_;
};

// A text as Assimp's aiString keeps it when made from the text, read back as
// the mapping reads names: at most 1023 bytes, up to the first NUL.
inline std::string AssimpText(const std::string& text) { return aiString(text).C_Str(); }

// A reader's scene; null when it declines the file.
using cSourceScenePtr = std::unique_ptr<cSourceScene>;

}  // namespace y3d

#endif
