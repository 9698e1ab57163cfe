/*
 * Turns an import request into an encoded answer: the caller's read function supplies the scene,
 * identical vertices are joined, and MapScene builds the model from what is left. A refused read
 * or mapping still yields an answer, carrying its reason. The out-of-memory flag is shared by the
 * whole process and is not reset here, so one failed allocation also marks later calls.
 */
#include "import/SceneImport.h"

#include <new>

#include "export/AsciiCase.h"
#include "import/CompactForm.h"
#include "import/OwnReaders.h"
#include "import/SceneMapping.h"
#include "import/VertexJoin.h"

namespace y3d {
namespace {

// "models/ship.obj" gives "ship.obj"; the mapper compares this with the root node's name to
// recognise a wrapper.
std::string BaseName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Set when an allocation fails anywhere in the importer process, also where
// a reader catches what it throws.
bool g_outOfMemory = false;

// Has to throw: operator new calls its handler again and again for as long as the handler returns.
void NoteOutOfMemory() {
    g_outOfMemory = true;
    throw std::bad_alloc();
}

}  // namespace

std::string ImportScene(const cImporterRequest& request, const cSceneRead& read) {
    cImportResult result;
    std::set_new_handler(NoteOutOfMemory);
    try {
        std::string reason;
        std::vector<cSourceFact> facts;
        cSourceScenePtr scene = read(facts, reason);
        if (scene != nullptr) JoinIdenticalVertices(*scene);
        // Tested before the null scene, because a reader that swallowed the bad_alloc may look as
        // if it merely refused the file.
        if (g_outOfMemory) {
            result.status = cImportResult::kOutOfMemory;
        } else if (scene == nullptr) {
            result.reason = reason;
        } else {
            cSceneSource source;
            source.fileName = BaseName(request.path);
            source.gltf = IsGltfKind(LowerAscii(request.path));
            source.layers = request.layers;
            if (MapScene(*scene, request.tree, source, result.model, result.warnings, result.reason,
                         request.wantTextures ? &result.textures : nullptr, &facts, &result.layers)) {
                result.status = cImportResult::kImported;
                result.facts = std::move(facts);
            }
            // Swapping with an empty string releases the buffer, which clear() need not do; names
            // and material lists stay.
            if (!request.wantBytes)
                for (cEmbeddedTexture& texture : result.textures) std::string().swap(texture.bytes);
        }
    } catch (const std::bad_alloc&) {
        result = cImportResult{};
        result.status = cImportResult::kOutOfMemory;
    }
    if (result.status == cImportResult::kOutOfMemory) {
        result.warnings.clear();
        result.model = cModelDescription{};
        result.textures.clear();
        result.layers.clear();
    }
    // A model's answer is most of its arrays: written where it goes as it is encoded.
    if (request.sink != nullptr && result.status == cImportResult::kImported) {
        EncodeImportResult(result, *request.sink);
        return {};
    }
    return EncodeImportResult(result);
}

}  // namespace y3d
