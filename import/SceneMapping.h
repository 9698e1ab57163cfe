// Mapping a read scene (SourceScene.h) onto the host model, with every count,
// index and coordinate that the reader, ours or Assimp's, hands over checked
// again.
#ifndef Y3D_IMPORT_SCENEMAPPING_H
#define Y3D_IMPORT_SCENEMAPPING_H

#include <string>
#include <vector>

#include "export/FileFormat.h"  // the longest mesh a block holds: longer meshes are split
#include "import/ForeignModel.h"
#include "import/SourceScene.h"
#include "math/ColourSpace.h"
#include "model/ModelDescription.h"

namespace y3d {

// What the mapping needs to know of the file besides its scene.
struct cSceneSource {
    std::string fileName;  // without directories: the OBJ reader names its root node so
    bool gltf = false;     // texture paths are URIs, to be percent-decoded
    bool layers = false;   // normal, emissive and specular maps become layers of their material
};

// Fills out from the scene. False with error (a sentence without the file's
// name) when the scene is refused: no node tree, no meshes, a malformed tree,
// an index out of range, a position that is not finite. With textures given,
// the images embedded in the file go there instead of being warned about.
// With facts given, what the file cannot carry and what the mapping
// converted are added there, one fact per kind.
//
// Converted on the way: the texture transform of a material's diffuse
// texture (glTF's KHR_texture_transform, or Assimp's UV transform of other
// formats) is applied to the texture coordinates, the set of texture
// coordinates the diffuse texture reads is the one written, and glTF's base
// colours, which are linear, become sRGB display values.
// With source.layers, a material with a diffuse texture and a normal,
// emissive or specular map gets the key of the bump, glow or spec layer in its
// name, and the map's image goes to layers.
bool MapScene(const cSourceScene& scene, cTreeMode mode, const cSceneSource& source, cModelDescription& out,
              std::vector<std::string>& warnings, std::string& error,
              std::vector<cEmbeddedTexture>* textures = nullptr, std::vector<cSourceFact>* facts = nullptr,
              std::vector<cLayerImage>* layers = nullptr);


// The name given to the n-th (n >= 2) holder of a taken material name: the
// name, cut to fit, then ".n". Dots and digits make up no key substring of
// the material rules ("in_", "default", "trans_", "anim_"), so the renaming
// never gives a material a mode or name it did not have.
inline constexpr char kMaterialNumberSeparator = '.';

// Texture URIs as glTF stores them: "%20" to a space and so on. Broken
// escapes and escaped NUL bytes stay as they are.
std::string PercentDecode(const std::string& uri);

}  // namespace y3d

#endif
