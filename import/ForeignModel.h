// Importing models from the common 3-D formats (OBJ, glTF, FBX, DAE, 3DS and
// the rest that Debian's Assimp reads) into a model description.
//
// Assimp runs in a child process under an address-space limit, a CPU limit and
// a wall-clock timeout; a crash, a signal, a timeout or the memory limit there
// never reaches the caller, who gets the error text
// "MODEL: the importer failed on this file (REASON)". The child hands the
// description back through a pipe in a compact form of our own, which this
// side reads and checks before trusting it. Nothing is written to disk.
//
// The calling program must be single-threaded when it calls ImportForeignModel
// (the child is a plain fork of it; on Windows, y3d.exe started again).
#ifndef Y3D_IMPORT_FOREIGNMODEL_H
#define Y3D_IMPORT_FOREIGNMODEL_H

#include <cstdint>
#include <string>
#include <vector>

#include "model/ModelDescription.h"

namespace y3d {

// How the scene's node tree maps onto the host model.
enum class cTreeMode {
    kAuto,   // kNodes when a node is an m_ node, kGame when other nodes are named by the
             // conventions, else kFlat
    kNodes,  // every scene node becomes a host bone
    kFlat,   // no bones: every mesh in model space, named after its node
    kGame,   // the game's fixed tree as bones, every mesh an m_ node under "lod0", the
             // s_, h_, l_ and e_ nodes under "hardpoints", "lights" and "damage"
};

// An image stored inside the foreign file, as the importer hands it over.
struct cEmbeddedTexture {
    std::string name;            // base name for its file: the image's own name, else its material's
    std::string extension;       // "png", "jpg", ...: the image's own encoding ("tga" for raw texels)
    std::string bytes;           // the file's contents
    std::vector<int> materials;  // the description's materials that use it
};

// A fact about the source that the file cannot carry as it is, one per kind:
// what was left out (a loss), or what the import turned into something the
// file carries (a conversion). The importer process finds them in the scene
// and hands them over in the compact answer; the sentences are made here.
enum class eSourceFact : std::uint8_t {
    // Losses: the file has no place for them.
    kSkins = 0,          // items: meshes bound to joints
    kMorphTargets = 1,   // items: meshes with morph targets
    kAnimations = 2,     // items: the animations
    kVertexColours = 3,  // items: meshes with vertex colours
    kExtraUvSets = 4,    // items: meshes with more than one set of texture coordinates
    kMap = 5,            // what: the kind of map; items: materials that have one
    kDoubleSided = 6,    // items: double-sided materials
    kWrapMode = 7,       // items: materials whose texture is clamped or mirrored
    kCameras = 8,        // items: the cameras
    kLights = 9,         // items: the lights
    kPoints = 10,        // items: meshes with point primitives
    kLines = 11,         // items: meshes with line primitives
    kLastLoss = kLines,
    // Conversions: carried in another form.
    kTextureTransform = 32,  // items: materials whose texture transform is baked into the UVs
    kLinearColours = 33,     // items: materials whose linear base colour is written as sRGB
    kUvSetChosen = 34,       // items: materials whose texture reads another set of texture coordinates
    kLayers = 35,            // items: materials whose maps became their bump, glow or spec layer
    kLastConversion = kLayers,
    // Not told by itself: the materials whose texture is embedded in the file
    // and not written out (all of them), for the refusal of a model without
    // textures to mark.
    kEmbeddedTexture = 64,
};

struct cSourceFact {
    eSourceFact kind = eSourceFact::kSkins;
    std::string what;                // kMap: the map's name ("normal map"); else empty
    std::uint32_t count = 0;         // how many items the source holds
    std::vector<std::string> items;  // the first few of them (all for kEmbeddedTexture), each named
};

// How many items a fact names; the count tells the rest.
inline constexpr std::size_t kFactItemsShown = 4;

inline bool IsLoss(eSourceFact kind) { return kind <= eSourceFact::kLastLoss; }
inline bool IsConversion(eSourceFact kind) {
    return kind >= eSourceFact::kTextureTransform && kind <= eSourceFact::kLastConversion;
}

// The sentence that tells a loss or a conversion, naming its count and items.
std::string FactSentence(const cSourceFact& fact);

// A map of the source that became a layer of its material (the material's
// name got the layer's key, "!b", "!g" or "!s"): the game reads it from the
// file named after the diffuse texture's base name and the layer's suffix
// (BASE_bump, BASE_glow, BASE_spec). The image is the source's: a path as the
// file names it, or the bytes embedded in the file.
struct cLayerImage {
    int material = 0;        // in the description
    std::string suffix;      // "_bump", "_glow" or "_spec"
    std::string path;        // as the file names it; empty when embedded
    std::string extension;   // embedded: "png", "jpg", ... ("tga" for raw texels)
    std::string bytes;       // embedded: the image
};

// What an import found beside the model: the conversions (one sentence per
// kind, for an info line each), and the materials whose texture is embedded
// in the file and is not written out.
struct cImportFacts {
    std::vector<std::string> conversions;
    std::vector<std::string> embeddedTextureMaterials;
    std::vector<cLayerImage> layers;
};

struct cImportOptions {
    cTreeMode tree = cTreeMode::kAuto;
    unsigned memoryMiB = 4096;     // address-space limit of the importer process
    unsigned timeoutSeconds = 60;  // wall-clock limit of the importer process
    // About the fresh memory the answer fills here, faulted in while the
    // importer works (0: none); for a process whose heap is ready for bulk work.
    std::size_t faultAheadBytes = 0;
    // When given, receives the images embedded in the file; their materials
    // are left without texture for the caller to name.
    std::vector<cEmbeddedTexture>* embeddedTextures = nullptr;
    // When given, receives the conversions and the embedded textures left
    // out; without it the conversions are told among the warnings.
    cImportFacts* facts = nullptr;
    // Normal, emissive and specular maps become the material's bump, glow
    // and spec layers; false keeps the diffuse texture alone.
    bool layers = true;
    // false: the images come without their bytes (which materials have one
    // is all the caller needs).
    bool embeddedTextureBytes = true;
};

inline constexpr unsigned kDefaultImportMemoryMiB = 4096;
inline constexpr unsigned kDefaultImportTimeoutSeconds = 60;

// "auto", "nodes", "flat" or "game" into mode; false (mode unchanged) for anything else.
bool ParseTreeMode(const std::string& text, cTreeMode& mode);

// True when the path ends (letter case aside) in an extension that Assimp
// lists as importable: ".obj", ".gltf", ".mesh.xml", ... Looks at the name only.
bool IsForeignModelPath(const std::string& path);

// Every file kind the importer reads: each extension (lower case, without
// the dot) with the name of the format, in Assimp's order.
struct cForeignFormat {
    std::string extension;
    std::string format;
};
std::vector<cForeignFormat> ForeignFormats();

// Imports the file at path. On success fills out (replacing what it held) and
// appends the mapping's warnings (each a full sentence naming what it is about)
// to warnings, the losses first (one sentence per kind), and returns true. On failure returns false with error set to
// "PATH: WHAT WENT WRONG"; out is then empty. Never throws.
bool ImportForeignModel(const std::string& path, const cImportOptions& options, cModelDescription& out,
                        std::vector<std::string>& warnings, std::string& error);

}  // namespace y3d

#endif
