// An OBJ reader of our own, in the importer process: the scene that Assimp's
// OBJ reader and the importer's post-processing (triangulation, UVs flipped)
// make of the same file, vertex for vertex and face for face, read several
// times faster.
//
// It takes what it reads exactly as Assimp does: `v`, `vt`, `vn`, faces `f`
// of 3 or 4 corners whose every corner names a normal (`v//vn`, `v/vt/vn`,
// negative indices counting back), `o`, `g`, `s` (ignored, as Assimp does),
// `usemtl` and `mtllib`, and in the material library `newmtl`, `Ka`, `Kd`,
// `Ks`, `Ke`, `Ns`, `Ni`, `d`, `Tr`, `illum` and `map_Kd`. Numbers are
// converted with Assimp's own conversion, so that every coordinate has
// Assimp's bits. It declines everything else (with the reason, for a debug
// line), and Assimp reads the file: faces without normals (Assimp makes
// them), polygons of more corners (Assimp cuts them by their outline),
// lines, points, curves and free-form surfaces, vertex colours, texture
// options, indented or continued lines, and any spelling it is not sure
// Assimp reads the same way.
#ifndef Y3D_IMPORT_OBJREADER_H
#define Y3D_IMPORT_OBJREADER_H

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "import/SourceScene.h"

namespace y3d {

// Finds a material library named in the file: its bytes, false when there is none.
using cObjLibraryOpener = std::function<bool(const std::string& name, std::string& bytes)>;

// The scene of the OBJ text, or nullptr with declined set to why this
// reader leaves the file to Assimp. path names the file as Assimp is given
// it (the root node is named after it, and the fallback material library
// is found beside it); openLibrary finds the libraries.
cSourceScenePtr ReadObjText(std::string_view text, const std::string& path,
                                     const cObjLibraryOpener& openLibrary, std::string& declined);

// The same for the file at path, its libraries looked for as Assimp does
// (beside the file).
cSourceScenePtr ReadObjFile(const std::string& path, std::string& declined);

}  // namespace y3d

#endif
