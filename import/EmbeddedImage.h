// The image file of a texture that a 3-D file embeds, as Assimp hands it
// over: an encoded image (PNG, JPEG, ...) as it stands, raw texels as an
// uncompressed TGA file. The extension comes from the bytes, never from the
// name or type the file claims.
#ifndef Y3D_IMPORT_EMBEDDEDIMAGE_H
#define Y3D_IMPORT_EMBEDDEDIMAGE_H

#include <string>

struct aiTexture;

namespace y3d {

enum class eEmbeddedImage {
    kFile,      // bytes and extension set ("bin" for bytes of no image kind known)
    kNoData,    // the texture holds no data
    kTooLarge,  // raw texels wider or higher than a TGA file holds (65,535)
};

eEmbeddedImage EmbeddedImageFile(const aiTexture& texture, std::string& bytes, std::string& extension);

}  // namespace y3d

#endif
