#include "import/VertexJoin.h"

#include <assimp/mesh.h>
#include <assimp/scene.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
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

// The values of one vertex, one after the other, as bits.
class cVertexKeys {
public:
    explicit cVertexKeys(const aiMesh& mesh) : mesh_(mesh) {
        if (mesh.mNormals != nullptr) width_ += 3;
        if (mesh.mTangents != nullptr) width_ += 3;
        if (mesh.mBitangents != nullptr) width_ += 3;
        // As in Assimp's join, the sets count up to the first one missing.
        while (uvSets_ < AI_MAX_NUMBER_OF_TEXTURECOORDS && mesh.mTextureCoords[uvSets_] != nullptr) ++uvSets_;
        while (colorSets_ < AI_MAX_NUMBER_OF_COLOR_SETS && mesh.mColors[colorSets_] != nullptr) ++colorSets_;
        width_ += 3 * uvSets_ + 4 * colorSets_;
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
        if (mesh_.mTangents != nullptr) put3(mesh_.mTangents[v]);
        if (mesh_.mBitangents != nullptr) put3(mesh_.mBitangents[v]);
        for (unsigned c = 0; c < uvSets_; ++c) put3(mesh_.mTextureCoords[c][v]);
        for (unsigned c = 0; c < colorSets_; ++c) {
            const aiColor4D& k = mesh_.mColors[c][v];
            *out++ = Bits(k.r);
            *out++ = Bits(k.g);
            *out++ = Bits(k.b);
            *out++ = Bits(k.a);
        }
    }

    const aiMesh& mesh_;
    unsigned width_ = 3;
    unsigned uvSets_ = 0;
    unsigned colorSets_ = 0;
    std::vector<std::uint32_t> keys_;
};

// The first vertex of every key: open addressing in a table of a power of
// two slots, at least twice the vertices, each slot with the upper half of
// its vertex's hash beside it so that most other keys are passed over
// without comparing them.
class cFirstOfKey {
public:
    cFirstOfKey(const cVertexKeys& keys, unsigned count) : keys_(keys) {
        std::size_t size = 16;
        while (size < 2 * static_cast<std::size_t>(count)) size <<= 1;
        mask_ = size - 1;
        slots_.assign(size, kUnused);
        tags_.resize(size);
    }

    // The first vertex seen with v's key: v itself when none was.
    unsigned Find(unsigned v) {
        const std::uint64_t hash = Hash(v);
        const auto tag = static_cast<std::uint32_t>(hash >> 32);
        const std::size_t bytes = sizeof(std::uint32_t) * keys_.Width();
        for (std::size_t i = static_cast<std::size_t>(hash) & mask_;; i = (i + 1) & mask_) {
            const unsigned slot = slots_[i];
            if (slot == kUnused) {
                slots_[i] = v;
                tags_[i] = tag;
                return v;
            }
            if (tags_[i] == tag && std::memcmp(keys_.Key(slot), keys_.Key(v), bytes) == 0) return slot;
        }
    }

private:
    std::uint64_t Hash(unsigned v) const {
        const std::uint32_t* k = keys_.Key(v);
        std::uint64_t h = 0x9e3779b97f4a7c15ull;
        for (unsigned i = 0; i < keys_.Width(); ++i) {
            h ^= k[i];
            h *= 0xff51afd7ed558ccdull;
            h ^= h >> 32;
        }
        h ^= h >> 29;
        h *= 0xbf58476d1ce4e5b9ull;
        return h ^ (h >> 32);
    }

    const cVertexKeys& keys_;
    std::size_t mask_ = 0;
    std::vector<unsigned> slots_;
    std::vector<std::uint32_t> tags_;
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

void JoinMesh(aiMesh& mesh) {
    if (mesh.mVertices == nullptr || mesh.mFaces == nullptr || mesh.mNumVertices == 0) return;
    for (unsigned a = 0; a < mesh.mNumAnimMeshes; ++a)
        if (mesh.mAnimMeshes == nullptr || mesh.mAnimMeshes[a] == nullptr ||
            mesh.mAnimMeshes[a]->mNumVertices != mesh.mNumVertices)
            return;
    const unsigned count = mesh.mNumVertices;
    // Only vertices that a face uses count, as with Assimp's join.
    std::vector<bool> used(count, false);
    for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
        const aiFace& face = mesh.mFaces[f];
        if (face.mIndices == nullptr) return;
        for (unsigned k = 0; k < face.mNumIndices; ++k) {
            if (face.mIndices[k] >= count) return;  // malformed: the mapping reports it
            used[face.mIndices[k]] = true;
        }
    }

    const cVertexKeys keys(mesh);
    cFirstOfKey firstOf(keys, count);
    std::vector<unsigned> replacement(count, kUnused);
    std::vector<bool> joined(count, false);
    std::vector<unsigned> kept;
    kept.reserve(count);
    for (unsigned v = 0; v < count; ++v) {
        if (!used[v]) continue;
        const unsigned first = firstOf.Find(v);
        if (first == v) {
            replacement[v] = static_cast<unsigned>(kept.size());
            kept.push_back(v);
        } else {
            replacement[v] = replacement[first];
            joined[v] = true;
        }
    }
    if (kept.size() == count) return;

    KeepVertices(mesh, kept);
    // Morph targets hold one value for every vertex of the mesh.
    for (unsigned a = 0; a < mesh.mNumAnimMeshes; ++a) KeepVertices(*mesh.mAnimMeshes[a], kept);

    for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
        aiFace& face = mesh.mFaces[f];
        for (unsigned k = 0; k < face.mNumIndices; ++k) face.mIndices[k] = replacement[face.mIndices[k]];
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

void JoinIdenticalVertices(aiScene& scene) {
    if (scene.mMeshes == nullptr) return;
    for (unsigned m = 0; m < scene.mNumMeshes; ++m)
        if (scene.mMeshes[m] != nullptr) JoinMesh(*scene.mMeshes[m]);
}

}  // namespace y3d
