// The scene export of a build without Assimp (y3d.exe for Windows): it
// writes no 3-D format, and says so for an output path that names one
// (rather than writing a model description under a .glb or .obj name).
#include "recover/SceneExport.h"

#include <cctype>
#include <filesystem>

#include "import/ForeignModel.h"
#include "platform/Utf8Path.h"

namespace y3d {

namespace {

// The extensions of the formats that the Linux y3d writes through Assimp.
const cSceneFormat kSceneFormats[] = {
    {"glb2", "glb", "glTF 2.0 (binary)"}, {"gltf2", "gltf", "glTF 2.0"}, {"obj", "obj", "Wavefront OBJ"},
    {"collada", "dae", "COLLADA"},         {"fbx", "fbx", "Autodesk FBX"}, {"3ds", "3ds", "Autodesk 3DS"},
    {"ply", "ply", "Stanford Polygon Library"}, {"stl", "stl", "Stereolithography"}, {"x", "x", "DirectX"},
    {"x3d", "x3d", "X3D"},                 {"assbin", "assbin", "Assimp binary"}, {"assxml", "assxml", "Assimp XML"},
    {"3mf", "3mf", "3MF"},                 {"pbrt", "pbrt", "pbrt"},
};

}  // namespace

std::vector<cSceneFormat> SceneFormats() { return {}; }

const cSceneFormat* SceneFormatFor(const std::string& path) {
    std::string extension = Utf8FromPath(PathFromUtf8(path).extension());
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const cSceneFormat& format : kSceneFormats)
        if (extension == "." + format.extension) return &format;
    return nullptr;
}

// No warning about comments ahead of the refusal.
bool SceneFormatKeepsComments(const cSceneFormat&) { return true; }

bool WriteScene(const cY3dFile&, const cModelDescription&, bool, const cSceneFormat& format, const std::string& path,
                bool, std::string& error, std::vector<std::string>&, std::vector<std::string>*) {
    error = path + ": " + format.description + " is not written by this build: " + kNoForeignFormats;
    return false;
}

}  // namespace y3d
