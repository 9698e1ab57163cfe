// What a description must satisfy to be written as JSON and loaded back, and
// to fit the host's fields when it fills the stand-in host.
#include <cmath>
#include <string>
#include <vector>

#include "export/FileFormat.h"
#include "model/ModelJson.h"

namespace y3d {
namespace {

// Goes from lead byte to lead byte. The lead sets the length and narrows the second byte's range,
// which is enough to refuse overlong forms, surrogates and anything above U+10FFFF; later bytes
// need only be tail bytes. An empty text passes.
bool IsUtf8(const std::string& text) {
    const auto* c = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = c + text.size();
    while (c < end) {
        if (*c < 0x80) {
            ++c;
            continue;
        }
        std::size_t length;
        unsigned low = 0x80, high = 0xBF;  // the second byte's range
        if (*c >= 0xC2 && *c <= 0xDF) {
            length = 2;
        } else if (*c >= 0xE0 && *c <= 0xEF) {
            length = 3;
            if (*c == 0xE0) low = 0xA0;
            if (*c == 0xED) high = 0x9F;
        } else if (*c >= 0xF0 && *c <= 0xF4) {
            length = 4;
            if (*c == 0xF0) low = 0x90;
            if (*c == 0xF4) high = 0x8F;
        } else {
            // A tail byte without a lead, C0, C1 and everything from F5 up cannot start a
            // sequence.
            return false;
        }
        // The length is tested first, so c[1] and the bytes after it are read only when they lie
        // inside the text.
        if (static_cast<std::size_t>(end - c) < length || c[1] < low || c[1] > high) return false;
        for (std::size_t i = 2; i < length; ++i)
            if ((c[i] & 0xC0) != 0x80) return false;
        c += length;
    }
    return true;
}

// The fault of one text, "" when none.
std::string TextFault(const std::string& item, const std::string& text, std::size_t maxBytes) {
    // A NUL is valid UTF-8 and would pass the last test, yet it would end the text early wherever
    // it is handed on as a C string, as BuildHostModel does with names.
    if (text.find('\0') != std::string::npos) return item + ": a NUL character inside the text";
    // The limit counts bytes, not characters: 16 two-byte letters are 32 bytes and too long for a
    // limit of 31. With npos as maxBytes no text is too long.
    if (text.size() > maxBytes)
        return item + ": " + std::to_string(text.size()) + " bytes, at most " + std::to_string(maxBytes);
    if (!IsUtf8(text)) return item + ": not valid UTF-8";
    return {};
}

// The place of the first number that is not finite, N when all are.
template <std::size_t N>
std::size_t FirstNotFinite(const std::array<float, N>& numbers) {
    std::size_t i = 0;
    while (i < N && std::isfinite(numbers[i])) ++i;
    return i;
}

template <std::size_t N>
std::string NumbersFault(const std::string& item, const std::array<float, N>& numbers) {
    const std::size_t i = FirstNotFinite(numbers);
    // N is one past the last place, so it can stand for "none"; otherwise the place goes into the
    // message, as in bones[3].position[1].
    if (i == N) return {};
    return item + "[" + std::to_string(i) + "]: not a finite number";
}

// The first list element with a number that is not finite.
template <std::size_t N>
std::string ListFault(const std::string& item, const std::vector<std::array<float, N>>& list) {
    // The element's name is put together only once a fault is found, so long lists of good numbers
    // build no strings. The message then carries both places, as in meshes[0].vertices[7][2].
    for (std::size_t e = 0; e < list.size(); ++e)
        if (FirstNotFinite(list[e]) != N) return NumbersFault(item + "[" + std::to_string(e) + "]", list[e]);
    return {};
}

}  // namespace

// Returns at the first fault, so the order of the tests decides which one the user sees: list
// sizes, then materials, meshes and bones, each in list order.
std::string CheckModelDescription(const cModelDescription& d) {
    const std::string most = "more than " + std::to_string(kMaxModelItems);
    if (d.materials.size() > kMaxModelItems) return "materials: " + most + " materials";
    if (d.meshes.size() > kMaxModelItems) return "meshes: " + most + " meshes";
    if (d.bones.size() > kMaxModelItems) return "bones: " + most + " bones";
    std::string fault;
    // Keeps the message and tells whether there is one. In the || chains below, the first fault
    // ends the chain, so no later test overwrites it.
    const auto found = [&](std::string f) {
        fault = std::move(f);
        return !fault.empty();
    };
    for (std::size_t i = 0; i < d.materials.size(); ++i) {
        const cMaterialDescription& m = d.materials[i];
        const std::string item = "materials[" + std::to_string(i) + "]";
        if (found(TextFault(item + ".name", m.name, kMaxMaterialNameBytes)) ||
            found(NumbersFault(item + ".ambient", m.ambient)) ||
            found(NumbersFault(item + ".diffuse", m.diffuse)) ||
            found(NumbersFault(item + ".specular", m.specular)) ||
            found(TextFault(item + ".diffuseTexture", m.diffuseTexture, kMaxTexturePathBytes)))
            return fault;
    }
    for (std::size_t i = 0; i < d.meshes.size(); ++i) {
        const cMeshDescription& m = d.meshes[i];
        const std::string item = "meshes[" + std::to_string(i) + "]";
        if (found(TextFault(item + ".name", m.name, kMaxMeshNameBytes))) return fault;
        // Values below -1 go first, and -1 itself, no material, passes both tests. The cast in the
        // next test is reached only from 0 up; a negative number would turn into a huge size
        // there.
        if (m.material < -1) return item + ".material: " + std::to_string(m.material) + " is below -1";
        if (m.material >= 0 && static_cast<std::size_t>(m.material) >= d.materials.size())
            return item + ".material: " + std::to_string(m.material) + " names no material (there are " +
                   std::to_string(d.materials.size()) + ")";
        if (found(ListFault(item + ".vertices", m.vertices)) ||
            found(ListFault(item + ".normals", m.normals)))
            return fault;
        for (std::size_t t = 0; t < m.triangles.size(); ++t) {
            for (std::size_t c = 0; c < 6; ++c) {
                const std::size_t index = m.triangles[t][c];
                // Places 0 to 2 are held against the vertices, 3 to 5 against the normals. With 4
                // vertices and 1 normal, the first three may be 0 to 3 and the last three only 0;
                // a mesh without normals can hold no triangle.
                const bool vertex = c < 3;
                const std::size_t count = vertex ? m.vertices.size() : m.normals.size();
                if (index >= count)
                    return item + ".triangles[" + std::to_string(t) + "][" + std::to_string(c) + "]: " +
                           std::to_string(index) + " names no " + (vertex ? "vertex" : "normal") +
                           " (the mesh has " + std::to_string(count) + ")";
            }
        }
    }
    for (std::size_t i = 0; i < d.bones.size(); ++i) {
        const cBoneDescription& b = d.bones[i];
        const std::string item = "bones[" + std::to_string(i) + "]";
        // The parent is checked as a text only, under the same limit as a name, and is not looked
        // up among the bones. An absent comment is skipped, and a present one may have any length.
        if (found(TextFault(item + ".name", b.name, kMaxBoneNameBytes)) ||
            found(TextFault(item + ".parent", b.parent, kMaxBoneNameBytes)) ||
            found(NumbersFault(item + ".position", b.position)) ||
            found(NumbersFault(item + ".rotation", b.rotation)) ||
            (b.comment && found(TextFault(item + ".comment", *b.comment, std::string::npos))))
            return fault;
    }
    return {};
}

}  // namespace y3d
