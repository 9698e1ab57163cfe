// Test helpers for byte-level checks of node records and mesh blocks: a
// cursor over written bytes, and a walk over one mesh block that checks its
// fixed fields and returns what tells blocks apart. Not a file reader.
#ifndef Y3D_TESTS_MESHBLOCKWALK_H
#define Y3D_TESTS_MESHBLOCKWALK_H

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "export/LittleEndian.h"
#include "export/Output.h"
#include "export/Writers.h"

namespace y3d::testing {

// Reads little-endian values; past the end it reads zeros and clears ok.
struct cCursor {
    const std::vector<std::uint8_t>& bytes;
    std::size_t at = 0;
    bool ok = true;

    // The next size bytes, or null (and ok cleared) when fewer are left.
    const std::uint8_t* Take(std::size_t size) {
        if (bytes.size() - at < size) {
            ok = false;
            at = bytes.size();
            return nullptr;
        }
        const std::uint8_t* p = bytes.data() + at;
        at += size;
        return p;
    }
    std::uint8_t U8() {
        const std::uint8_t* p = Take(1);
        return p ? *p : 0;
    }
    std::uint16_t U16() {
        const std::uint8_t* p = Take(2);
        return p ? LoadU16(p) : 0;
    }
    std::uint32_t U32() {
        const std::uint8_t* p = Take(4);
        return p ? LoadU32(p) : 0;
    }
    std::string Text() {
        const std::size_t size = U16();
        if (bytes.size() - at < size) {
            ok = false;
            at = bytes.size();
            return {};
        }
        std::string text(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                         bytes.begin() + static_cast<std::ptrdiff_t>(at + size));
        at += size;
        return text;
    }
    void Skip(std::size_t size) {
        if (bytes.size() - at < size) {
            ok = false;
            at = bytes.size();
        } else {
            at += size;
        }
    }
    bool AtEnd() const { return ok && at == bytes.size(); }
};

struct cWalkedBlock {
    bool ok = false;  // every fixed field held its value
    std::uint16_t format = 0;
    std::uint16_t vertices = 0;
    std::uint16_t triangles = 0;
    std::string material;
    std::string textures[5];
    bool pairs = false;  // field 30 was read
};

// Walks one mesh block from the cursor; the cursor ends right after it.
inline cWalkedBlock WalkMeshBlock(cCursor& c) {
    cWalkedBlock b;
    bool fixed = true;
    b.format = c.U16();
    fixed &= c.U16() == 0 && c.U16() == 0;
    b.vertices = c.U16();
    fixed &= c.U16() == b.vertices && c.U16() == b.vertices && c.U16() == 1;
    c.Skip(std::size_t{b.vertices} * (12 + 12 + 8));
    b.triangles = c.U16();
    b.material = c.Text();
    for (std::string& texture : b.textures) {
        texture = c.Text();
        fixed &= c.U32() == 0;
    }
    fixed &= c.Text() == "default" && c.U16() == 0;
    c.Skip(std::size_t{b.triangles} * 6);
    fixed &= c.U16() == b.vertices && c.U16() == 0;
    for (std::uint16_t i = 0; i < b.vertices; ++i) fixed &= c.U16() == i && c.U16() == i && c.U16() == i;
    c.Skip(24);
    if (b.format == kMeshFormatBump) {
        c.Skip(std::size_t{b.vertices} * 24);
        b.pairs = true;
    }
    fixed &= c.U16() == 1 && c.U16() == 0 && c.U16() == 0 && c.U16() == 0 && c.U16() == b.triangles &&
             c.U16() == 0;
    fixed &= c.U16() == static_cast<std::uint16_t>(2 * b.triangles) && c.U16() == 0;
    for (int pass = 0; pass < 2; ++pass)
        for (std::uint16_t t = 0; t < b.triangles; ++t) fixed &= c.U16() == t;
    fixed &= c.U16() == 1 && c.U8() == 1;
    b.ok = fixed && c.ok;
    return b;
}

// What one writer call puts into a fresh output; stopped tells whether it
// stopped the export.
template <class tWrite>
std::vector<std::uint8_t> WrittenBytes(tWrite write, bool* stopped = nullptr) {
    cMemorySink sink;
    auto out = std::make_unique<cOutput>(sink);
    write(*out);
    if (stopped) *stopped = out->Stopped();
    out->Finish();
    return sink.bytes;
}

}  // namespace y3d::testing

#endif
