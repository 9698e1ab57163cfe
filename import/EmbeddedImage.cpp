#include "import/EmbeddedImage.h"

#include <assimp/texture.h>

#include <cstddef>

#include "files/ImageFiles.h"

namespace y3d {
namespace {

// Raw BGRA texels as an uncompressed 32-bit TGA file, first row on top.
std::string RawTexelsAsTga(const aiTexture& texture) {
    std::string out(18, '\0');
    out[2] = 2;  // uncompressed true colour
    out[12] = static_cast<char>(texture.mWidth & 0xFF);
    out[13] = static_cast<char>(texture.mWidth >> 8);
    out[14] = static_cast<char>(texture.mHeight & 0xFF);
    out[15] = static_cast<char>(texture.mHeight >> 8);
    out[16] = 32;
    out[17] = 0x28;  // 8 alpha bits, origin at the top left
    const std::size_t count = static_cast<std::size_t>(texture.mWidth) * texture.mHeight;
    out.reserve(out.size() + 4 * count);
    for (std::size_t i = 0; i < count; ++i) {
        const aiTexel& t = texture.pcData[i];
        out.push_back(static_cast<char>(t.b));
        out.push_back(static_cast<char>(t.g));
        out.push_back(static_cast<char>(t.r));
        out.push_back(static_cast<char>(t.a));
    }
    return out;
}

}  // namespace

eEmbeddedImage EmbeddedImageFile(const aiTexture& texture, std::string& bytes, std::string& extension) {
    bytes.clear();
    extension.clear();
    if (texture.pcData == nullptr) return eEmbeddedImage::kNoData;
    if (texture.mHeight == 0) {
        // Encoded: mWidth is its size in bytes.
        bytes.assign(reinterpret_cast<const char*>(texture.pcData), texture.mWidth);
        extension = ImageExtensionOf(bytes);
        if (extension.empty()) extension = "bin";  // no image kind known: the converter does not write it
        return eEmbeddedImage::kFile;
    }
    if (texture.mWidth > 0xFFFF || texture.mHeight > 0xFFFF) return eEmbeddedImage::kTooLarge;
    bytes = RawTexelsAsTga(texture);
    extension = "tga";
    return eEmbeddedImage::kFile;
}

}  // namespace y3d
