// y3d info: what an export of a model would write, and every reason it would
// stop or surprise the modder, found by the exporter's own planning code.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "cli/Diagnosis.h"
#include "cli/ImportModelFile.h"
#include "reader/Y3dReader.h"
#include "cli/ModelLoading.h"
#include "cli/Verb.h"
#include "export/AsciiCase.h"
#include "export/BonePlan.h"
#include "export/FileSize.h"
#include "export/MaterialNames.h"
#include "export/MeshBlock.h"
#include "export/ModelFile.h"
#include "host/ModelBuilder.h"
#include "platform/Utf8Path.h"

namespace y3d {

namespace {

// Any value but the two named ones reads as phong. Callers print the number beside the word, so an
// unusual value in a file can still be seen.
const char* ShadingName(std::uint8_t shading) {
    switch (shading) {
        case kShadingConstant: return "constant";
        case kShadingLambert: return "lambert";
        default: return "phong";
    }
}

// As with ShadingName, an unlisted mode falls to the default word, here opaque, and the printed
// number tells it apart.
const char* ModeName(std::uint16_t mode) {
    switch (mode) {
        case kMaterialModeAnimated: return "animated";
        case kMaterialModeTransparent: return "transparent";
        default: return "opaque";
    }
}

std::string Quoted(const char* text) { return QuotedName(text); }

// Where texture files are looked for: beside the texture path the material
// names (relative to the model's folder), and in the --textures folder. Each
// folder is listed once; a file counts by its base name (up to its first dot).
class cTextureFinder {
public:
    cTextureFinder(std::string modelDir, std::string texturesDir)
        : modelDir_(std::move(modelDir)), texturesDir_(std::move(texturesDir)) {}

    // "beside the texture path", "in DIR", or "not found".
    std::string Where(const std::string& texturePath, const std::string& base) {
        // With the model in "models" and the texture path "art/wall.tga", the folder searched is
        // "models/art". A texture path without a folder gives an empty one, which counts as
        // relative, so the model's own folder is searched. An absolute path is used as it is.
        std::filesystem::path folder = PathFromUtf8(texturePath).parent_path();
        if (folder.is_relative()) folder = PathFromUtf8(modelDir_) / folder;
        if (Holds(Utf8FromPath(folder), base)) return "found beside the texture path";
        // The --textures folder is asked second, so a file present in both places is reported as
        // beside the texture path.
        if (!texturesDir_.empty() && Holds(texturesDir_, base)) return "found in " + texturesDir_;
        return "not found";
    }

private:
    // Lists a folder at the first question about it and answers later ones from listed_. A folder
    // that cannot be opened is remembered as an empty set, so it simply holds nothing.
    bool Holds(const std::string& folder, const std::string& base) {
        auto it = listed_.find(folder);
        if (it == listed_.end()) {
            std::set<std::string> bases;
            std::error_code ec;
            // An empty folder name means the current directory. Both the constructor and increment
            // report through ec instead of throwing; an error ends the loop, and the names
            // gathered so far are kept.
            for (std::filesystem::directory_iterator entry(PathFromUtf8(folder.empty() ? "." : folder), ec), done; !ec && entry != done;
                 entry.increment(ec)) {
                const std::string name = Utf8FromPath(entry->path().filename());
                // "wall.tga" and "wall.dds" both become "wall", and the set keeps one. Without a
                // dot, find gives npos and the whole name is kept.
                bases.insert(name.substr(0, name.find('.')));
            }
            it = listed_.emplace(folder, std::move(bases)).first;
        }
        return it->second.count(base) != 0;
    }

    std::string modelDir_, texturesDir_;
    // Folder, as spelled by the caller, to the base names in it. Entries are not refreshed, so a
    // file added after the first look goes unnoticed by this finder.
    std::map<std::string, std::set<std::string>> listed_;
};

// Shading and mode are not read from the host material: ApplyMaterialNameRules derives them, like
// the written name, from the material's name alone.
void ShowMaterials(msModel* model) {
    const int count = msModel_GetMaterialCount(model);
    std::printf("materials: %d\n", count);
    for (int i = 0; i < count; ++i) {
        char hostName[kMsMaterialNameSize] = {};
        msMaterial_GetName(msModel_GetMaterialAt(model, i), hostName, sizeof hostName);
        const cMaterialNaming naming = ApplyMaterialNameRules(hostName);
        std::printf("  %d %s -> %s, shading %s (%u), mode %s (%u)\n", i, Quoted(hostName).c_str(),
                    Quoted(naming.name).c_str(), ShadingName(naming.shading), naming.shading, ModeName(naming.mode),
                    naming.mode);
    }
}

// PlanMeshBlock makes the decisions and the lines below only print the plan, apart from the mesh's
// own name. The finder is passed in so that all meshes share its folder listings.
void ShowMesh(msModel* model, msMesh* mesh, cTextureFinder& finder) {
    cMeshBlockPlan plan;
    PlanMeshBlock(model, mesh, plan);
    // The plan's counts are signed. They are raised to zero before the cast, since -1 as a size_t
    // would print as an enormous count.
    std::printf("  %s: format %u%s, %s, %s, material %s\n", Quoted(mesh->szName).c_str(),
                plan.format, plan.format == kMeshFormatBump ? " (bump)" : "",
                CountOf(static_cast<std::size_t>(std::max(plan.vertexCount, 0)), "vertex", "vertices").c_str(),
                CountOf(static_cast<std::size_t>(std::max(plan.triangleCount, 0)), "triangle", "triangles").c_str(),
                Quoted(plan.materialName).c_str());
    // Indexed by the same slot number as plan.textures, so the order must match the plan's. If
    // kMeshTextureCount grew, the array would still compile, but the added names would be null
    // pointers handed to printf.
    static const char* const kTextureNames[kMeshTextureCount] = {"diffuse", "bump", "specular", "reserved", "glow"};
    std::printf("    textures:");
    for (int t = 0; t < kMeshTextureCount; ++t)
        if (plan.textures[t][0]) std::printf(" %s %s", kTextureNames[t], Quoted(plan.textures[t]).c_str());
    std::printf("\n");
    // The files the game will look for, by base name.
    for (int t = 0; t < kMeshTextureCount; ++t)
        if (plan.textures[t][0])
            std::printf("    texture file %s: %s\n", Quoted(plan.textures[t]).c_str(),
                        finder.Where(plan.texturePath, plan.textures[t]).c_str());
}

// Used when the model has no bones. The node total is the fixed tree plus one node for each mesh.
void ShowDefaultHierarchy(msModel* model, cTextureFinder& finder) {
    const int meshes = msModel_GetMeshCount(model);
    std::printf("nodes: %d (no bones: the default tree, every mesh under \"lod0\")\n", meshes + kDefaultNodeCount);
    std::printf("meshes: %d\n", meshes);
    for (int j = 0; j < meshes; ++j) {
        msMesh* mesh = msModel_GetMeshAt(model, j);
        // Mesh 0 shows as node 15 and mesh 2 as node 17, all with parent 4. These are literals, so
        // a change to the default tree or to kDefaultNodeCount has to be repeated here.
        std::printf("  node %d, parent 4:\n", 15 + j);
        ShowMesh(model, mesh, finder);
    }
}

// Prints the nodes in the order PlanBoneHierarchy returns them. The plan holds node data only; the
// index built from the same model leads from a mesh node back to its host mesh.
void ShowBoneHierarchy(msModel* model, cTextureFinder& finder) {
    const std::vector<cPlannedNode> plan = PlanBoneHierarchy(model);
    const cNodeMeshIndex meshes(model);
    std::printf("nodes: %d (from the bones, in file order)\n", CountExportedBones(model));
    for (const cPlannedNode& node : plan) {
        std::printf("  %5u %-29s %-5s parent %5u%s\n", node.number, TerminalText(node.name).c_str(), NodeKindName(node.type),
                    node.parent, node.mirrored ? "  mirrored" : "");
        if (node.type != kNodeMesh) continue;
        // Find may return null, and then the node keeps its table line but gets no mesh details.
        if (msMesh* mesh = meshes.Find(node)) ShowMesh(model, mesh, finder);
    }
}

// A model file (.y3d): what `y3d dump` shows, in short, and what `y3d check`
// finds.
int DescribeModelFile(const std::string& path) {
    // The same bytes are read twice, for two purposes: ParseY3d supplies what is shown, CheckY3d
    // the verdict and the exit code. The parse can end early in a damaged file, so each part below
    // is printed only if file.reached says that the parse got there.
    std::vector<std::uint8_t> bytes;
    if (!ReadModelFileBytes(path, bytes)) return kExitFailed;
    const cY3dParseResult parsed = ParseY3d(bytes.data(), bytes.size());
    const cY3dCheckResult check = CheckY3d(bytes.data(), bytes.size());
    const cY3dFile& file = parsed.file;
    std::printf("model file: %s\n", TerminalText(path).c_str());
    std::printf("file: %zu bytes", bytes.size());
    // The comparisons with reached rely on the cY3dSection values rising in the order in which the
    // parse reaches the sections.
    if (file.reached >= cY3dSection::kHeader) std::printf(", version %.2f", static_cast<double>(file.header.version));
    std::printf("\n");
    if (file.reached >= cY3dSection::kMaterialTable) {
        // The number printed is the count field, while the loop runs over the entries actually
        // held. If the two differ, the loop still stays within the vector.
        std::printf("materials: %u\n", file.materialCount);
        for (std::size_t i = 0; i < file.materials.size(); ++i) {
            const cY3dMaterial& m = file.materials[i];
            std::printf("  %zu %s: shading %s (%u), mode %s (%u)\n", i, QuotedName(m.name).c_str(),
                        ShadingName(m.shading), m.shading, ModeName(m.mode), m.mode);
        }
    }
    if (file.reached >= cY3dSection::kNodeTable) {
        std::printf("nodes: %u (%s)\n", file.nodeCount, CountOf(file.meshes.size(), "mesh block", "mesh blocks").c_str());
        for (const cY3dNode& node : file.nodes) {
            std::printf("  %5u %-29s %-5s parent %5u\n", node.number, TerminalText(node.name).c_str(),
                        NodeKindName(node.type), node.parent);
            // A negative index marks a node without a mesh block. The upper bound also skips an
            // index for which file.meshes holds no block, so the lookup below stays in range.
            if (node.mesh < 0 || static_cast<std::size_t>(node.mesh) >= file.meshes.size()) continue;
            const cY3dMeshBlock& mesh = file.meshes[static_cast<std::size_t>(node.mesh)];
            std::printf("    format %u%s, %s, %s, material %s\n", mesh.format,
                        mesh.format == kMeshFormatBump ? " (bump)" : "",
                        CountOf(mesh.positions.size(), "vertex", "vertices").c_str(),
                        CountOf(mesh.triangleCount, "triangle", "triangles").c_str(),
                        QuotedName(mesh.materialName).c_str());
            std::printf("    textures:");
            // Pointers spare copying the four names. Empty names are left out of the line.
            const std::pair<const char*, const std::string*> textures[] = {{"diffuse", &mesh.diffuseTexture},
                                                                           {"bump", &mesh.bumpTexture},
                                                                           {"specular", &mesh.specularTexture},
                                                                           {"glow", &mesh.glowTexture}};
            for (const auto& [kind, name] : textures)
                if (!name->empty()) std::printf(" %s %s", kind, QuotedName(*name).c_str());
            std::printf("\n");
        }
    }
    // The verdict alone sets the exit code, whatever was printed above it.
    if (check.valid) {
        std::printf("check: %s\n", check.message.c_str());
        return kExitOk;
    }
    std::printf("check: %s\n", TerminalText(check.message).c_str());
    return kExitFailed;
}

// Filled by the option parser. allowLoss takes effect while the model is loaded, strict only when
// the findings are judged afterwards.
struct cInfoArguments {
    std::string path;
    cLoadOptions load;
    bool allowLoss = false;
    bool strict = false;
};

int RunInfoVerb(const cInfoArguments& arguments) {
    const std::string& path = arguments.path;
    const cLoadOptions& load = arguments.load;
    std::string error;
    // A .y3d file leaves here, so the load options, --allow-loss and --strict do not touch its
    // report.
    if (IsY3dFile(path)) return DescribeModelFile(path);
    cHostModel loaded;
    cHostModelOptions how;
    how.allowLoss = arguments.allowLoss;
    if (!LoadHostModel(path, load, how, loaded, error)) {
        PrintError(error);
        return kExitFailed;
    }
    // model, findings and facts all come out of loaded, which therefore has to stay in scope until
    // the last line is printed.
    msModel* model = loaded.model;
    const std::vector<cFinding>& findings = loaded.findings;
    const cImportFacts& facts = loaded.facts;
    cTextureFinder finder(Utf8FromPath(PathFromUtf8(path).parent_path()), load.texturesDir);
    std::printf("model: %s\n", TerminalText(path).c_str());
    // The size and the tables are worked out only for a model with meshes whose counts fit the
    // file. Otherwise this part is left out, and the conversions and findings below are still
    // printed.
    if (msModel_GetMeshCount(model) > 0 && ModelCountsFitTheFile(model)) {
        std::printf("file: %llu bytes\n", static_cast<unsigned long long>(ModelFileSize(model)));
        ShowMaterials(model);
        if (msModel_GetBoneCount(model) != 0)
            ShowBoneHierarchy(model, finder);
        else
            ShowDefaultHierarchy(model, finder);
    }
    for (const std::string& conversion : facts.conversions)
        std::printf("converted: %s\n", TerminalText(conversion).c_str());

    const bool strict = arguments.strict;
    // Decided once, so that the wording and the exit code agree. Two findings that do not stop the
    // export print "warnings: 2" and return kExitOk; under --strict they print "warnings: 2; the
    // export would stop" and return kExitFailed.
    const bool stops = FindingsStop(findings, strict);
    if (findings.empty()) {
        std::printf("no warnings: the export would complete\n");
    } else {
        std::printf("warnings: %zu%s\n", findings.size(), stops ? "; the export would stop" : "");
        for (const std::string& line : FindingLines(findings, strict, "the export would stop: ", ""))
            std::printf("  %s\n", line.c_str());
    }
    return stops ? kExitFailed : kExitOk;
}

}  // namespace

cVerbBody DeclareInfoVerb(CLI::App& verb) {
    // Shared with the returned body, because the options write into this object after the
    // declaration has returned and the body reads it later still.
    auto a = std::make_shared<cInfoArguments>();
    verb.description(
        "Shows what an export of MODEL would write, and writes nothing: the\n"
        "materials with their written name, shading and mode; the node table in file\n"
        "order with number, name, type, parent and mirroring; each mesh's format and\n"
        "textures and the texture files the game will look for. Then every finding\n"
        "that would stop the export or surprise you, naming the item and the remedy,\n"
        "as `y3d export` shows them, and a line for each conversion of a 3-D file.\n"
        "Of a model file (.y3d) it shows the materials, the node table and the mesh\n"
        "blocks in short, and what `y3d check` finds.\n"
        "Exit status: 0 when the export would complete (a .y3d file: when it is\n"
        "valid), 1 when it would stop or the model cannot be read, 2 usage error.");
    verb.add_option("MODEL", a->path, "a .json description, a 3-D file, or a .y3d file")->required();
    verb.add_flag("--allow-loss", a->allowLoss, "meshes left out are a warning, as in export");
    verb.add_flag("--strict", a->strict, "every warning stops, as in export");
    AddLoadOptions(verb, a->load);
    return [a] { return RunInfoVerb(*a); };
}

}  // namespace y3d
