#pragma once

struct aiScene;

namespace y3d {

// Joins the vertices of every mesh of the scene whose values are all the
// same: position, normal, tangents, every set of texture coordinates and of
// colours, bit for bit (0 and -0 count as the same). The first of equal
// vertices stays, in the order of first use; faces and bone weights are
// renumbered the same way, weights of joined vertices are dropped, and
// morph targets keep the same vertices.
void JoinIdenticalVertices(aiScene& scene);

}  // namespace y3d
