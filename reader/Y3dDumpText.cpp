// The text dump behind `y3d dump`.

#include <vector>

#include "export/FileFormat.h"
#include "reader/ParentGraph.h"
#include "reader/ReaderInternal.h"

namespace y3d {
namespace {

using reader::FloatText;

// parentOf_ is handed to ForEachParentCycle, so a record without a parent has to carry the marker
// of that walk.
constexpr std::size_t kNoNode = kNoParent;
// Deeper nodes are indented no further, and their depth is printed instead,
// so that a long chain of parents cannot make the output grow with its square.
constexpr std::size_t kMaxIndent = 32;

std::string Triple(float x, float y, float z) {
    return "(" + FloatText(x) + ", " + FloatText(y) + ", " + FloatText(z) + ")";
}
// Takes the three values from index at on, with no range check: 9 gives a node's position, 3 the
// upper corner of the bounds.
template <typename T>
std::string Triple(const T& v, std::size_t at = 0) {
    return Triple(v[at], v[at + 1], v[at + 2]);
}

// The names carry their own leading space, so that a code without a name prints as the bare
// number: "shading 7, mode 1".
const char* ShadingName(std::uint8_t shading) {
    switch (shading) {
    case kShadingConstant: return " constant";
    case kShadingLambert: return " lambert";
    case kShadingPhong: return " phong";
    }
    return "";
}

// How a node comes to stand at the top level of the tree.
enum class cRootKind { kChild, kRoot, kParentMissing, kOwnParent, kCycle };

// Prints the node records as an indented tree, each record once. Print resolves parent numbers to
// record indices, groups the children by parent, then prints from every record that is no child
// and last from one record of each cycle. PrintSubtree and PrintNode use the tables that Print
// fills, so they cannot run before it.
class cTreePrinter {
public:
    cTreePrinter(const cY3dFile& file, std::string& out) : file_(file), out_(out) {}

    void Print() {
        const std::vector<cY3dNode>& nodes = file_.nodes;
        // One slot for each value of a u16, so any parent number is a valid index. When two
        // records share a number the first one gets the children; the later one is still printed
        // under its own parent.
        std::vector<std::size_t> byNumber(65536, kNoNode);
        for (std::size_t i = 0; i < nodes.size(); ++i)
            if (byNumber[nodes[i].number] == kNoNode) byNumber[nodes[i].number] = i;

        // Children of each record, in file order, as one flat list.
        kind_.assign(nodes.size(), cRootKind::kChild);
        parentOf_.assign(nodes.size(), kNoNode);
        std::vector<std::size_t> childCount(nodes.size() + 1, 0);
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            // Parent 0 is the top level and is never looked up, even if some record is numbered 0.
            const std::uint16_t parent = nodes[i].parent;
            const std::size_t p = parent == 0 ? kNoNode : byNumber[parent];
            // Compared by index, not by number: if records 0 and 4 are both numbered 7 and record
            // 4 names parent 7, it becomes a child of record 0. A true self-parent stays out of
            // parentOf_ and so is not taken for a cycle.
            if (parent == 0) kind_[i] = cRootKind::kRoot;
            else if (p == kNoNode) kind_[i] = cRootKind::kParentMissing;
            else if (p == i) kind_[i] = cRootKind::kOwnParent;
            else {
                parentOf_[i] = p;
                ++childCount[p + 1];
            }
        }
        // Running sums turn the counts into ranges: the children of i are
        // children_[firstChild_[i]] up to, not including, children_[firstChild_[i + 1]]. If
        // records 1 and 2 hang under record 0, childCount is 0, 2, 0, 0 and firstChild_ is 0, 2,
        // 2, 2.
        firstChild_.assign(nodes.size() + 1, 0);
        for (std::size_t i = 0; i < nodes.size(); ++i) firstChild_[i + 1] = firstChild_[i] + childCount[i + 1];
        children_.assign(firstChild_[nodes.size()], 0);
        // The next free place for each parent. It is a copy because firstChild_ must keep the
        // range starts for PrintSubtree.
        std::vector<std::size_t> fill(firstChild_.begin(), firstChild_.end() - 1);
        for (std::size_t i = 0; i < nodes.size(); ++i)
            if (parentOf_[i] != kNoNode) children_[fill[parentOf_[i]]++] = i;

        // What is left hangs in or under a cycle of parents: each cycle is
        // printed from the record that the walk up from the first such
        // record in file order reaches first.
        std::vector<std::size_t> cycles;
        // One record per cycle is enough: the others are its descendants.
        ForEachParentCycle(parentOf_, [&](std::span<const std::size_t> cycle) { cycles.push_back(cycle[0]); });

        visited_.assign(nodes.size(), false);
        for (std::size_t i = 0; i < nodes.size(); ++i)
            if (kind_[i] != cRootKind::kChild) PrintSubtree(i);
        for (std::size_t j : cycles) {
            // Set only now, after the loop over the top level: until here the record counts as a
            // child, so that loop passes it by, and PrintNode needs the new kind to add its note.
            kind_[j] = cRootKind::kCycle;
            PrintSubtree(j);
        }
    }

private:
    void PrintSubtree(std::size_t root) {
        // Depth-first with an explicit stack: a deep chain must not exhaust
        // the call stack.
        std::vector<std::pair<std::size_t, std::size_t>> stack{{root, 0}};
        // Records are marked when pushed, not when printed. In a cycle the root is also a child of
        // one of its descendants, and this mark is what ends the walk.
        visited_[root] = true;
        while (!stack.empty()) {
            // A copy, since pop_back destroys the entry.
            const auto [i, depth] = stack.back();
            stack.pop_back();
            PrintNode(i, depth);
            // Pushed last to first, so that the first child in file order is popped first.
            // Counting k down to the start of the range and using k - 1 keeps the unsigned index
            // from wrapping at 0.
            for (std::size_t k = firstChild_[i + 1]; k > firstChild_[i]; --k) {
                const std::size_t child = children_[k - 1];
                if (visited_[child]) continue;
                visited_[child] = true;
                stack.push_back({child, depth + 1});
            }
        }
    }

    void PrintNode(std::size_t i, std::size_t depth) {
        const cY3dNode& node = file_.nodes[i];
        // Depth 3 gives 8 spaces; depth 40 gives 66, followed by "[depth 40]".
        out_.append(2 + 2 * (depth < kMaxIndent ? depth : kMaxIndent), ' ');
        if (depth > kMaxIndent) out_ += "[depth " + std::to_string(depth) + "] ";
        out_ += std::to_string(node.number) + " " + QuoteText(node.name) + " " + NodeKindName(node.type) + " " +
                Triple(node.values, 9);
        if (NodeFollows(node.type) == eNodeFollows::kComment && !node.comment.empty()) out_ += " comment " + QuoteText(node.comment);
        // The repeated name is shown only where it differs from the name, which the parser notes
        // but accepts.
        if (NodeFollows(node.type) == eNodeFollows::kRepeatedName && node.repeatedName != node.name)
            out_ += " repeated name " + QuoteText(node.repeatedName);
        switch (kind_[i]) {
        case cRootKind::kParentMissing:
            out_ += " [parent " + std::to_string(node.parent) + " missing]";
            break;
        case cRootKind::kOwnParent: out_ += " [its own parent]"; break;
        case cRootKind::kCycle:
            out_ += " [parent " + std::to_string(node.parent) + ": cycle of parents]";
            break;
        default: break;
        }
        out_ += "\n";
    }

    const cY3dFile& file_;
    std::string& out_;
    std::vector<cRootKind> kind_;
    std::vector<std::size_t> parentOf_;
    std::vector<std::size_t> firstChild_;
    std::vector<std::size_t> children_;
    std::vector<bool> visited_;
};

void PrintMeshBlock(const cY3dNode& node, const cY3dMeshBlock& b, std::string& out) {
    // The first vertex count is the one the parser sizes the arrays by, so it is the one shown.
    out += "  " + reader::NodeLabel(node.number, node.name) + ": format " + std::to_string(b.format) +
           (b.format == kMeshFormatBump ? " bump" : b.format == kMeshFormatStandard ? " standard" : "") + ", " +
           CountOf(b.vertexCounts[0], "vertex", "vertices") + ", " +
           CountOf(b.triangleCount, "triangle", "triangles") + "\n";
    out += "    material " + QuoteText(b.materialName) + "\n";
    out += "    textures: diffuse " + QuoteText(b.diffuseTexture) + ", bump " + QuoteText(b.bumpTexture) +
           ", specular " + QuoteText(b.specularTexture) + ", reserved " + QuoteText(b.reservedTexture) + ", glow " +
           QuoteText(b.glowTexture) + "\n";
    out += "    bounds: min " + Triple(b.bounds, 0) + ", max " + Triple(b.bounds, 3) + "\n";
}

}  // namespace

// Prints as much as the parser reached and stops there, so a damaged file still shows its intact
// front part. Nothing is printed if not even a byte of the magic was there.
std::string DumpY3dText(const cY3dFile& file) {
    std::string out;
    if (file.reached < cY3dSection::kMagic) return out;
    out += "header: magic " + QuoteText(file.header.magic);
    if (file.reached >= cY3dSection::kHeader)
        out += ", reserved " + std::to_string(file.header.reserved) + ", version " + FloatText(file.header.version);
    out += "\n";
    if (file.reached < cY3dSection::kMaterialTable) return out;

    out += "materials: " + std::to_string(file.materialCount) + "\n";
    for (std::size_t i = 0; i < file.materials.size(); ++i) {
        const cY3dMaterial& m = file.materials[i];
        out += "  " + std::to_string(i) + " " + QuoteText(m.name) + ": ambient " + Triple(m.ambient) + ", diffuse " +
               Triple(m.diffuse) + ", specular " + Triple(m.specular) + ", value " + FloatText(m.fixedValue) +
               ", shading " + std::to_string(m.shading) + ShadingName(m.shading) + ", mode " +
               std::to_string(m.mode) + "\n";
    }
    if (file.reached < cY3dSection::kNodeTable) return out;

    // The two numbers can differ: the parser reads on past the stated count while records follow,
    // and a fault can end the table early.
    out += "nodes: count " + std::to_string(file.nodeCount) + ", records " + std::to_string(file.nodes.size()) + "\n";
    cTreePrinter(file, out).Print();

    out += "mesh blocks: " + std::to_string(file.meshes.size()) + "\n";
    // A negative index means no mesh block. It must be ruled out before the cast, which would turn
    // it into a huge number.
    for (const cY3dNode& node : file.nodes)
        if (node.mesh >= 0 && static_cast<std::size_t>(node.mesh) < file.meshes.size())
            PrintMeshBlock(node, file.meshes[static_cast<std::size_t>(node.mesh)], out);
    if (file.reached < cY3dSection::kTrailer) return out;

    out += "trailer: " + std::to_string(file.trailer[0]) + " " + std::to_string(file.trailer[1]) + " " +
           std::to_string(file.trailer[2]) + " " + std::to_string(file.trailer[3]) + "\n";
    return out;
}

}  // namespace y3d
