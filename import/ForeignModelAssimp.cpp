// The importer's work on Assimp, in the Assimp part of y3d (import/AssimpPart.h):
// the file read, post-processed and mapped in the importer process, and
// Assimp's lists of the formats it reads.
#include "import/AssimpPart.h"

#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/importerdesc.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <sstream>

#include "export/AsciiCase.h"
#include "import/CompactForm.h"
#include "import/GltfReader.h"
#include "import/ImporterProcess.h"
#include "import/ObjReader.h"
#include "import/OwnReaders.h"
#include "import/SceneMapping.h"
#include "import/SourceFacts.h"
#include "import/VertexJoin.h"

namespace y3d {

namespace {

// Assimp's post-processing for the host model. Never PreTransformVertices,
// OptimizeGraph, OptimizeMeshes or RemoveRedundantMaterials: they lose node
// names, merge meshes, or merge materials that differ only in name.
// Identical vertices are joined afterwards by JoinIdenticalVertices, on
// exact values: Assimp's own join takes as long as reading the file.
constexpr unsigned kPostProcessing = aiProcess_Triangulate | aiProcess_SortByPType |
                                     aiProcess_ValidateDataStructure | aiProcess_GenSmoothNormals |
                                     aiProcess_FlipUVs;

// Normals generated for meshes without them are smoothed across edges below
// this angle, so that hard edges stay hard.
constexpr float kSmoothingAngleDegrees = 80.0f;

std::string Lower(std::string text) { return LowerAscii(std::move(text)); }

bool EndsWithExtension(const std::string& lowerPath, const std::string& extension) {
    const std::string suffix = "." + extension;
    return lowerPath.size() > suffix.size() &&
           lowerPath.compare(lowerPath.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The words of a list like "*.3ds;*.obj" or "3ds obj", lower case, without "*.".
std::vector<std::string> Extensions(const std::string& list) {
    std::vector<std::string> out;
    std::string word;
    std::istringstream in(list);
    while (std::getline(in, word, ';')) {
        std::istringstream words(word);
        std::string w;
        while (words >> w) {
            if (w.rfind("*.", 0) == 0) w = w.substr(2);
            if (!w.empty()) out.push_back(Lower(w));
        }
    }
    return out;
}


std::string BaseName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool g_outOfMemory = false;

void NoteOutOfMemory() {
    g_outOfMemory = true;
    throw std::bad_alloc();
}

// Leaves only the readers that claim the file's extension registered, so
// that Assimp cannot give the file by its content to a reader of another
// format; gives the others back before the importer is destroyed, which
// frees them.
class cReadersForExtension {
public:
    cReadersForExtension(Assimp::Importer& importer, const std::string& lowerPath) : importer_(importer) {
        for (std::size_t i = 0; i < importer.GetImporterCount(); ++i) {
            const aiImporterDesc* info = importer.GetImporterInfo(i);
            bool claims = false;
            if (info != nullptr && info->mFileExtensions != nullptr)
                for (const std::string& extension : Extensions(info->mFileExtensions))
                    claims = claims || EndsWithExtension(lowerPath, extension);
            if (!claims) others_.push_back(importer.GetImporter(i));
        }
        for (Assimp::BaseImporter* reader : others_) importer.UnregisterLoader(reader);
    }
    ~cReadersForExtension() {
        for (Assimp::BaseImporter* reader : others_) importer_.RegisterLoader(reader);
    }
    cReadersForExtension(const cReadersForExtension&) = delete;
    cReadersForExtension& operator=(const cReadersForExtension&) = delete;

private:
    Assimp::Importer& importer_;
    std::vector<Assimp::BaseImporter*> others_;
};

// An OBJ file's scene from ObjReader, or nullptr; with Y3D_DEBUG set, says
// on standard error why Assimp reads it instead.
cScenePtr ReadObjFileOrSay(const std::string& path, const std::string& lowerPath) {
    if (!IsObjKind(lowerPath)) return nullptr;
    std::string declined;
    cScenePtr scene = ReadObjFile(path, declined);
    if (scene == nullptr && std::getenv("Y3D_DEBUG") != nullptr)
        std::fprintf(stderr, "y3d: debug: %s: read by Assimp: %s\n", path.c_str(), declined.c_str());
    return scene;
}

// A .glb or .gltf file's scene from GltfReader, or nullptr; with Y3D_DEBUG
// set, says on standard error why Assimp reads it instead.
cScenePtr ReadGltfFileOrSay(const std::string& path, const std::string& lowerPath) {
    if (!IsGltfKind(lowerPath)) return nullptr;
    std::string declined;
    cScenePtr scene = ReadGltfFile(path, declined);
    if (scene == nullptr && std::getenv("Y3D_DEBUG") != nullptr)
        std::fprintf(stderr, "y3d: debug: %s: read by Assimp: %s\n", path.c_str(), declined.c_str());
    return scene;
}

}  // namespace

std::vector<std::string> AssimpImportableExtensions() {
    Assimp::Importer importer;
    std::string list;
    importer.GetExtensionList(list);
    return Extensions(list);
}

// The work of the importer process: Assimp reads the file and the scene is
// mapped, all in the child.
std::string AssimpImportInThisProcess(const cImporterRequest& request) {
    const std::string& path = request.path;
    const cTreeMode mode = request.tree;
    const bool wantTextures = request.wantTextures;
    const bool layers = request.layers;
    const bool wantBytes = request.wantBytes;
    cImportResult result;
    std::set_new_handler(NoteOutOfMemory);
    try {
        const std::string lowerPath = Lower(path);
        std::string readError;
        std::vector<cSourceFact> facts;
        // An OBJ or glTF file through our own readers, which give the same
        // scene (each declines what it does not read as Assimp does); Assimp
        // reads what they decline.
        cScenePtr scene = ReadObjFileOrSay(path, lowerPath);
        if (scene == nullptr) scene = ReadGltfFileOrSay(path, lowerPath);
        // Assimp's importer is made only for what our readers decline: it
        // makes every one of its readers and steps when it is made.
        std::optional<Assimp::Importer> assimp;
        if (scene == nullptr) {
            Assimp::Importer& importer = assimp.emplace();
            cReadersForExtension readers(importer, lowerPath);
            importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
            importer.SetPropertyFloat(AI_CONFIG_PP_GSN_MAX_SMOOTHING_ANGLE, kSmoothingAngleDegrees);
            // Pivot helper nodes would come between the file's nodes and rename them.
            importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_PRESERVE_PIVOTS, false);
            // Read first, post-processed after: the points and lines that the
            // post-processing removes are counted in between.
            if (const aiScene* read = importer.ReadFile(path, 0); read != nullptr) {
                FindPointsAndLines(*read, facts);
                importer.ApplyPostProcessing(kPostProcessing);
            }
            readError = importer.GetErrorString();  // taking the scene clears it
            scene.reset(importer.GetOrphanedScene());
        }
        if (scene != nullptr) JoinIdenticalVertices(*scene);
        if (g_outOfMemory) {
            result.status = cImportResult::kOutOfMemory;
        } else if (scene == nullptr) {
            result.reason = "Assimp cannot read it: " + readError;
        } else {
            cSceneSource source;
            source.fileName = BaseName(path);
            source.gltf = IsGltfKind(lowerPath);
            source.layers = layers;
            if (MapScene(*scene, mode, source, result.model, result.warnings, result.reason,
                         wantTextures ? &result.textures : nullptr, &facts, &result.layers)) {
                result.status = cImportResult::kImported;
                result.facts = std::move(facts);
            }
            if (!wantBytes)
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
    return EncodeImportResult(result);
}

std::vector<cForeignFormat> AssimpForeignFormats() {
    std::vector<cForeignFormat> formats;
    Assimp::Importer importer;
    for (std::size_t i = 0; i < importer.GetImporterCount(); ++i) {
        const aiImporterDesc* info = importer.GetImporterInfo(i);
        if (info == nullptr || info->mFileExtensions == nullptr) continue;
        for (const std::string& extension : Extensions(info->mFileExtensions))
            formats.push_back({extension, info->mName != nullptr ? info->mName : ""});
    }
    return formats;
}

}  // namespace y3d
