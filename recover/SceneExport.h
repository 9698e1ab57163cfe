// A model file as an Assimp scene, written by Assimp's own exporters (glTF,
// OBJ, COLLADA, PLY, STL, ...): the node tree, the meshes in their nodes and
// the materials, in the axes and units of the host model the file came from.
//
// The scene is built so that `y3d export` of it gives back the same tree and
// meshes:
// - one node per node record, under its parent, named as the host's bone
//   would be (the prefix of its node type restored: m_, s_, e_, l_); the
//   default hierarchy's mesh nodes get m_ too, so the tree keeps them;
// - each node's transform is its bone's position (host units, x not
//   mirrored) and rotation (about X, then Y, then Z), the mirror of the
//   mirrored passes taken off;
// - a mesh node holds its mesh, the vertices placed so that the scene shows
//   them where the game does: the file's node transforms composed down the
//   tree, in host axes and units; normals likewise, texture v flipped back
//   (the scene counts v from the bottom, as Assimp does);
// - materials keep their host names, colours and texture file names;
// - an S node's comment is the node's metadata "comment". Of Debian's Assimp
//   (5.2.5) exporters only its own binary format (assbin) writes node
//   metadata, COLLADA and assxml none; glTF 2 (.gltf, .glb) gets the
//   comments as node extras, added to the document Assimp wrote.
#ifndef Y3D_RECOVER_SCENEEXPORT_H
#define Y3D_RECOVER_SCENEEXPORT_H

#include <string>
#include <vector>

#include "model/ModelDescription.h"
#include "reader/Y3dReader.h"

namespace y3d {

struct cSceneFormat {
    std::string id;         // Assimp's format id ("glb2")
    std::string extension;  // without the dot ("glb")
    std::string description;
};

// Every format Assimp exports, in Assimp's order.
std::vector<cSceneFormat> SceneFormats();

// The format for an output path's extension (letter case aside): the first
// of Assimp's formats with it; null when Assimp writes none. ".json" is
// never one: that is the model description.
const cSceneFormat* SceneFormatFor(const std::string& path);

// Whether the format keeps node metadata (the comments).
bool SceneFormatKeepsComments(const cSceneFormat& format);

// One file of a scene: where it goes (beside the scene's path) and its bytes.
struct cSceneFile {
    std::string path;
    std::string bytes;
};

// The files of the scene of a file (parsed, with its recovered description)
// in the given format, for path: the files Assimp makes beside the main
// file (a .gltf's .bin, an .obj's .mtl), then the main file, path itself.
// Assimp writes them into a scratch folder in the system's temporary folder,
// which is removed again: nothing is written where path lies. False with
// error (a sentence naming the file) otherwise. warnings (when given) get
// what the scene leaves out or changes: meshes without triangles (Assimp's
// exporters take none), and the nodes below 64 levels, which hang under
// their ancestor at that level with their world transforms kept and their
// own parent's name in the metadata "parent".
bool MakeSceneFiles(const cY3dFile& file, const cModelDescription& description, bool defaultTree,
                    const cSceneFormat& format, const std::string& path, std::vector<cSceneFile>& files,
                    std::string& error, std::vector<std::string>* warnings = nullptr);

// MakeSceneFiles, then the files put in place together (cSaveFileSet): all
// of them or none, nothing replaced unless replace. False with error (a
// sentence naming the file) otherwise; written lists the files put in place.
bool WriteScene(const cY3dFile& file, const cModelDescription& description, bool defaultTree,
                const cSceneFormat& format, const std::string& path, bool replace, std::string& error,
                std::vector<std::string>& written, std::vector<std::string>* warnings = nullptr);

}  // namespace y3d

#endif
