// Image files as y3d writes them for a model's textures: what kind of image
// some bytes are (by their content, never by a name or a MIME type a file
// claims), a base name that is safe as a file name on every system, and the
// small image that stands for a material's colour.
#ifndef Y3D_FILES_IMAGEFILES_H
#define Y3D_FILES_IMAGEFILES_H

#include <array>
#include <cstdint>
#include <string>

namespace y3d {

// The kind of an image by its first bytes: the file extension that goes with
// it ("png", "jpg", "tga", "bmp", "dds", "gif", "tif", "webp", "ktx",
// "ktx2", "hdr"), or an empty text when the bytes are no image y3d knows.
std::string ImageExtensionOf(const std::string& bytes);

// The image kinds ImageExtensionOf knows, for messages: "PNG, JPEG, ...".
const char* KnownImageKinds();

// The longest base name given to a texture file.
inline constexpr std::size_t kMaxTextureFileBase = 64;

// A base name for a file of its own made of wanted, which may be a path or a
// file name: its last component (after any '/' or '\\', and any drive such
// as "C:") without its extension; then every byte but an ASCII letter, digit,
// '-' or '_' becomes '_' (no separator, dot, NUL or control character stays,
// so no "..", and no trailing dot or space); cut to kMaxTextureFileBase
// bytes; a name Windows keeps for a device (CON, PRN, AUX, NUL, COM0-9,
// LPT0-9, whatever the letter case) gets a '_' after it; an empty name, or
// one of '_' alone, becomes fallback. changed tells whether the name differs
// from the last component's stem as the file gave it.
std::string SafeFileBaseName(const std::string& wanted, const std::string& fallback, bool& changed);

// Whether name is one that SafeFileBaseName gives back unchanged.
bool IsSafeFileBaseName(const std::string& name);

// An 8 x 8 PNG image of one colour (red, green, blue in 0..1; values beyond
// are clamped, alpha is not kept): the same bytes for the same colour.
std::string ColourImagePng(const std::array<float, 4>& colour);

}  // namespace y3d

#endif
