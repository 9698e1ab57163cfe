#include "recover/RecoverModel.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <unordered_map>

#include "export/BonePlan.h"
#include "export/FileFormat.h"
#include "export/MaterialNames.h"
#include "export/MeshBlock.h"
#include "export/ModelFile.h"
#include "export/Output.h"
#include "host/ModelBuilder.h"
#include "model/ModelJson.h"
#include "recover/ExactValues.h"
#include "platform/Utf8Path.h"

namespace fs = std::filesystem;

namespace y3d {
namespace {

using recover::FindAngles;
using recover::FindBonePosition;
using recover::FindHostPositions;
using recover::NodeMatrixOf;
using recover::SameBits;

constexpr const char* kShadingPrefixes[3] = {"!constant_", "!lambert_", "!phong_"};
constexpr char kDefaultMaterial[] = "1 - default";
// A texture path for a base name when no image of that name is found.
constexpr char kTextureExtension[] = ".tga";
// Images looked for beside the file, in this order.
constexpr const char* kImageExtensions[] = {".dds", ".tga", ".png", ".jpg", ".jpeg", ".bmp"};

std::string Quoted(const std::string& text) { return QuoteText(text); }

bool BeginsIgnoringCase(const std::string& text, const char* prefix) {
    const std::size_t n = std::strlen(prefix);
    if (text.size() < n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

bool EqualsIgnoringCase(const std::string& text, const char* word) {
    return text.size() == std::strlen(word) && BeginsIgnoringCase(text, word);
}

// The host material name whose rules give this written name, shading and
// mode; the closest there is when none does (the rules tell the difference).
std::string HostMaterialName(const cY3dMaterial& material) {
    const std::string& name = material.name;
    if (name == kDefaultMaterial) return kDefaultMaterial;  // itself holds "default"
    std::string prefix;
    if (material.shading == kShadingConstant) prefix = kShadingPrefixes[0];
    if (material.shading == kShadingLambert) prefix = kShadingPrefixes[1];
    if (material.shading == kShadingPhong) {
        // Without a prefix the name would lose one of its own.
        for (const char* p : kShadingPrefixes)
            if (BeginsIgnoringCase(name, p)) prefix = kShadingPrefixes[2];
    }
    std::string host = prefix + name;
    if (host.size() > kMsMaterialNameSize - 1) host.resize(kMsMaterialNameSize - 1);
    return host;
}

// A texture path whose base name is base: an image of that name beside the
// file when there is one, else the base name with ".tga".
std::string TexturePathFor(const std::string& base, const cRecoverOptions& options) {
    if (!options.textureDirectory.empty() && !base.empty()) {
        std::error_code ec;
        for (const char* extension : kImageExtensions) {
            const std::string name = base + extension;
            if (fs::is_regular_file(PathFromUtf8(options.textureDirectory) / PathFromUtf8(name), ec)) return name;
        }
    }
    std::string path = base + kTextureExtension;
    if (path.size() > kMsTexturePathSize - 1) path = base;
    if (path.size() > kMsTexturePathSize - 1) path.resize(kMsTexturePathSize - 1);
    return path;
}

// The mesh of a block whose node matrix is node.
cMeshDescription RecoverMesh(const cY3dMeshBlock& block, const std::string& name, const cMatrix4& node) {
    cMeshDescription mesh;
    mesh.name = name;
    const recover::cVertexSearch search = FindHostPositions(node, block.positions, block.bounds);
    const std::size_t count = block.positions.size();
    mesh.vertices.resize(count);
    mesh.normals.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto& h = search.hosts[i];
        const auto& uv = i < block.uvs.size() ? block.uvs[i] : std::array<float, 2>{};
        mesh.vertices[i] = {h[0], h[1], h[2], uv[0], uv[1]};
        // The block mirrors x as x - 2x, which never gives -0.0; the normal
        // pairs of a bump block hold the host's own x.
        const auto& n = i < block.normals.size() ? block.normals[i] : std::array<float, 3>{};
        if (block.format == kMeshFormatBump && i < block.normalPairs.size()) {
            const auto& pair = block.normalPairs[i];
            mesh.normals[i] = {pair[0], pair[1], pair[2]};
        } else {
            mesh.normals[i] = {n[0] == 0.0f ? 0.0f : -n[0], n[1], n[2]};
        }
    }
    for (const auto& t : block.triangles) mesh.triangles.push_back({t[0], t[1], t[2], t[0], t[1], t[2]});
    return mesh;
}

// Which material each mesh uses, and the texture of every used material: a
// mesh names its material by the written name, and a material keeps one
// texture, so meshes with one name and different textures take different
// materials of that name while there are some.
void AssignMaterials(const cY3dFile& file, const std::vector<const cY3dMeshBlock*>& blocks,
                     const cRecoverOptions& options, cModelDescription& d) {
    std::vector<std::optional<std::string>> base(d.materials.size());
    for (std::size_t m = 0; m < blocks.size(); ++m) {
        const cY3dMeshBlock& block = *blocks[m];
        int chosen = -1;
        for (int pass = 0; pass < 3 && chosen < 0; ++pass)
            for (std::size_t k = 0; k < file.materials.size() && chosen < 0; ++k) {
                if (file.materials[k].name != block.materialName) continue;
                if ((pass == 0 && base[k] == block.diffuseTexture) || (pass == 1 && !base[k]) || pass == 2)
                    chosen = static_cast<int>(k);
            }
        d.meshes[m].material = chosen;
        if (chosen >= 0 && !base[chosen]) {
            base[chosen] = block.diffuseTexture;
            d.materials[chosen].diffuseTexture = TexturePathFor(block.diffuseTexture, options);
        }
    }
}

// The bone name that gives a node its type and name.
std::string TypedName(const cY3dNode& node) {
    switch (node.type) {
        case kNodeMesh: return "m_" + node.name;
        case kNodeS: return "s_" + node.name;
        case kNodeE: return "e_" + node.name;
        case kNodeL: return "l_" + node.name;
        default: return {};
    }
}

// The bone names that make a plain node of this name, plainest first: the
// name itself (when its second character is no "_" and it is not empty, as
// an empty parent name matches no bone), then with "h_" and other prefixes
// that keep the type plain.
std::vector<std::string> PlainNames(const std::string& name) {
    std::vector<std::string> names;
    if (!name.empty() && (name.size() < 2 || name[1] != '_')) names.push_back(name);
    for (char c : std::string("habcdfgijknopqrtuvwxyz"))
        names.push_back(std::string(1, c) + "_" + name);
    return names;
}

// Whether a node's first rotation column is mirrored: its rotation rows turn
// space inside out.
bool LooksMirrored(const cY3dNode& node) {
    const auto& v = node.values;
    const double det = static_cast<double>(v[0]) * (static_cast<double>(v[4]) * v[8] - static_cast<double>(v[5]) * v[7]) -
                       static_cast<double>(v[1]) * (static_cast<double>(v[3]) * v[8] - static_cast<double>(v[5]) * v[6]) +
                       static_cast<double>(v[2]) * (static_cast<double>(v[3]) * v[7] - static_cast<double>(v[4]) * v[6]);
    return det < 0.0;
}

struct cPlanned {
    std::uint16_t number;
    bool mirrored;
};

// The exporter's own plan of the node table for these bones.
std::vector<cPlanned> PlanOf(const std::vector<cBoneDescription>& bones) {
    cModelDescription names;
    names.bones = bones;
    std::vector<cPlanned> plan;
    msModel* model = BuildHostModel(names);
    if (model == nullptr) return plan;
    for (const cPlannedNode& node : PlanBoneHierarchy(model)) plan.push_back({node.number, node.mirrored});
    host::FreeModel(model);
    return plan;
}

// How far a plan is from the file: records out of place, and nodes whose
// mirror the plan and the file's rotation disagree on.
std::size_t PlanDistance(const std::vector<cPlanned>& plan, const cY3dFile& file,
                         const std::unordered_map<std::uint16_t, const cY3dNode*>& byNumber) {
    std::size_t distance = 0;
    for (std::size_t i = 0; i < std::max(plan.size(), file.nodes.size()); ++i) {
        if (i >= plan.size() || i >= file.nodes.size() || plan[i].number != file.nodes[i].number) ++distance;
        if (i < plan.size()) {
            const auto found = byNumber.find(plan[i].number);
            if (found != byNumber.end() && LooksMirrored(*found->second) != plan[i].mirrored) ++distance;
        }
    }
    return distance;
}

// The bones of a node table, and the meshes of its mesh nodes.
void RecoverBones(const cY3dFile& file, cModelDescription& d, std::vector<const cY3dMeshBlock*>& blocks) {
    std::unordered_map<std::uint16_t, const cY3dNode*> byNumber;
    std::uint16_t highest = 0;
    for (const cY3dNode& node : file.nodes) {
        byNumber.emplace(node.number, &node);
        highest = std::max(highest, node.number);
    }
    std::vector<cBoneDescription>& bones = d.bones;
    bones.resize(highest);

    // Names: numbers without a record become bones the exporter leaves out.
    std::set<std::string> used;
    std::vector<std::vector<std::string>> options(highest);
    std::vector<std::size_t> choice(highest, 0);
    for (std::uint16_t n = 1; n <= highest; ++n) {
        const auto found = byNumber.find(n);
        std::vector<std::string>& names = options[n - 1];
        if (found == byNumber.end()) {
            names = {"joint" + std::to_string(n)};
        } else if (found->second->type == kNodePlain) {
            names = PlainNames(found->second->name);
        } else {
            names = {TypedName(*found->second)};
        }
        // Parents are found by the first bone of a name: keep names apart where a prefix allows.
        while (choice[n - 1] + 1 < names.size() && used.count(names[choice[n - 1]])) ++choice[n - 1];
        used.insert(names[choice[n - 1]]);
    }
    auto applyNames = [&]() {
        for (std::uint16_t n = 1; n <= highest; ++n) bones[n - 1].name = options[n - 1][choice[n - 1]];
        for (std::uint16_t n = 1; n <= highest; ++n) {
            const auto found = byNumber.find(n);
            bones[n - 1].parent.clear();
            if (found == byNumber.end() || n == 1) continue;
            const std::uint16_t parent = found->second->parent;
            if (parent >= 1 && parent <= highest) bones[n - 1].parent = bones[parent - 1].name;
        }
    };
    applyNames();

    // A plain node's own name or "h_" with it decides whether its children
    // are mirrored ("lights", "damage", "hardpoints") or come in the pass of
    // children of an "m" parent: take what gives the file's order and mirrors.
    std::size_t distance = PlanDistance(PlanOf(bones), file, byNumber);
    for (std::uint16_t n = 1; n <= highest && distance > 0; ++n) {
        const std::string& name = options[n - 1][choice[n - 1]];
        const bool steers = !name.empty() && (name[0] == 'm' || EqualsIgnoringCase(name, "lights") ||
                                              EqualsIgnoringCase(name, "damage") ||
                                              EqualsIgnoringCase(name, "hardpoints"));
        if (!steers || options[n - 1].size() < 2 || choice[n - 1] != 0) continue;
        std::size_t other = 1;
        while (other < options[n - 1].size() && used.count(options[n - 1][other])) ++other;
        if (other == options[n - 1].size()) continue;
        choice[n - 1] = other;
        applyNames();
        const std::size_t tried = PlanDistance(PlanOf(bones), file, byNumber);
        if (tried < distance) {
            distance = tried;
            used.insert(options[n - 1][other]);
        } else {
            choice[n - 1] = 0;
            applyNames();
        }
    }

    std::unordered_map<std::uint16_t, bool> mirrored;
    for (const cPlanned& p : PlanOf(bones)) mirrored.emplace(p.number, p.mirrored);

    for (const cY3dNode& node : file.nodes) {
        cBoneDescription& bone = bones[node.number - 1];
        std::array<float, 9> rows;
        std::copy(node.values.begin(), node.values.begin() + 9, rows.begin());
        if (mirrored[node.number])
            for (int i : {0, 3, 6}) rows[i] = rows[i] == 0.0f ? 0.0f : -rows[i];
        FindAngles(rows, bone.rotation);
        FindBonePosition({node.values[9], node.values[10], node.values[11]}, bone.position);
        if (node.type == kNodeS && !node.comment.empty()) bone.comment = node.comment;
        if (node.type == kNodeMesh && node.mesh >= 0) {
            const cY3dMeshBlock& block = file.meshes[static_cast<std::size_t>(node.mesh)];
            d.meshes.push_back(RecoverMesh(block, node.name, NodeMatrixOf(bone.rotation, bone.position)));
            blocks.push_back(&block);
        }
    }
}

// Every record of the node table but the mesh blocks: names, numbers,
// types, parents, transforms.
bool SameNodeTable(const cY3dFile& a, const cY3dFile& b) {
    if (a.nodes.size() != b.nodes.size()) return false;
    for (std::size_t i = 0; i < a.nodes.size(); ++i) {
        const cY3dNode &x = a.nodes[i], &y = b.nodes[i];
        if (x.name != y.name || x.number != y.number || x.type != y.type || x.parent != y.parent) return false;
        if (!std::equal(x.values.begin(), x.values.end(), y.values.begin(), SameBits)) return false;
    }
    return true;
}

// The first byte of a text that is not UTF-8, or a NUL; npos when none.
std::size_t BadTextByte(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (c == 0 || n == 0 || i + n > text.size()) return i;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return i;
        if (n == 2 && c < 0xC2) return i;
        i += n;
    }
    return std::string::npos;
}

// Texts a description cannot hold (bytes that are not UTF-8, NUL) get "?"
// for each such byte; the note tells which item.
void MakeTextsHoldable(cModelDescription& d, std::vector<std::string>& notes) {
    auto fix = [&notes](std::string& text, const std::string& item) {
        bool changed = false;
        for (std::size_t at = BadTextByte(text); at != std::string::npos; at = BadTextByte(text)) {
            text[at] = '?';
            changed = true;
        }
        if (changed) notes.push_back(item + ": bytes that are not UTF-8 text become \"?\"");
    };
    for (auto& m : d.materials) fix(m.name, "material " + Quoted(m.name));
    for (auto& m : d.meshes) fix(m.name, "mesh " + Quoted(m.name));
    for (auto& b : d.bones) {
        fix(b.name, "bone " + Quoted(b.name));
        fix(b.parent, "bone " + Quoted(b.name) + " parent");
        if (b.comment) fix(*b.comment, "bone " + Quoted(b.name) + " comment");
    }
    for (auto& m : d.materials) fix(m.diffuseTexture, "material " + Quoted(m.name) + " texture");
}

}  // namespace

bool ExportDescription(const cModelDescription& description, std::vector<std::uint8_t>& bytes, std::string& message) {
    bytes.clear();
    message.clear();
    msModel* model = BuildHostModel(description);
    if (model == nullptr) {
        message = "not enough memory for the model";
        return false;
    }
    bool ok = false;
    {
        cMemorySink sink;
        cOutput out(sink);
        const cExportOutcome outcome = WriteModelFile(model, out);
        if (outcome.Stopped()) message = outcome.message;
        ok = outcome.Written() && out.Finish();
        if (ok) bytes = std::move(sink.bytes);
    }
    host::FreeModel(model);
    if (!ok && message.empty()) message = "the export did not complete";
    return ok;
}

cRecoverResult RecoverModel(const std::uint8_t* data, std::size_t size, const cRecoverOptions& options) {
    cRecoverResult result;
    const cY3dCheckResult check = CheckY3d(data, size);
    if (!check.valid) {
        result.fault = check.fault;
        result.offset = check.offset;
        result.message = check.message;
        return result;
    }
    const cY3dParseResult parsed = ParseY3d(data, size);
    const cY3dFile& file = parsed.file;
    const std::vector<std::uint8_t> original(data, data + size);

    cModelDescription materials;
    for (const cY3dMaterial& m : file.materials) {
        cMaterialDescription material;
        material.name = HostMaterialName(m);
        for (int c = 0; c < 3; ++c) {
            material.ambient[c] = m.ambient[c];
            material.diffuse[c] = m.diffuse[c];
            material.specular[c] = m.specular[c];
        }
        material.ambient[3] = material.diffuse[3] = material.specular[3] = 1.0f;
        materials.materials.push_back(material);
    }

    auto finish = [&](cModelDescription d, const std::vector<const cY3dMeshBlock*>& blocks, bool defaultTree,
                      std::vector<std::uint8_t>& exported) {
        AssignMaterials(file, blocks, options, d);
        std::vector<std::string> notes;
        MakeTextsHoldable(d, notes);
        std::string message;
        if (!ExportDescription(d, exported, message)) notes.push_back("the description does not export: " + message);
        cRecoverResult r;
        r.ok = true;
        r.description = std::move(d);
        r.defaultTree = defaultTree;
        r.differences = notes;
        if (!exported.empty() && exported != original) {
            for (std::string& line : DescribeDifferences(original, exported)) r.differences.push_back(line);
        }
        return r;
    };

    // The default hierarchy: every node at the identity, meshes in the order of their nodes.
    std::size_t meshNodes = 0;
    bool identity = true;
    constexpr float kIdentity[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    for (const cY3dNode& node : file.nodes) {
        if (node.type == kNodeMesh) ++meshNodes;
        for (int i = 0; i < 12; ++i) identity = identity && SameBits(node.values[i], kIdentity[i]);
    }
    if (identity && meshNodes > 0 && file.nodes.size() == meshNodes + kDefaultNodeCount) {
        cModelDescription d = materials;
        std::vector<const cY3dMeshBlock*> blocks;
        const cMatrix4 unit;
        for (const cY3dNode& node : file.nodes)
            if (node.type == kNodeMesh && node.mesh >= 0) {
                blocks.push_back(&file.meshes[static_cast<std::size_t>(node.mesh)]);
                d.meshes.push_back(RecoverMesh(*blocks.back(), node.name, unit));
            }
        std::vector<std::uint8_t> exported;
        cRecoverResult r = finish(d, blocks, true, exported);
        if (!exported.empty()) {
            const cY3dParseResult again = ParseY3d(exported.data(), exported.size());
            if (again.Ok() && SameNodeTable(file, again.file)) return r;
        }
    }

    cModelDescription d = materials;
    std::vector<const cY3dMeshBlock*> blocks;
    RecoverBones(file, d, blocks);
    std::vector<std::uint8_t> exported;
    return finish(d, blocks, false, exported);
}

}  // namespace y3d
