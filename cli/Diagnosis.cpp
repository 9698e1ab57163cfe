/*
 * Examines a model before export and words what it finds as a list of cFinding entries.
 * DiagnoseModel first tests the limits of the whole model and returns early if one is broken; then
 * the checks of materials, bones and meshes append to the same list. For a model with bones,
 * DiagnoseBones also returns the meshes its nodes carry, and DiagnoseMeshes looks at those alone.
 * AddImportWarnings adds the importer's texts to such a list, FindingsStop tells whether it
 * forbids going on, and FindingLines groups it into printable lines.
 */
#include "cli/Diagnosis.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <tuple>
#include <unordered_map>

#include "export/BonePlan.h"
#include "export/ExportOutcome.h"
#include "export/FileSize.h"
#include "export/MaterialNames.h"
#include "export/MeshBlock.h"
#include "export/ModelFile.h"
#include "reader/ParentGraph.h"
#include "reader/ReaderInternal.h"

namespace y3d {

namespace {

// Marks a node number that no planned node bears.
constexpr std::size_t kNoIndex = static_cast<std::size_t>(-1);

std::string Lower(std::string text) {
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which bytes above 127 can be in a plain char.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The underscore is not a word byte, so it separates words in a name.
bool IsWordByte(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

// Whether a key substring of the material rules stands in the name only
// inside words ("main_hull", "nodefault"), never where a modder writes it on
// purpose (at the start, or after a separator: "in_cockpit", "!lambert_default").
bool HoldsKeyOnlyInsideWords(const std::string& name, const char* key) {
    const std::size_t length = std::strlen(key);
    bool inside = false;
    // Looks at each occurrence and gives up at the first that stands free. In "main_hull", "in_"
    // follows the letter "a" and is glued; in "!lambert_default" the key follows "_" and ends the
    // name, so it is free and the result is false.
    for (std::size_t at = name.find(key); at != std::string::npos; at = name.find(key, at + 1)) {
        // A key that ends in "_" brings its own separator, so the letter after it does not count:
        // "in_cockpit" is free, while "defaults" is glued.
        const bool glued = (at > 0 && IsWordByte(name[at - 1])) ||
                           (key[length - 1] != '_' && at + length < name.size() && IsWordByte(name[at + length]));
        if (!glued) return false;
        inside = true;
    }
    return inside;
}

void Warn(std::vector<cFinding>& out, std::string text, std::string remedy = std::string()) {
    cFinding f;
    f.text = std::move(text);
    f.remedy = std::move(remedy);
    out.push_back(std::move(f));
}

// A null message means the finding has no headline of its own; it is stored as an empty string,
// which FindingLines tests for.
void Stop(std::vector<cFinding>& out, const char* message, std::string text, std::string remedy) {
    cFinding f;
    f.stop = true;
    f.message = message != nullptr ? message : "";
    f.text = std::move(text);
    f.remedy = std::move(remedy);
    out.push_back(std::move(f));
}

void DiagnoseMaterials(msModel* model, std::vector<cFinding>& out) {
    const int count = msModel_GetMaterialCount(model);
    for (int i = 0; i < count; ++i) {
        char hostName[kMsMaterialNameSize] = {};
        msMaterial_GetName(msModel_GetMaterialAt(model, i), hostName, sizeof hostName);
        const cMaterialNaming naming = ApplyMaterialNameRules(hostName);
        const std::string label = "material " + QuotedName(hostName);
        if (naming.nameCut)
            Warn(out, label + ": its name is cut to " + QuotedName(naming.name), "shorten it to 29 bytes");
        const std::string name = hostName;
        for (const char* key : {"in_", "default"})
            if (HoldsKeyOnlyInsideWords(name, key) && name.find(key) != std::string::npos) {
                Warn(out,
                     label + " becomes the default material \"1 - default\" (lambert, mode 1): its name holds \"" +
                         key + "\" inside a word",
                     "rename it where \"in_\" or \"default\" is not meant as the default material (\"main-hull\" "
                     "for \"main_hull\")");
                // One warning per material is enough, even if the name holds both keys.
                break;
            }
    }
}

// The meshes of a model with bones that the file would hold, and every
// finding about its node table.
std::vector<msMesh*> DiagnoseBones(msModel* model, const cDiagnosisOptions& options, std::vector<cFinding>& out) {
    // Walks the planned nodes, not the raw bones, so the findings describe the node table that
    // would be written. A mesh carried by several nodes appears in the result once for each of
    // them; DiagnoseMeshes counts on that.
    const std::vector<cPlannedNode> plan = PlanBoneHierarchy(model);
    const cNodeMeshIndex meshes(model);
    // Maps a node number to its place in the plan, with a slot for each 16-bit value.
    // DiagnoseModel turns away models with too many nodes before this runs.
    std::vector<std::size_t> atNumber(65536, kNoIndex);
    for (std::size_t i = 0; i < plan.size(); ++i) atNumber[plan[i].number] = i;

    // Meshes by their name in lower case, for the hint on a case that differs.
    const int meshCount = msModel_GetMeshCount(model);
    std::unordered_map<std::string, msMesh*> byLowerName;
    std::unordered_map<const msMesh*, int> meshIndex;
    for (int j = 0; j < meshCount; ++j)
        if (msMesh* m = msModel_GetMeshAt(model, j)) {
            // Of several meshes whose names differ only in case, emplace keeps the first, which is
            // enough for a hint.
            byLowerName.emplace(Lower(m->szName), m);
            meshIndex.emplace(m, j);
        }

    std::vector<msMesh*> written;
    // Indexed by mesh, set when a node carries it; what remains false is reported at the end as
    // lost.
    std::vector<bool> used(static_cast<std::size_t>(meshCount > 0 ? meshCount : 0), false);
    for (const cPlannedNode& node : plan) {
        const std::string boneName = node.record ? node.record->szName : "";
        const std::string bone = "bone " + QuotedName(boneName);
        if (node.pass == kFinalPass)
            Warn(out, bone + " fits none of the tree's passes; it is written after all of them",
                 "hang it under \"lod0\", \"hardpoints\", \"lights\" or \"damage\", or under an m_ node");
        if (node.nameCut)
            Warn(out, bone + ": its node name is cut to " + QuotedName(node.name), "shorten it to 29 bytes after its prefix");
        // Tests the lower-case form of the first letter: where "m" is a type prefix, "M_hull" gets
        // a warning that suggests "m_hull". The node itself is left as it is.
        if (boneName.size() >= 2 && boneName[1] == '_' && std::isupper(static_cast<unsigned char>(boneName[0])) &&
            IsTypePrefixLetter(static_cast<char>(std::tolower(static_cast<unsigned char>(boneName[0])))))
            Warn(out,
                 bone + " is a plain node: the prefixes that give node types are lower case (" +
                     QuotedName(std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(boneName[0])))) +
                                boneName.substr(1)) +
                     ")",
                 "write the prefix in lower case where the node type is meant");
        if (NodeFollows(node.type) == eNodeFollows::kComment && node.record && node.record->pszComment &&
            std::strlen(node.record->pszComment) > kCommentSize - 1)
            Warn(out, bone + ": its comment is cut to " + std::to_string(kCommentSize - 1) + " bytes");
        // Parent 0 means that the node has no parent. Any other number must belong to a planned
        // node, or the file would hold a reference to nothing.
        if (node.parent != 0 && atNumber[node.parent] == kNoIndex)
            Stop(out, nullptr,
                 bone + ": its parent " + QuotedName(node.record ? node.record->szParentName : "") +
                     " is a \"joint\" bone, which is not written; the node would point at number " +
                     std::to_string(node.parent) + ", which no node bears",
                 "hang such bones under a bone whose name lacks \"joint\"");
        if (node.type != kNodeMesh) continue;
        msMesh* mesh = meshes.Find(node);
        if (mesh == nullptr) {
            std::string hint;
            // The search in lower case serves the message only. A node that wants "Hull" is still
            // refused when the mesh is called "hull", but the text then names that mesh.
            const auto other = byLowerName.find(Lower(node.fullName));
            if (other != byLowerName.end())
                hint = " (there is a mesh " + QuotedName(other->second->szName) + ": the case differs)";
            Stop(out, kMessageNoMeshForNode,
                 "mesh node " + QuotedName(boneName) + " has no mesh named " + QuotedName(node.fullName) + hint,
                 "name each mesh node m_NAME after its mesh NAME, letter case as it is");
            continue;
        }
        written.push_back(mesh);
        // Relies on Find returning a mesh of this same model; operator[] would add an unknown
        // pointer with index 0 and mark the wrong mesh.
        used[static_cast<std::size_t>(meshIndex[mesh])] = true;
    }

    // Parents in a cycle.
    std::vector<std::size_t> parentOf(plan.size(), kNoParent);
    // Translates parent numbers into plan indexes. Nodes without a parent, and those whose parent
    // is not written, keep kNoParent and so end their chain.
    for (std::size_t j = 0; j < plan.size(); ++j)
        if (plan[j].parent != 0 && atNumber[plan[j].parent] != kNoIndex) parentOf[j] = atNumber[plan[j].parent];
    ForEachParentCycle(parentOf, [&](std::span<const std::size_t> cycle) {
        // There is one finding per cycle, named after its first member: three bones in a ring give
        // "through 2 other bones", and a bone that is its own parent gets no count.
        const std::size_t length = cycle.size();
        const cPlannedNode& node = plan[cycle[0]];
        const std::string bone = "bone " + QuotedName(node.record ? node.record->szName : "");
        Stop(out, nullptr,
             bone + ": its parents lead back to itself" +
                 (length > 1 ? " through " + std::to_string(length - 1) + " other bones" : std::string()) +
                 "; readers of the file cannot place it",
             "give the bones of the cycle parents that lead up to the first bone");
    });

    // Meshes that no mesh node names would be left out of the file.
    for (int j = 0; j < meshCount; ++j) {
        if (used[static_cast<std::size_t>(j)]) continue;
        msMesh* m = msModel_GetMeshAt(model, j);
        cFinding f;
        f.loss = true;
        // Allowing loss turns this stop into a warning; the loss mark stays set either way.
        f.stop = !options.allowLoss;
        f.text = "mesh " + QuotedName(m ? m->szName : "") + " has no mesh node (a bone m_" +
                 std::string(m ? m->szName : "") + "), so the file would hold none of it";
        f.remedy = "add a bone m_NAME for each such mesh NAME, or export a file from a 3-D tool with "
                   "--tree=game; --allow-loss exports without them";
        out.push_back(std::move(f));
    }
    return written;
}

void DiagnoseMeshes(msModel* model, const std::vector<msMesh*>& written, const cDiagnosisOptions& options,
                    std::vector<cFinding>& out) {
    // The list holds a mesh once per node that carries it, so counting its entries gives the
    // number of copies in the file.
    std::unordered_map<const msMesh*, std::size_t> carriers;
    for (msMesh* mesh : written) ++carriers[mesh];
    std::unordered_map<const msMesh*, bool> seen;
    for (msMesh* mesh : written) {
        // Examines a shared mesh once, so that its findings are not repeated for each node.
        if (!seen.emplace(mesh, true).second) continue;
        // Each mesh node writes its mesh's whole block: many nodes on one
        // large mesh make a file many times the model.
        if (const std::size_t n = carriers[mesh]; n > 1)
            Warn(out,
                 "mesh " + QuotedName(mesh->szName) + " is carried by " + std::to_string(n) +
                     " mesh nodes; its block is written " + std::to_string(n) + " times",
                 "give each mesh node a mesh of its own, unless the copies are meant");
        cMeshBlockPlan plan;
        PlanMeshBlock(model, mesh, plan);
        const std::string label = "mesh " + QuotedName(mesh->szName);
        // The block planner reports through plan.stop; the size limit and the missing texture are
        // the two outcomes that become findings here.
        if (plan.stop == eExportCode::kMeshTooLarge) {
            Stop(out, kMessageMeshTooLarge,
                 label + " has " + std::to_string(plan.vertexCount) + " vertices and " +
                     std::to_string(plan.triangleCount) + " triangles, more than a block holds (" +
                     std::to_string(kMaxMeshVertices) + " and " + std::to_string(kMaxMeshTriangles) + ")",
                 "split it into meshes within both limits (the import of a 3-D file does so by itself)");
        } else if (plan.stop == eExportCode::kNeedTexture) {
            msMaterial* material = msModel_GetMaterialAt(model, msMesh_GetMaterialIndex(mesh));
            if (material == nullptr) {
                Stop(out, kMessageNeedTexture, label + " has no material", "give the mesh a material with a texture");
            } else {
                char name[kMsMaterialNameSize] = {};
                msMaterial_GetName(material, name, sizeof name);
                const auto& embedded = options.embeddedTextureMaterials;
                // Decides only the wording: a material listed as embedded gets the advice to write
                // its texture out. The match is by exact name, so the list must hold names as
                // msMaterial_GetName gives them.
                const bool inFile = std::find(embedded.begin(), embedded.end(), std::string(name)) != embedded.end();
                Stop(out, kMessageNeedTexture,
                     label + ": its material " + QuotedName(name) +
                         (inFile ? " has its texture embedded in the 3-D file: --textures DIR writes it out"
                                 : " has no diffuse texture"),
                     "name a texture file in each material, or export with --default-texture NAME (a base name "
                     "such as hull); a texture embedded in a 3-D file is written out with --textures DIR");
            }
        }
    }
}

}  // namespace

std::string QuotedName(const std::string& name) { return QuoteText(name); }

// A null model gives an empty list. Each early return below leaves a single stop, since the
// detailed checks would add nothing useful to a model that cannot be written as a whole.
std::vector<cFinding> DiagnoseModel(msModel* model, const cDiagnosisOptions& options) {
    std::vector<cFinding> out;
    if (model == nullptr) return out;
    if (msModel_GetMeshCount(model) <= 0) {
        // Text and remedy are empty, so FindingLines prints the message alone.
        Stop(out, kMessageNothingToExport, "", "");
        return out;
    }
    // Must come before DiagnoseBones, whose table is indexed by node number and has 65536 places.
    if (!ModelCountsFitTheFile(model)) {
        Stop(out, kMessageModelTooLarge,
             std::to_string(msModel_GetMaterialCount(model)) + " materials, " +
                 std::to_string(msModel_GetBoneCount(model)) + " bones, " +
                 std::to_string(msModel_GetMeshCount(model)) +
                 " meshes: a file holds at most 65535 materials and 65535 nodes (bones, or meshes and the 14 "
                 "fixed nodes)",
             "split the model into several files");
        return out;
    }
    if (const std::uint64_t size = ModelFileSize(model); size > kMaxModelFileSize) {
        Stop(out, kMessageModelTooLarge,
             "the file would be " + std::to_string(size) + " bytes, at most " + std::to_string(kMaxModelFileSize),
             "give each mesh node a mesh of its own, or split the model into several files");
        return out;
    }
    DiagnoseMaterials(model, out);
    std::vector<msMesh*> written;
    if (msModel_GetBoneCount(model) > 0) {
        written = DiagnoseBones(model, options, out);
    } else {
        // Without bones no node table decides what is carried, so each mesh that is present counts
        // as written.
        for (int j = 0; j < msModel_GetMeshCount(model); ++j)
            if (msMesh* m = msModel_GetMeshAt(model, j)) written.push_back(m);
    }
    DiagnoseMeshes(model, written, options, out);
    return out;
}

namespace {

// The kind of an import warning: its text with every quoted name and every
// number taken out.
std::string KindOfWarning(const std::string& text) {
    // "mesh 'hull' has 12 of 300 faces" becomes "mesh '' has # of # faces", so warnings that
    // differ only in such details fall into one group.
    std::string kind;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\'' || c == '"') {
            // A quote without a partner, such as a single apostrophe, is kept as an ordinary
            // character. Otherwise the scan jumps to the closing quote, and the loop's increment
            // steps past it.
            const std::size_t end = text.find(c, i + 1);
            if (end != std::string::npos) {
                kind += c;
                kind += c;
                i = end;
                continue;
            }
        }
        if (std::isdigit(static_cast<unsigned char>(c)) != 0) {
            // A run of digits yields one "#", so numbers of different length give the same kind.
            if (kind.empty() || kind.back() != '#') kind += '#';
            continue;
        }
        kind += c;
    }
    return kind;
}

}  // namespace

void AddImportWarnings(const std::vector<std::string>& warnings, std::vector<cFinding>& findings) {
    for (const std::string& w : warnings) {
        Warn(findings, w);
        // Warn has just appended the entry, so back() is that one. These warnings have neither
        // message nor remedy to group by; the kind takes that part, and its prefix keeps them
        // apart from the model's own findings.
        findings.back().kind = "import: " + KindOfWarning(w);
    }
}

// With strict, a warning counts as a stop too; an empty list never stops.
bool FindingsStop(const std::vector<cFinding>& findings, bool strict) {
    for (const cFinding& f : findings)
        if (f.stop || strict) return true;
    return false;
}

std::vector<std::string> FindingLines(const std::vector<cFinding>& findings, bool strict, const std::string& stopPrefix,
                                      const std::string& warningPrefix, std::size_t maxPerGroup) {
    // Groups by kind, message and remedy, in the order of their first
    // finding; the stops before the rest.
    using cKey = std::tuple<bool, std::string, std::string, std::string>;
    // The map only finds a group's index. The groups live in a vector because the map would sort
    // them by key and lose the order of their first findings.
    std::map<cKey, std::size_t> groupOf;
    std::vector<std::vector<const cFinding*>> groups;
    for (const cFinding& f : findings) {
        const cKey key{f.stop || strict, f.kind, f.message, f.remedy};
        // For a known key emplace changes nothing and returns the old entry, so the index is that
        // of the existing group. The groups hold pointers into findings, which must not change
        // while they are in use.
        auto [it, fresh] = groupOf.emplace(key, groups.size());
        if (fresh) groups.emplace_back();
        groups[it->second].push_back(&f);
    }
    // Being stable, the partition keeps the order within stops and warnings. Whether a finding
    // stops is part of the key, so the first member speaks for its group.
    std::stable_partition(groups.begin(), groups.end(),
                          [&](const auto& group) { return group.front()->stop || strict; });
    std::vector<std::string> lines;
    for (const auto& group : groups) {
        const cFinding& first = *group.front();
        const bool stop = first.stop || strict;
        const std::string& prefix = stop ? stopPrefix : warningPrefix;
        if (!first.message.empty()) lines.push_back(prefix + first.message);
        std::size_t shown = 0;
        for (const cFinding* f : group) {
            // A maxPerGroup of 0 means no limit. With 3 and a group of 5, three texts are followed
            // by "... and 2 more of this kind, 5 in all".
            if (maxPerGroup > 0 && shown == maxPerGroup) {
                lines.push_back((first.message.empty() ? prefix : "  ") + "... and " +
                                std::to_string(group.size() - shown) + " more of this kind, " +
                                std::to_string(group.size()) + " in all (y3d info lists them all)");
                break;
            }
            // Under a headline the texts are indented; without one, each line carries the prefix
            // itself. The whole line goes through TerminalText, as the texts contain names taken
            // from the model.
            if (!f->text.empty()) lines.push_back(TerminalText(first.message.empty() ? prefix + f->text : "  " + f->text));
            ++shown;
        }
        // The remedy is part of the key and so the same for the whole group; it is printed once,
        // after the texts.
        if (!first.remedy.empty()) lines.push_back("  remedy: " + first.remedy);
    }
    return lines;
}

}  // namespace y3d
