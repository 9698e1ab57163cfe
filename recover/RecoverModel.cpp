#include "recover/RecoverModel.h"

#include <algorithm>
#include <cstring>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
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

// The length of the UTF-8 character at text[i] (the checks of a model
// description's texts: no overlong forms, no surrogates, nothing beyond
// U+10FFFF, no NUL); 0 when no character begins there.
std::size_t CharacterLength(const std::string& text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
    const unsigned char c = byte(0);
    if (c == 0) return 0;
    if (c < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) length = 2;
    else if (c >= 0xE0 && c <= 0xEF) length = 3, low = c == 0xE0 ? 0xA0 : 0x80, high = c == 0xED ? 0x9F : 0xBF;
    else if (c >= 0xF0 && c <= 0xF4) length = 4, low = c == 0xF0 ? 0x90 : 0x80, high = c == 0xF4 ? 0x8F : 0xBF;
    else return 0;
    if (text.size() - i < length || byte(1) < low || byte(1) > high) return 0;
    for (std::size_t k = 2; k < length; ++k)
        if ((byte(k) & 0xC0) != 0x80) return 0;
    return length;
}

}  // namespace

std::string ValidUtf8Text(const std::string& text, bool* changed) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = CharacterLength(text, i);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            if (changed) *changed = true;
            ++i;
        } else {
            out.append(text, i, n);
            i += n;
        }
    }
    return out;
}

namespace {


// A name in a message: valid UTF-8, quoted.
std::string Shown(const std::string& text) { return Quoted(ValidUtf8Text(text)); }

bool BeginsIgnoringCase(const std::string& text, const char* prefix) {
    const std::size_t n = std::strlen(prefix);
    if (text.size() < n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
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

// What a file's recovery tells whatever the output: values that come back
// approximately or as 0, texts that come back changed.
struct cNotes {
    recover::cSearchBudget budget;
    // Meshes whose wide search the budget cut short, with the vertex counts.
    std::vector<std::pair<std::string, std::size_t>> unsearched;
    std::vector<std::string> warnings;
};

std::string Count(std::size_t n, const char* one, const char* many) { return std::to_string(n) + " " + (n == 1 ? one : many); }

// A number the description can hold: a value that is not finite becomes 0, counted.
float Finite(float value, std::size_t& replaced) {
    if (std::isfinite(value)) return value;
    ++replaced;
    return 0.0f;
}

// The mesh of a block whose node matrix is node.
cMeshDescription RecoverMesh(const cY3dMeshBlock& block, const std::string& name, const cMatrix4& node, cNotes& notes) {
    cMeshDescription mesh;
    mesh.name = name;
    const recover::cVertexSearch search = FindHostPositions(node, block.positions, block.bounds, notes.budget);
    if (search.unsearched > 0) notes.unsearched.emplace_back(ValidUtf8Text(name), search.unsearched);
    std::size_t notFinite = 0;
    const std::size_t count = block.positions.size();
    mesh.vertices.resize(count);
    mesh.normals.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto& h = search.hosts[i];
        const auto& uv = i < block.uvs.size() ? block.uvs[i] : std::array<float, 2>{};
        mesh.vertices[i] = {h[0], h[1], h[2], Finite(uv[0], notFinite), Finite(uv[1], notFinite)};
        // The block mirrors x as x - 2x, which never gives -0.0; the normal
        // pairs of a bump block hold the host's own x.
        const auto& n = i < block.normals.size() ? block.normals[i] : std::array<float, 3>{};
        if (block.format == kMeshFormatBump && i < block.normalPairs.size()) {
            const auto& pair = block.normalPairs[i];
            mesh.normals[i] = {pair[0], pair[1], pair[2]};
        } else {
            mesh.normals[i] = {n[0] == 0.0f ? 0.0f : -n[0], n[1], n[2]};
        }
        for (float& value : mesh.normals[i]) value = Finite(value, notFinite);
    }
    if (search.notFinite > 0)
        notes.warnings.push_back("mesh " + Shown(name) + ": " + Count(search.notFinite, "vertex", "vertices") +
                                 " whose position is not finite (or lies beyond f32's range in the host's units) "
                                 "come back at 0, 0, 0: a model description holds finite numbers only");
    if (notFinite > 0)
        notes.warnings.push_back("mesh " + Shown(name) + ": " +
                                 Count(notFinite, "normal or texture value", "normal or texture values") +
                                 " that are not finite numbers come back as 0");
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
std::string TypedName(const cY3dNode& node) { return TypedBoneName(node.type, node.name); }

// The bone names that make a plain node of this name, plainest first: the
// name itself (when its second character is no "_" and it is not empty, as
// an empty parent name matches no bone), then with "h_" and other prefixes
// that keep the type plain.
std::vector<std::string> PlainNames(const std::string& name) {
    std::vector<std::string> names;
    if (!name.empty() && (name.size() < 2 || name[1] != '_')) names.push_back(name);
    for (char c : PlainPrefixLetters())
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
    int pass;
};

// The exporter's own plan of the node table for these bones.
std::vector<cPlanned> PlanOf(const std::vector<cBoneDescription>& bones) {
    cModelDescription names;
    names.bones = bones;
    std::vector<cPlanned> plan;
    msModel* model = BuildHostModel(names);
    if (model == nullptr) return plan;
    for (const cPlannedNode& node : PlanBoneHierarchy(model)) plan.push_back({node.number, node.mirrored, node.pass});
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

// How many times at most the node names are planned again, one changed
// name at a time, when the names the file's order points to do not give
// that order (a file of another tool): each plan takes time linear in the
// nodes, so the whole choice stays linear.
constexpr int kMaxReplans = 4;

// A node's place in a plan: its pass, then the descending node number.
using cPlanKey = std::pair<int, int>;

// Among the bone names of plain nodes, those that steer their children:
// the node's own name when it begins with "m" (the children come in pass 4)
// or is "lights", "damage" or "hardpoints" (passes 1 to 3, mirrored); "h_"
// or another prefix lets the children take their own pass. Which one the
// file was written with shows in where the children's records stand and
// whether they are mirrored. Both plans, all names bare and all prefixed,
// are made once; each child's place under either name of its parent comes
// from them (a bone's pass depends on its own name and its parent's alone),
// and each steering node takes the name under which more of its children
// stand between the neighbouring records whose place does not depend on a
// choice, and are mirrored as the file's rotation says. The plan of the
// names chosen is then compared with the file; where it still differs, a
// bounded number of single changes are tried as well.
void ChooseSteeringNames(const cY3dFile& file, const std::unordered_map<std::uint16_t, const cY3dNode*>& byNumber,
                         const std::vector<std::vector<std::string>>& options, std::vector<std::size_t>& choice,
                         std::set<std::string>& used, const std::function<void()>& applyNames,
                         std::vector<cBoneDescription>& bones, std::vector<cPlanned>& plan) {
    const std::size_t highest = options.size();
    std::vector<std::size_t> alternative(highest + 1, 0);  // by node number; 0: the node steers nothing
    bool any = false;
    for (std::size_t n = 1; n <= highest; ++n) {
        const std::string& name = options[n - 1][choice[n - 1]];
        const bool steers = NameSteersChildren(name);
        if (!steers || options[n - 1].size() < 2 || choice[n - 1] != 0) continue;
        std::size_t other = 1;
        while (other < options[n - 1].size() && used.count(options[n - 1][other])) ++other;
        if (other == options[n - 1].size()) continue;
        alternative[n] = other;
        any = true;
    }
    applyNames();
    plan = PlanOf(bones);
    if (!any || PlanDistance(plan, file, byNumber) == 0) return;

    struct cPlace {
        cPlanKey key;
        bool mirrored = false;
    };
    auto places = [&](const std::vector<cPlanned>& p) {
        std::vector<cPlace> out(highest + 1);
        for (const cPlanned& node : p) out[node.number] = {{node.pass, -static_cast<int>(node.number)}, node.mirrored};
        return out;
    };
    const std::vector<cPlace> bare = places(plan);
    for (std::size_t n = 1; n <= highest; ++n)
        if (alternative[n] != 0) choice[n - 1] = alternative[n];
    applyNames();
    const std::vector<cPlace> prefixed = places(PlanOf(bones));
    for (std::size_t n = 1; n <= highest; ++n)
        if (alternative[n] != 0) choice[n - 1] = 0;

    // The records whose place depends on a choice, and the nearest fixed places around each.
    const std::size_t count = file.nodes.size();
    auto steeredBy = [&](const cY3dNode& node) -> std::size_t {
        const std::size_t parent = node.parent;
        if (node.number == 1 || parent == 0 || parent > highest || alternative[parent] == 0) return 0;
        const cPlace &a = bare[node.number], &b = prefixed[node.number];
        return (a.key != b.key || a.mirrored != b.mirrored) ? parent : 0;
    };
    const cPlanKey lowest{std::numeric_limits<int>::min(), 0}, top{std::numeric_limits<int>::max(), 0};
    std::vector<cPlanKey> before(count, lowest), after(count, top);
    for (std::size_t i = 1; i < count; ++i)
        before[i] = steeredBy(file.nodes[i - 1]) ? before[i - 1] : bare[file.nodes[i - 1].number].key;
    for (std::size_t i = count - 1; i-- > 0;)
        after[i] = steeredBy(file.nodes[i + 1]) ? after[i + 1] : bare[file.nodes[i + 1].number].key;
    std::vector<long> votes(highest + 1, 0);  // children that stand better prefixed, less those better bare
    for (std::size_t i = 0; i < count; ++i) {
        const cY3dNode& node = file.nodes[i];
        const std::size_t parent = steeredBy(node);
        if (parent == 0) continue;
        auto fits = [&](const cPlace& place) {
            return before[i] < place.key && place.key < after[i] && place.mirrored == LooksMirrored(node);
        };
        votes[parent] += static_cast<long>(fits(prefixed[node.number])) - static_cast<long>(fits(bare[node.number]));
    }
    for (std::size_t n = 1; n <= highest; ++n)
        if (alternative[n] != 0 && votes[n] > 0) choice[n - 1] = alternative[n];
    applyNames();
    plan = PlanOf(bones);
    std::size_t distance = PlanDistance(plan, file, byNumber);

    // Single changes, while the plan still differs and the bound allows.
    int replans = 0;
    for (std::size_t n = 1; n <= highest && distance > 0 && replans < kMaxReplans; ++n) {
        if (alternative[n] == 0) continue;
        const std::size_t was = choice[n - 1];
        choice[n - 1] = was == 0 ? alternative[n] : 0;
        applyNames();
        std::vector<cPlanned> tried = PlanOf(bones);
        ++replans;
        const std::size_t d = PlanDistance(tried, file, byNumber);
        if (d < distance) {
            distance = d;
            plan = std::move(tried);
        } else {
            choice[n - 1] = was;
        }
    }
    applyNames();
    for (std::size_t n = 1; n <= highest; ++n)
        if (choice[n - 1] == alternative[n] && alternative[n] != 0) used.insert(options[n - 1][alternative[n]]);
}

// The bones of a node table, and the meshes of its mesh nodes.
void RecoverBones(const cY3dFile& file, cModelDescription& d, std::vector<const cY3dMeshBlock*>& blocks,
                  cNotes& notes) {
    std::unordered_map<std::uint16_t, const cY3dNode*> byNumber;
    std::size_t highest = 0;
    for (const cY3dNode& node : file.nodes) {
        byNumber.emplace(node.number, &node);
        highest = std::max<std::size_t>(highest, node.number);
    }
    std::vector<cBoneDescription>& bones = d.bones;
    bones.resize(highest);

    // Names: numbers without a record become bones the exporter leaves out.
    // (Numbers go up to 65535: counted in size_t, so the loops end.)
    std::set<std::string> used;
    std::vector<std::vector<std::string>> options(highest);
    std::vector<std::size_t> choice(highest, 0);
    for (std::size_t n = 1; n <= highest; ++n) {
        const auto found = byNumber.find(static_cast<std::uint16_t>(n));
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
        for (std::size_t n = 1; n <= highest; ++n) bones[n - 1].name = options[n - 1][choice[n - 1]];
        for (std::size_t n = 1; n <= highest; ++n) {
            const auto found = byNumber.find(static_cast<std::uint16_t>(n));
            bones[n - 1].parent.clear();
            if (found == byNumber.end() || n == 1) continue;
            const std::size_t parent = found->second->parent;
            if (parent >= 1 && parent <= highest) bones[n - 1].parent = bones[parent - 1].name;
        }
    };

    // A plain node's own name or "h_" with it decides whether its children
    // are mirrored ("lights", "damage", "hardpoints") or come in the pass of
    // children of an "m" parent: take what gives the file's order and mirrors.
    std::vector<cPlanned> plan;
    ChooseSteeringNames(file, byNumber, options, choice, used, applyNames, bones, plan);

    std::unordered_map<std::uint16_t, bool> mirrored;
    for (const cPlanned& p : plan) mirrored.emplace(p.number, p.mirrored);

    std::size_t notFinite = 0;
    for (const cY3dNode& node : file.nodes) {
        cBoneDescription& bone = bones[node.number - 1];
        std::array<float, 9> rows;
        std::copy(node.values.begin(), node.values.begin() + 9, rows.begin());
        if (mirrored[node.number])
            for (int i : {0, 3, 6}) rows[i] = rows[i] == 0.0f ? 0.0f : -rows[i];
        const bool finite = std::all_of(node.values.begin(), node.values.end(), [](float v) { return std::isfinite(v); });
        if (finite) {
            FindAngles(rows, bone.rotation);
            FindBonePosition({node.values[9], node.values[10], node.values[11]}, bone.position);
        } else {
            // No angles give a rotation that is not finite: the node comes back at rest.
            bone.rotation = {0.0f, 0.0f, 0.0f};
            for (int c = 0; c < 3; ++c) {
                const float t = node.values[9 + static_cast<std::size_t>(c)];
                std::array<float, 3> position{};
                if (std::isfinite(t)) {
                    FindBonePosition({t, t, t}, position);
                    bone.position[static_cast<std::size_t>(c)] = position[static_cast<std::size_t>(c)];
                } else {
                    bone.position[static_cast<std::size_t>(c)] = 0.0f;
                }
            }
            if (++notFinite <= 3)
                notes.warnings.push_back("node " + std::to_string(node.number) + " " + Shown(node.name) +
                                         ": its transform holds values that are not finite numbers: the node comes "
                                         "back unrotated, its position's values that are not finite as 0");
        }
        if (node.type == kNodeHardpoint && !node.comment.empty()) bone.comment = node.comment;
        if (node.type == kNodeMesh && node.mesh >= 0) {
            const cY3dMeshBlock& block = file.meshes[static_cast<std::size_t>(node.mesh)];
            d.meshes.push_back(RecoverMesh(block, node.name, NodeMatrixOf(bone.rotation, bone.position), notes));
            blocks.push_back(&block);
        }
    }
    if (notFinite > 3)
        notes.warnings.push_back("and " + Count(notFinite - 3, "other node", "other nodes") +
                                 " whose transform holds values that are not finite numbers");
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

// Texts a description cannot hold (bytes that begin no UTF-8 character, a
// NUL) get U+FFFD, the replacement character, for each such byte; texts
// longer than the host's field (a node name of another tool's file, which
// the checks leave unbounded, or one that grew by the replacement) are cut
// at a character's end to it; one warning for each item changed, naming it
// as it stands in the file and as it comes back.
void MakeTextsHoldable(cModelDescription& d, std::vector<std::string>& notes) {
    auto fix = [&notes](std::string& text, std::size_t limit, const std::function<std::string()>& item) {
        bool changed = false;
        std::string out = ValidUtf8Text(text, &changed);
        const bool cut = out.size() > limit;
        if (!changed && !cut) return;
        if (cut) {
            std::size_t end = limit;
            while (end > 0 && (static_cast<unsigned char>(out[end]) & 0xC0) == 0x80) --end;
            out.resize(end);
        }
        // Named as it stands in the file, where the modder finds it.
        const std::string what = item();
        text = std::move(out);
        if (what.empty()) return;
        std::string line = what + ": ";
        if (changed) line += "bytes that are no UTF-8 text (or NUL) come back as U+FFFD, the replacement character";
        if (changed && cut) line += "; ";
        if (cut) line += "longer than the " + std::to_string(limit) + " bytes of the host's field: cut to them";
        line += "; it comes back as " + Quoted(text);
        notes.push_back(line);
    };
    constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();
    // Mesh names are node names too (m_ and the name make the bone's): cut as node names.
    constexpr std::size_t kNodeName = kNodeNameSize - 1;
    for (auto& m : d.materials) fix(m.name, kMaxMaterialNameBytes, [&] { return "material " + Quoted(m.name); });
    for (auto& m : d.meshes) fix(m.name, kNodeName, [&] { return "mesh " + Quoted(m.name); });
    for (auto& b : d.bones) {
        fix(b.name, kMaxBoneNameBytes, [&] { return "node " + Quoted(b.name); });
        fix(b.parent, kMaxBoneNameBytes, [] { return std::string(); });  // a node told of already
        if (b.comment) fix(*b.comment, kNoLimit, [&] { return "the comment of node " + Quoted(b.name); });
    }
    for (auto& m : d.materials)
        fix(m.diffuseTexture, kMaxTexturePathBytes, [&] { return "the texture of material " + Quoted(m.name); });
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
                      std::vector<std::uint8_t>& exported, cNotes& notes) {
        AssignMaterials(file, blocks, options, d);
        for (cMaterialDescription& m : d.materials) {
            std::size_t replaced = 0;
            for (auto* colour : {&m.ambient, &m.diffuse, &m.specular})
                for (float& value : *colour) value = Finite(value, replaced);
            if (replaced > 0)
                notes.warnings.push_back("material " + Shown(m.name) + ": " +
                                         Count(replaced, "colour value", "colour values") +
                                         " that are not finite numbers come back as 0");
        }
        MakeTextsHoldable(d, notes.warnings);
        if (!notes.unsearched.empty()) {
            // One line for all of them: the meshes with the most first, three named.
            std::stable_sort(notes.unsearched.begin(), notes.unsearched.end(),
                             [](const auto& a, const auto& b) { return a.second > b.second; });
            std::string line = "the search for exact vertex positions stopped after its " +
                               std::to_string(recover::cSearchBudget::kStepsPerFile) + " steps: ";
            std::size_t rest = 0, restMeshes = 0;
            for (std::size_t k = 0; k < notes.unsearched.size(); ++k) {
                const auto& [name, count] = notes.unsearched[k];
                if (k >= 3) {
                    rest += count;
                    ++restMeshes;
                    continue;
                }
                line += (k ? ", " : "") + Count(count, "vertex", "vertices") + " of mesh " + Quoted(name);
            }
            if (restMeshes > 0) line += " and " + Count(rest, "vertex", "vertices") + " of " +
                                        Count(restMeshes, "other mesh", "other meshes");
            notes.warnings.push_back(line + " come back approximately, as the nearest plain inverse of the file's "
                                            "values");
        }
        std::string message;
        cRecoverResult r;
        if (!ExportDescription(d, exported, message)) r.differences.push_back("the description does not export: " + message);
        r.ok = true;
        r.description = std::move(d);
        r.defaultTree = defaultTree;
        r.warnings = notes.warnings;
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
    cNotes notes;
    if (identity && meshNodes > 0 && file.nodes.size() == meshNodes + kDefaultNodeCount) {
        cModelDescription d = materials;
        std::vector<const cY3dMeshBlock*> blocks;
        const cMatrix4 unit;
        for (const cY3dNode& node : file.nodes)
            if (node.type == kNodeMesh && node.mesh >= 0) {
                blocks.push_back(&file.meshes[static_cast<std::size_t>(node.mesh)]);
                d.meshes.push_back(RecoverMesh(*blocks.back(), node.name, unit, notes));
            }
        std::vector<std::uint8_t> exported;
        cRecoverResult r = finish(d, blocks, true, exported, notes);
        if (!exported.empty()) {
            const cY3dParseResult again = ParseY3d(exported.data(), exported.size());
            if (again.Ok() && SameNodeTable(file, again.file)) return r;
        }
    }

    // What the default hierarchy's try told is not this description's; the budget stays spent.
    cNotes bones;
    bones.budget = notes.budget;
    cModelDescription d = materials;
    std::vector<const cY3dMeshBlock*> blocks;
    RecoverBones(file, d, blocks, bones);
    std::vector<std::uint8_t> exported;
    return finish(d, blocks, false, exported, bones);
}

}  // namespace y3d
