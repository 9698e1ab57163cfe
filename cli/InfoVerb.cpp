// y3d info: what an export of a model would write, and every reason it would
// stop or surprise the modder, found by the exporter's own planning code.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "cli/ModelLoading.h"
#include "cli/Verb.h"
#include "export/BonePlan.h"
#include "export/ExportCommand.h"
#include "export/MaterialNames.h"
#include "export/MeshBlock.h"
#include "export/Messages.h"
#include "host/ModelBuilder.h"

namespace y3d {

namespace {

const char* ShadingName(std::uint8_t shading) {
    switch (shading) {
        case kShadingConstant: return "constant";
        case kShadingLambert: return "lambert";
        default: return "phong";
    }
}

const char* ModeName(std::uint16_t mode) {
    switch (mode) {
        case kMaterialModeAnimated: return "animated";
        case kMaterialModeTransparent: return "transparent";
        default: return "opaque";
    }
}

const char* TypeName(std::uint16_t type) {
    switch (type) {
        case kNodeMesh: return "mesh";
        case kNodeS: return "s";
        case kNodeL: return "l";
        case kNodeE: return "e";
        default: return "plain";
    }
}

std::string Quoted(const char* text) { return std::string("\"") + text + "\""; }

bool EqualIgnoringCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
    return *a == *b;
}

// Whether following the parents from node comes back to it (a bone named as
// its own parent, or bones naming each other).
bool InParentCycle(const cPlannedNode& node, const std::map<int, int>& parentOf) {
    int at = node.parent;
    for (std::size_t steps = 0; at != 0 && steps <= parentOf.size(); ++steps) {
        if (at == node.number) return true;
        auto it = parentOf.find(at);
        if (it == parentOf.end()) return false;
        at = it->second;
    }
    return false;
}

struct cReport {
    std::vector<std::string> warnings;
    bool stops = false;

    void Warn(const std::string& text) { warnings.push_back(text); }
    void Stop(const std::string& text) {
        warnings.push_back("the export would stop: " + text);
        stops = true;
    }
};

void ShowMaterials(msModel* model, cReport& report) {
    const int count = msModel_GetMaterialCount(model);
    std::printf("materials: %d\n", count);
    for (int i = 0; i < count; ++i) {
        char hostName[kMsMaterialNameSize] = {};
        msMaterial_GetName(msModel_GetMaterialAt(model, i), hostName, sizeof hostName);
        const cMaterialNaming naming = ApplyMaterialNameRules(hostName);
        std::printf("  %d %s -> %s, shading %s (%u), mode %s (%u)\n", i, Quoted(hostName).c_str(),
                    Quoted(naming.name).c_str(), ShadingName(naming.shading), naming.shading, ModeName(naming.mode),
                    naming.mode);
        if (naming.nameCut) report.Warn("material " + Quoted(hostName) + ": its name is cut to " + Quoted(naming.name));
    }
}

void ShowMesh(msModel* model, msMesh* mesh, cReport& report) {
    cMeshBlockPlan plan;
    PlanMeshBlock(model, mesh, plan);
    std::printf("  %s: format %u%s, %d vertices, %d triangles, material %s\n", Quoted(mesh->szName).c_str(),
                plan.format, plan.format == kMeshFormatBump ? " (bump)" : "", plan.vertexCount, plan.triangleCount,
                Quoted(plan.materialName).c_str());
    static const char* const kTextureNames[kMeshTextureCount] = {"diffuse", "bump", "specular", "reserved", "glow"};
    std::printf("    textures:");
    for (int t = 0; t < kMeshTextureCount; ++t)
        if (plan.textures[t][0]) std::printf(" %s %s", kTextureNames[t], Quoted(plan.textures[t]).c_str());
    std::printf("\n");
    if (plan.stopMessage == kMessageMeshTooLarge)
        report.Stop("mesh " + Quoted(mesh->szName) + " has " + std::to_string(plan.vertexCount) + " vertices and " +
                    std::to_string(plan.triangleCount) + " triangles, more than a block holds (" +
                    std::to_string(kMaxMeshVertices) + " and " + std::to_string(kMaxMeshTriangles) + "): \"" +
                    kMessageMeshTooLarge + "\"");
    else if (plan.stopMessage == kMessageNeedTexture)
        report.Stop("mesh " + Quoted(mesh->szName) +
                    (msModel_GetMaterialAt(model, msMesh_GetMaterialIndex(mesh)) ? " has a material without a diffuse texture"
                                                                               : " has no material") +
                    ": \"" + kMessageNeedTexture + "\"");
}

void ShowDefaultHierarchy(msModel* model, cReport& report) {
    const int meshes = msModel_GetMeshCount(model);
    std::printf("nodes: %d (no bones: the default tree, every mesh under \"lod0\")\n", meshes + kDefaultNodeCount);
    std::printf("meshes: %d\n", meshes);
    for (int j = 0; j < meshes; ++j) {
        msMesh* mesh = msModel_GetMeshAt(model, j);
        std::printf("  node %d, parent 4:\n", 15 + j);
        ShowMesh(model, mesh, report);
    }
}

void ShowBoneHierarchy(msModel* model, cReport& report) {
    const std::vector<cPlannedNode> plan = PlanBoneHierarchy(model);
    const cNodeMeshIndex meshes(model);
    std::printf("nodes: %d (from the bones, in file order)\n", CountExportedBones(model));
    std::set<int> numbers;
    std::map<int, int> parentOf;
    for (const cPlannedNode& node : plan) {
        numbers.insert(node.number);
        parentOf[node.number] = node.parent;
    }
    for (const cPlannedNode& node : plan) {
        std::printf("  %5u %-29s %-5s parent %5u%s\n", node.number, node.name, TypeName(node.type), node.parent,
                    node.mirrored ? "  mirrored" : "");
        const std::string bone = Quoted(node.record ? node.record->szName : "");
        if (node.pass == kFinalPass)
            report.Warn("bone " + bone + " fits none of the tree's passes; it is written after all of them");
        if (node.nameCut) report.Warn("bone " + bone + ": its node name is cut to " + Quoted(node.name));
        if (node.type == kNodeS && node.record && node.record->pszComment &&
            std::strlen(node.record->pszComment) > kCommentSize - 1)
            report.Warn("bone " + bone + ": its comment is cut to " + std::to_string(kCommentSize - 1) + " bytes");
        if (node.parent != 0 && InParentCycle(node, parentOf))
            report.Warn("bone " + bone + ": its parents lead back to itself; readers of the file cannot place it");
        if (node.parent != 0 && !numbers.count(node.parent))
            report.Warn("bone " + bone + ": its parent " + Quoted(node.record ? node.record->szParentName : "") +
                        " is a \"joint\" bone, which is not written; the node points at number " +
                        std::to_string(node.parent) + ", which no node bears");
        if (node.type != kNodeMesh) continue;
        msMesh* mesh = meshes.Find(node);
        if (mesh == nullptr) {
            std::string hint;
            for (int j = 0; j < msModel_GetMeshCount(model); ++j)
                if (msMesh* m = msModel_GetMeshAt(model, j); m && EqualIgnoringCase(m->szName, node.fullName))
                    hint = " (there is a mesh " + Quoted(m->szName) + ": the case differs)";
            report.Stop("mesh node " + bone + " has no mesh named " + Quoted(node.fullName) + hint + ": \"" +
                        kMessageNoMeshForNode + "\"");
            continue;
        }
        ShowMesh(model, mesh, report);
    }
}

int RunInfoVerb(const std::string& path, const cLoadOptions& load) {
    std::string error;
    cModelDescription description;
    std::vector<std::string> warnings;
    if (!LoadModelFile(path, load, description, warnings, error)) {
        PrintError(error);
        return kExitFailed;
    }
    msModel* model = BuildHostModel(description);
    if (model == nullptr) {
        PrintError(path + ": not enough memory for the model");
        return kExitFailed;
    }
    cReport report;
    for (const std::string& w : warnings) report.Warn(w);
    std::printf("model: %s\n", path.c_str());
    if (msModel_GetMeshCount(model) == 0) {
        report.Stop(std::string("the model has no meshes: \"") + kMessageNothingToExport + "\"");
    } else if (!ModelCountsFitTheFile(model)) {
        report.Stop(std::to_string(msModel_GetMaterialCount(model)) + " materials, " +
                    std::to_string(msModel_GetBoneCount(model)) + " bones, " +
                    std::to_string(msModel_GetMeshCount(model)) +
                    " meshes: a file holds at most 65535 materials and 65535 nodes (bones, or meshes and the 14 "
                    "fixed nodes): \"" + kMessageModelTooLarge + "\"");
    } else {
        ShowMaterials(model, report);
        if (msModel_GetBoneCount(model) != 0)
            ShowBoneHierarchy(model, report);
        else
            ShowDefaultHierarchy(model, report);
    }
    host::FreeModel(model);

    if (report.warnings.empty()) {
        std::printf("no warnings: the export would complete\n");
    } else {
        std::printf("warnings: %zu\n", report.warnings.size());
        for (const std::string& w : report.warnings) std::printf("  %s\n", w.c_str());
    }
    return report.stops ? kExitFailed : kExitOk;
}

}  // namespace

cVerbBody DeclareInfoVerb(CLI::App& verb) {
    auto path = std::make_shared<std::string>();
    auto load = std::make_shared<cLoadOptions>();
    verb.description(
        "Shows what an export of MODEL would write, and writes nothing: the\n"
        "materials with their written name, shading and mode; the node table in file\n"
        "order with number, name, type, parent and mirroring; each mesh's format and\n"
        "textures. Then warns about everything that would stop the export or surprise\n"
        "you. Exit status: 0 when the export would complete, 1 when it would stop or\n"
        "the model cannot be read, 2 usage error.");
    verb.add_option("MODEL", *path, "a .json model description, or a common 3-D format")->required();
    AddLoadOptions(verb, *load);
    return [path, load] { return RunInfoVerb(*path, *load); };
}

}  // namespace y3d
