// The cycles of a table of parents: the one walk that the checks, the dump
// and the command line's diagnosis share (the viewer page's script walks the
// same way in its own language, in viewer/scene.js).
#ifndef Y3D_READER_PARENTGRAPH_H
#define Y3D_READER_PARENTGRAPH_H

#include <cstddef>
#include <span>
#include <vector>

namespace y3d {

// No parent: a root, or a parent that is not in the table.
inline constexpr std::size_t kNoParent = static_cast<std::size_t>(-1);

// Calls onCycle(members) once for every cycle of parents, where parentOf[i]
// is the index of entry i's parent or kNoParent (an entry that is its own
// parent is a cycle of one; a caller that tells it apart gives it
// kNoParent). The members
// are in walk order, each followed by its parent; the first is the member
// that the walk up from the lowest index leading into the cycle reaches
// first. Cycles come in the order of those lowest indices. Every entry is
// walked once, so the time is linear in the table.
template <typename F>
void ForEachParentCycle(const std::vector<std::size_t>& parentOf, F&& onCycle) {
    enum : unsigned char { kUnseen, kOnPath, kDone };
    std::vector<unsigned char> state(parentOf.size(), kUnseen);
    std::vector<std::size_t> path;
    for (std::size_t start = 0; start < parentOf.size(); ++start) {
        path.clear();
        std::size_t j = start;
        while (j != kNoParent && state[j] == kUnseen) {
            state[j] = kOnPath;
            path.push_back(j);
            j = parentOf[j];
        }
        if (j != kNoParent && state[j] == kOnPath) {
            std::size_t from = 0;
            while (path[from] != j) ++from;
            onCycle(std::span<const std::size_t>(path.data() + from, path.size() - from));
        }
        for (std::size_t k : path) state[k] = kDone;
    }
}

}  // namespace y3d

#endif
