#include "import/VertexJoin.h"

#include <assimp/mesh.h>
#include <meshoptimizer.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <functional>
#include <string_view>
#include <memory>
#include <vector>

namespace y3d {
namespace {

constexpr std::uint32_t kUnused = 0xffffffffu;

// The bits of a value, with -0 as 0, so that equal values have equal bits.
std::uint32_t Bits(float value) {
    if (value == 0.0f) return 0;
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The values of one vertex that the file holds, one after the other, as
// bits: position, normal, and u and v of the set of texture coordinates
// that is written.
class cVertexKeys {
public:
    cVertexKeys(const aiMesh& mesh, unsigned uvSet) : mesh_(mesh) {
        if (mesh.mNormals != nullptr) width_ += 3;
        uv_ = uvSet < AI_MAX_NUMBER_OF_TEXTURECOORDS ? mesh.mTextureCoords[uvSet] : nullptr;
        if (uv_ == nullptr) uv_ = mesh.mTextureCoords[0];
        if (uv_ != nullptr) width_ += 2;
        keys_.resize(static_cast<std::size_t>(width_) * mesh.mNumVertices);
        for (unsigned v = 0; v < mesh.mNumVertices; ++v) Fill(v);
    }

    const std::uint32_t* Key(unsigned v) const { return keys_.data() + static_cast<std::size_t>(width_) * v; }
    unsigned Width() const { return width_; }

private:
    void Fill(unsigned v) {
        std::uint32_t* out = keys_.data() + static_cast<std::size_t>(width_) * v;
        auto put3 = [&](const aiVector3D& a) {
            *out++ = Bits(a.x);
            *out++ = Bits(a.y);
            *out++ = Bits(a.z);
        };
        put3(mesh_.mVertices[v]);
        if (mesh_.mNormals != nullptr) put3(mesh_.mNormals[v]);
        if (uv_ != nullptr) {
            *out++ = Bits(uv_[v].x);
            *out++ = Bits(uv_[v].y);
        }
    }

    const aiMesh& mesh_;
    const aiVector3D* uv_ = nullptr;
    unsigned width_ = 3;
    std::vector<std::uint32_t> keys_;
};

// Keeps the values of the vertices `kept` names, in that order.
template <typename T>
void Keep(T*& values, const std::vector<unsigned>& kept) {
    if (values == nullptr) return;
    std::unique_ptr<T[]> old(values);
    values = new T[kept.size()];
    for (std::size_t i = 0; i < kept.size(); ++i) values[i] = old[kept[i]];
}

// Keeps every per-vertex value of a mesh or a morph target for the vertices
// `kept` names, in that order.
template <typename M>
void KeepVertices(M& m, const std::vector<unsigned>& kept) {
    Keep(m.mVertices, kept);
    Keep(m.mNormals, kept);
    Keep(m.mTangents, kept);
    Keep(m.mBitangents, kept);
    for (unsigned c = 0; c < AI_MAX_NUMBER_OF_TEXTURECOORDS; ++c) Keep(m.mTextureCoords[c], kept);
    for (unsigned c = 0; c < AI_MAX_NUMBER_OF_COLOR_SETS; ++c) Keep(m.mColors[c], kept);
    m.mNumVertices = static_cast<unsigned>(kept.size());
}

// A mesh of more vertices than kJoinAtOnceVertices whose faces share their
// vertices (fewer than two vertices a face) is joined in groups of at most
// kJoinGroupVertices. Such a mesh rarely has equal vertices, and over the
// whole mesh at once nearly all of meshoptimizer's time is a cache miss per
// vertex in its table and another in the key it compares; a group's keys and
// table stay within a core's cache. A mesh of a vertex per corner finds most
// of its equal vertices close by, where the whole mesh's table does better,
// and below kJoinAtOnceVertices the groups' own work costs more than it saves.
constexpr std::size_t kJoinAtOnceVertices = 65536;
constexpr std::size_t kJoinGroupVertices = 16384;

// Numbers the distinct keys of the vertices in `order` (ascending, each
// named once; given back as it came) of a mesh of that many faces, in the
// order it first names them, as meshoptimizer numbers them, into
// replacement; the others keep kUnused.
// Returns how many there are. The groups are told apart by a digest of the
// keys, so equal keys always fall in one; each group's keys are gathered side
// by side and numbered on their own, and the numbers are then given in the
// order of first use across the groups, which is the whole mesh's order.
std::size_t NumberDistinctKeys(const cVertexKeys& keys, std::vector<unsigned>& order, std::size_t faces,
                               std::vector<unsigned>& replacement) {
    const std::size_t stride = sizeof(std::uint32_t) * keys.Width();
    // meshoptimizer reads whole triangles: the last vertex is named again.
    const auto remap = [](unsigned* out, std::vector<unsigned>& list, const void* values, std::size_t count,
                          std::size_t size) {
        const std::size_t named = list.size();
        while (list.size() % 3 != 0) list.push_back(list.back());
        const std::size_t distinct = meshopt_generateVertexRemap(out, list.data(), list.size(), values, count, size);
        list.resize(named);
        return distinct;
    };
    std::size_t groups = 1;
    if (order.size() > kJoinAtOnceVertices && order.size() < 2 * faces)
        while (groups * kJoinGroupVertices < order.size()) groups *= 2;
    if (groups == 1) return remap(replacement.data(), order, keys.Key(0), replacement.size(), stride);
    std::vector<std::vector<unsigned>> members(groups);
    for (const unsigned v : order) {
        const std::size_t digest =
            std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(keys.Key(v)), stride));
        members[digest % groups].push_back(v);
    }
    // Each group's own numbers, one after the other in one list (each vertex
    // knows its place there), then the mesh's in the order of first use.
    std::vector<std::uint32_t> gathered;
    std::vector<unsigned> local, list;
    std::vector<unsigned> slotOf(replacement.size());
    std::size_t slots = 0;
    for (std::size_t g = 0; g < groups; ++g) {
        const std::vector<unsigned>& group = members[g];
        if (group.empty()) continue;
        gathered.resize(group.size() * keys.Width());
        for (std::size_t i = 0; i < group.size(); ++i)
            std::memcpy(gathered.data() + i * keys.Width(), keys.Key(group[i]), stride);
        list.resize(group.size());
        for (std::size_t i = 0; i < group.size(); ++i) list[i] = static_cast<unsigned>(i);
        local.assign(group.size(), kUnused);
        const std::size_t numbered = remap(local.data(), list, gathered.data(), group.size(), stride);
        for (std::size_t i = 0; i < group.size(); ++i) slotOf[group[i]] = static_cast<unsigned>(slots + local[i]);
        slots += numbered;
    }
    std::vector<unsigned> numberOf(slots, kUnused);
    std::size_t distinct = 0;
    for (const unsigned v : order) {
        unsigned& number = numberOf[slotOf[v]];
        if (number == kUnused) number = static_cast<unsigned>(distinct++);
        replacement[v] = number;
    }
    return distinct;
}

void JoinMesh(aiMesh& mesh, const cFaceList& faces, unsigned uvSet) {
    if (mesh.mVertices == nullptr || faces.Missing() || mesh.mNumVertices == 0) return;
    for (unsigned a = 0; a < mesh.mNumAnimMeshes; ++a)
        if (mesh.mAnimMeshes == nullptr || mesh.mAnimMeshes[a] == nullptr ||
            mesh.mAnimMeshes[a]->mNumVertices != mesh.mNumVertices)
            return;
    const unsigned count = mesh.mNumVertices;
    // Only vertices that a face uses count, as with Assimp's join. A byte
    // each: bits packed in words would wait for each other's stores.
    std::vector<std::uint8_t> used(count, 0);
    for (unsigned f = 0; f < faces.count; ++f) {
        const unsigned* indices = faces.Indices(f);
        if (indices == nullptr) return;
        for (unsigned k = 0, n = faces.Size(f); k < n; ++k) {
            if (indices[k] >= count) return;  // malformed: the mapping reports it
            used[indices[k]] = 1;
        }
    }

    // meshoptimizer numbers the distinct keys in the order the index list
    // first names them; the list names the used vertices in order, so the
    // first of equal vertices stays and the kept ones keep their order.
    std::vector<unsigned> order;
    order.reserve(count + 2);
    for (unsigned v = 0; v < count; ++v)
        if (used[v]) order.push_back(v);
    std::vector<unsigned> replacement(count, kUnused);
    std::vector<bool> joined(count, false);
    std::vector<unsigned> kept;
    if (!order.empty()) {
        // One packed key per vertex (-0 as 0, so that it equals 0): one
        // comparison and one place in memory per candidate, where a stream
        // per array costs a comparison and a cache miss each.
        const cVertexKeys keys(mesh, uvSet);
        kept.reserve(NumberDistinctKeys(keys, order, faces.count, replacement));
        for (unsigned v = 0; v < count; ++v) {
            if (!used[v]) continue;
            if (replacement[v] == kept.size())
                kept.push_back(v);
            else
                joined[v] = true;
        }
    }
    if (kept.size() == count) return;

    KeepVertices(mesh, kept);
    // Morph targets hold one value for every vertex of the mesh.
    for (unsigned a = 0; a < mesh.mNumAnimMeshes; ++a) KeepVertices(*mesh.mAnimMeshes[a], kept);

    for (unsigned f = 0; f < faces.count; ++f) {
        unsigned* indices = faces.Indices(f);
        for (unsigned k = 0, n = faces.Size(f); k < n; ++k) indices[k] = replacement[indices[k]];
    }
    for (unsigned b = 0; b < mesh.mNumBones; ++b) {
        aiBone* bone = mesh.mBones != nullptr ? mesh.mBones[b] : nullptr;
        if (bone == nullptr || bone->mWeights == nullptr) continue;
        std::vector<aiVertexWeight> weights;
        weights.reserve(bone->mNumWeights);
        for (unsigned w = 0; w < bone->mNumWeights; ++w) {
            const aiVertexWeight& old = bone->mWeights[w];
            if (old.mVertexId >= count || joined[old.mVertexId] || replacement[old.mVertexId] == kUnused) continue;
            weights.emplace_back(replacement[old.mVertexId], old.mWeight);
        }
        delete[] bone->mWeights;
        bone->mNumWeights = static_cast<unsigned>(weights.size());
        bone->mWeights = nullptr;
        if (!weights.empty()) {
            bone->mWeights = new aiVertexWeight[weights.size()];
            std::copy(weights.begin(), weights.end(), bone->mWeights);
        }
    }
}

}  // namespace

void JoinIdenticalVertices(cSourceScene& scene) {
    for (aiMesh* mesh : scene.meshes) {
        if (mesh == nullptr) continue;
        // The set the material's diffuse texture reads is the one written.
        int uvSet = 0;
        if (mesh->mMaterialIndex < scene.materials.size())
            uvSet = scene.materials[mesh->mMaterialIndex].diffuseUvSet.value_or(0);
        JoinMesh(*mesh, scene.Faces(*mesh), uvSet > 0 ? static_cast<unsigned>(uvSet) : 0);
    }
}

}  // namespace y3d
