// The viewer page: one self-contained HTML file that shows a model file in a
// browser, offline. The page carries three.js, its own script and style, the
// model's data and the images of its textures; it loads nothing.
//
// The data the page gets is what the file holds: the material table, the
// node records in file order with their twelve transform values as written
// (mirrored rows included), and per mesh block its counts, names, bounds
// field and arrays. The page composes the transforms down the parent chain
// itself. Arrays travel as base64 of their little-endian bytes (f32 positions,
// normals and texture coordinates, u16 corners), which the page reads straight
// into typed arrays: a 65,535-vertex mesh is about 1.4 MB of text.
#ifndef Y3D_VIEWER_VIEWERPAGE_H
#define Y3D_VIEWER_VIEWERPAGE_H

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "reader/Y3dReader.h"

namespace y3d {

struct cViewerPageOptions {
    std::string title;   // the page's title: usually the model's file name
    std::string source;  // one line on where the model came from
    // Where images named after the textures' base names are looked for
    // (usually the model's folder); empty: no textures.
    std::filesystem::path textureFolder;
    // Shown at the top of the page, e.g. a fault of the file.
    std::vector<std::string> notes;
};

struct cViewerPage {
    std::string html;
    // For the modder: textures without an image, images not embedded, values
    // the page cannot show.
    std::vector<std::string> warnings;
};

cViewerPage BuildViewerPage(const cY3dFile& file, const cViewerPageOptions& options);

// The image of a texture base name in folder: a regular file whose name up to
// its first dot is baseName (the same case preferred, then any case) and
// whose extension is one the page can show (.png, .jpg, .jpeg, .webp, .gif,
// .bmp, .tga, in that order of preference). None for an empty base name.
std::optional<std::filesystem::path> FindTextureImage(const std::filesystem::path& folder,
                                                      const std::string& baseName);

// Base64 of the bytes (standard alphabet, padded).
std::string Base64(const void* data, std::size_t size);

}  // namespace y3d

#endif
