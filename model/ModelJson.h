// The model description as JSON text: loading it (from a file or from text)
// and writing it. docs/model-description.md is the modder's account of the
// format; this header is the caller's.
//
// Errors are messages for the user, never exceptions. A message names the file
// as the caller gave it, then the item or the place in the text:
//   model.json: bones[3].name: 35 bytes, at most 31
//   model.json: line 4, column 12: invalid JSON: expected ',' or ']', found '}'
#ifndef Y3D_MODEL_MODELJSON_H
#define Y3D_MODEL_MODELJSON_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "model/ModelDescription.h"

namespace y3d {

// The largest model description the loader reads: 256 MiB.
constexpr std::uintmax_t kMaxModelDescriptionSize = 256u * 1024u * 1024u;

// The most materials, meshes and bones a description holds, each: indices
// reach 65,535, and the bound keeps a text of many small items from taking
// far more memory than its size. With it, loading takes memory of at most
// about five times the text's size plus 50 MB, and time linear in the size.
constexpr std::size_t kMaxModelItems = 65536;

// How a description is loaded. A text over `rowsApartBytes` (1 MiB) has the
// rows of its meshes read apart from the rest, on several threads: `threads`
// of them at most (0: one per core the machine has, 1: this thread alone).
// The result and every message are the same whatever the numbers (tests
// lower `rowsApartBytes` to read small texts that way).
struct cModelLoadOptions {
    unsigned threads = 0;
    std::size_t rowsApartBytes = std::size_t{1} << 20;
};

struct cModelLoadResult {
    bool ok = false;
    cModelDescription description;  // when ok
    std::string error;              // when not ok: the message, file name first
};

// Loads the model description file at path. Refuses what is not a regular
// file, an unreadable file and a file over kMaxModelDescriptionSize before
// reading it; then as ParseModelDescription, with path as the display name.
cModelLoadResult LoadModelDescription(const std::string& path);
cModelLoadResult LoadModelDescription(const std::string& path, const cModelLoadOptions& options);

// Loads a model description from text; displayName stands for the file in
// messages. Refuses invalid JSON (with line and column), a value of the wrong
// type or length, unknown or repeated keys, a missing name, numbers out of f32
// range, indices that are not whole numbers from 0 to 65535 (-1 too for a
// material), and whatever CheckModelDescription refuses.
cModelLoadResult ParseModelDescription(std::string_view text, std::string_view displayName);
cModelLoadResult ParseModelDescription(std::string_view text, std::string_view displayName,
                                       const cModelLoadOptions& options);

// The first fault that keeps the description from being written as JSON and
// loaded back as it is, as "ITEM: what" ("bones[3].name: 35 bytes, at most
// 31"); empty when there is none. Faults: more than kMaxModelItems materials,
// meshes or bones, a material index that names no
// material, a triangle index that names no vertex or no normal of its mesh,
// texts over the host's field lengths (material, bone and parent names 31
// bytes, mesh names and texture paths 127), a NUL inside a text, a text that
// is not UTF-8, a number that is not finite.
std::string CheckModelDescription(const cModelDescription& description);

struct cModelWriteResult {
    bool ok = false;
    std::string text;   // when ok: the JSON text, ending with a newline
    std::string error;  // when not ok: CheckModelDescription's fault
};

// The description as JSON text in a fixed layout: keys in a fixed order, one
// vertex, normal or triangle per line, every f32 in the shortest form that
// loads back to the same value (the sign of zero included). Loading the text
// gives back the description exactly.
cModelWriteResult WriteModelDescription(const cModelDescription& description);

}  // namespace y3d

#endif
