// The compact form in which the importer process hands its result back.
//
// Layout, all little-endian: "Y3DI", u32 version 4, u8 status (0 imported,
// 1 refused, 2 out of memory), a text (u32 byte count, bytes) with the reason
// when refused, u32 warning count and the warnings as texts; when imported,
// the materials (u32 count; name, ambient, diffuse, specular as 4 f32 each,
// texture), the meshes (u32 count; name, i32 material, u32 vertex count and
// 5 f32 each, u32 normal count and 3 f32 each, u8 corners, u32 triangle
// count and `corners` u16 each: 6, or 3 where the normals' corners are the
// vertices') and the bones (u32 count; name, parent, 3 f32 position, 3 f32
// rotation, u8 has-comment, the comment when it has one), and the embedded
// images (u32 count; name, extension, bytes as texts, u32 count and the u32
// numbers of the materials that use it), and the facts about the source
// (u32 count; u8 kind, the what as a text, u32 count, u32 item count and the
// items as texts), and the layer images (u32 count; i32 material, suffix,
// path, extension and bytes as texts); then "END.".
#ifndef Y3D_IMPORT_COMPACTFORM_H
#define Y3D_IMPORT_COMPACTFORM_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "import/ForeignModel.h"
#include "model/ModelDescription.h"

namespace y3d {

struct cImportResult {
    enum cStatus { kImported = 0, kRefused = 1, kOutOfMemory = 2 };
    cStatus status = kRefused;
    std::string reason;                 // kRefused: why, without the path
    std::vector<std::string> warnings;
    cModelDescription model;            // kImported only
    std::vector<cEmbeddedTexture> textures;  // kImported, when asked for
    std::vector<cSourceFact> facts;          // kImported: losses and conversions, one per kind
    std::vector<cLayerImage> layers;         // kImported: maps that became layers
};

std::string EncodeImportResult(const cImportResult& result);

// Where an answer goes in pieces as it is encoded, in order. The importer's
// child writes it so straight into what it hands over: a whole answer made
// first is as large again in fresh memory, and one more copy.
class cAnswerSink {
public:
    virtual ~cAnswerSink() = default;
    virtual void Write(const char* data, std::size_t size) = 0;
};

// The same bytes as EncodeImportResult(result), written to sink.
void EncodeImportResult(const cImportResult& result, cAnswerSink& sink);

// Reads an answer that may come from a process gone wrong: every count and
// length is checked against the bytes left, and an imported model against
// CheckImportedModel. The bytes are read where they are (a mapping of the
// importer's memory, say). False with detail naming the fault.
bool DecodeImportResult(std::string_view bytes, cImportResult& result, std::string& detail);

// The rules that an imported description keeps: names and paths within the
// host's fields and without NUL bytes, bone and mesh names unique, at most
// 65,535 vertices per mesh, one normal per vertex, indices and material
// numbers in range, every coordinate finite. False with detail on the first
// rule broken.
bool CheckImportedModel(const cModelDescription& model, std::string& detail);

}  // namespace y3d

#endif
