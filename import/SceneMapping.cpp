#include "import/SceneMapping.h"

#include <assimp/mesh.h>
#include <assimp/texture.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "export/AsciiCase.h"
#include "export/FileFormat.h"
#include "files/ImageFiles.h"
#include "import/EmbeddedImage.h"
#include "import/Names.h"
#include "import/SourceFacts.h"
#include "math/Transform.h"
#include "text/TerminalText.h"

namespace y3d {
namespace {

constexpr std::size_t kMaxTreeDepth = 1024;
constexpr std::size_t kNoBone = static_cast<std::size_t>(-1);

// Colours for materials that lack them, in red, green, blue, alpha.
constexpr std::array<float, 4> kDefaultAmbient = {0.2f, 0.2f, 0.2f, 1.0f};
constexpr std::array<float, 4> kDefaultDiffuse = {0.8f, 0.8f, 0.8f, 1.0f};
constexpr std::array<float, 4> kDefaultSpecular = {0.0f, 0.0f, 0.0f, 1.0f};

// Deviation from 1 of a scale, or of a rebuilt rotation from the node's own,
// below which a transform counts as rigid.
constexpr double kRigidTolerance = 1e-4;


// Wrapper nodes that Assimp's readers put on top of the file's own tree.
constexpr const char* kWrapperNames[] = {"<MS3DRoot>", "<MS3DJointRoot>", "<SMD_root>", "$dummy_root"};

std::string Text(const aiString& s) { return std::string(s.C_Str()); }

// A name in a message, quoted and escaped as every message quotes names.
std::string Quoted(const std::string& s) { return QuoteText(s); }

// A name of the exporter's conventions: a node type prefix, or a name its
// passes look for.
bool IsConventionName(const std::string& name) {
    if (NodeKindOfName(name) != nullptr) return true;
    for (const cBonePass& pass : kBonePasses) {
        if (pass.group != nullptr && EqualsIgnoringAsciiCase(name, pass.group)) return true;
        for (const char* group : pass.names)
            if (group != nullptr && EqualsIgnoringAsciiCase(name, group)) return true;
    }
    return false;
}

bool IsMeshNodeName(const std::string& name) { return NodeTypeOfName(name) == kNodeMesh; }

// The fixed bone a node of the game's tree hangs under, by the kind its
// prefix gives (kNodeKinds' gameGroup: s_ and h_ under "hardpoints", l_
// under "lights", e_ under "damage"); null for others.
const char* GameGroupOf(const std::string& name) {
    const cNodeKind* kind = NodeKindOfName(name);
    return kind != nullptr ? kind->gameGroup : nullptr;
}

// The game's fixed tree, as bones with their parents, parents first: the
// nodes of the default tree that the passes look for, in the places the
// default tree gives them.
constexpr const char* kGameTree[][2] = {{"scene root", ""},   {"root", "scene root"},  {"geometry", "root"},
                                        {"lod0", "geometry"}, {"hull0", "lod0"},       {"damage", "root"},
                                        {"hardpoints", "root"}, {"lights", "root"}};

// The exporter compares a mesh node's name without its prefix, 29 bytes of it
// at most, with the whole mesh name: so the meshes of the game's tree take
// names of at most 29 bytes.
constexpr std::size_t kMaxGameMeshName = kMaxBoneNameBytes - 2;

// The longest base name given to an embedded image's file: with a folder and
// an extension it stays well within a texture path.
constexpr std::size_t kMaxTextureBaseName = 64;

// The exporter writes no node for a bone whose name (as the host's field
// holds it) contains "joint", letter case as it is, yet numbers the bone's
// children after it: they would point at a node that is not there.
bool IsJointName(const std::string& name) { return HoldsJointMarker(CutToFit(name, kMaxBoneNameBytes)); }

// The scene's transforms in the one double-precision transform (math/Transform.h),
// from and to Assimp's matrices.
cTransform TransformFrom(const aiMatrix4x4& a) {
    const float* f = &a.a1;
    cTransform t{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) t.m[r][c] = f[4 * r + c];
    return t;
}
aiMatrix4x4 AssimpMatrixOf(const cTransform& t) {
    aiMatrix4x4 a;
    float* f = &a.a1;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) f[4 * r + c] = static_cast<float>(t.m[r][c]);
    return a;
}

// One node of the walk.
struct cNodeInfo {
    const cSourceNode* node = nullptr;
    std::string name;       // as the file gives it
    bool wrapper = false;   // left out of the bones
    bool joint = false;     // no wrapper, but left out of the bones as well (nodes mode)
    int keptParent = -1;    // nearest ancestor that is neither wrapper nor joint
    cTransform global;      // node space to model space
    cTransform local;       // node space to keptParent's space (wrappers and joints folded in)
    std::string boneName;   // nodes mode, kept nodes only
};

// A use of a mesh by a node.
struct cMeshUse {
    unsigned mesh = 0;
    int node = -1;  // -1: no node uses the mesh
};

class cMapper {
public:
    cMapper(const cSourceScene& scene, cTreeMode mode, const cSceneSource& source, std::vector<std::string>& warnings)
        : scene_(scene), mode_(mode), source_(source), warnings_(warnings) {}

    bool Run(cModelDescription& out, std::string& error);

    std::vector<cEmbeddedTexture>* textures = nullptr;
    std::vector<cSourceFact>* facts = nullptr;
    std::vector<cLayerImage>* layers = nullptr;

private:
    void MakeLayers();
    // How the texture coordinates of a scene material's meshes are written:
    // from which set, and through which affine transform.
    struct cUvPlan {
        unsigned set = 0;
        bool transformed = false;
        double m[2][3] = {{1, 0, 0}, {0, 1, 0}};
        std::string transform;  // the transform in words, for its conversion line
    };
    void PlanTextureCoordinates();
    void ConvertColours();
    void ReportFacts();

    bool Walk();
    bool CheckMeshes();
    bool IsWrapper(const std::string& name, bool atRoot) const;
    void MakeBones();
    void DecomposeInto(const cNodeInfo& info, const cTransform& transform, cBoneDescription& bone);
    void ReadComment(const cNodeInfo& info, cBoneDescription& bone);
    bool MapGame();
    bool CollectTexture(unsigned materialIndex, const std::string& path, const std::string& label, int material);
    bool ConvertUse(const cMeshUse& use, const cTransform* placement, std::vector<cMeshDescription>& pieces);
    void AddBone(const cBoneDescription& bone);
    std::size_t ExportedParent(std::size_t bone) const;
    std::string MeshLabel(unsigned index) const;
    std::string FreeMeshName(const cMeshUse& use) const;
    bool MapNodes();
    bool MapFlat();
    bool AddFreeMesh(const cMeshUse& use, bool warn);
    bool MapMaterials();

    bool Fail(const std::string& message) {
        error_ = message;
        return false;
    }
    unsigned NumMeshes() const { return static_cast<unsigned>(scene_.meshes.size()); }
    unsigned NumMaterials() const { return static_cast<unsigned>(scene_.materials.size()); }

    const cSourceScene& scene_;
    cTreeMode mode_;
    const cSceneSource& source_;
    std::vector<std::string>& warnings_;
    std::string error_;

    std::vector<cNodeInfo> nodes_;
    std::vector<cMeshUse> uses_;
    cModelDescription model_;
    cNameSet meshNames_{kMaxMeshNameBytes};
    cNameSet boneNames_{kMaxBoneNameBytes};
    // Nodes mode: for each bone of model_, where the exported file places it,
    // in host space (see AddBone).
    std::vector<cTransform> boneFrames_;
    std::map<std::string, std::size_t> boneIndex_;
    // Embedded images already handed over, by Assimp's texture.
    std::map<const aiTexture*, std::size_t> textureIndex_;
    cNameSet textureNames_{kMaxTextureBaseName};
    // Per scene material: its texture coordinates, and its index in the
    // description (-1 when left out).
    std::vector<cUvPlan> uvPlans_;
    std::vector<int> materialIndex_;
    std::vector<std::string> convertedColours_;
    cConvertedMaps convertedMaps_;
    std::vector<std::string> layerItems_;
};

bool cMapper::IsWrapper(const std::string& name, bool atRoot) const {
    for (const char* wrapper : kWrapperNames)
        if (name == wrapper) return true;
    // The glTF reader's root over several scene roots, and the OBJ reader's
    // root named after the file.
    return atRoot && (name == "ROOT" || (!source_.fileName.empty() && name == source_.fileName));
}

bool cMapper::Walk() {
    if (scene_.root == nullptr) return Fail("the file holds no node tree");
    struct cPending {
        const cSourceNode* node;
        int keptParent;
        cTransform parentGlobal;
        cTransform fold;  // transforms of the wrappers between keptParent and this node
        bool underWrappersOnly;
        std::size_t depth;
    };
    std::vector<cPending> stack{{scene_.root, -1, cTransform::Identity(), cTransform::Identity(), true, 0}};
    std::set<const cSourceNode*> seen;
    while (!stack.empty()) {
        const cPending p = stack.back();
        stack.pop_back();
        if (p.node == nullptr) return Fail("the node tree is malformed (a child node is missing)");
        if (!seen.insert(p.node).second) return Fail("the node tree is malformed (a node appears twice)");
        if (p.depth > kMaxTreeDepth)
            return Fail("the node tree is deeper than " + std::to_string(kMaxTreeDepth) + " levels");
        const cSourceNode& node = *p.node;
        cNodeInfo info;
        info.node = p.node;
        info.name = node.name;
        info.wrapper = p.underWrappersOnly && IsWrapper(info.name, p.depth == 0);
        info.joint = !info.wrapper && IsJointName(info.name);
        info.keptParent = p.keptParent;
        const cTransform own = TransformFrom(node.transformation);
        info.global = p.parentGlobal * own;
        info.local = p.fold * own;
        const int index = static_cast<int>(nodes_.size());
        for (const unsigned mesh : node.meshes) {
            if (mesh >= scene_.meshes.size())
                return Fail("node " + Quoted(info.name) + " refers to mesh " + std::to_string(mesh) +
                            ", but the file has " + std::to_string(scene_.meshes.size()));
            uses_.push_back({mesh, index});
        }
        const bool leftOut = info.wrapper || info.joint;
        const int keptParent = leftOut ? p.keptParent : index;
        const cTransform fold = leftOut ? info.local : cTransform::Identity();
        for (std::size_t i = node.children.size(); i-- > 0;)
            stack.push_back({node.children[i], keptParent, info.global, fold, info.wrapper, p.depth + 1});
        nodes_.push_back(std::move(info));
    }
    return true;
}

bool cMapper::CheckMeshes() {
    if (scene_.meshes.empty()) return Fail("the file holds no meshes (points and lines are left out)");
    for (std::size_t i = 0; i < scene_.meshes.size(); ++i)
        if (scene_.meshes[i] == nullptr) return Fail("mesh " + std::to_string(i) + " is missing");
    return true;
}

std::string cMapper::MeshLabel(unsigned index) const {
    const std::string name = Text(scene_.meshes[index]->mName);
    return name.empty() ? "mesh " + std::to_string(index) : "mesh " + Quoted(name);
}

// Converts one use of a mesh into host meshes: positions and normals into
// model space, or with placement given into placement's space (placement
// maps that space to model space and is rigid), v flipped already by Assimp,
// split where the exporter's block would overflow. The pieces carry Assimp's
// material index.
bool cMapper::ConvertUse(const cMeshUse& use, const cTransform* placement, std::vector<cMeshDescription>& pieces) {
    const aiMesh& mesh = *scene_.meshes[use.mesh];
    const std::string label = MeshLabel(use.mesh);
    if (mesh.mNumVertices == 0 || mesh.mNumFaces == 0) {
        warnings_.push_back(label + " has no triangles; it is left out");
        return true;
    }
    const cFaceList faces = scene_.Faces(mesh);
    if (mesh.mVertices == nullptr || faces.Missing())
        return Fail(label + " is malformed (its vertex or face list is missing)");
    if (mesh.mMaterialIndex >= NumMaterials())
        return Fail(label + " refers to material " + std::to_string(mesh.mMaterialIndex) + ", but the file has " +
                    std::to_string(NumMaterials()));

    const cTransform toModel = use.node >= 0 ? nodes_[static_cast<std::size_t>(use.node)].global : cTransform::Identity();
    const cTransform t = placement != nullptr ? placement->RigidInverse() * toModel : toModel;
    const double det = t.Determinant3();
    // Normals go through the cofactor matrix: the inverse transpose up to a
    // positive factor (with the determinant's sign taken out), which the
    // normalisation removes.
    double cof[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            const int r1 = (r + 1) % 3, r2 = (r + 2) % 3, c1 = (c + 1) % 3, c2 = (c + 2) % 3;
            cof[r][c] = (t.m[r1][c1] * t.m[r2][c2] - t.m[r1][c2] * t.m[r2][c1]) * (det < 0 ? -1.0 : 1.0);
        }

    const unsigned vertexCount = mesh.mNumVertices;
    const cUvPlan& uvPlan = uvPlans_[mesh.mMaterialIndex];
    const aiVector3D* uv = mesh.mTextureCoords[uvPlan.set] != nullptr ? mesh.mTextureCoords[uvPlan.set] : mesh.mTextureCoords[0];
    if (uv == nullptr) warnings_.push_back(label + " has no texture coordinates; they are all 0");
    // Vertex i in the host's terms: false where its position is not finite.
    // Texture coordinates that are not finite become 0 (badUv), and so does
    // a normal that cannot be normalised (badNormal).
    const auto convert = [&](unsigned i, std::array<float, 5>& v, std::array<float, 3>& normal, bool& badUv,
                             bool& badNormal) {
        const aiVector3D& p = mesh.mVertices[i];
        const double x = p.x, y = p.y, z = p.z;
        for (int r = 0; r < 3; ++r) v[static_cast<std::size_t>(r)] =
            static_cast<float>(t.m[r][0] * x + t.m[r][1] * y + t.m[r][2] * z + t.m[r][3]);
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z) || !std::isfinite(v[0]) ||
            !std::isfinite(v[1]) || !std::isfinite(v[2]))
            return false;
        v[3] = v[4] = 0.0f;
        if (uv != nullptr) {
            v[3] = uv[i].x;
            v[4] = uv[i].y;
            if (uvPlan.transformed) {
                const double s = uv[i].x, t = uv[i].y;
                v[3] = static_cast<float>(uvPlan.m[0][0] * s + uvPlan.m[0][1] * t + uvPlan.m[0][2]);
                v[4] = static_cast<float>(uvPlan.m[1][0] * s + uvPlan.m[1][1] * t + uvPlan.m[1][2]);
            }
            if (!std::isfinite(v[3]) || !std::isfinite(v[4])) {
                v[3] = v[4] = 0.0f;
                badUv = true;
            }
        }
        normal = {0.0f, 0.0f, 0.0f};
        if (mesh.mNormals != nullptr) {
            const aiVector3D& n = mesh.mNormals[i];
            double w[3];
            for (int r = 0; r < 3; ++r) w[r] = cof[r][0] * n.x + cof[r][1] * n.y + cof[r][2] * n.z;
            const double length = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
            if (std::isfinite(length) && length > 0.0) {
                for (int r = 0; r < 3; ++r) normal[static_cast<std::size_t>(r)] = static_cast<float>(w[r] / length);
            } else {
                badNormal = true;
            }
        }
        return true;
    };
    // A mesh that is split is converted here only to be checked, and each
    // vertex again as it is placed in a piece: the whole mesh converted
    // first would be as much fresh memory again as its pieces.
    std::size_t threes = 0;
    for (unsigned f = 0; f < faces.count; ++f) threes += faces.Size(f) == 3 ? 1 : 0;
    const bool split = vertexCount > kMaxMeshVertices || threes > kMaxMeshTriangles;
    std::vector<std::array<float, 5>> vertices(split ? 0 : vertexCount);
    std::vector<std::array<float, 3>> normals(split ? 0 : vertexCount);
    bool badNormals = mesh.mNormals == nullptr;
    bool badUv = false;
    for (unsigned i = 0; i < vertexCount; ++i) {
        std::array<float, 5> v;
        std::array<float, 3> n;
        if (!convert(i, split ? v : vertices[i], split ? n : normals[i], badUv, badNormals))
            return Fail(label + " has a vertex at an infinite or undefined position");
    }
    if (badUv) warnings_.push_back(label + " has texture coordinates that are not finite; they are 0 there");
    if (badNormals) warnings_.push_back(label + " has vertices without a usable normal; they are 0 there");

    // The faces are checked first, then read again where they are written:
    // a list of them in between would be as large again in fresh memory.
    unsigned skipped = 0;
    std::size_t triangleCount = 0;
    for (unsigned f = 0; f < faces.count; ++f) {
        if (faces.Size(f) != 3) {
            ++skipped;
            continue;
        }
        const unsigned* indices = faces.Indices(f);
        if (indices == nullptr) return Fail(label + " is malformed (a face without indices)");
        for (unsigned k = 0; k < 3; ++k)
            if (indices[k] >= vertexCount)
                return Fail(label + " has a triangle that refers to vertex " + std::to_string(indices[k]) +
                            ", but the mesh has " + std::to_string(vertexCount));
        ++triangleCount;
    }
    if (skipped > 0) warnings_.push_back(label + " has " + std::to_string(skipped) + " faces that are no triangles; they are left out");
    if (triangleCount == 0) {
        warnings_.push_back(label + " has no triangles; it is left out");
        return true;
    }
    // A mirroring transform turns the faces inside out; swapping two corners
    // turns them back.
    const bool flip = det < 0;
    const auto forEachTriangle = [&](auto&& take) {
        // One place that takes a triangle, so that take is inlined there.
        for (unsigned f = 0; f < faces.count; ++f) {
            const unsigned* i = nullptr;
            if (faces.triangles != nullptr)
                i = faces.triangles + 3 * static_cast<std::size_t>(f);
            else if (faces.faces[f].mNumIndices == 3)
                i = faces.faces[f].mIndices;
            else
                continue;
            take(std::array<unsigned, 3>{i[0], flip ? i[2] : i[1], flip ? i[1] : i[2]});
        }
    };

    auto newPiece = [&]() -> cMeshDescription& {
        pieces.emplace_back();
        pieces.back().material = static_cast<int>(mesh.mMaterialIndex);
        return pieces.back();
    };
    if (!split) {
        cMeshDescription& piece = newPiece();
        piece.vertices = std::move(vertices);
        piece.normals = std::move(normals);
        piece.triangles.reserve(triangleCount);
        forEachTriangle([&](const std::array<unsigned, 3>& tri) {
            std::array<std::uint16_t, 6>& corners = piece.triangles.emplace_back();
            for (std::size_t k = 0; k < 3; ++k) corners[k] = corners[k + 3] = static_cast<std::uint16_t>(tri[k]);
        });
        return true;
    }
    // Greedy split: triangles in order, a new piece whenever the next one
    // would take the piece past either limit.
    const std::size_t first = pieces.size();
    std::vector<std::int32_t> remap(vertexCount, -1);
    std::vector<unsigned> touched;
    cMeshDescription* piece = nullptr;
    // A piece is given room for about what it will hold: the share of the
    // mesh that one piece takes at the limit it meets first, and an eighth
    // more. Room for both limits whatever a piece holds left most of it
    // unused, and in a heap of huge pages unused room between used arrays is
    // cleared and faulted in all the same. A piece that outgrows its room
    // grows as any vector does.
    const double share = std::min(static_cast<double>(kMaxMeshVertices) / vertexCount,
                                  static_cast<double>(kMaxMeshTriangles) / static_cast<double>(triangleCount));
    const auto room = [share](std::size_t total, std::size_t limit) {
        return std::min(limit, static_cast<std::size_t>(static_cast<double>(total) * share * 1.125) + 64);
    };
    std::size_t placed = 0;  // triangles in the pieces before this one
    forEachTriangle([&](const std::array<unsigned, 3>& tri) {
        unsigned fresh = 0;
        for (unsigned k = 0; k < 3; ++k) {
            const bool repeated = (k >= 1 && tri[k] == tri[0]) || (k == 2 && tri[2] == tri[1]);
            if (remap[tri[k]] < 0 && !repeated) ++fresh;
        }
        if (piece == nullptr || piece->vertices.size() + fresh > kMaxMeshVertices ||
            piece->triangles.size() + 1 > kMaxMeshTriangles) {
            for (unsigned v : touched) remap[v] = -1;
            touched.clear();
            if (piece != nullptr) placed += piece->triangles.size();
            piece = &newPiece();
            const std::size_t left = triangleCount - placed;
            const std::size_t vertexRoom = std::min({room(vertexCount, kMaxMeshVertices), std::size_t{vertexCount}, 3 * left});
            piece->vertices.reserve(vertexRoom);
            piece->normals.reserve(vertexRoom);
            piece->triangles.reserve(std::min(room(triangleCount, kMaxMeshTriangles), left));
        }
        // Written in place: a copy on the stack, stored by halves and read
        // back whole, waits for its stores at every triangle.
        std::array<std::uint16_t, 6>& corners = piece->triangles.emplace_back();
        for (std::size_t k = 0; k < 3; ++k) {
            const unsigned v = tri[k];
            if (remap[v] < 0) {
                remap[v] = static_cast<std::int32_t>(piece->vertices.size());
                touched.push_back(v);
                bool told = false;
                convert(v, piece->vertices.emplace_back(), piece->normals.emplace_back(), told, told);
            }
            corners[k] = corners[k + 3] = static_cast<std::uint16_t>(remap[v]);
        }
    });
    warnings_.push_back(label + " has " + std::to_string(vertexCount) + " vertices and " +
                        std::to_string(triangleCount) + " triangles; it is split into " +
                        std::to_string(pieces.size() - first) + " meshes of at most " +
                        std::to_string(kMaxMeshVertices) + " vertices and " + std::to_string(kMaxMeshTriangles) +
                        " triangles");
    return true;
}

void cMapper::MakeBones() {
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
        cNodeInfo& info = nodes_[i];
        if (info.wrapper) continue;
        if (info.joint) {
            warnings_.push_back("node " + Quoted(info.name) +
                                " is a joint (its name holds \"joint\"), which the exporter writes no node for; it "
                                "is left out and its transform is folded into its children");
            continue;
        }
        const std::string wanted = info.name.empty() ? "node" + std::to_string(i) : info.name;
        info.boneName = boneNames_.Claim(wanted, "node name", warnings_);
    }
}

// Position and angles (about X, then Y, then Z) of the node's local
// transform; what is not rigid in it is reported and left out.
void cMapper::DecomposeInto(const cNodeInfo& info, const cTransform& transform, cBoneDescription& bone) {
    const std::string label = "node " + Quoted(info.name);
    aiVector3D scaling, rotation, position;
    AssimpMatrixOf(transform).Decompose(scaling, rotation, position);
    // Adding +0.0 turns a -0.0 (asin of -0.0, say) into +0.0.
    bone.position = {static_cast<float>(transform.m[0][3]) + 0.0f, static_cast<float>(transform.m[1][3]) + 0.0f,
                     static_cast<float>(transform.m[2][3]) + 0.0f};
    bone.rotation = {rotation.x + 0.0f, rotation.y + 0.0f, rotation.z + 0.0f};
    if (!std::isfinite(bone.rotation[0]) || !std::isfinite(bone.rotation[1]) || !std::isfinite(bone.rotation[2])) {
        bone.rotation = {0.0f, 0.0f, 0.0f};
        warnings_.push_back(label + " has a rotation that cannot be taken apart; it is left out");
        return;
    }
    // Rebuild rotation times scale (Rz Ry Rx S) and compare: what differs is shear.
    const double sx = std::sin(rotation.x), cx = std::cos(rotation.x);
    const double sy = std::sin(rotation.y), cy = std::cos(rotation.y);
    const double sz = std::sin(rotation.z), cz = std::cos(rotation.z);
    const double r[3][3] = {{cy * cz, sx * sy * cz - cx * sz, cx * sy * cz + sx * sz},
                            {cy * sz, sx * sy * sz + cx * cz, cx * sy * sz - sx * cz},
                            {-sy, sx * cy, cx * cy}};
    const double s[3] = {scaling.x, scaling.y, scaling.z};
    double largest = 1.0, deviation = 0.0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            largest = std::max(largest, std::fabs(transform.m[i][j]));
            deviation = std::max(deviation, std::fabs(transform.m[i][j] - r[i][j] * s[j]));
        }
    const bool shear = !(deviation <= kRigidTolerance * largest);
    const bool scaled = !(std::fabs(s[0] - 1.0) <= kRigidTolerance && std::fabs(s[1] - 1.0) <= kRigidTolerance &&
                          std::fabs(s[2] - 1.0) <= kRigidTolerance);
    if (shear)
        warnings_.push_back(label + " has a shear in its transform; the file cannot hold it, so it is left out");
    else if (scaled)
        warnings_.push_back(label + " has a scale of (" + std::to_string(s[0]) + ", " + std::to_string(s[1]) + ", " +
                            std::to_string(s[2]) + "); the file cannot hold it, so it is left out");
}

// A glTF node's extras.comment (and any reader's "comment" metadata) as the
// bone's comment.
void cMapper::ReadComment(const cNodeInfo& info, cBoneDescription& bone) {
    if (!info.node->comment.has_value()) return;
    const std::string& text = *info.node->comment;
    bone.comment = CutToFit(text, kMaxCommentBytes);
    if (bone.comment->size() != text.size())
        warnings_.push_back("the comment of node " + Quoted(info.name) + " is longer than " +
                            std::to_string(kMaxCommentBytes) + " bytes; it is cut to fit");
}

// The bone that the exporter gives bone `bone` of model_ as its parent: the
// first bone of the parent's name; bone 0 when the name is empty or names no
// bone; none (bone itself) for bone 0.
std::size_t cMapper::ExportedParent(std::size_t bone) const {
    if (bone == 0) return bone;
    const std::string& parent = model_.bones[bone].parent;
    const auto found = parent.empty() ? boneIndex_.end() : boneIndex_.find(parent);
    return found != boneIndex_.end() ? found->second : 0;
}

// The exported file places a node by the bone's position and, mirrored in X
// as every position, by the bone's rotation as the host holds it: in host
// space that is the rotation with the angles about Y and Z negated. The
// frames compose down the tree the way the file's node transforms do.
void cMapper::AddBone(const cBoneDescription& bone) {
    const std::size_t index = model_.bones.size();
    model_.bones.push_back(bone);
    boneIndex_.emplace(bone.name, index);
    const cTransform own =
        cTransform::Rigid(bone.position, {bone.rotation[0], -static_cast<double>(bone.rotation[1]),
                                          -static_cast<double>(bone.rotation[2])});
    const std::size_t parent = ExportedParent(index);
    boneFrames_.push_back(parent == index ? own : boneFrames_[parent] * own);
}

// Moves a mesh given in the space of frame `from` (model space when null)
// into the space of frame `to` (model space when null); both are rigid.
void MovePiece(cMeshDescription& piece, const cTransform* from, const cTransform* to) {
    const cTransform a = from != nullptr ? *from : cTransform::Identity();
    const cTransform t = to != nullptr ? to->RigidInverse() * a : a;
    for (auto& v : piece.vertices) {
        const std::array<double, 3> moved = t.Point(v[0], v[1], v[2]);
        for (std::size_t r = 0; r < 3; ++r) v[r] = static_cast<float>(moved[r]);
    }
    for (auto& n : piece.normals) {
        const std::array<double, 3> turned = t.Direction(n[0], n[1], n[2]);
        for (std::size_t r = 0; r < 3; ++r) n[r] = static_cast<float>(turned[r]);
    }
}

std::string cMapper::FreeMeshName(const cMeshUse& use) const {
    if (use.node >= 0) {
        const cNodeInfo& info = nodes_[static_cast<std::size_t>(use.node)];
        if (!info.wrapper && !info.name.empty()) return info.name;
    }
    const std::string own = Text(scene_.meshes[use.mesh]->mName);
    return own.empty() ? "mesh" + std::to_string(use.mesh) : own;
}

bool cMapper::AddFreeMesh(const cMeshUse& use, bool warn) {
    std::vector<cMeshDescription> pieces;
    if (!ConvertUse(use, nullptr, pieces)) return false;
    if (pieces.empty()) return true;
    const std::string wanted = FreeMeshName(use);
    for (cMeshDescription& piece : pieces) {
        piece.name = meshNames_.Claim(wanted, "mesh name", warnings_, true);
        model_.meshes.push_back(std::move(piece));
    }
    if (warn) {
        std::string where = "under no node";
        if (use.node >= 0) {
            const cNodeInfo& holder = nodes_[static_cast<std::size_t>(use.node)];
            where = "under node " + Quoted(holder.name) + (holder.joint ? ", which is left out as a joint"
                                                                        : ", which is no m_ node");
        }
        warnings_.push_back(MeshLabel(use.mesh) + " hangs " + where + "; the exporter writes no geometry for it");
    }
    return true;
}

bool cMapper::MapFlat() {
    std::vector<bool> used(NumMeshes(), false);
    for (const cMeshUse& use : uses_) {
        used[use.mesh] = true;
        if (!AddFreeMesh(use, false)) return false;
    }
    for (unsigned i = 0; i < NumMeshes(); ++i)
        if (!used[i] && !AddFreeMesh({i, -1}, false)) return false;
    return true;
}

bool cMapper::MapGame() {
    for (const auto& [name, parent] : kGameTree) {
        cBoneDescription bone;
        bone.name = boneNames_.Claim(name, "node name", warnings_);
        bone.parent = parent;
        AddBone(bone);
    }
    // The named nodes of the file, each at its place in the scene: their
    // groups stand where the top of the tree is, so the global transform is
    // the bone's own.
    for (const cNodeInfo& info : nodes_) {
        if (info.wrapper) continue;
        const char* group = GameGroupOf(info.name);
        if (group == nullptr) continue;
        if (info.joint) {
            warnings_.push_back("node " + Quoted(info.name) +
                                " is a joint (its name holds \"joint\"), which the exporter writes no node for; it "
                                "is left out");
            continue;
        }
        cBoneDescription bone;
        bone.name = boneNames_.Claim(info.name, "node name", warnings_);
        bone.parent = group;
        DecomposeInto(info, info.global, bone);
        if (!std::isfinite(bone.position[0]) || !std::isfinite(bone.position[1]) || !std::isfinite(bone.position[2]))
            return Fail("node " + Quoted(info.name) + " has a position that is not finite");
        ReadComment(info, bone);
        AddBone(bone);
    }
    // Every mesh in model space under a mesh node of its own at the top's
    // place, beside "hull0" as in the default tree: each vertex lands where the
    // file has it. A node m_X gives its mesh the name X.
    cNameSet names(kMaxGameMeshName);
    std::vector<bool> used(NumMeshes(), false);
    std::vector<cMeshUse> uses = uses_;
    for (const cMeshUse& use : uses_) used[use.mesh] = true;
    for (unsigned i = 0; i < NumMeshes(); ++i)
        if (!used[i]) uses.push_back({i, -1});
    for (const cMeshUse& use : uses) {
        std::vector<cMeshDescription> pieces;
        if (!ConvertUse(use, nullptr, pieces)) return false;
        std::string wanted = FreeMeshName(use);
        if (IsMeshNodeName(wanted)) wanted = wanted.substr(2);
        if (wanted.empty()) wanted = "mesh" + std::to_string(use.mesh);
        for (cMeshDescription& piece : pieces) {
            piece.name = names.Claim(wanted, "mesh name", warnings_, true);
            cBoneDescription bone;
            bone.name = boneNames_.Claim("m_" + piece.name, "node name", warnings_, true);
            bone.parent = "lod0";
            AddBone(bone);
            model_.meshes.push_back(std::move(piece));
        }
    }
    return true;
}

bool cMapper::MapNodes() {
    MakeBones();
    // A skinned mesh bound to one m_ node alone belongs to that node (some
    // readers, SMD among them, hang every mesh under their root).
    std::map<std::string, int> byName;
    for (std::size_t i = 0; i < nodes_.size(); ++i)
        if (!nodes_[i].wrapper && !nodes_[i].joint && IsMeshNodeName(nodes_[i].name)) byName.emplace(nodes_[i].name, static_cast<int>(i));
    std::vector<std::vector<cMeshUse>> usesOf(nodes_.size());
    std::vector<cMeshUse> freeUses;
    std::vector<bool> used(NumMeshes(), false);
    for (const cMeshUse& use : uses_) {
        used[use.mesh] = true;
        int target = use.node;
        const aiMesh& mesh = *scene_.meshes[use.mesh];
        const cNodeInfo& holder = nodes_[static_cast<std::size_t>(use.node)];
        if ((holder.wrapper || holder.joint || !IsMeshNodeName(holder.name)) && mesh.mNumBones == 1 && mesh.mBones != nullptr &&
            mesh.mBones[0] != nullptr) {
            const auto found = byName.find(Text(mesh.mBones[0]->mName));
            if (found != byName.end()) {
                target = found->second;
                warnings_.push_back(MeshLabel(use.mesh) + " is bound to node " + Quoted(found->first) +
                                    " alone; it becomes that node's mesh");
            }
        }
        const cNodeInfo& info = nodes_[static_cast<std::size_t>(target)];
        if (!info.wrapper && !info.joint && IsMeshNodeName(info.name))
            usesOf[static_cast<std::size_t>(target)].push_back({use.mesh, use.node});
        else
            freeUses.push_back(use);
    }

    // Bones in walk order; the extra mesh nodes of a node with several meshes
    // follow it, beside it under the same parent.
    std::vector<std::pair<std::string, cMeshDescription>> meshNodes;
    bool anyMeshNode = false;
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
        const cNodeInfo& info = nodes_[i];
        if (info.wrapper || info.joint) continue;
        cBoneDescription bone;
        bone.name = info.boneName;
        bone.parent = info.keptParent >= 0 ? nodes_[static_cast<std::size_t>(info.keptParent)].boneName : "";
        DecomposeInto(info, info.local, bone);
        if (!std::isfinite(bone.position[0]) || !std::isfinite(bone.position[1]) || !std::isfinite(bone.position[2]))
            return Fail("node " + Quoted(info.name) + " has a position that is not finite");
        ReadComment(info, bone);
        AddBone(bone);
        if (!IsMeshNodeName(info.name)) continue;
        anyMeshNode = true;
        // The exporter brings a mesh into its node's space with the inverse of
        // the node's own transform, while the file's node transforms compose
        // down the tree: so the mesh is handed over in its parent's space.
        const std::size_t self = model_.bones.size() - 1;
        const std::size_t parent = ExportedParent(self) != self ? ExportedParent(self) : kNoBone;
        // Under a parent the file places as it is, the mesh stays exactly as
        // in model space.
        cTransform frame = cTransform::Identity();
        const cTransform* placement = nullptr;
        if (parent != kNoBone && !boneFrames_[parent].IsIdentity()) {
            frame = boneFrames_[parent];
            placement = &frame;
        }
        std::vector<cMeshDescription> pieces;
        for (const cMeshUse& use : usesOf[i])
            if (!ConvertUse(use, placement, pieces)) return false;
        if (pieces.empty()) {
            warnings_.push_back("node " + Quoted(info.name) +
                                " is a mesh node without a mesh; the exporter will refuse it");
            continue;
        }
        std::string names = bone.name;
        for (std::size_t k = 0; k < pieces.size(); ++k) {
            cBoneDescription meshBone = bone;
            if (k > 0) {
                meshBone.name = boneNames_.Claim(bone.name, "node name", warnings_, true);
                meshBone.comment.reset();
                AddBone(meshBone);
                names += ", " + meshBone.name;
                // Beside the first mesh node, unless that is the first bone:
                // then the exporter hangs this one under it.
                const std::size_t there = ExportedParent(model_.bones.size() - 1);
                if (there != parent) {
                    const cTransform to = boneFrames_[there];
                    MovePiece(pieces[k], placement, &to);
                }
            }
            // The mesh's name is the node's without its "m_"; a name that
            // uniquing cut short of it (bytes that are no UTF-8) keeps none.
            meshNodes.emplace_back(meshBone.name.size() >= 2 ? meshBone.name.substr(2) : std::string(),
                                   std::move(pieces[k]));
        }
        if (pieces.size() > 1)
            warnings_.push_back("node " + Quoted(info.name) + " holds " + std::to_string(pieces.size()) +
                                " meshes; they become the mesh nodes " + names + " beside each other");
    }
    // The meshes of the mesh nodes keep their names exactly, so they are
    // named first; all other meshes take what is left.
    for (auto& [name, piece] : meshNodes) {
        piece.name = meshNames_.Claim(name, "mesh name", warnings_, true);
        model_.meshes.push_back(std::move(piece));
    }
    for (const cMeshUse& use : freeUses)
        if (!AddFreeMesh(use, true)) return false;
    for (unsigned i = 0; i < NumMeshes(); ++i)
        if (!used[i] && !AddFreeMesh({i, -1}, true)) return false;
    if (!anyMeshNode) warnings_.push_back("no node is an m_ node; the exporter writes no geometry");
    return true;
}

// Hands the embedded image behind path over (once for all the materials that
// use it) and notes that material (its index in the description) uses it.
bool cMapper::CollectTexture(unsigned materialIndex, const std::string& path, const std::string& label, int material) {
    const aiTexture* texture = scene_.EmbeddedTexture(path);
    if (texture == nullptr) return true;
    auto found = textureIndex_.find(texture);
    if (found == textureIndex_.end()) {
        cEmbeddedTexture out;
        switch (EmbeddedImageFile(*texture, out.bytes, out.extension)) {
            case eEmbeddedImage::kFile: break;
            case eEmbeddedImage::kNoData: return Fail(label + " has an embedded texture without data");
            case eEmbeddedImage::kTooLarge:
                warnings_.push_back(label + " has an embedded texture of " + std::to_string(texture->mWidth) + " x " +
                                    std::to_string(texture->mHeight) + " texels, too large to write out; it has none");
                return true;
        }
        // The image's own name, else its material's: the file name's stem
        // made safe, and said when that changed it.
        bool changed = false;
        const std::string given = Text(texture->mFilename);
        std::string wanted = SafeFileBaseName(given, std::string(), changed);
        if (!given.empty() && changed)
            warnings_.push_back("the embedded image name " + Quoted(given) + " of " + label +
                                " is not a safe file name; its texture file is named " +
                                (wanted.empty() ? std::string("after the material") : "\"" + wanted + "\""));
        if (wanted.empty()) wanted = SafeFileBaseName(scene_.materials[materialIndex].name, std::string(), changed);
        if (wanted.empty()) wanted = "texture" + std::to_string(textures->size());
        out.name = textureNames_.Claim(wanted, "texture name", warnings_, true);
        found = textureIndex_.emplace(texture, textures->size()).first;
        textures->push_back(std::move(out));
    }
    (*textures)[found->second].materials.push_back(material);
    return true;
}

// Colour of a material property, and whether the file gave an alpha for it.
std::array<float, 4> ReadColour(const std::optional<cSourceColour>& colour, const std::array<float, 4>& fallback,
                                bool& hasAlpha, bool& bad) {
    hasAlpha = false;
    if (!colour.has_value()) return fallback;
    hasAlpha = colour->hasAlpha;
    const std::array<float, 4>& c = colour->rgba;
    for (float v : c)
        if (!std::isfinite(v)) {
            bad = true;
            hasAlpha = false;
            return fallback;
        }
    return c;
}

bool cMapper::MapMaterials() {
    // Only materials some mesh uses, in the file's order.
    std::vector<int> newIndex(NumMaterials(), -1);
    for (const cMeshDescription& mesh : model_.meshes) newIndex[static_cast<std::size_t>(mesh.material)] = 0;
    cNameSet names(kMaxMaterialNameBytes, kMaterialNumberSeparator);
    int next = 0;
    for (unsigned i = 0; i < NumMaterials(); ++i) {
        if (newIndex[i] < 0) continue;
        newIndex[i] = next++;
        const cSourceMaterial& material = scene_.materials[i];
        if (material.missing) return Fail("material " + std::to_string(i) + " is missing");
        cMaterialDescription out;
        std::string wanted = material.name;
        if (wanted.empty()) wanted = "material" + std::to_string(i);
        out.name = names.Claim(wanted, "material name", warnings_);
        const std::string label = "material " + Quoted(out.name);
        bool hasAlpha = false, bad = false;
        out.ambient = ReadColour(material.ambient, kDefaultAmbient, hasAlpha, bad);
        out.specular = ReadColour(material.specular, kDefaultSpecular, hasAlpha, bad);
        out.diffuse = ReadColour(material.diffuse, kDefaultDiffuse, hasAlpha, bad);
        if (!hasAlpha && material.opacity.has_value() && std::isfinite(*material.opacity))
            out.diffuse[3] = *material.opacity;
        if (bad) warnings_.push_back(label + " has a colour that is not finite; it takes the default");

        if (const std::string* path = material.Texture(aiTextureType_DIFFUSE)) {
            std::string texture = *path;
            const bool embedded = scene_.EmbeddedTexture(texture) != nullptr;
            if (!embedded && !texture.empty() && texture[0] == '*') {
                warnings_.push_back(label + " names the embedded texture " + Quoted(texture) +
                                    ", which the file does not hold; it has no texture");
                texture.clear();
            } else if (embedded) {
                if (textures == nullptr)
                    warnings_.push_back(label + " has its texture embedded in the file; the host model names texture "
                                                "files only, so it has none (--textures DIR writes it out)");
                else if (!CollectTexture(i, texture, label, next - 1))
                    return false;
                texture.clear();
            } else if (source_.gltf) {
                texture = PercentDecode(texture);
            }
            out.diffuseTexture = CutToFit(texture, kMaxTexturePathBytes);
            if (out.diffuseTexture.size() != texture.size())
                warnings_.push_back("the texture path " + Quoted(texture) + " of " + label + " is longer than " +
                                    std::to_string(kMaxTexturePathBytes) + " bytes; it is now " +
                                    Quoted(out.diffuseTexture));
        }
        model_.materials.push_back(std::move(out));
    }
    for (cMeshDescription& mesh : model_.meshes) mesh.material = newIndex[static_cast<std::size_t>(mesh.material)];
    materialIndex_ = std::move(newIndex);
    return true;
}

// A value for a message: six digits at most, and what rounding leaves of a
// zero as 0.
std::string Number(double value) {
    value = std::round(value * 1e6) / 1e6 + 0.0;
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// The set of texture coordinates each material's diffuse texture reads, and
// its texture transform as one affine map of the written coordinates (v
// counted from the top, as the file counts it).
void cMapper::PlanTextureCoordinates() {
    uvPlans_.assign(NumMaterials(), cUvPlan{});
    for (unsigned i = 0; i < NumMaterials(); ++i) {
        const cSourceMaterial& material = scene_.materials[i];
        if (material.missing || material.TextureCount(aiTextureType_DIFFUSE) == 0) continue;
        cUvPlan& plan = uvPlans_[i];
        const int set = material.diffuseUvSet.value_or(0);
        if (set > 0 && set < AI_MAX_NUMBER_OF_TEXTURECOORDS) plan.set = static_cast<unsigned>(set);
        if (!material.diffuseUvTransform.has_value()) continue;
        const aiUVTransform& t = *material.diffuseUvTransform;
        const double tx = t.mTranslation.x, ty = t.mTranslation.y, sx = t.mScaling.x, sy = t.mScaling.y;
        const double rotation = t.mRotation;
        if (!std::isfinite(tx) || !std::isfinite(ty) || !std::isfinite(sx) || !std::isfinite(sy) ||
            !std::isfinite(rotation) || (tx == 0 && ty == 0 && sx == 1 && sy == 1 && rotation == 0))
            continue;
        plan.transformed = true;
        const double c = std::cos(rotation), s = std::sin(rotation);
        if (source_.gltf) {
            // The glTF reader turns KHR_texture_transform's offset, rotation
            // and scale into Assimp's terms, and the flip of v negated the
            // translation's v and the rotation: taken back, they give the
            // transform glTF defines on coordinates counted from the top
            // (which the written ones are), T * R * S with the rotation
            // (cos, sin, -sin, cos) by columns.
            const double r = rotation;
            const double ox = tx - 0.5 * sx * (-c + s + 1.0);
            const double oy = 0.5 * sy * (s + c - 1.0) + 1.0 - sy + ty;
            plan.m[0][0] = c * sx;
            plan.m[0][1] = -s * sy;
            plan.m[0][2] = ox;
            plan.m[1][0] = s * sx;
            plan.m[1][1] = c * sy;
            plan.m[1][2] = oy;
            plan.transform = "offset " + Number(ox) + ", " + Number(oy) + "; scale " + Number(sx) + ", " + Number(sy) +
                             "; rotation " + Number(r);
        } else {
            // Assimp's terms: translated, then rotated and scaled about the
            // middle of the texture.
            plan.m[0][0] = sx * c;
            plan.m[0][1] = -sx * s;
            plan.m[0][2] = 0.5 + sx * (c * (tx - 0.5) - s * (ty - 0.5));
            plan.m[1][0] = sy * s;
            plan.m[1][1] = sy * c;
            plan.m[1][2] = 0.5 + sy * (s * (tx - 0.5) + c * (ty - 0.5));
            plan.transform = "translation " + Number(tx) + ", " + Number(ty) + "; scale " + Number(sx) + ", " +
                             Number(sy) + "; rotation " + Number(rotation);
        }
    }
}

// glTF 2.0's base colours are linear; the host holds display values.
void cMapper::ConvertColours() {
    if (!source_.gltf || !scene_.linearColours) return;
    for (cMaterialDescription& material : model_.materials) {
        bool changed = false;
        for (std::size_t k = 0; k < 3; ++k) {
            const float converted = LinearToSrgb(material.diffuse[k]);
            changed = changed || converted != material.diffuse[k];
            material.diffuse[k] = converted;
        }
        if (changed) convertedColours_.push_back(material.name);
    }
}

// The layers the file carries beside the diffuse texture, each with its key
// in the material name and the suffix of its image's base name, and the
// kinds of map that feed it.
struct cLayerKind {
    const char* key;
    const char* suffix;
    const char* mapName;
    aiTextureType types[2];
    const char* layerName;
};
constexpr cLayerKind kLayerKinds[] = {
    {kKeyBump, kSuffixBump, "normal map", {aiTextureType_NORMALS, aiTextureType_NORMAL_CAMERA}, "bump layer"},
    {kKeyGlow, kSuffixGlow, "emissive map", {aiTextureType_EMISSIVE, aiTextureType_EMISSION_COLOR}, "glow layer"},
    {kKeySpecular, kSuffixSpecular, "specular map", {aiTextureType_SPECULAR, aiTextureType_SPECULAR}, "spec layer"},
};

// The material name with keys added where the exporter finds them: after a
// shading prefix, within the 29 bytes of the written name and the host's 31.
std::string NameWithKeys(const std::string& name, const std::string& keys) {
    std::size_t prefix = 0;
    for (const auto& shading : kShadingPrefixes) {
        const std::size_t length = shading.text.size();
        if (name.size() >= length && EqualsIgnoringAsciiCase(name.substr(0, length), std::string(shading.text)))
            prefix = length;
    }
    const std::size_t room = std::min(kMaterialNameSize - 1, kMaxMaterialNameBytes - prefix) - keys.size();
    return name.substr(0, prefix) + CutToFit(name.substr(prefix), room) + keys;
}

void cMapper::MakeLayers() {
    if (!source_.layers) return;
    for (unsigned i = 0; i < NumMaterials() && i < materialIndex_.size(); ++i) {
        if (materialIndex_[i] < 0) continue;
        const cSourceMaterial& material = scene_.materials[i];
        const std::string* diffuse = material.Texture(aiTextureType_DIFFUSE);
        if (diffuse == nullptr || diffuse->empty()) continue;
        cMaterialDescription& out = model_.materials[static_cast<std::size_t>(materialIndex_[i])];
        std::string keys;
        std::string told;
        for (const cLayerKind& kind : kLayerKinds) {
            const std::string* path = material.Texture(kind.types[0]);
            if (path == nullptr) path = material.Texture(kind.types[1]);
            if (path == nullptr) continue;
            std::string source = *path;
            if (source.empty() || source == *diffuse) continue;
            cLayerImage image;
            image.material = materialIndex_[i];
            image.suffix = kind.suffix;
            if (const aiTexture* texture = scene_.EmbeddedTexture(source)) {
                if (EmbeddedImageFile(*texture, image.bytes, image.extension) != eEmbeddedImage::kFile) continue;
                source = "embedded";
            } else {
                if (source[0] == '*') continue;  // names an embedded image the file does not hold
                if (source_.gltf) source = PercentDecode(source);
                if (source.size() > kMaxTexturePathBytes || source.find('\0') != std::string::npos) continue;
                image.path = source;
            }
            if (out.name.find(kind.key) == std::string::npos) keys += kind.key;
            convertedMaps_.insert({i, kind.mapName});
            if (layers != nullptr) layers->push_back(std::move(image));
            told += std::string(told.empty() ? "" : ", ") + kind.mapName + " " + source + " as its " + kind.layerName;
        }
        if (told.empty()) continue;
        if (!keys.empty()) out.name = NameWithKeys(out.name, keys);
        layerItems_.push_back(QuotedItem(out.name) + " (" + told + ")");
    }
}

void cMapper::ReportFacts() {
    if (facts == nullptr) return;
    cMaterialNames names(NumMaterials());
    std::vector<unsigned> sets(NumMaterials(), 0);
    for (unsigned i = 0; i < NumMaterials(); ++i) {
        if (i < materialIndex_.size() && materialIndex_[i] >= 0)
            names[i] = model_.materials[static_cast<std::size_t>(materialIndex_[i])].name;
        sets[i] = uvPlans_[i].set;
    }
    FindLosses(scene_, names, sets, source_.gltf, convertedMaps_, *facts);
    for (const std::string& item : layerItems_) AddFactItem(*facts, eSourceFact::kLayers, "", item);
    for (unsigned i = 0; i < NumMaterials(); ++i) {
        if (names[i].empty()) continue;
        const cUvPlan& plan = uvPlans_[i];
        if (plan.transformed)
            AddFactItem(*facts, eSourceFact::kTextureTransform, "", QuotedItem(names[i]) + " (" + plan.transform + ")");
        if (plan.set != 0)
            AddFactItem(*facts, eSourceFact::kUvSetChosen, "",
                        QuotedItem(names[i]) + " (set " + std::to_string(plan.set) + ")");
        // A texture embedded in the file that no file was made for.
        const std::string* path = scene_.materials[i].Texture(aiTextureType_DIFFUSE);
        if (path != nullptr && scene_.EmbeddedTexture(*path) != nullptr &&
            model_.materials[static_cast<std::size_t>(materialIndex_[i])].diffuseTexture.empty()) {
            bool collected = false;
            if (textures != nullptr)
                for (const cEmbeddedTexture& texture : *textures)
                    for (int material : texture.materials) collected = collected || material == materialIndex_[i];
            if (!collected) AddFactItem(*facts, eSourceFact::kEmbeddedTexture, "", names[i], true);
        }
    }
    for (const std::string& name : convertedColours_)
        AddFactItem(*facts, eSourceFact::kLinearColours, "", QuotedItem(name));
}

bool cMapper::Run(cModelDescription& out, std::string& error) {
    const bool ok = [&] {
        if (scene_.incomplete) return Fail("the file holds an incomplete scene");
        if (!CheckMeshes() || !Walk()) return false;
        PlanTextureCoordinates();
        cTreeMode mode = mode_;
        if (mode == cTreeMode::kAuto) {
            // Nodes only where the file names its mesh nodes itself: without an
            // m_ node the exporter would write no geometry at all.
            mode = cTreeMode::kFlat;
            for (const cNodeInfo& info : nodes_) {
                if (info.wrapper || info.joint) continue;
                if (IsMeshNodeName(info.name)) {
                    mode = cTreeMode::kNodes;
                    break;
                }
                if (IsConventionName(info.name)) mode = cTreeMode::kGame;
            }
        }
        const bool mapped = mode == cTreeMode::kNodes ? MapNodes() : mode == cTreeMode::kGame ? MapGame() : MapFlat();
        if (!mapped) return false;
        if (model_.meshes.empty()) return Fail("the file holds no meshes with triangles");
        if (!MapMaterials()) return false;
        ConvertColours();
        MakeLayers();
        ReportFacts();
        return true;
    }();
    if (!ok) {
        error = error_;
        return false;
    }
    out = std::move(model_);
    return true;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string PercentDecode(const std::string& uri) {
    std::string out;
    out.reserve(uri.size());
    for (std::size_t i = 0; i < uri.size(); ++i) {
        if (uri[i] == '%' && i + 2 < uri.size()) {
            const int high = HexValue(uri[i + 1]);
            const int low = HexValue(uri[i + 2]);
            if (high >= 0 && low >= 0 && (high | low) != 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(uri[i]);
    }
    return out;
}

bool MapScene(const cSourceScene& scene, cTreeMode mode, const cSceneSource& source, cModelDescription& out,
              std::vector<std::string>& warnings, std::string& error, std::vector<cEmbeddedTexture>* textures,
              std::vector<cSourceFact>* facts, std::vector<cLayerImage>* layers) {
    out = cModelDescription{};
    if (textures != nullptr) textures->clear();
    if (layers != nullptr) layers->clear();
    cMapper mapper(scene, mode, source, warnings);
    mapper.textures = textures;
    mapper.facts = facts;
    mapper.layers = layers;
    return mapper.Run(out, error);
}

}  // namespace y3d
