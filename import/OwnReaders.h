// The kinds of file that our own readers take before Assimp (ObjReader.h,
// GltfReader.h), told by the extension of the path in lower case. Assimp
// reads these kinds too: what a reader declines goes to it.
#ifndef Y3D_IMPORT_OWNREADERS_H
#define Y3D_IMPORT_OWNREADERS_H

#include <string_view>

namespace y3d {

// NAME.EXTENSION with a name before the dot.
inline bool HasExtension(std::string_view lowerPath, std::string_view dotted) {
    return lowerPath.size() > dotted.size() && lowerPath.substr(lowerPath.size() - dotted.size()) == dotted;
}

inline bool IsObjKind(std::string_view lowerPath) { return HasExtension(lowerPath, ".obj"); }
inline bool IsGltfKind(std::string_view lowerPath) {
    return HasExtension(lowerPath, ".glb") || HasExtension(lowerPath, ".gltf");
}
inline bool IsOwnReadersKind(std::string_view lowerPath) { return IsObjKind(lowerPath) || IsGltfKind(lowerPath); }

}  // namespace y3d

#endif
