// The check that a complete export reads back whole: the reader takes every
// section without a fault, finds exactly as many node records as the node
// count says, and the trailer ends the file.
#ifndef Y3D_FUZZ_FUZZREADBACK_H
#define Y3D_FUZZ_FUZZREADBACK_H

#include <cstdint>
#include <cstring>
#include <vector>

#include "export/FileFormat.h"
#include "reader/Y3dReader.h"

namespace y3d::fuzz {

inline bool ReadsBackWhole(const std::vector<std::uint8_t>& bytes) {
    const cY3dParseResult parsed = ParseY3d(bytes.data(), bytes.size());
    if (!parsed.Ok() || parsed.file.nodes.size() != parsed.file.nodeCount) return false;
    if (parsed.file.materials.size() != parsed.file.materialCount) return false;
    if (parsed.file.trailerOffset + kFileTrailerSize != bytes.size()) return false;
    if (bytes.size() < kFileHeaderSize + 4 + kFileTrailerSize) return false;
    if (std::memcmp(bytes.data(), kFileMagic, kFileMagicSize) != 0) return false;
    static const std::uint8_t kTrailer[] = {0, 0, 250, 0, 0, 0, 0, 0};
    return std::memcmp(bytes.data() + bytes.size() - kFileTrailerSize, kTrailer, kFileTrailerSize) == 0;
}

}  // namespace y3d::fuzz

#endif
