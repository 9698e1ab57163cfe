// The images of the layers that an import made of a 3-D file's normal,
// emissive and specular maps, named for --textures DIR after the diffuse
// texture they go with: DIR/BASE_bump.EXT, DIR/BASE_glow.EXT, DIR/BASE_spec.EXT.
#ifndef Y3D_CLI_LAYERIMAGES_H
#define Y3D_CLI_LAYERIMAGES_H

#include <string>
#include <vector>

#include "cli/ModelLoading.h"
#include "import/ForeignModel.h"
#include "model/ModelDescription.h"

namespace y3d {

// Each layer's image as a texture file in dir (not written here), named after
// the base name of its material's diffuse texture in model: the bytes
// embedded in the file, or the file the source names, read relative to the
// folder of modelPath. What cannot be named or read is told in warnings,
// with the file the game will look for. Nothing happens without dir.
void NameLayerImages(const std::vector<cLayerImage>& layers, const std::string& dir, const std::string& modelPath,
                     const cModelDescription& model, std::vector<cTextureFile>* textures,
                     std::vector<std::string>& warnings);

}  // namespace y3d

#endif
