// Model files for the way back that no model description gives as they
// are: records in an order of their own, positions that no host value
// gives, texts that are not UTF-8, numbers that are not finite. Each is made
// from a description exported in memory and then changed byte by byte, so
// that `y3d check` still accepts it. Shared by the tests and the benchmarks.
#ifndef Y3D_TESTS_RECOVERFILES_H
#define Y3D_TESTS_RECOVERFILES_H

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "model/ModelDescription.h"
#include "reader/Y3dReader.h"
#include "recover/ExactValues.h"
#include "recover/RecoverModel.h"

namespace y3d::testing {

// The model file of a description, exported in memory; empty when the
// export stops.
inline std::vector<std::uint8_t> ModelFileOf(const cModelDescription& d) {
    std::vector<std::uint8_t> bytes;
    std::string message;
    if (!ExportDescription(d, bytes, message)) bytes.clear();
    return bytes;
}

inline cMaterialDescription PlainMaterial(const std::string& name) {
    return {name, {0.2f, 0.2f, 0.2f, 1}, {0.8f, 0.8f, 0.8f, 1}, {0, 0, 0, 1}, name + ".tga"};
}

inline cBoneDescription NamedBone(const std::string& name, const std::string& parent,
                                  std::array<float, 3> position = {}, std::array<float, 3> rotation = {}) {
    cBoneDescription b;
    b.name = name;
    b.parent = parent;
    b.position = position;
    b.rotation = rotation;
    return b;
}

// A mesh of `vertices` vertices in a strip of triangles over [-1, 1]
// (a fixed pseudo-random pattern), with one normal each; none when 0.
inline cMeshDescription StripMesh(const std::string& name, std::size_t vertices, int material = 0) {
    cMeshDescription m;
    m.name = name;
    m.material = material;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (std::size_t i = 0; i < vertices; ++i) {
        m.vertices.push_back({unit(random), unit(random), unit(random), 0.5f, 0.5f});
        m.normals.push_back({0, 0, 1});
    }
    for (std::size_t t = 0; t + 2 < vertices && t < 32767; ++t) {
        const auto a = static_cast<std::uint16_t>(t), b = static_cast<std::uint16_t>(t + 1),
                   c = static_cast<std::uint16_t>(t + 2);
        m.triangles.push_back({a, b, c, a, b, c});
    }
    return m;
}

// A chain of `depth` plain bones "c1" ... under one another, the last one
// carrying a mesh node "m_tip" with a triangle when withMesh.
inline cModelDescription ChainModel(std::size_t depth, bool withMesh = true) {
    cModelDescription d;
    d.materials = {PlainMaterial("hull")};
    for (std::size_t i = 1; i <= depth; ++i)
        d.bones.push_back(NamedBone("c" + std::to_string(i), i == 1 ? "" : "c" + std::to_string(i - 1),
                                    {0.5f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.01f}));
    if (withMesh) {
        d.bones.push_back(NamedBone("m_tip", "c" + std::to_string(depth)));
        d.meshes.push_back(StripMesh("tip", 3));
    }
    return d;
}

// `count` plain bones named "m1" ... in a tree of their own (each under an
// earlier one, chosen at random), under "scene root".
inline cModelDescription MNodeModel(std::size_t count) {
    cModelDescription d;
    d.bones.push_back(NamedBone("scene root", ""));
    std::mt19937 random(11);
    for (std::size_t i = 1; i <= count; ++i) {
        const std::size_t parent = std::uniform_int_distribution<std::size_t>(0, i - 1)(random);
        d.bones.push_back(NamedBone("m" + std::to_string(i), parent == 0 ? "scene root" : "m" + std::to_string(parent)));
    }
    return d;
}

// The node records of a file (each with what follows it up to the next
// record) in a shuffled order: an order no pass order of the exporter gives.
inline std::vector<std::uint8_t> ShuffledRecords(const std::vector<std::uint8_t>& bytes, std::uint32_t seed = 5) {
    const cY3dParseResult parsed = ParseY3d(bytes.data(), bytes.size());
    if (!parsed.Ok() || parsed.file.nodes.empty()) return bytes;
    const auto& nodes = parsed.file.nodes;
    std::vector<std::size_t> order(nodes.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(seed));
    std::vector<std::uint8_t> out(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(nodes[0].offset));
    for (std::size_t i : order) {
        const std::size_t end = i + 1 < nodes.size() ? nodes[i + 1].offset : parsed.file.trailerOffset;
        out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(nodes[i].offset),
                   bytes.begin() + static_cast<std::ptrdiff_t>(end));
    }
    out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(parsed.file.trailerOffset), bytes.end());
    return out;
}

inline void PutFloat(std::vector<std::uint8_t>& bytes, std::size_t at, float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(bits >> (8 * i));
}

// The byte offset of vertex i's position in a mesh block: the format code,
// two reserved words, three vertex counts and the constant come first.
inline std::size_t PositionOffset(const cY3dMeshBlock& block, std::size_t i) { return block.offset + 14 + 12 * i; }

// Every position of every mesh block changed by `change` (file values in,
// file values out).
template <typename F>
std::vector<std::uint8_t> ChangedPositions(std::vector<std::uint8_t> bytes, F change) {
    const cY3dParseResult parsed = ParseY3d(bytes.data(), bytes.size());
    for (const cY3dMeshBlock& block : parsed.file.meshes)
        for (std::size_t i = 0; i < block.positions.size(); ++i) {
            const std::array<float, 3> p = change(block.positions[i], i);
            for (int c = 0; c < 3; ++c) PutFloat(bytes, PositionOffset(block, i) + 4 * static_cast<std::size_t>(c), p[c]);
        }
    return bytes;
}

// A file value near x that no host x gives: x stepped towards zero until
// the host's scale reaches none. Where the file's f32 steps are finer than
// the scaled host's (|x| in [1, 2) and the like) about three in five values
// are such; where they are coarser none is, and x moves down by a quarter.
inline float ForeignX(float x, float y, float z) {
    std::array<float, 3> host;
    if (x == 0.0f || !std::isfinite(x)) x = 1.5f;
    for (int tries = 0;; ++tries) {
        if (!recover::FindBonePosition({x, y, z}, host)) return x;
        x = tries % 16 == 15 ? x * 0.75f : std::nextafter(x, 0.0f);
    }
}

// One mesh "hull" of `vertices` vertices in the default tree, each
// position's x moved to a value that no host x gives: the mesh block of a
// tool other than this exporter.
inline std::vector<std::uint8_t> ForeignMeshFile(std::size_t vertices) {
    cModelDescription d;
    d.materials = {PlainMaterial("hull")};
    d.meshes = {StripMesh("hull", vertices)};
    return ChangedPositions(ModelFileOf(d), [](const std::array<float, 3>& p, std::size_t) {
        return std::array<float, 3>{ForeignX(p[0], p[1], p[2]), p[1], p[2]};
    });
}

// Each occurrence of `from` replaced by `to` (of the same length): a
// name's bytes changed in every place the file holds it.
inline std::vector<std::uint8_t> Replaced(std::vector<std::uint8_t> bytes, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; at + from.size() <= bytes.size(); ++at)
        if (std::memcmp(bytes.data() + at, from.data(), from.size()) == 0)
            std::memcpy(bytes.data() + at, to.data(), to.size());
    return bytes;
}

// The node named `from` renamed `to`, of any length: the checks leave node
// names unbounded, the exporter writes at most 29 bytes.
inline std::vector<std::uint8_t> RenamedNode(const std::vector<std::uint8_t>& bytes, const std::string& from,
                                             const std::string& to) {
    const cY3dParseResult parsed = ParseY3d(bytes.data(), bytes.size());
    for (const cY3dNode& node : parsed.file.nodes)
        if (node.name == from) {
            std::vector<std::uint8_t> out(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(node.offset));
            out.push_back(static_cast<std::uint8_t>(to.size() & 0xFF));
            out.push_back(static_cast<std::uint8_t>(to.size() >> 8));
            out.insert(out.end(), to.begin(), to.end());
            out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(node.offset + 2 + from.size()), bytes.end());
            return out;
        }
    return bytes;
}

}  // namespace y3d::testing

#endif
