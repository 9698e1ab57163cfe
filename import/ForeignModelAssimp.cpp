// The importer's work on Assimp, in the Assimp part of y3d (import/AssimpPart.h):
// a file that our own readers do not read, read and post-processed in the
// importer process, and Assimp's lists of the formats it reads.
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
#include "import/AssimpScene.h"
#include "import/ImporterProcess.h"
#include "import/SceneImport.h"
#include "import/SourceFacts.h"

namespace y3d {

namespace {

// Assimp's post-processing for the host model. Never PreTransformVertices,
// OptimizeGraph, OptimizeMeshes or RemoveRedundantMaterials: they lose node
// names, merge meshes, or merge materials that differ only in name.
// Identical vertices are joined afterwards (SceneImport.h), on exact values:
// Assimp's own join takes as long as reading the file.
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

}  // namespace

std::vector<std::string> AssimpImportableExtensions() {
    Assimp::Importer importer;
    std::string list;
    importer.GetExtensionList(list);
    return Extensions(list);
}

// The work of the importer process for a file that our readers do not
// take or decline: Assimp reads it, and the scene is mapped, all in the child.
std::string AssimpImportInThisProcess(const cImporterRequest& request) {
    return ImportScene(request, [&](std::vector<cSourceFact>& facts, std::string& reason) -> cSourceScenePtr {
        // Assimp's importer makes every one of its readers and steps when it is made.
        Assimp::Importer importer;
        cReadersForExtension readers(importer, Lower(request.path));
        importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
        importer.SetPropertyFloat(AI_CONFIG_PP_GSN_MAX_SMOOTHING_ANGLE, kSmoothingAngleDegrees);
        // Pivot helper nodes would come between the file's nodes and rename them.
        importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_PRESERVE_PIVOTS, false);
        // Read first, post-processed after: the points and lines that the
        // post-processing removes are counted in between.
        if (const aiScene* read = importer.ReadFile(request.path, 0); read != nullptr) {
            FindPointsAndLines(*read, facts);
            importer.ApplyPostProcessing(kPostProcessing);
        }
        const std::string readError = importer.GetErrorString();  // taking the scene clears it
        const std::unique_ptr<aiScene> read(importer.GetOrphanedScene());
        if (read == nullptr) {
            reason = "Assimp cannot read it: " + readError;
            return nullptr;
        }
        auto scene = std::make_unique<cSourceScene>();
        if (!SourceSceneOf(*read, true, *scene, reason)) return nullptr;
        return scene;
    });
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
