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

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "reader/Y3dReader.h"

namespace y3d {

// The most bytes of one image, and of all images together, that a page
// holds: beyond them a page is more than browsers open well (base64 makes a
// third more). An image past either is left out with a warning.
constexpr std::uint64_t kMaxPageImageBytes = 64u << 20;
constexpr std::uint64_t kMaxPageImagesBytes = 256u << 20;

// An image the model itself carries (a 3-D file's embedded texture), shown
// for the texture of its base name before any image in the folder.
struct cPageImage {
    std::string baseName;  // the texture's base name, as the mesh blocks name it
    std::string file;      // its file name, e.g. hull.png: shown, and its extension tells its kind
    std::string bytes;
};

struct cViewerPageOptions {
    std::string title;   // the page's title: usually the model's file name
    std::string source;  // one line on where the model came from
    // Where images named after the textures' base names are looked for
    // (usually the model's folder); empty: no images from a folder. Only
    // regular files that lie in this folder (or one below it) once links
    // are resolved are read.
    std::filesystem::path textureFolder;
    std::vector<cPageImage> images;
    std::uint64_t maxImageBytes = kMaxPageImageBytes;
    std::uint64_t maxImagesBytes = kMaxPageImagesBytes;
    // Shown at the top of the page, e.g. a fault of the file.
    std::vector<std::string> notes;
};

struct cViewerPage {
    std::string html;
    // For the modder: textures without an image, images not embedded (each
    // named with the reason), values the page cannot show.
    std::vector<std::string> warnings;
};

cViewerPage BuildViewerPage(const cY3dFile& file, const cViewerPageOptions& options);

// The image files of one folder that the page can show, listed once and
// indexed by the name up to its first dot, without ASCII letter case (as the
// game compares texture names).
class cTextureFolder {
public:
    explicit cTextureFolder(const std::filesystem::path& folder);
    // The files named after baseName whose extension is one the page shows
    // (.png, .jpg, .jpeg, .webp, .gif, .bmp, .tga), best first: the same case
    // before another case, then by that order of kinds, then by name (so the
    // choice does not depend on the folder's order). Nothing is checked.
    std::vector<std::filesystem::path> Images(const std::string& baseName) const;
    // A .dds file of the base name, which the page does not show.
    std::optional<std::filesystem::path> DdsImage(const std::string& baseName) const;
    // Why the folder could not be listed, or "".
    const std::string& ListingError() const { return listingError_; }

private:
    struct cEntry {
        std::string name;
        int kind;  // index in the page's kinds; -1 for .dds
    };
    std::filesystem::path folder_;
    std::unordered_map<std::string, std::vector<cEntry>> byLowerStem_;
    std::string listingError_;
};

// The best image of a texture base name in folder that is not a folder
// itself (see cTextureFolder::Images). None for an empty base name.
std::optional<std::filesystem::path> FindTextureImage(const std::filesystem::path& folder,
                                                      const std::string& baseName);

// Base64 of the bytes (standard alphabet, padded).
std::string Base64(const void* data, std::size_t size);

}  // namespace y3d

#endif
