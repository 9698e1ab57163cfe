// The checks behind `y3d check`: the parse with its value checks, then the
// node table as a whole. Of all faults found the first in file order is told.

#include <vector>

#include "reader/ParentGraph.h"
#include "reader/ReaderInternal.h"

namespace y3d {
namespace {

using reader::cFaultNote;
using reader::NodeLabel;

constexpr std::size_t kNoNode = kNoParent;

// Two bytes besides the name stand before the number, and the parent follows 6 bytes after the
// number's start. For a record at byte 100 named "hull", the number is at 100 + 2 + 4 = 106 and
// the parent at 112.
std::size_t NumberOffset(const cY3dNode& node) { return node.offset + 2 + node.name.size(); }
std::size_t ParentOffset(const cY3dNode& node) { return NumberOffset(node) + 6; }

// Offers every fault of the table to note, which keeps the one at the lowest offset. The passes
// can therefore run in the order their data needs, not in file order.
void CheckNodeTable(const cY3dFile& file, cFaultNote& note) {
    const std::vector<cY3dNode>& nodes = file.nodes;
    if (nodes.size() != file.nodeCount)
        note.Offer(cY3dFault::kMalformed, file.nodeCountOffset,
                   "node count is " + std::to_string(file.nodeCount) + ", but the table holds " +
                       std::to_string(nodes.size()) + " records");

    // The first record of each number; parents are looked up by number.
    std::vector<std::size_t> byNumber(65536, kNoNode);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        // A repeated number never replaces the first record, so a parent given by that number
        // means the first one.
        std::size_t& first = byNumber[nodes[i].number];
        if (first == kNoNode) {
            first = i;
        } else {
            note.Offer(cY3dFault::kMalformed, NumberOffset(nodes[i]),
                       NodeLabel(nodes[i].number, nodes[i].name) + ": node number " +
                           std::to_string(nodes[i].number) + " again, first at byte " +
                           std::to_string(nodes[first].offset));
        }
    }

    // Filled in a second pass, because a parent may stand later in the table than its child.
    // Entries that stay kNoNode end the walk up.
    std::vector<std::size_t> parentOf(nodes.size(), kNoNode);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const cY3dNode& node = nodes[i];
        // 0 means no parent, even if some record bears the number 0.
        if (node.parent == 0) continue;
        const std::size_t parent = byNumber[node.parent];
        if (parent == kNoNode) {
            note.Offer(cY3dFault::kMalformed, ParentOffset(node),
                       NodeLabel(node.number, node.name) + ": parent " + std::to_string(node.parent) +
                           " is no node of the table");
        } else if (parent == i) {
            // parentOf keeps kNoNode here, otherwise the cycle walk below would report the same
            // node again as a cycle of one.
            note.Offer(cY3dFault::kMalformed, ParentOffset(node),
                       NodeLabel(node.number, node.name) + ": the node is its own parent");
        } else {
            parentOf[i] = parent;
        }
    }

    // Cycles of two or more, told at the cycle's first record in file order.
    ForEachParentCycle(parentOf, [&](std::span<const std::size_t> cycle) {
        // The walk may enter a cycle at a later record. If record 0 has parent 2, and 1 and 2 are
        // each other's parents, the cycle arrives as 2, 1, and first picks record 1.
        std::size_t first = 0;
        for (std::size_t k = 0; k < cycle.size(); ++k)
            if (cycle[k] < cycle[first]) first = k;
        std::string chain;
        const std::size_t length = cycle.size();
        // Running up to k == length repeats the first number and closes the chain: nodes 5 and 9
        // give "5 -> 9 -> 5". At most 12 numbers are shown, so a cycle of 11 still closes, and one
        // of 12 or more ends in "...".
        for (std::size_t k = 0; k <= length && k < 12; ++k) {
            const cY3dNode& n = nodes[cycle[(first + k) % length]];
            chain += (k ? " -> " : "") + std::to_string(n.number);
        }
        if (length >= 12) chain += " -> ...";
        const cY3dNode& node = nodes[cycle[first]];
        note.Offer(cY3dFault::kMalformed, ParentOffset(node),
                   NodeLabel(node.number, node.name) + ": its parents lead back to it: " + chain);
    });
}

}  // namespace

cY3dCheckResult CheckY3d(const std::uint8_t* data, std::size_t size) {
    cFaultNote note;
    const cY3dParseResult parsed = reader::Parse(data, size, &note);
    // After a failed parse the table may be incomplete, and its missing records would look like
    // wrong counts or parents.
    if (parsed.Ok()) CheckNodeTable(parsed.file, note);

    cY3dCheckResult result;
    // A value fault noted before the place where the parse stopped comes first in the file and
    // wins. With a note at byte 40 and a parse failure at 90, byte 40 is told; at equal offsets
    // the parse's own fault is.
    if (note.set && (parsed.Ok() || note.offset < parsed.offset)) {
        result.fault = note.fault;
        result.offset = note.offset;
        result.message = reader::FaultMessage(note.fault, note.offset, note.what);
    } else if (!parsed.Ok()) {
        result.fault = parsed.fault;
        result.offset = parsed.offset;
        result.message = parsed.message;
    } else {
        const cY3dFile& file = parsed.file;
        result.valid = true;
        result.message = "valid: " + CountOf(file.materials.size(), "material", "materials") + ", " +
                         CountOf(file.nodes.size(), "node", "nodes") + ", " +
                         CountOf(file.meshes.size(), "mesh block", "mesh blocks") + ", " +
                         CountOf(file.size, "byte", "bytes");
    }
    return result;
}

}  // namespace y3d
