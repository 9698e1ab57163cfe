// Whether a path names a .y3d file, for every verb that reads both kinds.

#include <cctype>
#include <cstring>

#include "export/FileFormat.h"
#include "files/ReadFile.h"
#include "platform/Utf8Path.h"
#include "reader/Y3dReader.h"

namespace y3d {

bool IsY3dFile(const std::string& path) {
    std::string extension = Utf8FromPath(PathFromUtf8(path).extension());
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension == ".y3d") return true;
    std::string magic;
    const cReadResult read = ReadRegularFile(path, magic, {.maxBytes = kFileMagicSize, .prefixOnly = true});
    // A file whose first bytes cannot be read goes the way of a .y3d file,
    // whose read says why.
    if (read.status == eReadStatus::kUnreadable) return true;
    return read.ok() && magic.size() == kFileMagicSize && std::memcmp(magic.data(), kFileMagic, kFileMagicSize) == 0;
}

}  // namespace y3d
