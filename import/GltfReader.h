// A glTF 2.0 reader of our own, in the importer process: the scene that
// Assimp's glTF 2.0 reader and the importer's post-processing (triangulation,
// sorting by primitive type, validation, normals, UVs flipped) make of the
// same .glb or .gltf file, node for node, vertex for vertex and material
// property for material property, read with less memory touched: the file
// once, each accessor copied once into the scene's arrays.
//
// It takes a plain subset, exactly as Assimp reads it: the scene's node tree
// (names, matrices or translation, rotation and scale, composed with
// Assimp's own arithmetic, extras of strings, numbers and booleans as the
// node's metadata), meshes of triangle primitives with POSITION and
// NORMAL (f32 three-vectors) and any TEXCOORD_n (f32 pairs), indexed by u8,
// u16 or u32 or not at all, core glTF materials (factors, textures, samplers)
// and their images, embedded (a .glb's buffer views, base64 data: URIs) or
// external, and buffers in the .glb, in data: URIs or in files beside the
// .gltf. It declines everything else (with the reason, for a debug line), and
// Assimp reads the file as before: any extension, skins, animations,
// cameras, morph targets, sparse accessors, other attribute types, vertex
// colours, tangents, primitives that are not triangles or have no normals
// (Assimp makes them), nested node extras, anything out of range or
// malformed. A .glb's BIN chunk and a .gltf's buffer files are read in parts,
// each accessor straight into the scene's arrays.
#ifndef Y3D_IMPORT_GLTFREADER_H
#define Y3D_IMPORT_GLTFREADER_H

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "import/SourceScene.h"

namespace y3d {

// Finds a file a .gltf names (a buffer's uri, as written, relative to the
// .gltf's folder): its first `bytes` bytes, false when it cannot be read or
// is shorter.
using cGltfFileOpener = std::function<bool(const std::string& uri, std::size_t bytes, std::string& out)>;

// The scene of the bytes of a .glb (binary) or a .gltf, or nullptr with
// declined set to why this reader leaves the file to Assimp. openFile finds
// the buffers a .gltf names.
cSourceScenePtr ReadGltfBytes(std::string_view bytes, bool binary, const cGltfFileOpener& openFile,
                                       std::string& declined);

// The same for the file at path (".glb" binary, else text), its buffers
// looked for beside it.
cSourceScenePtr ReadGltfFile(const std::string& path, std::string& declined);

}  // namespace y3d

#endif
