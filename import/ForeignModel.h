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

struct cImportOptions {
    cTreeMode tree = cTreeMode::kAuto;
    unsigned memoryMiB = 4096;     // address-space limit of the importer process
    unsigned timeoutSeconds = 60;  // wall-clock limit of the importer process
    // When given, receives the images embedded in the file; their materials
    // are left without texture for the caller to name.
    std::vector<cEmbeddedTexture>* embeddedTextures = nullptr;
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
// to warnings, and returns true. On failure returns false with error set to
// "PATH: WHAT WENT WRONG"; out is then empty. Never throws.
bool ImportForeignModel(const std::string& path, const cImportOptions& options, cModelDescription& out,
                        std::vector<std::string>& warnings, std::string& error);

}  // namespace y3d

#endif
