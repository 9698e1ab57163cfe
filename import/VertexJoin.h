#pragma once

#include "import/SourceScene.h"

namespace y3d {

// Joins the vertices of every mesh of the scene whose values that the file
// holds are all the same: position, normal, and u and v of the set of
// texture coordinates written (the one the material's diffuse texture reads,
// else the first), bit for bit (0 and -0 count as the same). Tangents,
// colours and the other sets, which the file does not hold, do not keep
// vertices apart. The first of equal vertices stays, in the order of first
// use; faces and bone weights are renumbered the same way, weights of joined
// vertices are dropped, and morph targets keep the same vertices.
void JoinIdenticalVertices(cSourceScene& scene);

}  // namespace y3d
