// The check that a complete export reads back whole.
#ifndef Y3D_FUZZ_FUZZREADBACK_H
#define Y3D_FUZZ_FUZZREADBACK_H

#include <cstdint>
#include <cstring>
#include <vector>

#include "export/FileFormat.h"

namespace y3d::fuzz {

inline bool ReadsBackWhole(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() < kFileHeaderSize + 4 + kFileTrailerSize) return false;
    if (std::memcmp(bytes.data(), kFileMagic, kFileMagicSize) != 0) return false;
    static const std::uint8_t kTrailer[] = {0, 0, 250, 0, 0, 0, 0, 0};
    return std::memcmp(bytes.data() + bytes.size() - kFileTrailerSize, kTrailer, kFileTrailerSize) == 0;
}

}  // namespace y3d::fuzz

#endif
