// Reading a model file back into a model description: the host model whose
// export gives that file again.
//
// What comes back:
// - materials with host names that carry the conventions the record asks for
//   (a shading prefix such as "!lambert_", "1 - default" for the default
//   material), the three colours (alpha 1) and, for the materials that meshes
//   use, a texture path whose base name is the mesh block's;
// - for a node table that is exactly the default hierarchy: one mesh per mesh
//   node and no bones;
// - otherwise one bone per node (node number = bone index + 1; numbers that no
//   record bears become "joint" bones, which the exporter leaves out), named
//   with the prefix of its node type (m_, s_, e_, l_; h_ where a plain name
//   needs one), under its parent's bone name, with the angles and the
//   position whose transform is the record's (the mirrored passes unmirrored)
//   and the comment of an S node; one mesh per mesh node, its positions taken
//   back out of the node's space.
// Every number is chosen so that the exporter's arithmetic gives back the
// file's bits (recover/ExactValues.h). The description is then exported in
// memory and compared with the file: what still differs is told item by item.
#ifndef Y3D_RECOVER_RECOVERMODEL_H
#define Y3D_RECOVER_RECOVERMODEL_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "model/ModelDescription.h"
#include "reader/Y3dReader.h"

namespace y3d {

struct cRecoverOptions {
    // Where to look for the images that texture base names stand for
    // ("hull" -> hull.dds, hull.tga, hull.png, ...); empty: nowhere, and a
    // texture path is the base name with ".tga".
    std::string textureDirectory;
};

struct cRecoverResult {
    // False: the file is refused by the checks behind `y3d check` (fault,
    // offset and message are theirs) or cannot be held by a description.
    bool ok = false;
    cY3dFault fault = cY3dFault::kNone;
    std::size_t offset = 0;
    std::string message;

    cModelDescription description;
    bool defaultTree = false;  // the node table is the default hierarchy: no bones
    // What the export of the description will write differently from the
    // file, one line per item ("node 5 \"gun\": transform values differ");
    // empty when the export gives the file back byte for byte.
    std::vector<std::string> differences;
    // What comes back otherwise than the file holds it, whatever the output:
    // texts that are not UTF-8 (they get U+FFFD for each such byte), numbers
    // that are not finite (they come back as 0), vertex positions that the
    // search's budget left approximate. One line per item, naming it.
    std::vector<std::string> warnings;
};

cRecoverResult RecoverModel(const std::uint8_t* data, std::size_t size, const cRecoverOptions& options = {});

// The text with each byte that begins no UTF-8 character (and each NUL)
// replaced by U+FFFD, the replacement character, as a model description
// and glTF can hold it; changed (when given) tells whether any was.
std::string ValidUtf8Text(const std::string& text, bool* changed = nullptr);

// The model file that the exporter writes for a description, in memory;
// false (with the exporter's message) when it writes none.
bool ExportDescription(const cModelDescription& description, std::vector<std::uint8_t>& bytes,
                       std::string& message);

// What differs between two model files that both parse, item by item, at
// most limit lines; empty when they are equal byte for byte.
std::vector<std::string> DescribeDifferences(const std::vector<std::uint8_t>& expected,
                                             const std::vector<std::uint8_t>& got, std::size_t limit = 20);

}  // namespace y3d

#endif
