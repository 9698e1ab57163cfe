// The size of the model file an export would write, known from the model
// before a byte is written: every section's size follows from counts and
// name lengths alone. The export refuses a model whose file would be larger
// than kMaxModelFileSize; `y3d info` shows the size.
#ifndef Y3D_EXPORT_FILESIZE_H
#define Y3D_EXPORT_FILESIZE_H

#include <cstdint>

#include "host/msModelLib.h"

// 1 GiB: far beyond any game model (a full 65,535-vertex mesh block is about
// 4.5 MB), and as much as `y3d dump` and `y3d check` read back. Without a
// limit, one large mesh carried by many mesh nodes would be written once per
// node: 65,534 nodes on one full mesh make about 300 GB.
inline constexpr std::uint64_t kMaxModelFileSize = std::uint64_t{1} << 30;

// The bytes of the whole file, header to trailer, as WriteModelFile writes it
// when nothing stops it. Time linear in the bones and meshes; no vertex or
// triangle is read.
std::uint64_t ModelFileSize(msModel* model);

#endif
