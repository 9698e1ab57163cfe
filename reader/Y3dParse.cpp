// The parser: one forward pass over the bytes, in the order of the file's
// layout. Reads are sticky: after the first structural fault every read gives
// zeros and nothing more is taken, and the callers stop at the next item.

#include <cstring>
#include <string>
#include <unordered_set>
#include <utility>

#include "export/FileFormat.h"
#include "export/LittleEndian.h"
#include "reader/ReaderInternal.h"

namespace y3d::reader {
namespace {

// What a field negated as x - 2x holds: -x, and +0.0 for either zero.
bool IsNegationOf(float negated, float x) {
    // Only a NaN differs from itself. A NaN is matched by any other NaN, whatever its sign or
    // payload.
    if (x != x) return negated != negated;
    const float expected = x == 0.0f ? 0.0f : -x;
    // Compared as bits, because == would let -0.0 pass for the +0.0 required here.
    return FloatBits(negated) == FloatBits(expected);
}

// A material record without its name's bytes.
constexpr std::size_t kMaterialRecordMinSize = 50;

// Reads header, materials, nodes with their mesh blocks, and trailer into result_, with pos_ as
// the only cursor. There are two kinds of findings: Fail records a structural fault and stops all
// reading, while Note offers an unexpected value to checks_ and lets the pass go on with the value
// as it stands. One object serves one Run, which moves the result out.
class cParser {
public:
    cParser(const std::uint8_t* data, std::size_t size, cFaultNote* checks)
        : data_(data), size_(size), checks_(checks) {}

    cY3dParseResult Run();

private:
    // Cannot wrap: pos_ moves only in Take, and never past size_.
    std::size_t Left() const { return size_ - pos_; }

    // Only the first fault is kept. Later ones would merely follow from the zeros that reads give
    // after it.
    void Fail(cY3dFault fault, std::size_t at, const std::string& what) {
        if (failed_) return;
        failed_ = true;
        result_.fault = fault;
        result_.offset = at;
        result_.message = FaultMessage(fault, at, what);
    }

    // Takes n bytes, or fails as truncated when fewer are left.
    const std::uint8_t* Take(std::size_t n, const char* what) {
        // All or nothing: with 3 bytes left, a request for 4 fails and leaves pos_ where it was,
        // which is also the offset reported.
        if (failed_) return nullptr;
        if (n > Left()) {
            Fail(cY3dFault::kTruncated, pos_,
                 Where() + what + ": " + std::to_string(n) + " bytes needed, " + std::to_string(Left()) + " left");
            return nullptr;
        }
        const std::uint8_t* p = data_ + pos_;
        pos_ += n;
        return p;
    }
    // Whether count items of itemSize bytes are there, without computing a
    // product that could overflow.
    bool Need(std::size_t count, std::size_t itemSize, const char* what) {
        // Takes nothing itself. Callers ask before they resize, so a count in a damaged file
        // cannot allocate for items that are not there. With 100 bytes left, 8 items of 12 bytes
        // pass and 9 do not, as 100 / 12 is 8. itemSize must not be 0.
        if (failed_) return false;
        if (count > Left() / itemSize) {
            Fail(cY3dFault::kTruncated, pos_,
                 Where() + what + ": " + std::to_string(count) + " x " + std::to_string(itemSize) +
                     " bytes needed, " + std::to_string(Left()) + " left");
            return false;
        }
        return true;
    }

    // In this and the other number readers a zero may be a real value or a failed read; only
    // failed_ tells them apart.
    std::uint8_t U8(const char* what) {
        const std::uint8_t* p = Take(1, what);
        return p ? p[0] : 0;
    }
    std::uint16_t U16(const char* what) {
        const std::uint8_t* p = Take(2, what);
        return p ? LoadU16(p) : 0;
    }
    std::uint32_t U32(const char* what) {
        const std::uint8_t* p = Take(4, what);
        return p ? LoadU32(p) : 0;
    }
    float F32(const char* what) {
        const std::uint8_t* p = Take(4, what);
        return p ? LoadF32(p) : 0.0f;
    }
    template <std::size_t N>
    void F32s(std::array<float, N>& out, const char* what) {
        // A failed read leaves out as it was; no part of it is overwritten.
        const std::uint8_t* p = Take(4 * N, what);
        if (!p) return;
        for (std::size_t i = 0; i < N; ++i) out[i] = LoadF32(p + 4 * i);
    }
    // A counted string: u16 length, then that many bytes.
    std::string Text(const char* what) {
        // If the length cannot be read, Take refuses as well and the text is empty. Zero bytes
        // inside the text are kept, since the length and not a terminator ends it.
        const std::uint16_t length = U16(what);
        const std::uint8_t* p = Take(length, what);
        return p ? std::string(reinterpret_cast<const char*>(p), length) : std::string();
    }

    // Value checks: offered to checks_ (when checking) without stopping.
    void Note(std::size_t at, const std::string& what, cY3dFault fault = cY3dFault::kMalformed) {
        // Silent after a failure: the zeros read from then on would look like wrong values. For
        // this reason callers may compare a value without testing failed_ first.
        if (checks_ && !failed_) checks_->Offer(fault, at, Where() + what);
    }
    std::uint16_t U16Expect(const char* what, std::uint16_t expected,
                            cY3dFault fault = cY3dFault::kMalformed) {
        // Taken before the read, so that the note points at the field itself and not behind it.
        // The value is returned as read, even when it is not the expected one.
        const std::size_t at = pos_;
        const std::uint16_t value = U16(what);
        if (value != expected)
            Note(at, std::string(what) + " is " + std::to_string(value) + ", expected " + std::to_string(expected),
                 fault);
        return value;
    }
    std::uint32_t U32Expect(const char* what, std::uint32_t expected) {
        const std::size_t at = pos_;
        const std::uint32_t value = U32(what);
        if (value != expected)
            Note(at, std::string(what) + " is " + std::to_string(value) + ", expected " + std::to_string(expected));
        return value;
    }
    // The limit does not shorten anything: a longer text is read and returned whole, which also
    // keeps pos_ at the start of the next field.
    std::string TextAtMost(const char* what, std::size_t limit) {
        const std::size_t at = pos_;
        std::string text = Text(what);
        if (text.size() > limit)
            Note(at, std::string(what) + " has " + std::to_string(text.size()) + " bytes, at most " +
                         std::to_string(limit));
        return text;
    }
    // An empty texture name, or the diffuse texture's name with the suffix.
    std::string SuffixedTexture(const char* what, const std::string& base, const char* suffix) {
        // With diffuse texture "wall" and suffix "_bump", only "" and "wall_bump" pass without a
        // note; the comparison is case-sensitive.
        const std::size_t at = pos_;
        std::string text = Text(what);
        if (!text.empty() && text != base + suffix)
            Note(at, std::string(what) + " is " + QuoteText(text) + ", expected \"\" or " + QuoteText(base + suffix));
        return text;
    }

    std::string Where() const { return context_.empty() ? std::string() : context_ + ": "; }

    void ReadHeader();
    void ReadMaterial(std::size_t index);
    void ReadNode(std::size_t index);
    void ReadMeshBlock(cY3dMeshBlock& mesh);
    bool AtTrailer(std::size_t recordsRead) const;
    void ReadTrailer();

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
    // Null when only structural faults matter; then Note does nothing and materialNames_ stays
    // empty.
    cFaultNote* checks_;
    bool failed_ = false;
    // The item being read, put before messages by Where. Each reader sets it anew, and Run clears
    // it for the counts between the tables.
    std::string context_;
    std::unordered_set<std::string> materialNames_;  // when checking
    cY3dParseResult result_;
};

void cParser::ReadHeader() {
    cY3dHeader& header = result_.file.header;
    context_ = "header";
    // A file shorter than the magic is compared as far as it goes: if those bytes match, Take
    // below reports it as truncated, otherwise the magic is reported as wrong.
    const std::size_t present = Left() < kFileMagicSize ? Left() : kFileMagicSize;
    if (present > 0) header.magic.assign(reinterpret_cast<const char*>(data_), present);
    if (std::memcmp(data_ ? data_ : reinterpret_cast<const std::uint8_t*>(""), kFileMagic, present) != 0) {
        Fail(cY3dFault::kBadHeader, 0, "magic is " + QuoteText(header.magic) + ", expected \"" + kFileMagic + "\"");
        return;
    }
    if (!Take(kFileMagicSize, "magic")) return;
    // A non-zero value here is only noted, although as a header fault; a wrong version below ends
    // the parse.
    header.reserved = U16Expect("reserved field", 0, cY3dFault::kBadHeader);
    const std::size_t at = pos_;
    header.version = F32("version");
    // Only the exact f32 passes. The version is stored before the test, so the dumps can show the
    // one that was refused.
    if (!failed_ && FloatBits(header.version) != FloatBits(kFileVersion))
        Fail(cY3dFault::kBadHeader, at, "version is " + FloatText(header.version) + ", expected 2.05");
}

// Besides the name's bytes a record takes 50: 2 for the name length, 36 for three colours, 4 for
// the fixed value, 1 each for shading and zero byte, and 2 each for zero word, mode and end word.
void cParser::ReadMaterial(std::size_t index) {
    cY3dMaterial m;
    m.offset = pos_;
    context_ = "material " + std::to_string(index);
    m.name = TextAtMost("name", kMaterialNameSize - 1);
    // The name joins the context only once it is read; a fault in the name itself is reported by
    // index alone.
    context_ += " " + QuoteText(m.name);
    F32s(m.ambient, "ambient colour");
    F32s(m.diffuse, "diffuse colour");
    F32s(m.specular, "specular colour");
    std::size_t at = pos_;
    m.fixedValue = F32("fixed value");
    if (!failed_ && FloatBits(m.fixedValue) != FloatBits(kMaterialFixedValue))
        Note(at, "fixed value is " + FloatText(m.fixedValue) + ", expected 10");
    at = pos_;
    m.shading = U8("shading");
    if (m.shading != kShadingConstant && m.shading != kShadingLambert && m.shading != kShadingPhong)
        Note(at, "shading is " + std::to_string(m.shading) + ", expected 0, 1 or 2");
    at = pos_;
    m.zeroByte = U8("zero byte");
    if (m.zeroByte != 0) Note(at, "zero byte is " + std::to_string(m.zeroByte) + ", expected 0");
    m.zeroWord = U16Expect("zero word", 0);
    at = pos_;
    m.mode = U16("mode");
    if (m.mode != kMaterialModeAnimated && m.mode != kMaterialModeTransparent && m.mode != kMaterialModeOpaque)
        Note(at, "mode is " + std::to_string(m.mode) + ", expected 0, 1 or 33");
    m.endWord = U16Expect("end word", 0);
    // A record cut off in the middle is dropped, so materials holds complete ones only.
    if (failed_) return;
    // ReadMeshBlock looks material names up here. That works in one pass because the material
    // table comes before the nodes.
    if (checks_) materialNames_.insert(m.name);
    result_.file.materials.push_back(std::move(m));
}

// Fills b in file order. The first vertex count and the triangle count size the arrays, and the
// repeated counts are only compared with them. On a structural fault b is left partly filled, and
// ReadNode discards it.
void cParser::ReadMeshBlock(cY3dMeshBlock& b) {
    context_ = "mesh block of " + context_;
    b.offset = pos_;
    std::size_t at = pos_;
    b.format = U16("format code");
    b.reserved[0] = U16Expect("reserved field after the format", 0);
    b.reserved[1] = U16Expect("second reserved field after the format", 0);
    // Tested after the two reserved fields, so at still holds the offset of the format code.
    if (!failed_ && b.format != kMeshFormatStandard && b.format != kMeshFormatBump) {
        // The format decides whether normal pairs follow: nothing past it can be read.
        Fail(cY3dFault::kMalformed, at, Where() + "format code is " + std::to_string(b.format) + ", expected 16 or 18");
        return;
    }
    b.vertexCounts[0] = U16("vertex count");
    const std::size_t v = b.vertexCounts[0];
    b.vertexCounts[1] = U16Expect("second vertex count", b.vertexCounts[0]);
    b.vertexCounts[2] = U16Expect("third vertex count", b.vertexCounts[0]);
    b.constant = U16Expect("constant", 1);

    // 12 bytes are three floats. A count of 65535 would claim 786420 bytes, so the check comes
    // before the resize, here and for each array below.
    if (!Need(v, 12, "positions")) return;
    b.positions.resize(v);
    for (auto& p : b.positions) F32s(p, "positions");
    if (!Need(v, 12, "normals")) return;
    b.normals.resize(v);
    for (auto& n : b.normals) F32s(n, "normals");
    if (!Need(v, 8, "texture coordinates")) return;
    b.uvs.resize(v);
    for (auto& uv : b.uvs) F32s(uv, "texture coordinates");

    b.triangleCount = U16("triangle count");
    const std::size_t t = b.triangleCount;
    at = pos_;
    b.materialName = TextAtMost("material name", kMaterialNameSize - 1);
    // An empty name is accepted without a note. The set is filled only when checking, so the
    // lookup means nothing otherwise.
    if (checks_ && !failed_ && !b.materialName.empty() && materialNames_.count(b.materialName) == 0)
        Note(at, "material name " + QuoteText(b.materialName) + " names no material of the table");
    b.diffuseTexture = Text("diffuse texture");
    b.textureReserved[0] = U32Expect("reserved field after the diffuse texture", 0);
    b.bumpTexture = SuffixedTexture("bump texture", b.diffuseTexture, "_bump");
    b.textureReserved[1] = U32Expect("reserved field after the bump texture", 0);
    b.specularTexture = SuffixedTexture("specular texture", b.diffuseTexture, "_spec");
    b.textureReserved[2] = U32Expect("reserved field after the specular texture", 0);
    at = pos_;
    b.reservedTexture = Text("reserved texture");
    if (!b.reservedTexture.empty())
        Note(at, "reserved texture is " + QuoteText(b.reservedTexture) + ", expected \"\"");
    b.textureReserved[3] = U32Expect("reserved field after the reserved texture", 0);
    b.glowTexture = SuffixedTexture("glow texture", b.diffuseTexture, "_glow");
    b.textureReserved[4] = U32Expect("reserved field after the glow texture", 0);
    at = pos_;
    b.defaultEntry = Text("default entry");
    // Unlike the texture names, this one may not be empty. The failed_ test keeps the empty text
    // of a failed read from being compared.
    if (!failed_ && b.defaultEntry != "default")
        Note(at, "default entry is " + QuoteText(b.defaultEntry) + ", expected \"default\"");
    b.defaultReserved = U16Expect("reserved field after the default entry", 0);

    if (!Need(t, 6, "triangles")) return;
    b.triangles.resize(t);
    for (std::size_t i = 0; i < t; ++i) {
        for (std::size_t c = 0; c < 3; ++c) {
            at = pos_;
            b.triangles[i][c] = U16("triangles");
            // With 4 vertices the valid corners are 0 to 3. A corner outside is noted but stored,
            // so users of triangles must not take the indices as in range.
            if (b.triangles[i][c] >= v)
                Note(at, "triangle " + std::to_string(i) + " corner " + std::to_string(c) + " names vertex " +
                             std::to_string(b.triangles[i][c]) + ", the mesh has " + std::to_string(v));
        }
    }
    b.tripleCount = U16Expect("vertex count before the vertex triples", b.vertexCounts[0]);
    b.tripleReserved = U16Expect("reserved field before the vertex triples", 0);
    // Sized by v, not by tripleCount, which may differ and is then only noted.
    if (!Need(v, 6, "vertex triples")) return;
    b.vertexTriples.resize(v);
    for (std::size_t i = 0; i < v; ++i) {
        at = pos_;
        auto& triple = b.vertexTriples[i];
        for (auto& value : triple) value = U16("vertex triples");
        // Triple 5 has to be 5, 5, 5.
        if (triple[0] != i || triple[1] != i || triple[2] != i)
            Note(at, "vertex triple " + std::to_string(i) + " is " + std::to_string(triple[0]) + ", " +
                         std::to_string(triple[1]) + ", " + std::to_string(triple[2]) + ", expected " +
                         std::to_string(i) + " three times");
    }
    at = pos_;
    F32s(b.bounds, "bounds");
    for (int axis = 0; axis < 3 && !failed_; ++axis) {
        // Written as a negated <= so that a NaN on either side is reported too; equal bounds pass,
        // as in a flat mesh.
        if (!(b.bounds[axis] <= b.bounds[axis + 3])) {
            // The offset is that of the axis's minimum, 4 bytes per axis. Only the first bad axis
            // is noted.
            Note(at + 4 * axis, "bounds on axis " + std::to_string(axis) + " run from " + FloatText(b.bounds[axis]) +
                                    " to " + FloatText(b.bounds[axis + 3]));
            break;
        }
    }
    // Only this format carries the pairs. Reading them for the other, or skipping them here, would
    // shift every field that follows.
    if (b.format == kMeshFormatBump) {
        if (!Need(v, 24, "normal pairs")) return;
        b.normalPairs.resize(v);
        for (std::size_t i = 0; i < v; ++i) {
            at = pos_;
            auto& pair = b.normalPairs[i];
            F32s(pair, "normal pairs");
            const auto& n = b.normals[i];
            // For the normal (0.6, 0, 0.8) the pair must be (-0.6, 0, 0.8) followed by (0.6, 0,
            // -0.8). Everything is compared by bits apart from NaN negations, so rounding
            // differences are noted as well.
            const bool consistent = IsNegationOf(n[0], pair[0]) && FloatBits(n[1]) == FloatBits(pair[1]) &&
                                    FloatBits(n[2]) == FloatBits(pair[2]) && IsNegationOf(pair[3], pair[0]) &&
                                    IsNegationOf(pair[4], pair[1]) && IsNegationOf(pair[5], pair[2]);
            if (!consistent)
                Note(at, "normal pair " + std::to_string(i) +
                             " is not the vertex's normal (x negated there) followed by its negation");
        }
    }

    b.groupCount = U16Expect("group count", 1);
    b.groupReserved = U16Expect("reserved field after the group count", 0);
    // The stored count is followed even when it is not 1, so that the fields behind the entries
    // are read from the right place.
    if (!Need(b.groupCount, 8, "group entries")) return;
    b.groups.resize(b.groupCount);
    for (std::size_t g = 0; g < b.groups.size(); ++g) {
        at = pos_;
        for (auto& value : b.groups[g]) value = U16("group entries");
        const auto& e = b.groups[g];
        // The single accepted form is 0, 0, t, 0: with 12 triangles, 0, 0, 12, 0.
        if (e[0] != 0 || e[1] != 0 || e[2] != t || e[3] != 0)
            Note(at, "group entry " + std::to_string(g) + " is " + std::to_string(e[0]) + ", " +
                         std::to_string(e[1]) + ", " + std::to_string(e[2]) + ", " + std::to_string(e[3]) +
                         ", expected 0, 0, " + std::to_string(t) + ", 0");
    }
    at = pos_;
    b.listLength = U16("list length");
    // 12 triangles call for 24. The product is computed in size_t and does not wrap, so from 32768
    // triangles on no u16 can match and the note always comes.
    if (!failed_ && b.listLength != 2 * t)
        Note(at, "list length is " + std::to_string(b.listLength) + ", expected twice the triangle count, " +
                     std::to_string(2 * t));
    b.listReserved = U16Expect("reserved field after the list length", 0);
    // Each list has t entries whatever listLength says, and entry i is expected to hold i.
    for (auto* list : {&b.firstList, &b.secondList}) {
        const char* what = list == &b.firstList ? "first triangle list" : "second triangle list";
        if (!Need(t, 2, what)) return;
        list->resize(t);
        for (std::size_t i = 0; i < t; ++i) {
            at = pos_;
            (*list)[i] = U16(what);
            if ((*list)[i] != i)
                Note(at, std::string(what) + " holds " + std::to_string((*list)[i]) + " at place " + std::to_string(i) +
                             ", expected " + std::to_string(i));
        }
    }
    b.endValue = U16Expect("end value", 1);
    at = pos_;
    b.endByte = U8("end byte");
    if (!failed_ && b.endByte != 1) Note(at, "end byte is " + std::to_string(b.endByte) + ", expected 1");
}

// Reads the fixed part of a record, then what its type says follows. The record is stored only if
// all of it could be read.
void cParser::ReadNode(std::size_t index) {
    cY3dNode node;
    node.offset = pos_;
    context_ = "node record " + std::to_string(index);
    node.name = Text("name");
    std::size_t at = pos_;
    node.number = U16("node number");
    // Number and name identify the record better than its index, so they replace it in messages
    // from here on.
    context_ = NodeLabel(node.number, node.name);
    if (!failed_ && node.number == 0) Note(at, "node number is 0; numbers start at 1");
    node.reserved1 = U16Expect("reserved field after the number", 0);
    // Kept because the type is judged only after the rest of the fixed part, when pos_ is far past
    // it.
    const std::size_t typeAt = pos_;
    node.type = U16("node type");
    node.parent = U16("parent");
    node.reserved2 = U16Expect("reserved field after the parent", 0);
    F32s(node.values, "transform");
    const cNodeKind* kind = NodeKindOf(node.type);
    if (kind == nullptr) {
        // The type decides what follows the fixed part, so with an unknown one the start of the
        // next record cannot be found and the parse has to stop.
        if (!failed_)
            Fail(cY3dFault::kMalformed, typeAt,
                 Where() + "node type " + std::to_string(node.type) + " is unknown (" + NodeTypeCodesText() + ")");
        return;
    }
    switch (kind->follows) {
    case eNodeFollows::kNothing: break;
    case eNodeFollows::kComment: node.comment = Text("comment"); break;
    case eNodeFollows::kRepeatedName:
        at = pos_;
        node.repeatedName = Text("repeated name");
        if (!failed_ && node.repeatedName != node.name)
            Note(at, "repeated name is " + QuoteText(node.repeatedName) + ", expected the record's name");
        break;
    case eNodeFollows::kMeshBlock: {
        cY3dMeshBlock block;
        ReadMeshBlock(block);
        // The block is stored only when complete. Nothing can fail between here and the storing of
        // the node, so each stored block has its node and node.mesh is a valid index.
        if (failed_) return;
        node.mesh = static_cast<int>(result_.file.meshes.size());
        result_.file.meshes.push_back(std::move(block));
        break;
    }
    }
    if (failed_) return;
    result_.file.nodes.push_back(std::move(node));
}

// Whether the node table ends here: the eight trailer bytes come next, and
// either the count is reached or nothing else is left.
bool cParser::AtTrailer(std::size_t recordsRead) const {
    // Only looks ahead and moves nothing. The size test must come first, as the loop reads eight
    // bytes directly from data_.
    if (Left() < kFileTrailerSize) return false;
    for (std::size_t i = 0; i < 4; ++i)
        if (LoadU16(data_ + pos_ + 2 * i) != kFileTrailer[i]) return false;
    // The bytes alone do not decide: a record with an empty name, number 250, reserved field 0 and
    // type 0 starts with the same 0, 250, 0, 0.
    return recordsRead >= result_.file.nodeCount || Left() == kFileTrailerSize;
}

void cParser::ReadTrailer() {
    context_ = "trailer";
    result_.file.trailerOffset = pos_;
    for (std::size_t i = 0; i < 4 && !failed_; ++i) {
        const std::size_t at = pos_;
        result_.file.trailer[i] = U16("trailer");
        // The value is stored before it is judged, so the result shows what was found up to the
        // first mismatch.
        if (!failed_ && result_.file.trailer[i] != kFileTrailer[i])
            Fail(cY3dFault::kMalformed, at,
                 "trailer value " + std::to_string(i) + " is " + std::to_string(result_.file.trailer[i]) +
                     ", expected " + std::to_string(kFileTrailer[i]) + " (the trailer is 0, 250, 0, 0)");
    }
}

// Runs the sections in file order without returning early: after a fault the reads give zeros and
// the loops do not start, so control falls through to the end with whatever was read so far.
cY3dParseResult cParser::Run() {
    cY3dFile& file = result_.file;
    file.size = size_;
    ReadHeader();
    // Asks how far pos_ came, not whether something failed: a header with a wrong version was
    // still read in full and counts as reached.
    if (pos_ >= kFileHeaderSize) file.reached = cY3dSection::kHeader;
    else if (!file.header.magic.empty()) file.reached = cY3dSection::kMagic;

    context_ = "";
    file.materialCount = U16("material count");
    if (!failed_) file.reached = cY3dSection::kMaterialTable;
    // Every record takes at least its fixed part and a name length.
    if (Need(file.materialCount, kMaterialRecordMinSize, "material records"))
        file.materials.reserve(file.materialCount);
    for (std::size_t i = 0; i < file.materialCount && !failed_; ++i) ReadMaterial(i);

    // Cleared so that a fault in the count is not blamed on the last material.
    context_ = "";
    file.nodeCountOffset = pos_;
    file.nodeCount = U16("node count");
    if (!failed_) {
        file.reached = cY3dSection::kNodeTable;
        // A count of 65535 in a short file must not reserve that many nodes, so the reservation is
        // capped by what the remaining bytes could hold. Unlike for materials, a count too large
        // is not a fault at this point.
        const std::size_t fit = Left() / kNodeRecordMinSize;
        file.nodes.reserve(file.nodeCount < fit ? file.nodeCount : fit);
    }
    // Past the count, the table goes on for as long as a record can still be
    // there; what is too short for one is taken for a damaged trailer.
    while (!failed_ && !AtTrailer(file.nodes.size())) {
        // Example: the count is 2, two records are read and 8 bytes remain that are not the
        // trailer. ReadTrailer then names the wrong value, where ReadNode would report a truncated
        // record. Below the count, a short rest does go to ReadNode.
        if (file.nodes.size() >= file.nodeCount && Left() < kNodeRecordMinSize) break;
        ReadNode(file.nodes.size());
    }
    if (!failed_) {
        ReadTrailer();
        // Also true when only the last of the four values is wrong, since all eight bytes were
        // taken by then.
        if (pos_ == file.trailerOffset + kFileTrailerSize) file.reached = cY3dSection::kTrailer;
    }
    if (!failed_ && Left() > 0)
        Fail(cY3dFault::kTrailingBytes, pos_, std::to_string(Left()) + " bytes after the trailer");
    // The file read so far is returned along with the fault, which is what lets the dumps show
    // part of a damaged file.
    return std::move(result_);
}

}  // namespace

// Null data counts as an empty file whatever size says, and ends as truncated at offset 0. checks
// may be null.
cY3dParseResult Parse(const std::uint8_t* data, std::size_t size, cFaultNote* checks) {
    if (!data) size = 0;
    return cParser(data, size, checks).Run();
}

}  // namespace y3d::reader

namespace y3d {

// Without checks only structural faults are reported; unexpected values pass silently and stand in
// the result as read.
cY3dParseResult ParseY3d(const std::uint8_t* data, std::size_t size) { return reader::Parse(data, size, nullptr); }

}  // namespace y3d
