// The page's template, its script and style, and three.js, built into the
// program (viewer/EmbedFiles.cmake generates the definitions).
#ifndef Y3D_VIEWER_EMBEDDEDFILES_H
#define Y3D_VIEWER_EMBEDDEDFILES_H

#include <string_view>

namespace y3d::viewer {

// The text of one embedded file ("page.html", the page's scripts "common.js",
// "scene.js", "markers.js", "panels.js" and "viewer.js", "viewer.css",
// "three.min.js", "OrbitControls.js", "TGALoader.js"); empty for any other name.
std::string_view EmbeddedFile(std::string_view name);

}  // namespace y3d::viewer

#endif
