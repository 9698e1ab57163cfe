// Texts shared by the reader's messages and dumps.

#include <charconv>
#include <cstdio>

#include "reader/ReaderInternal.h"

namespace y3d {

const char* FaultName(cY3dFault fault) {
    switch (fault) {
    case cY3dFault::kNone: return "";
    case cY3dFault::kBadHeader: return "bad header";
    case cY3dFault::kTruncated: return "truncated";
    case cY3dFault::kMalformed: return "malformed value";
    case cY3dFault::kTrailingBytes: return "trailing bytes";
    }
    return "";
}

namespace reader {

std::string FaultMessage(cY3dFault fault, std::size_t offset, const std::string& what) {
    char where[64];
    // The longest result is 52 characters with a 64-bit offset, so 64 bytes suffice. Offset 26
    // gives " at byte 26 (0x1A): ".
    std::snprintf(where, sizeof where, " at byte %zu (0x%zX): ", offset, offset);
    return FaultName(fault) + std::string(where) + what;
}

std::string FloatText(float value) {
    char buffer[32];
    // to_chars writes no terminating zero, so the string is cut at result.ptr. The shortest form
    // of any float fits in 32 characters, which is why the error code isn't looked at.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string NodeLabel(std::uint16_t number, const std::string& name) {
    return "node " + std::to_string(number) + " " + QuoteText(name);
}

}  // namespace reader

}  // namespace y3d
