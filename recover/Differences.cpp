// What differs between a model file and the export of its description, told
// item by item for the import's warnings.
#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "recover/ExactValues.h"
#include "recover/RecoverModel.h"

namespace y3d {
namespace {

using recover::SameBits;

// A name in a line: valid UTF-8, quoted as the dumps quote names.
std::string Quoted(const std::string& text) { return QuoteText(ValidUtf8Text(text)); }

// Compares bit patterns instead of using ==, so +0.0 and -0.0 differ while a NaN equals another
// with the same bits. The sizes must be compared first, because std::equal reads as many items
// from b as a has.
template <typename T>
bool SameFloats(const T& a, const T& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), SameBits);
}

// How many items of two arrays of float arrays differ (arrays of unequal
// length: every item past the shorter counts).
template <typename T>
std::size_t DifferingItems(const std::vector<T>& a, const std::vector<T>& b) {
    // Larger minus smaller keeps the unsigned difference from wrapping: 5 and 3 items start n at
    // 2, and the loop then adds at most 3.
    std::size_t n = std::max(a.size(), b.size()) - std::min(a.size(), b.size());
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (!SameFloats(a[i], b[i])) ++n;
    return n;
}

// Collects lines up to the limit and silently drops later ones, so the comparing code need not
// check for room. With a limit of 0 the list stays empty even for files that differ.
class cDifferences {
public:
    explicit cDifferences(std::size_t limit) : limit_(limit) {}
    void Add(std::string line) {
        if (lines.size() < limit_) lines.push_back(std::move(line));
    }
    std::vector<std::string> lines;

private:
    std::size_t limit_;
};

// Here a is the expected block and b the one got, so lines read "b instead of a". Swapping the
// arguments would turn each message round.
void CompareBlocks(const std::string& label, const cY3dMeshBlock& a, const cY3dMeshBlock& b, cDifferences& out) {
    if (a.format != b.format)
        out.Add(label + ": mesh format " + std::to_string(b.format) + " instead of " + std::to_string(a.format));
    if (a.positions.size() != b.positions.size()) {
        out.Add(label + ": " + std::to_string(b.positions.size()) + " vertices instead of " +
                std::to_string(a.positions.size()));
        // With unequal counts, vertices at the same index need not correspond and triangle corners
        // number different arrays, so the count line stands for the whole block, material,
        // textures and bounds included.
        return;
    }
    const auto count = [](std::size_t n, const char* what) { return std::to_string(n) + " " + what; };
    if (std::size_t n = DifferingItems(a.positions, b.positions))
        out.Add(label + ": positions of " + count(n, n == 1 ? "vertex differ" : "vertices differ") +
                " in their last bits");
    if (std::size_t n = DifferingItems(a.normals, b.normals))
        out.Add(label + ": normals of " + count(n, n == 1 ? "vertex differ" : "vertices differ"));
    if (std::size_t n = DifferingItems(a.uvs, b.uvs))
        out.Add(label + ": texture coordinates of " + count(n, n == 1 ? "vertex differ" : "vertices differ"));
    // Corner order counts: 0, 1, 2 against 1, 2, 0 is a difference, although both name the same
    // three vertices.
    if (a.triangles != b.triangles) out.Add(label + ": the triangles differ");
    if (a.materialName != b.materialName)
        out.Add(label + ": material " + Quoted(b.materialName) + " instead of " + Quoted(a.materialName));
    // Both pointer arrays and kTextureNames share one index, so their order must stay the same or
    // a line would name the wrong texture.
    const std::string* ta[5] = {&a.diffuseTexture, &a.bumpTexture, &a.specularTexture, &a.reservedTexture, &a.glowTexture};
    const std::string* tb[5] = {&b.diffuseTexture, &b.bumpTexture, &b.specularTexture, &b.reservedTexture, &b.glowTexture};
    static const char* const kTextureNames[5] = {"diffuse", "bump", "specular", "reserved", "glow"};
    for (int i = 0; i < 5; ++i)
        if (*ta[i] != *tb[i])
            out.Add(label + ": " + kTextureNames[i] + " texture " + Quoted(*tb[i]) + " instead of " + Quoted(*ta[i]));
    if (!SameFloats(a.bounds, b.bounds)) out.Add(label + ": the bounds differ in their last bits");
    if (a.normalPairs.size() == b.normalPairs.size() && DifferingItems(a.normalPairs, b.normalPairs) > 0)
        out.Add(label + ": the normal pairs differ");
}

}  // namespace

// Returns an empty list for identical bytes; otherwise, given a limit of at least 1, at least one
// line. Materials are paired by index, nodes by number, and mesh blocks through the nodes that own
// them.
std::vector<std::string> DescribeDifferences(const std::vector<std::uint8_t>& expected,
                                             const std::vector<std::uint8_t>& got, std::size_t limit) {
    cDifferences out(limit);
    if (expected == got) return out.lines;
    const cY3dParseResult pa = ParseY3d(expected.data(), expected.size());
    const cY3dParseResult pb = ParseY3d(got.data(), got.size());
    // A parse that stopped early holds only the records before its fault, and comparing those
    // would report the rest as missing.
    if (!pa.Ok() || !pb.Ok()) {
        out.Add("the files differ");
        return out.lines;
    }
    const cY3dFile &a = pa.file, &b = pb.file;

    if (a.materials.size() != b.materials.size())
        out.Add(std::to_string(b.materials.size()) + " materials instead of " + std::to_string(a.materials.size()));
    // Only indices present on both sides are compared; the count line above covers the surplus.
    for (std::size_t i = 0; i < std::min(a.materials.size(), b.materials.size()); ++i) {
        const cY3dMaterial &x = a.materials[i], &y = b.materials[i];
        const std::string label = "material " + std::to_string(i) + " " + Quoted(x.name);
        if (x.name != y.name) out.Add(label + ": written as " + Quoted(y.name));
        if (x.shading != y.shading)
            out.Add(label + ": shading " + std::to_string(y.shading) + " instead of " + std::to_string(x.shading));
        if (x.mode != y.mode)
            out.Add(label + ": mode " + std::to_string(y.mode) + " instead of " + std::to_string(x.mode));
        if (!SameFloats(x.ambient, y.ambient) || !SameFloats(x.diffuse, y.diffuse) ||
            !SameFloats(x.specular, y.specular))
            out.Add(label + ": the colours differ");
    }

    if (a.nodes.size() != b.nodes.size())
        out.Add(std::to_string(b.nodes.size()) + " node records instead of " + std::to_string(a.nodes.size()));
    // One moved record can shift those after it, so only the first mismatch is told. Numbers 1, 2,
    // 3 against 1, 3, 2 give "record 2 is node 3 instead of node 2", with records counted from 1.
    for (std::size_t i = 0; i < std::min(a.nodes.size(), b.nodes.size()); ++i)
        if (a.nodes[i].number != b.nodes[i].number) {
            out.Add("the node records come in another order: record " + std::to_string(i + 1) + " is node " +
                    std::to_string(b.nodes[i].number) + " instead of node " + std::to_string(a.nodes[i].number));
            break;
        }
    // Looking nodes up by number keeps a changed order from making each later node look different.
    // emplace keeps the first record of a repeated number. The pointers refer into pb, which
    // outlives the map.
    std::unordered_map<std::uint16_t, const cY3dNode*> inB;
    for (const cY3dNode& node : b.nodes) inB.emplace(node.number, &node);
    for (const cY3dNode& x : a.nodes) {
        const std::string label = "node " + std::to_string(x.number) + " " + Quoted(x.name);
        const auto found = inB.find(x.number);
        if (found == inB.end()) {
            out.Add(label + ": not written");
            continue;
        }
        const cY3dNode& y = *found->second;
        if (x.name != y.name) out.Add(label + ": named " + Quoted(y.name));
        if (x.type != y.type) out.Add(label + ": type " + std::to_string(y.type) + " instead of " + std::to_string(x.type));
        if (x.parent != y.parent)
            out.Add(label + ": parent " + std::to_string(y.parent) + " instead of " + std::to_string(x.parent));
        // Values 0 to 8 are the rotation and 9 to 11 the position, split so that each gets its own
        // line.
        if (!SameFloats(std::vector<float>(x.values.begin(), x.values.begin() + 9),
                        std::vector<float>(y.values.begin(), y.values.begin() + 9)))
            out.Add(label + ": the rotation differs in its last bits");
        if (!SameFloats(std::vector<float>(x.values.begin() + 9, x.values.end()),
                        std::vector<float>(y.values.begin() + 9, y.values.end())))
            out.Add(label + ": the position differs in its last bits");
        if (x.comment != y.comment) out.Add(label + ": the comment differs");
        if (x.repeatedName != y.repeatedName)
            out.Add(label + ": the repeated name " + Quoted(y.repeatedName) + " instead of " + Quoted(x.repeatedName));
        // An index of -1 means no block and must not reach the cast. The two indices may differ,
        // since each counts within its own file.
        if (x.mesh >= 0 && y.mesh >= 0)
            CompareBlocks(label, a.meshes[static_cast<std::size_t>(x.mesh)], b.meshes[static_cast<std::size_t>(y.mesh)], out);
    }
    // Reached when the bytes differ only in fields not compared above, such as the header,
    // reserved words or the trailer.
    if (out.lines.empty()) {
        // Counts the equal leading bytes, which is the zero-based offset of the first difference:
        // 01 02 03 against 01 02 04 gives 2. If one input is a prefix of the other, it is the
        // shorter length.
        std::size_t at = 0;
        while (at < expected.size() && at < got.size() && expected[at] == got[at]) ++at;
        out.Add("the bytes differ from byte " + std::to_string(at));
    }
    return out.lines;
}

}  // namespace y3d
