/*
 * Plans the texture files for the extra image layers of a model's materials, each named after the
 * material's diffuse texture plus the layer's suffix. Image bytes come either from a file beside
 * the model or from the layer itself. Nothing is written to disk here: planned files are appended
 * to the caller's list for a later step to write. A layer that cannot be planned is skipped, in
 * most cases with a warning, and the others go on.
 */
#include "cli/LayerImages.h"

#include <map>

#include "export/AsciiCase.h"
#include "cli/TextureFiles.h"
#include "files/ImageFiles.h"
#include "platform/Utf8Path.h"

namespace y3d {
namespace {

// The last component of a path, as the game takes a texture's base name:
// up to its first dot.
std::string BaseName(const std::string& path) {
    // Both separators count on every platform: "art\wall.v2.tga" gives "wall".
    const std::size_t slash = path.find_last_of("/\\");
    std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    return last.substr(0, last.find('.'));
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

void NameLayerImages(const std::vector<cLayerImage>& layers, const std::string& dir, const std::string& modelPath,
                     const cModelDescription& model, std::vector<cTextureFile>* textures,
                     std::vector<std::string>& warnings) {
    if (dir.empty()) return;
    std::map<std::string, std::size_t> planned;  // file -> index in textures
    std::vector<cTextureFile> own;
    // Without a caller's list the files go to a local one that is dropped at the end, so the same
    // warnings still arise.
    std::vector<cTextureFile>& out = textures != nullptr ? *textures : own;
    for (const cLayerImage& layer : layers) {
        if (layer.material < 0 || static_cast<std::size_t>(layer.material) >= model.materials.size()) continue;
        const cMaterialDescription& material = model.materials[static_cast<std::size_t>(layer.material)];
        const std::string label = "material " + Quoted(material.name);
        const std::string base = BaseName(material.diffuseTexture);
        if (base.empty()) {
            // substr(1) drops the suffix's first character, so a suffix must not be empty: substr
            // would throw.
            warnings.push_back(label + " has no diffuse texture to name its layer after; the game will look for " +
                               Quoted(layer.suffix.substr(1)) + " after the texture it gets");
            continue;
        }
        const std::string wanted = base + layer.suffix;
        std::string bytes = layer.bytes;
        std::string extension = layer.extension;
        if (!layer.path.empty()) {
            std::string reason;
            // For a linked image this supplies both bytes and extension, in place of those copied
            // from the layer.
            if (!ReadImageBesideModel(modelPath, layer.path, bytes, extension, reason)) {
                warnings.push_back(label + ": the image " + Quoted(layer.path) + " of its layer " + Quoted(wanted) +
                                   " is not copied (" + reason + "); the game will look for " + Quoted(wanted));
                continue;
            }
        } else if (extension.empty() || extension == "bin") {
            warnings.push_back(label + ": the embedded image of its layer " + Quoted(wanted) + " is no image y3d knows (" +
                               KnownImageKinds() + "); the game will look for " + Quoted(wanted));
            continue;
        }
        const std::string file = wanted + (extension.empty() ? "" : "." + extension);
        const std::string path = Utf8FromPath(PathFromUtf8(dir) / PathFromUtf8(file));
        // out.size() is the index that the push_back below will fill, so nothing may be appended
        // in between. For a path already planned, emplace changes nothing and returns the earlier
        // entry.
        const auto [it, fresh] = planned.emplace(path, out.size());
        if (!fresh) {
            // Materials sharing a diffuse texture arrive at the same file. Equal bytes pass
            // silently; different ones give a warning, and the first image stays.
            if (out[it->second].bytes != bytes)
                warnings.push_back(label + " shares the diffuse texture " + Quoted(base) +
                                   " with another material whose layer " + Quoted(wanted) +
                                   " has another image; the game reads one " + Quoted(wanted) + ": the first is written");
            continue;
        }
        out.push_back({path, std::move(bytes), std::string()});
    }
}

}  // namespace y3d
