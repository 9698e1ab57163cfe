/*
 * Turns the result of an import into one run of little-endian bytes and reads it back. Encode puts
 * the fields out in a fixed order through cWriter, which fills a string or feeds a sink;
 * DecodeImportResult reads the same order through cReader. The fields carry no tags, so a change
 * of order or width on one side needs the same change on the other and a new kVersion. A failed
 * read makes the reader yield zeros and empty texts from then on, so the decoder can ask about
 * failure at a few points and once more at the end mark. CheckImportedModel then tests the model's
 * values.
 */
#include "import/CompactForm.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>

#include "export/LittleEndian.h"
#include "files/ImageFiles.h"
#include "import/Names.h"

namespace y3d {
namespace {

constexpr char kMagic[4] = {'Y', '3', 'D', 'I'};
constexpr char kEnd[4] = {'E', 'N', 'D', '.'};
constexpr std::uint32_t kVersion = 4;
// Limits of the embedded images handed over: names and extensions of files.
constexpr std::size_t kMaxTextureName = 255;
constexpr std::size_t kMaxTextureExtension = 15;
constexpr std::size_t kMaxTextureBytes = 0xFFFFFFFFu;
// Encode drops warnings past this number and cuts long ones, since the decoder refuses an answer
// that goes over these limits.
constexpr std::size_t kMaxWarnings = 100000;
constexpr std::size_t kMaxWarningLength = 4096;
constexpr std::size_t kMaxReasonLength = 4096;
constexpr std::size_t kMaxFacts = 1024;
constexpr std::size_t kMaxFactText = 1024;

bool KnownFact(std::uint8_t kind) {
    // The number comes from the bytes and may match no enumerator; one that is in none of these
    // groups is refused.
    const auto fact = static_cast<eSourceFact>(kind);
    return IsLoss(fact) || IsConversion(fact) || fact == eSourceFact::kEmbeddedTexture;
}

// Writes into out, or with a sink given through out to the sink: the small
// items gathered there, a large run of bytes passed on as it is.
class cWriter {
public:
    explicit cWriter(cAnswerSink* sink = nullptr) : sink_(sink) {
        if (sink_ != nullptr) out.reserve(kGathered);
    }
    void Bytes(const char* data, std::size_t size) {
        if (sink_ == nullptr) {
            out.append(data, size);
            return;
        }
        // What was gathered goes out first, or the large run would overtake it and the order of
        // the bytes would break.
        if (size >= kGathered) {
            Flush();
            sink_->Write(data, size);
            return;
        }
        // With 65000 bytes gathered and 600 to add, 65600 passes the 65536 of kGathered, so the
        // 65000 are written out first.
        if (out.size() + size > kGathered) Flush();
        out.append(data, size);
    }
    // Has to be called after the last item, or the bytes still gathered do not reach the sink.
    // Without a sink it would throw the whole output away, so only writers with a sink call it.
    void Flush() {
        if (sink_ != nullptr && !out.empty()) sink_->Write(out.data(), out.size());
        out.clear();
    }
    void U8(std::uint8_t v) {
        const char c = static_cast<char>(v);
        Bytes(&c, 1);
    }
    void U16(std::uint16_t v) {
        char bytes[2];
        StoreU16(bytes, v);
        Bytes(bytes, 2);
    }
    void U32(std::uint32_t v) {
        char bytes[4];
        StoreU32(bytes, v);
        Bytes(bytes, 4);
    }
    void F32(float v) { U32(FloatBits(v)); }
    // The length goes ahead of the bytes and no terminator follows, so a text may hold zero bytes;
    // an empty one takes 4 bytes.
    void Text(const std::string& text) {
        U32(static_cast<std::uint32_t>(text.size()));
        Bytes(text.data(), text.size());
    }
    // A count, then the items' numbers in order: on a little-endian machine
    // the array's bytes as they are (arrays of numbers have no padding).
    template <typename T, std::size_t N>
    void Items(const std::vector<std::array<T, N>>& items) {
        static_assert(sizeof(std::array<T, N>) == N * sizeof(T));
        U32(static_cast<std::uint32_t>(items.size()));
        if constexpr (std::endian::native == std::endian::little) {
            Bytes(reinterpret_cast<const char*>(items.data()), items.size() * sizeof(std::array<T, N>));
        } else {
            for (const auto& item : items)
                for (T value : item) Number(value);
        }
    }
    // A mesh's triangles: only their vertex corners where the normal corners
    // are the same (as every import makes them), half their bytes to hand
    // over.
    void Triangles(const std::vector<std::array<std::uint16_t, 6>>& triangles) {
        // An empty list counts as the same too and goes out as 5 bytes: the corner number 3 and a
        // count of 0.
        const bool same = std::all_of(triangles.begin(), triangles.end(), [](const std::array<std::uint16_t, 6>& t) {
            return t[0] == t[3] && t[1] == t[4] && t[2] == t[5];
        });
        // Tells the reader which form follows: a triangle {0,1,2,0,1,2} takes 6 bytes in the short
        // form and 12 in the full one.
        U8(same ? 3 : 6);
        if (!same) {
            Items(triangles);
            return;
        }
        U32(static_cast<std::uint32_t>(triangles.size()));
        // A full piece is 8192 * 6 = 49152 bytes, which fits the gathering buffer. 20000 triangles
        // go out as pieces of 8192, 8192 and 3616.
        constexpr std::size_t kPerPiece = 8192;
        char piece[kPerPiece * 6];
        for (std::size_t first = 0; first < triangles.size(); first += kPerPiece) {
            const std::size_t n = std::min(kPerPiece, triangles.size() - first);
            for (std::size_t i = 0; i < n; ++i)
                for (std::size_t k = 0; k < 3; ++k) StoreU16(piece + 6 * i + 2 * k, triangles[first + i][k]);
            Bytes(piece, 6 * n);
        }
    }
    std::string out;

private:
    static constexpr std::size_t kGathered = std::size_t{64} << 10;
    void Number(float v) { F32(v); }
    void Number(std::uint16_t v) { U16(v); }
    cAnswerSink* sink_;
};

// Reads what cWriter wrote. It only views the bytes, so their owner has to outlive it. Once
// failed_ is set it stays set, and later reads give zero or nothing without moving on, so callers
// can read several fields in a row before they ask Failed.
class cReader {
public:
    explicit cReader(std::string_view bytes) : data_(bytes) {}

    std::size_t Left() const { return data_.size() - offset_; }
    std::size_t Offset() const { return offset_; }
    bool Failed() const { return failed_; }

    bool Bytes(char* out, std::size_t size) {
        // Compared with what is left instead of added to offset_, where a huge size could wrap
        // round. On failure offset_ stays where the last good read ended, and the decoder's
        // message names that place.
        if (failed_ || size > Left()) return Fail();
        std::memcpy(out, data_.data() + offset_, size);
        offset_ += size;
        return true;
    }
    std::uint8_t U8() {
        char c = 0;
        Bytes(&c, 1);
        return static_cast<std::uint8_t>(c);
    }
    std::uint16_t U16() {
        char bytes[2] = {};
        Bytes(bytes, 2);
        return LoadU16(bytes);
    }
    std::uint32_t U32() {
        char bytes[4] = {};
        Bytes(bytes, 4);
        return LoadU32(bytes);
    }
    float F32() { return FloatFromBits(U32()); }
    // A text of at most limit bytes.
    std::string Text(std::size_t limit) {
        const std::uint32_t size = U32();
        if (failed_ || size > limit || size > Left()) {
            Fail();
            return {};
        }
        std::string text(data_.substr(offset_, size));
        offset_ += size;
        return text;
    }
    // A count of items of at least itemSize bytes each; fails when the bytes
    // left cannot hold them, so that no allocation follows a forged count.
    std::size_t Count(std::size_t itemSize) {
        const std::uint32_t count = U32();
        // Divides instead of multiplying, so a large count cannot overflow. With 100 bytes left
        // and items of 21 bytes, a count of 4 passes and 5 fails. itemSize must not be 0.
        if (failed_ || count > Left() / itemSize) {
            Fail();
            return 0;
        }
        return count;
    }

    // A mesh's triangles as Triangles writes them.
    void Triangles(std::vector<std::array<std::uint16_t, 6>>& triangles) {
        const std::uint8_t corners = U8();
        if (corners == 6) {
            Items(triangles);
            return;
        }
        if (corners != 3) {
            Fail();
            return;
        }
        // Count has shown that 6 bytes per triangle are there, so the loop may read through a bare
        // pointer, and offset_ is moved on by hand afterwards.
        triangles.resize(Count(6));
        if (failed_) return;
        const char* at = data_.data() + offset_;
        for (std::array<std::uint16_t, 6>& t : triangles) {
            // The three corners stand for the vertices and the normals alike: 7, 8, 9 becomes
            // {7,8,9,7,8,9}.
            for (std::size_t k = 0; k < 3; ++k) t[k] = t[k + 3] = LoadU16(at + 2 * k);
            at += 6;
        }
        offset_ += 6 * triangles.size();
    }

    // A count of items of N numbers each, then the numbers, as Items writes
    // them.
    template <typename T, std::size_t N>
    void Items(std::vector<std::array<T, N>>& items) {
        items.resize(Count(N * sizeof(T)));
        if constexpr (std::endian::native == std::endian::little) {
            if (!items.empty()) Bytes(reinterpret_cast<char*>(items.data()), items.size() * sizeof(std::array<T, N>));
        } else {
            for (auto& item : items)
                for (T& value : item) Number(value);
        }
    }

    // Also called by the decoder for a value that could be read but is not allowed, so that bad
    // values and missing bytes end the same way.
    bool Fail() {
        failed_ = true;
        return false;
    }

private:
    void Number(float& v) { v = F32(); }
    void Number(std::uint16_t& v) { v = U16(); }

    std::string_view data_;
    std::size_t offset_ = 0;
    bool failed_ = false;
};

void WriteColour(cWriter& w, const std::array<float, 4>& c) {
    for (float v : c) w.F32(v);
}

void ReadColour(cReader& r, std::array<float, 4>& c) {
    for (float& v : c) v = r.F32();
}

bool AllFinite(const float* values, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        if (!std::isfinite(values[i])) return false;
    return true;
}

// The largest of the count 16- or 32-bit numbers at bytes (masked), kept as
// eight running maxima side by side: a single one waits for the one before
// at every number.
template <typename T>
T Largest(const char* bytes, std::size_t count, T mask) {
    constexpr std::size_t kLanes = 8;
    T lane[kLanes] = {};
    const auto at = [&](std::size_t i) {
        T value;
        std::memcpy(&value, bytes + i * sizeof(T), sizeof value);
        return static_cast<T>(value & mask);
    };
    // Of 19 numbers, 16 go through the lanes in two rounds and the last 3 into lane 0. No numbers
    // at all give 0.
    std::size_t i = 0;
    for (; i + kLanes <= count; i += kLanes)
        for (std::size_t k = 0; k < kLanes; ++k) lane[k] = std::max(lane[k], at(i + k));
    for (; i < count; ++i) lane[0] = std::max(lane[0], at(i));
    return *std::max_element(lane, lane + kLanes);
}

// Whether every value of the rows is finite, in one pass over them all
// without a way out early: the largest magnitude's bits; a value is finite
// while its exponent is not all ones. (Rows of numbers have no padding.)
template <std::size_t N>
bool AllRowsFinite(const std::vector<std::array<float, N>>& rows) {
    static_assert(sizeof(std::array<float, N>) == N * sizeof(float));
    // Without the sign bit, infinity is 0x7f800000, NaNs lie above it and finite values below, so
    // one comparison of the largest settles it. Minus infinity, 0xff800000, becomes 0x7f800000 and
    // is caught; no rows give 0 and pass.
    return Largest<std::uint32_t>(reinterpret_cast<const char*>(rows.data()), rows.size() * N, 0x7fffffffu) <
           0x7f800000u;
}

// The largest index of the triangles (their vertex and their normal corners
// alike), in one pass.
std::uint16_t LargestIndex(const std::vector<std::array<std::uint16_t, 6>>& triangles) {
    static_assert(sizeof(std::array<std::uint16_t, 6>) == 12);
    return Largest<std::uint16_t>(reinterpret_cast<const char*>(triangles.data()), triangles.size() * 6, 0xffffu);
}

bool NameOk(const std::string& name, std::size_t limit) {
    return name.size() <= limit && name.find('\0') == std::string::npos;
}

}  // namespace

namespace {

// Writes the whole answer; this order is the format. Only a refused import carries a reason, and
// only an imported one carries the model, images, facts and layers; the decoder makes the same
// choice from the status byte.
void Encode(const cImportResult& result, cWriter& w) {
    w.Bytes(kMagic, sizeof kMagic);
    w.U32(kVersion);
    w.U8(static_cast<std::uint8_t>(result.status));
    if (result.status == cImportResult::kRefused) w.Text(CutToFit(result.reason, kMaxReasonLength));
    const std::size_t warnings = result.warnings.size() < kMaxWarnings ? result.warnings.size() : kMaxWarnings;
    w.U32(static_cast<std::uint32_t>(warnings));
    for (std::size_t i = 0; i < warnings; ++i) w.Text(CutToFit(result.warnings[i], kMaxWarningLength));
    if (result.status == cImportResult::kImported) {
        const cModelDescription& m = result.model;
        w.U32(static_cast<std::uint32_t>(m.materials.size()));
        for (const cMaterialDescription& mat : m.materials) {
            w.Text(mat.name);
            WriteColour(w, mat.ambient);
            WriteColour(w, mat.diffuse);
            WriteColour(w, mat.specular);
            w.Text(mat.diffuseTexture);
        }
        w.U32(static_cast<std::uint32_t>(m.meshes.size()));
        for (const cMeshDescription& mesh : m.meshes) {
            w.Text(mesh.name);
            // A material of -1 goes out as 0xFFFFFFFF, and the decoder's cast turns it back into
            // -1.
            w.U32(static_cast<std::uint32_t>(mesh.material));
            w.Items(mesh.vertices);
            w.Items(mesh.normals);
            w.Triangles(mesh.triangles);
        }
        w.U32(static_cast<std::uint32_t>(m.bones.size()));
        for (const cBoneDescription& bone : m.bones) {
            w.Text(bone.name);
            w.Text(bone.parent);
            for (float f : bone.position) w.F32(f);
            for (float f : bone.rotation) w.F32(f);
            // The flag keeps a bone without a comment apart from one whose comment is empty.
            w.U8(bone.comment ? 1 : 0);
            if (bone.comment) w.Text(*bone.comment);
        }
        w.U32(static_cast<std::uint32_t>(result.textures.size()));
        for (const cEmbeddedTexture& texture : result.textures) {
            w.Text(texture.name);
            w.Text(texture.extension);
            w.Text(texture.bytes);
            w.U32(static_cast<std::uint32_t>(texture.materials.size()));
            for (int material : texture.materials) w.U32(static_cast<std::uint32_t>(material));
        }
        const std::size_t facts = std::min(result.facts.size(), kMaxFacts);
        w.U32(static_cast<std::uint32_t>(facts));
        for (std::size_t i = 0; i < facts; ++i) {
            const cSourceFact& fact = result.facts[i];
            w.U8(static_cast<std::uint8_t>(fact.kind));
            w.Text(CutToFit(fact.what, kMaxFactText));
            // The full count is sent even where fewer items are named; the decoder refuses only
            // the opposite, more items than the count.
            w.U32(fact.count);
            w.U32(static_cast<std::uint32_t>(fact.items.size()));
            for (const std::string& item : fact.items) w.Text(CutToFit(item, kMaxFactText));
        }
        w.U32(static_cast<std::uint32_t>(result.layers.size()));
        for (const cLayerImage& layer : result.layers) {
            w.U32(static_cast<std::uint32_t>(layer.material));
            w.Text(layer.suffix);
            w.Text(layer.path);
            w.Text(layer.extension);
            w.Text(layer.bytes);
        }
    }
    w.Bytes(kEnd, sizeof kEnd);
}

}  // namespace

std::string EncodeImportResult(const cImportResult& result) {
    cWriter w;
    // The meshes' arrays are most of the bytes: room for them at once.
    std::size_t arrays = 0;
    // Counts 20 bytes per vertex, 12 per normal and 6 per triangle in the short form. A mesh of
    // 1000 vertices and 2000 triangles gives 20000 + 12000 + 12000 = 44000. It is only an
    // estimate: full-form triangles and embedded images can make the string grow beyond it.
    for (const cMeshDescription& mesh : result.model.meshes)
        arrays += mesh.vertices.size() * 20 + mesh.normals.size() * 12 + mesh.triangles.size() * 6;
    w.out.reserve(arrays + 4096);
    Encode(result, w);
    return std::move(w.out);
}

void EncodeImportResult(const cImportResult& result, cAnswerSink& sink) {
    cWriter w(&sink);
    Encode(result, w);
    w.Flush();
}

// Returns true only for an answer that is whole, with nothing after it, and whose model, if it has
// one, passes CheckImportedModel. On false, detail says why and result is an empty one again, so
// no half-read model gets out.
bool DecodeImportResult(std::string_view bytes, cImportResult& result, std::string& detail) {
    result = cImportResult{};
    cReader r(bytes);
    char magic[4] = {};
    r.Bytes(magic, sizeof magic);
    if (r.Failed() || std::memcmp(magic, kMagic, sizeof magic) != 0) {
        detail = bytes.empty() ? "no answer" : "an answer without its signature";
        return false;
    }
    // An answer that ends inside the version is refused here as well: the failed read gives 0,
    // which is not kVersion.
    if (r.U32() != kVersion) {
        detail = "an answer of an unknown version";
        return false;
    }
    const std::uint8_t status = r.U8();
    if (status > cImportResult::kOutOfMemory) {
        detail = "an answer with an unknown status";
        return false;
    }
    result.status = static_cast<cImportResult::cStatus>(status);
    if (result.status == cImportResult::kRefused) result.reason = r.Text(kMaxReasonLength);
    const std::size_t warnings = r.Count(4);
    if (warnings > kMaxWarnings) r.Fail();
    for (std::size_t i = 0; i < warnings && !r.Failed(); ++i) result.warnings.push_back(r.Text(kMaxWarningLength));

    if (result.status == cImportResult::kImported) {
        cModelDescription& m = result.model;
        // Smallest encodings: material 4+48+4, mesh 4+4+4+4+4, bone 4+4+24+1.
        m.materials.resize(r.Count(60));
        for (cMaterialDescription& mat : m.materials) {
            mat.name = r.Text(kMaxMaterialNameBytes);
            ReadColour(r, mat.ambient);
            ReadColour(r, mat.diffuse);
            ReadColour(r, mat.specular);
            mat.diffuseTexture = r.Text(kMaxTexturePathBytes);
        }
        // 21 is 4 for the name's length, 4 for the material, 4 and 4 for the counts of vertices
        // and normals, 1 for the corner number and 4 for the count of triangles.
        m.meshes.resize(r.Count(21));
        for (cMeshDescription& mesh : m.meshes) {
            if (r.Failed()) break;
            mesh.name = r.Text(kMaxMeshNameBytes);
            mesh.material = static_cast<std::int32_t>(r.U32());
            r.Items(mesh.vertices);
            r.Items(mesh.normals);
            r.Triangles(mesh.triangles);
        }
        m.bones.resize(r.Count(33));
        for (cBoneDescription& bone : m.bones) {
            if (r.Failed()) break;
            bone.name = r.Text(kMaxBoneNameBytes);
            bone.parent = r.Text(kMaxBoneNameBytes);
            for (float& f : bone.position) f = r.F32();
            for (float& f : bone.rotation) f = r.F32();
            const std::uint8_t hasComment = r.U8();
            if (hasComment > 1) r.Fail();
            if (hasComment == 1) bone.comment = r.Text(kMaxCommentBytes);
        }
        // Smallest encoding: three empty texts and a count.
        result.textures.resize(r.Count(16));
        for (cEmbeddedTexture& texture : result.textures) {
            if (r.Failed()) break;
            texture.name = r.Text(kMaxTextureName);
            texture.extension = r.Text(kMaxTextureExtension);
            texture.bytes = r.Text(kMaxTextureBytes);
            texture.materials.resize(r.Count(4));
            for (int& material : texture.materials) {
                material = static_cast<int>(r.U32());
                // Materials are read before images so that this range check can be made. A number
                // of 0x80000000 or above turns negative and is refused by the first test.
                if (material < 0 || static_cast<std::size_t>(material) >= m.materials.size()) r.Fail();
            }
            // A name for a file of its own as the mapping makes them, never a
            // path, a device or a control character.
            if (!IsSafeFileBaseName(texture.name) || texture.extension.find_first_of("/\\.", 0) != std::string::npos ||
                texture.extension.find('\0') != std::string::npos)
                r.Fail();
        }
        // Smallest encoding: kind, an empty text and two counts.
        result.facts.resize(r.Count(13));
        if (result.facts.size() > kMaxFacts) r.Fail();
        for (cSourceFact& fact : result.facts) {
            if (r.Failed()) break;
            const std::uint8_t kind = r.U8();
            if (!KnownFact(kind)) r.Fail();
            fact.kind = static_cast<eSourceFact>(kind);
            fact.what = r.Text(kMaxFactText);
            fact.count = r.U32();
            fact.items.resize(r.Count(4));
            for (std::string& item : fact.items) item = r.Text(kMaxFactText);
            if (fact.items.size() > fact.count) r.Fail();
        }
        // Smallest encoding: the material and four empty texts.
        result.layers.resize(r.Count(20));
        for (cLayerImage& layer : result.layers) {
            if (r.Failed()) break;
            layer.material = static_cast<int>(r.U32());
            layer.suffix = r.Text(kMaxTextureExtension);
            layer.path = r.Text(kMaxTexturePathBytes);
            layer.extension = r.Text(kMaxTextureExtension);
            layer.bytes = r.Text(kMaxTextureBytes);
            // A layer has either a path or bytes of its own: the last comparison is true, and
            // refuses, when both are empty or both are filled. The suffix has to be one of the
            // three known ones.
            if (layer.material < 0 || static_cast<std::size_t>(layer.material) >= m.materials.size() ||
                (layer.suffix != kSuffixBump && layer.suffix != kSuffixGlow && layer.suffix != kSuffixSpecular) ||
                layer.path.find('\0') != std::string::npos ||
                layer.extension.find_first_of("/\\.", 0) != std::string::npos ||
                layer.extension.find('\0') != std::string::npos || (layer.path.empty() == layer.bytes.empty()))
                r.Fail();
        }
    }
    // Failures from the fields above surface here, as a failed reader cannot deliver the end mark.
    char end[4] = {};
    r.Bytes(end, sizeof end);
    if (r.Failed() || std::memcmp(end, kEnd, sizeof end) != 0) {
        detail = "an answer cut short or malformed near byte " + std::to_string(r.Offset());
        result = cImportResult{};
        return false;
    }
    if (r.Left() != 0) {
        detail = "an answer with " + std::to_string(r.Left()) + " bytes too many";
        result = cImportResult{};
        return false;
    }
    if (result.status == cImportResult::kImported && !CheckImportedModel(result.model, detail)) {
        result = cImportResult{};
        return false;
    }
    return true;
}

// Checks the values of a model and stops at the first fault, which detail then names by its index.
// It changes nothing but detail and does not depend on the byte form, so it can be used on a model
// that was never encoded.
bool CheckImportedModel(const cModelDescription& model, std::string& detail) {
    // Signed, so that a material of -1 compares as -1; against an unsigned size it would turn into
    // a huge number.
    const long materialCount = static_cast<long>(model.materials.size());
    for (std::size_t i = 0; i < model.materials.size(); ++i) {
        const cMaterialDescription& mat = model.materials[i];
        if (!NameOk(mat.name, kMaxMaterialNameBytes) || !NameOk(mat.diffuseTexture, kMaxTexturePathBytes) ||
            !AllFinite(mat.ambient.data(), 4) || !AllFinite(mat.diffuse.data(), 4) ||
            !AllFinite(mat.specular.data(), 4)) {
            detail = "material " + std::to_string(i) + " is malformed";
            return false;
        }
    }
    std::set<std::string> meshNames;
    for (std::size_t i = 0; i < model.meshes.size(); ++i) {
        const cMeshDescription& mesh = model.meshes[i];
        const std::string which = "mesh " + std::to_string(i);
        if (!NameOk(mesh.name, kMaxMeshNameBytes) || !meshNames.insert(mesh.name).second) {
            detail = which + " has a malformed or repeated name";
            return false;
        }
        if (mesh.material < -1 || mesh.material >= materialCount) {
            detail = which + " refers to a material that does not exist";
            return false;
        }
        // As many normals as vertices are required here because the index test below compares
        // vertex and normal corners with the number of vertices alone.
        if (mesh.vertices.size() > kMaxMeshVertices || mesh.normals.size() != mesh.vertices.size()) {
            detail = which + " has too many vertices or not one normal per vertex";
            return false;
        }
        if (!AllRowsFinite(mesh.vertices)) {
            detail = which + " has a coordinate that is not finite";
            return false;
        }
        if (!AllRowsFinite(mesh.normals)) {
            detail = which + " has a normal that is not finite";
            return false;
        }
        // Without triangles LargestIndex gives 0, which would refuse a mesh that has no vertices
        // either, since 0 >= 0. With 4 vertices the largest valid index is 3.
        if (!mesh.triangles.empty() && LargestIndex(mesh.triangles) >= mesh.vertices.size()) {
            detail = which + " has a triangle index out of range";
            return false;
        }
    }
    std::set<std::string> boneNames;
    for (std::size_t i = 0; i < model.bones.size(); ++i) {
        const cBoneDescription& bone = model.bones[i];
        // Unlike a mesh, a bone must have a name; its parent may be empty. The tests run left to
        // right, so a name enters the set only once its own form has passed.
        if (!NameOk(bone.name, kMaxBoneNameBytes) || bone.name.empty() || !NameOk(bone.parent, kMaxBoneNameBytes) ||
            !boneNames.insert(bone.name).second || (bone.comment && !NameOk(*bone.comment, kMaxCommentBytes)) ||
            !AllFinite(bone.position.data(), 3) || !AllFinite(bone.rotation.data(), 3)) {
            detail = "bone " + std::to_string(i) + " is malformed";
            return false;
        }
    }
    return true;
}

}  // namespace y3d
