/*
 * Reads a glTF 2 scene, as JSON text or .glb, into a cSourceScene laid out as Assimp's glTF reader
 * lays it out, and declines with a reason what it does not cover. Constructing a cGltf parses the
 * JSON and walks the chosen scene's node tree, which pulls in meshes, materials, images and
 * accessors at their first use and checks their ranges. Scene() then builds Assimp meshes,
 * textures and nodes from those records, copying the bytes from memory or file. A refusal at
 * either stage throws cDecline, which Read turns into a null scene and a text, so a half-read
 * scene does not get out.
 */
#include "import/GltfReader.h"

#include <assimp/material.h>
#include <assimp/mesh.h>
#include <assimp/texture.h>

#include <simdjson.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <vector>

#include "files/ReadFile.h"

namespace y3d {
namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

// What ends a folder in a path: "\\" too on Windows, where y3d.exe gets
// paths as Windows writes them (Assimp takes either).
#ifdef _WIN32
constexpr const char* kFolderSeparators = "/\\";
#else
constexpr const char* kFolderSeparators = "/";
#endif

// Names and paths longer than this might be cut by aiString (1024 bytes,
// with "-N" added to a mesh's name); the reader leaves them to Assimp.
constexpr std::size_t kLongestName = 1000;
// Scene refuses a position count above this, 2147483646, before it casts the 64-bit count to
// unsigned for mNumVertices, so the cast loses nothing.
constexpr std::uint32_t kMostVertices = 0x7ffffffe;

// Why the reader leaves the file to Assimp, thrown from deep in the reading.
struct cDecline {
    std::string why;
};

// Ends the whole read from whatever depth it is called at: nothing catches cDecline before Read,
// and records half filled at that moment go with the cGltf. Being noreturn, it lets callers use a
// pointer or value right after the test that declined, with no else.
[[noreturn]] void Decline(std::string why) { throw cDecline{std::move(why)}; }

// glTF's component types and the ones the reader takes.
constexpr std::int64_t kUnsignedByte = 5121, kUnsignedShort = 5123, kUnsignedInt = 5125, kFloat = 5126;

// The members of a JSON object, each key once (Assimp takes the first of a
// key written twice, which the reader does not try to match).
class cObject {
public:
    cObject() = default;
    // Copies the members out as key views and element handles, not values, so a cObject is cheap
    // to make but must not outlive the parser's document. what is kept to name the object in later
    // messages.
    cObject(element value, const std::string& what) : what_(what) {
        simdjson::dom::object object;
        if (value.get_object().get(object) != simdjson::SUCCESS) Decline(what + " is not a JSON object");
        for (const auto field : object) fields_.emplace_back(field.key, field.value);
        if (fields_.size() > 1) {
            // The keys are sorted in a copy, which brings equal ones side by side for
            // adjacent_find while fields_ keeps the document's order: a, b, a sorts to a, a, b and
            // declines.
            std::vector<std::string_view> keys;
            keys.reserve(fields_.size());
            for (const auto& f : fields_) keys.push_back(f.first);
            std::sort(keys.begin(), keys.end());
            if (std::adjacent_find(keys.begin(), keys.end()) != keys.end()) Decline(what + " has a key written twice");
        }
    }
    bool Has(std::string_view key) const { return Find(key) != nullptr; }
    // The pointer is into fields_ and lasts as long as this cObject. Null means the key is absent;
    // a JSON null is found as an element and left to the caller's type test.
    const element* Find(std::string_view key) const {
        for (const auto& f : fields_)
            if (f.first == key) return &f.second;
        return nullptr;
    }
    const std::string& What() const { return what_; }

private:
    std::string what_;
    std::vector<std::pair<std::string_view, element>> fields_;
};

// Cuts the text to its first 40 bytes, so a long key or file name from the document cannot swell
// the message.
std::string Quote(std::string_view text) { return "\"" + std::string(text.substr(0, 40)) + "\""; }

// A JSON integer (written without fraction or exponent) in [0, limit].
bool AsUnsigned(element value, std::uint64_t limit, std::uint64_t& out) {
    // simdjson types an integer as INT64 when it fits and as UINT64 above that, so ordinary
    // indices come through the second branch. A number written 2.0 is a DOUBLE and gives false, as
    // -1 does.
    if (value.type() == element_type::UINT64) {
        out = value.get_uint64().value_unsafe();
    } else if (value.type() == element_type::INT64) {
        const std::int64_t v = value.get_int64().value_unsafe();
        if (v < 0) return false;
        out = static_cast<std::uint64_t>(v);
    } else {
        return false;
    }
    return out <= limit;
}

// Assimp's reading of a number member as float: the double, rounded.
bool AsFloat(element value, float& out) {
    switch (value.type()) {
        case element_type::DOUBLE: out = static_cast<float>(value.get_double().value_unsafe()); return true;
        // Integers go through double on the way to float: above 2^53 the two roundings can end on
        // another float than a direct conversion would.
        case element_type::INT64: out = static_cast<float>(static_cast<double>(value.get_int64().value_unsafe())); return true;
        case element_type::UINT64: out = static_cast<float>(static_cast<double>(value.get_uint64().value_unsafe())); return true;
        default: return false;
    }
}

// Optional members of exactly the type Assimp reads; anything else declines.
bool Unsigned(const cObject& object, std::string_view key, std::uint64_t limit, std::uint64_t& out) {
    // False means that the key is absent and out still holds what the caller put there, which is
    // how the defaults in the records survive. A member of the wrong type or above limit does not
    // return. Integer, Float, Floats and String below keep to the same rule.
    const element* value = object.Find(key);
    if (value == nullptr) return false;
    if (!AsUnsigned(*value, limit, out)) Decline(object.What() + " has " + Quote(key) + " that is not an index Assimp reads");
    return true;
}

// Holds the value to the range of a 32-bit signed integer although out is 64 bits wide: 2147483647
// passes, 2147483648 declines.
bool Integer(const cObject& object, std::string_view key, std::int64_t& out) {
    const element* value = object.Find(key);
    if (value == nullptr) return false;
    if (value->type() != element_type::INT64 && value->type() != element_type::UINT64)
        Decline(object.What() + " has " + Quote(key) + " that is not an integer");
    std::uint64_t u = 0;
    if (value->type() == element_type::UINT64) {
        u = value->get_uint64().value_unsafe();
        if (u > 0x7fffffff) Decline(object.What() + " has " + Quote(key) + " out of range");
        out = static_cast<std::int64_t>(u);
    } else {
        out = value->get_int64().value_unsafe();
        if (out < -0x7fffffffll - 1 || out > 0x7fffffff) Decline(object.What() + " has " + Quote(key) + " out of range");
    }
    return true;
}

bool Float(const cObject& object, std::string_view key, float& out) {
    const element* value = object.Find(key);
    if (value == nullptr) return false;
    if (!AsFloat(*value, out)) Decline(object.What() + " has " + Quote(key) + " that is not a number");
    return true;
}

// N is deduced from the caller's array, so a rotation written with three numbers declines. out may
// be partly written when a later entry is not a number, but that throws, so the caller does not go
// on with it.
template <std::size_t N>
bool Floats(const cObject& object, std::string_view key, float (&out)[N]) {
    const element* value = object.Find(key);
    if (value == nullptr) return false;
    simdjson::dom::array array;
    if (value->get_array().get(array) != simdjson::SUCCESS || array.size() != N)
        Decline(object.What() + " has " + Quote(key) + " that is not " + std::to_string(N) + " numbers");
    std::size_t i = 0;
    for (const element number : array)
        if (!AsFloat(number, out[i++])) Decline(object.What() + " has " + Quote(key) + " that is not " + std::to_string(N) + " numbers");
    return true;
}

// A string as Assimp keeps it in an aiString: no NUL, not cut.
std::string_view Text(element value, const std::string& what, std::size_t longest = kLongestName) {
    // The view points into the parser's string storage, so callers that keep the text make a
    // std::string of it. Those reading a uri pass SIZE_MAX for longest, since a data: URI carries
    // a whole file in its text.
    std::string_view text;
    if (value.get_string().get(text) != simdjson::SUCCESS) Decline(what + " is not a string");
    if (text.size() > longest) Decline(what + " is longer than Assimp keeps");
    if (text.find('\0') != std::string_view::npos) Decline(what + " holds a NUL");
    return text;
}

bool String(const cObject& object, std::string_view key, std::string& out) {
    const element* value = object.Find(key);
    if (value == nullptr) return false;
    out = std::string(Text(*value, object.What() + " " + Quote(key)));
    return true;
}

// Copies the element handles into a vector so that an entry can be picked by number at once;
// simdjson's own array steps through its entries to reach the i-th.
std::vector<element> Array(element value, const std::string& what) {
    simdjson::dom::array array;
    if (value.get_array().get(array) != simdjson::SUCCESS) Decline(what + " is not an array");
    std::vector<element> out;
    out.reserve(array.size());
    for (const element e : array) out.push_back(e);
    return out;
}

// The base64 text's bytes, strictly written (Assimp's decoder reads it the same way).
bool DecodeBase64(std::string_view text, std::string& out) {
    // Refusing an empty text also lets the padding tests below look at the last two characters.
    if (text.empty() || text.size() % 4 != 0) return false;
    const auto digit = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    std::size_t padding = 0;
    if (text.back() == '=') ++padding;
    if (text[text.size() - 2] == '=') ++padding;
    if (padding == 1 && text.back() != '=') return false;
    out.clear();
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        int d[4];
        for (int k = 0; k < 4; ++k) {
            // Padding is taken in the last one or two places of the last group, where it stands
            // for zero bits. An = elsewhere reaches digit, which gives -1 and ends the decoding.
            const bool pad = i + 4 == text.size() && k >= 4 - static_cast<int>(padding);
            d[k] = pad ? 0 : digit(text[i + static_cast<std::size_t>(k)]);
            if (d[k] < 0) return false;
        }
        // Four digits of 6 bits make 24 bits, cut into three bytes from the top. QUI= has the
        // digits 16, 20 and 8 and one pad, so triple is 0x414200: 0x41 and 0x42 are kept, and the
        // third byte, which the padding made, is dropped.
        const unsigned triple = static_cast<unsigned>(d[0] << 18 | d[1] << 12 | d[2] << 6 | d[3]);
        out.push_back(static_cast<char>(triple >> 16));
        if (!(i + 4 == text.size() && padding >= 2)) out.push_back(static_cast<char>((triple >> 8) & 0xff));
        if (!(i + 4 == text.size() && padding >= 1)) out.push_back(static_cast<char>(triple & 0xff));
    }
    return true;
}

// A data: URI as "data:MEDIA;base64,DATA" alone (the form Assimp's parser
// reads as written); false when uri is not a data: URI.
bool DataUri(std::string_view uri, std::string& mediaType, std::string& bytes, const std::string& what) {
    if (uri.substr(0, 5) != "data:") return false;
    const std::size_t marker = uri.find(";base64,");
    // The media type needs at least one character, so the marker cannot stand before 6. In
    // data:image/png;base64,AAAA it is at 14: the type is the 9 characters from 5, and the data
    // starts at 14 + 8 = 22.
    if (marker == std::string_view::npos || marker < 6 || marker > 100) Decline(what + " is a data: URI not of the form Assimp reads");
    mediaType = std::string(uri.substr(5, marker - 5));
    // A ; is outside this set, so a type with parameters, such as text/plain;charset=utf-8,
    // declines.
    for (const char c : mediaType)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' || c == '+' || c == '.' || c == '-'))
            Decline(what + " is a data: URI of an unusual media type");
    if (!DecodeBase64(uri.substr(marker + 8), bytes)) Decline(what + " is a data: URI of bad base64");
    return true;
}

// A relative file name the reader finds as Assimp does: no folder up, no
// absolute path, no escapes.
bool PlainFileName(std::string_view uri) {
    // Two dots are refused wherever they stand, so a..b.bin is turned away along with ../b.bin. A
    // name in a folder below, such as bin/car.bin, passes.
    if (uri.empty() || uri[0] == '/' || uri.find("..") != std::string_view::npos) return false;
    for (const char c : uri) {
        // Compared as unsigned, since a signed char would make the bytes of a UTF-8 name above
        // 0x7f negative and refuse them as control characters.
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || c == '\\' || c == ':' || c == '%' || c == '?' || c == '#') return false;
    }
    return true;
}

// A regular file whose parts are read where they are needed: a .glb's BIN
// chunk and a .gltf's buffer files go straight from the file into the
// scene's arrays, never whole into memory first.
class cFileBytes {
public:
    // Opens a regular file (a FIFO or a folder is refused, never waited on).
    bool Open(const std::string& path) { return file_.Open(path).ok(); }
    std::uint64_t Size() const { return file_.Size(); }

    // The size bytes at offset, all of them (a file cut meanwhile declines).
    void Read(std::uint64_t offset, std::size_t size, void* out) const {
        if (!file_.ReadAt(offset, size, out)) Decline("the file cannot be read or changed while it was read");
    }

private:
    cRegularFile file_;
};

// A buffer's bytes: in memory, or at an offset of a file.
struct cBuffer {
    // At most one of data and file is set. With neither, the buffer holds nothing, as when a .glb
    // has no BIN chunk or an empty one.
    const std::uint8_t* data = nullptr;
    const cFileBytes* file = nullptr;
    std::uint64_t fileOffset = 0;
    std::size_t size = 0;
    bool Holds() const { return data != nullptr || file != nullptr; }
    void Read(std::uint64_t offset, std::size_t count, void* out) const {
        // A read of nothing returns before the pointers are looked at, since an empty buffer has
        // neither. The range is not checked here: View and Accessor have held offsets and lengths
        // within size beforehand.
        if (count == 0) return;
        if (data != nullptr) std::memcpy(out, data + offset, count);
        else file->Read(fileOffset + offset, count, out);
    }
};

struct cView {
    // An index into buffers_, which is in order of first use, not the number written in the JSON.
    std::size_t buffer = 0;
    // A stride of 0 means that the view gives none and its elements lie packed.
    std::uint64_t offset = 0, length = 0, stride = 0;
};

// What is left of a JSON accessor once its view has been folded in: offset counts from the start
// of the buffer, and stride is filled in even when the view had none. After Accessor() has stored
// one, its elements are known to lie within the buffer and count is at least 1.
struct cAccessor {
    const cBuffer* buffer = nullptr;
    std::uint64_t offset = 0;  // of its first element in the buffer
    std::uint64_t count = 0;
    std::int64_t componentType = 0;
    unsigned components = 0;
    std::uint64_t stride = 0;  // bytes from one element to the next
};

// An image is either embedded, with buffer, offset and size telling where its encoded bytes lie,
// or a file known by its uri alone, which is not opened here.
struct cImage {
    std::string name, uri, mimeType;
    bool embedded = false;
    const cBuffer* buffer = nullptr;  // embedded: its bytes there, at offset
    std::uint64_t offset = 0;
    std::size_t size = 0;
};

struct cSampler {
    std::string name, id;
    bool hasMag = false, hasMin = false;
    std::int64_t mag = 0, min = 0, wrapS = 10497, wrapT = 10497;
};

// Ties a material's use of a texture straight to its image and sampler; the JSON's texture entry
// between them is resolved by Texture() and not kept. Unless present is set, image is -1 and must
// not be used as an index.
struct cTextureInfo {
    bool present = false;
    long image = -1;    // its index in retrieval order
    long sampler = -1;  // its index among samplers in retrieval order
    unsigned texCoord = 0;
    float scale = 1, strength = 1;
};

// The fields start at glTF's defaults and reading writes over those that the document gives, so
// cMaterial{} also serves Scene as the material for primitives without one.
struct cMaterial {
    std::string name;
    float baseColor[4] = {1, 1, 1, 1};
    float metallic = 1, roughness = 1;
    float emissive[3] = {0, 0, 0};
    bool doubleSided = false;
    std::string alphaMode = "OPAQUE";
    float alphaCutoff = 0.5f;
    cTextureInfo baseColorTexture, metallicRoughnessTexture, normalTexture, occlusionTexture, emissiveTexture;
};

struct cPrimitive {
    // -1 stands for absent. Mesh() declines a primitive without position or normal, so in a stored
    // one just indices and material can still be -1. texcoords[k] is the accessor of TEXCOORD_k,
    // without gaps.
    long indices = -1;  // accessor
    long material = -1;  // retrieval index
    long position = -1, normal = -1;
    std::vector<long> texcoords;
};

struct cMesh {
    std::string name;
    std::vector<cPrimitive> primitives;
};

// A value of a node's extras as Assimp keeps it in the node's metadata.
struct cExtra {
    std::string key;
    // Tells which of the fields below holds the value: text for STRING, number for DOUBLE,
    // unsigned64 for UINT64, signed32 for INT64 and truth for BOOL.
    element_type type;
    std::string text;
    double number = 0;
    std::uint64_t unsigned64 = 0;
    std::int32_t signed32 = 0;
    bool truth = false;
};

struct cNode {
    std::string name;
    std::vector<cExtra> extras;
    std::vector<long> children;  // node retrieval indices
    long mesh = -1;              // mesh retrieval index
    // With a matrix the three parts below are not read, so hasT, hasR and hasS stay false. A node
    // with none of the four has the identity as its transform.
    bool hasMatrix = false;
    float matrix[16] = {};
    bool hasT = false, hasR = false, hasS = false;
    float t[3] = {}, r[4] = {}, s[3] = {};
};

// Things of one kind as Assimp's glTF reader retrieves them: by first use,
// each JSON entry once; retrieval order is the scene's order.
struct cRetrieved {
    std::vector<element> json;
    // With five materials of which 3 is used first and then 1, index ends as -1, 1, -1, 0, -1: the
    // scene holds material 3 ahead of material 1, and the unused ones do not reach it.
    std::vector<long> index;  // per JSON entry: its retrieval index, -1 not yet, -2 being read
    // A missing list leaves json empty, so a later lookup finds its index past the end. index gets
    // the same size as json, which lets Retrieve check one bound for both.
    void Attach(const cObject& top, std::string_view key) {
        if (const element* value = top.Find(key)) json = Array(*value, "\"" + std::string(key) + "\"");
        index.assign(json.size(), -1);
    }
};

// Points into itself: body_ may point at file_, memory_ at owned_, and accessors and images at
// buffers_. It must therefore stay where it was built, which Read sees to by making it a local.
// Once a constructor has returned, the records are complete and Scene() may be called.
class cGltf {
public:
    // From bytes in memory, the files a .gltf names found by open.
    cGltf(std::string_view bytes, bool binary, const cGltfFileOpener& open) : open_(&open) {
        // A view, not a copy: the caller's bytes, and the opener behind open_, must outlive this
        // object.
        memory_ = bytes;
        Parse(bytes.size(), binary);
    }
    // From the file at path, read in parts, the files it names beside it.
    cGltf(const std::string& path, bool binary) {
        // The folder keeps its separator, so a file name can be put straight after it:
        // models/car.gltf gives models/, and a bare car.gltf gives an empty folder, which leaves
        // names relative to the working directory.
        const std::size_t slash = path.find_last_of(kFolderSeparators);
        folder_ = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
        if (binary) {
            if (!file_.Open(path)) Decline("cannot be opened as a regular file");
            Parse(file_.Size(), binary);
        } else {
            std::string text;
            const cReadResult read = ReadRegularFile(path, text);
            if (!read.ok()) Decline(read.text);
            // memory_ is set from the string in its place in owned_, not from text: a move can
            // carry a short string's characters to a new address, while a deque leaves its
            // elements where they are when more are added at the end.
            owned_.push_back(std::move(text));
            memory_ = owned_.back();
            Parse(memory_.size(), binary);
        }
    }
    cSourceScenePtr Scene();

private:
    void Parse(std::uint64_t size, bool binary);
    // The bytes at offset of the file (or of the bytes in memory).
    std::string Bytes(std::uint64_t offset, std::size_t size) const;
    void ReadTop(std::string_view json);
    long Node(std::uint64_t i);
    long Mesh(std::uint64_t i);
    long Material(std::uint64_t i);
    long Accessor(std::uint64_t i);
    std::size_t View(std::uint64_t i);
    std::size_t Buffer(std::uint64_t i);
    void Texture(const element& value, const std::string& what, cTextureInfo& out);
    long Image(std::uint64_t i);
    long Sampler(std::uint64_t i);
    static void CheckCommon(const cObject& object, bool extrasAllowed);
    static void ReadExtras(const element& value, const std::string& what, std::vector<cExtra>& out);

    const cGltfFileOpener* open_ = nullptr;  // null: the files are read from folder_
    std::string folder_;
    std::string_view memory_;
    cFileBytes file_;
    std::deque<cFileBytes> files_;  // the .gltf's buffer files
    bool binary_ = false;
    cBuffer body_;
    std::deque<std::string> owned_;  // decoded or loaded buffers and images, never moved
    std::string json_;
    // Owns the document that the elements and string views in top_ and the lists below point into,
    // so it is used for one parse and must live as long as they do.
    simdjson::dom::parser parser_;
    cObject top_;
    std::string version_, generator_, copyright_, sceneName_;
    std::vector<long> roots_;

    cRetrieved nodesJ_, meshesJ_, materialsJ_, accessorsJ_, viewsJ_, buffersJ_, texturesJ_, imagesJ_, samplersJ_;
    std::vector<cNode> nodes_;
    std::vector<cMesh> meshes_;
    std::vector<long> meshJsonIndex_;
    std::vector<cMaterial> materials_;
    std::vector<cAccessor> accessors_;
    std::vector<cView> views_;
    std::deque<cBuffer> buffers_;  // never moved: accessors and images point at them
    std::deque<cBuffer> ownedBuffers_;  // the images of data: URIs
    std::vector<cImage> images_;
    std::vector<cSampler> samplers_;
    // Keyed by the number in the JSON. Buffers need a map rather than a cRetrieved index, since a
    // .glb's buffer 0 comes from the BIN chunk even when the JSON has no entry to hang an index
    // on.
    std::map<std::uint64_t, long> accessorIndex_, viewIndex_, bufferIndex_;
};

// Every object Assimp retrieves: its "extras" and "extensions", if any, must
// be objects; no extension is read here.
void cGltf::CheckCommon(const cObject& object, bool extrasAllowed) {
    if (object.Has("extensions")) Decline(object.What() + " has extensions");
    if (const element* extras = object.Find("extras")) {
        if (!extrasAllowed) Decline(object.What() + " has extras (Assimp's metadata)");
        if (extras->type() != element_type::OBJECT) Decline(object.What() + " has extras that are not an object");
    }
}

// A node's extras, each member a string, a number or true or false (Assimp
// keeps objects and arrays as nested metadata, which the reader leaves to it).
void cGltf::ReadExtras(const element& value, const std::string& what, std::vector<cExtra>& out) {
    simdjson::dom::object object;
    if (value.get_object().get(object) != simdjson::SUCCESS) Decline(what + " has extras that are not an object");
    // Walked directly and not through cObject, so a key written twice does not decline here: both
    // are kept, in the document's order, which the search for "comment" in Scene depends on.
    for (const auto field : object) {
        cExtra extra;
        if (field.key.size() > kLongestName || field.key.find('\0') != std::string_view::npos)
            Decline(what + " has an extra of an unusual name");
        extra.key = std::string(field.key);
        extra.type = field.value.type();
        switch (extra.type) {
            case element_type::STRING: extra.text = std::string(Text(field.value, what + "'s extra " + Quote(field.key))); break;
            case element_type::DOUBLE: extra.number = field.value.get_double().value_unsafe(); break;
            case element_type::UINT64: extra.unsigned64 = field.value.get_uint64().value_unsafe(); break;
            case element_type::INT64: {
                // Assimp's parser types a non-negative integer as unsigned.
                const std::int64_t v = field.value.get_int64().value_unsafe();
                // simdjson gives INT64 to small positive integers as well, so the sign decides and
                // not the type: 7 goes to unsigned64 and -7 to signed32.
                if (v >= 0) {
                    extra.type = element_type::UINT64;
                    extra.unsigned64 = static_cast<std::uint64_t>(v);
                } else {
                    extra.signed32 = static_cast<std::int32_t>(v);
                }
                break;
            }
            case element_type::BOOL: extra.truth = field.value.get_bool().value_unsafe(); break;
            default: Decline(what + " has an extra " + Quote(field.key) + " that is an object, an array or null");
        }
        out.push_back(std::move(extra));
    }
}

std::string cGltf::Bytes(std::uint64_t offset, std::size_t size) const {
    std::string out(size, '\0');
    // memory_ is empty here just when a .glb was opened by path, since Parse refuses fewer than 20
    // bytes before its first call. Parse also checks offset and size against the whole length
    // before it asks.
    if (!memory_.empty() || file_.Size() == 0) std::memcpy(out.data(), memory_.data() + offset, size);
    else file_.Read(offset, size, out.data());
    return out;
}

void cGltf::Parse(std::uint64_t size, bool binary) {
    binary_ = binary;
    std::string json;
    if (binary) {
        // 12 bytes of file header and 8 of the first chunk's header, which are read together
        // below.
        if (size < 20) Decline("not a binary glTF file");
        const std::string header = Bytes(0, 20);
        const auto u32 = [](const std::string& bytes, std::size_t at) {
            std::uint32_t v = 0;
            // Builds the number from its last byte down, which reads little-endian on a machine of
            // either byte order: 02 00 00 00 gives 2.
            for (int k = 3; k >= 0; --k) v = v << 8 | static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(k)]);
            return v;
        };
        if (header.substr(0, 4) != "glTF") Decline("not a binary glTF file");
        if (u32(header, 4) != 2) Decline("a binary glTF file of version " + std::to_string(u32(header, 4)));
        // Widened to 64 bits, so that adding to a length near 4 GiB cannot wrap round and pass the
        // size test.
        const std::uint64_t jsonLength = u32(header, 12);
        if (u32(header, 16) != 0x4E4F534Au) Decline("no JSON chunk first");
        if (20 + jsonLength > size) Decline("a JSON chunk past the end of the file");
        json = Bytes(20, static_cast<std::size_t>(jsonLength));
        // Chunks start at multiples of 4. A JSON length of 1001 gets 3 bytes of padding, so the
        // BIN chunk's header is at 12 + 8 + 1001 + 3 = 1024 and its bytes start at bodyOffset =
        // 1032.
        const std::uint64_t padding = ((jsonLength + 3) & ~std::uint64_t{3}) - jsonLength;
        const std::uint64_t bodyOffset = 12 + 8 + jsonLength + padding + 8;
        // The total length in the file header decides whether a BIN chunk is looked for. When it
        // ends before one could start, body_ stays empty, and a view of buffer 0 that has a length
        // declines as past its end.
        if (u32(header, 8) >= bodyOffset) {
            if (bodyOffset > size) Decline("a BIN chunk header past the end of the file");
            const std::string chunk = Bytes(bodyOffset - 8, 8);
            if (u32(chunk, 4) != 0x004E4942u) Decline("a second chunk that is not BIN");
            const std::uint64_t bodyLength = u32(chunk, 0);
            if (bodyOffset + bodyLength > size) Decline("a BIN chunk past the end of the file");
            body_.size = static_cast<std::size_t>(bodyLength);
            // An empty chunk sets no pointer, so Holds() stays false for it.
            if (bodyLength > 0) {
                if (!memory_.empty()) body_.data = reinterpret_cast<const std::uint8_t*>(memory_.data() + bodyOffset);
                else body_.file = &file_, body_.fileOffset = bodyOffset;
            }
        }
    } else {
        json.assign(memory_);
    }
    // Assimp's JSON parser stops at a NUL, as at the end of the text.
    const std::size_t nul = json.find('\0');
    if (nul != std::string::npos) json.resize(nul);
    if (json.size() < 2) Decline("no JSON text");
    ReadTop(json);
}

void cGltf::ReadTop(std::string_view json) {
    if (json.size() >= 3 && std::memcmp(json.data(), "\xEF\xBB\xBF", 3) == 0) Decline("a byte order mark before the JSON");
    json_.assign(json);
    element root;
    // The true lets simdjson copy the text to a buffer with the spare bytes it needs past the end,
    // which json_ does not promise.
    if (parser_.parse(json_.data(), json_.size(), true).get(root) != simdjson::SUCCESS) Decline("JSON that simdjson cannot read");
    top_ = cObject(root, "the document");
    // An empty list asks for nothing and passes. A name in either list declines the document,
    // whether or not the extension turns up further down.
    for (const char* key : {"extensionsUsed", "extensionsRequired"})
        if (const element* used = top_.Find(key)) {
            const std::vector<element> list = Array(*used, std::string("\"") + key + "\"");
            if (!list.empty()) Decline(std::string("extensions (") + key + ")");
        }
    if (top_.Has("extensions")) Decline("extensions on the document");
    // An empty array passes here too; one entry declines even when the chosen scene does not use
    // it.
    for (const char* key : {"animations", "skins", "cameras"})
        if (const element* value = top_.Find(key))
            if (!Array(*value, std::string("\"") + key + "\"").empty()) Decline(key);
    const element* assetValue = top_.Find("asset");
    if (assetValue == nullptr) Decline("no \"asset\"");
    const cObject asset(*assetValue, "\"asset\"");
    // Set ahead of the read, as String leaves it alone when the key is absent: a .glb without a
    // version counts as 2, while a .gltf without one is left with an empty version and declines.
    if (binary_) version_ = "2";
    String(asset, "version", version_);
    if (version_.empty() || version_[0] != '2') Decline("glTF version " + Quote(version_));
    if (const element* value = asset.Find("generator"))
        if (value->type() == element_type::STRING) generator_ = std::string(Text(*value, "the generator"));
    if (const element* value = asset.Find("copyright"))
        if (value->type() == element_type::STRING) copyright_ = std::string(Text(*value, "the copyright"));
    if (const element* profile = asset.Find("profile"))
        if (profile->type() != element_type::OBJECT) Decline("a \"profile\" that is not an object");

    // The lists must be attached before the first call of Node below, which starts the lookups in
    // them.
    nodesJ_.Attach(top_, "nodes");
    meshesJ_.Attach(top_, "meshes");
    materialsJ_.Attach(top_, "materials");
    accessorsJ_.Attach(top_, "accessors");
    viewsJ_.Attach(top_, "bufferViews");
    buffersJ_.Attach(top_, "buffers");
    texturesJ_.Attach(top_, "textures");
    imagesJ_.Attach(top_, "images");
    samplersJ_.Attach(top_, "samplers");

    std::uint64_t sceneIndex = 0;
    // Without "scene" the index stays 0 and the first scene is read.
    Unsigned(top_, "scene", 0xffffffffu, sceneIndex);
    const element* scenes = top_.Find("scenes");
    if (scenes == nullptr) Decline("no scene");
    const std::vector<element> sceneList = Array(*scenes, "\"scenes\"");
    if (sceneIndex >= sceneList.size()) Decline("no scene");
    const cObject scene(sceneList[sceneIndex], "the scene");
    if (scene.Has("extensions")) Decline("the scene has extensions (Assimp's metadata)");
    CheckCommon(scene, true);
    String(scene, "name", sceneName_);
    if (const element* list = scene.Find("nodes"))
        for (const element& n : Array(*list, "the scene's nodes")) {
            std::uint64_t i = 0;
            if (!AsUnsigned(n, 0xffffffffu, i)) Decline("the scene's nodes hold a value that is not an index");
            // This one call reads the whole tree under the node with the meshes and materials it
            // uses. The order of the roots therefore helps fix the order of meshes, materials and
            // images in the result.
            roots_.push_back(Node(i));
        }
}

// Looks up and checks, but reads nothing: 0 or more is the index of an entry already read, and -1
// tells the caller to read it and record its index. Finding -2 means that the entry is asked for
// while it is still being read, as when node 4 has child 7 and node 7 has child 4.
long Retrieve(cRetrieved& kind, std::uint64_t i, const char* what) {
    if (i >= kind.json.size()) Decline(std::string(what) + " " + std::to_string(i) + " past the end of its list");
    if (kind.index[i] == -2) Decline(std::string(what) + " " + std::to_string(i) + " within itself");
    return kind.index[i];
}

long cGltf::Node(std::uint64_t i) {
    const long known = Retrieve(nodesJ_, i, "node");
    // Mesh and Material hand back the known index in this case. A node is refused, as it would
    // stand in two places of the tree.
    if (known >= 0) Decline("node " + std::to_string(i) + " used twice in the tree");
    nodesJ_.index[i] = -2;
    const cObject json(nodesJ_.json[i], "node " + std::to_string(i));
    CheckCommon(json, true);
    cNode node;
    if (const element* extras = json.Find("extras")) ReadExtras(*extras, json.What(), node.extras);
    String(json, "name", node.name);
    // The made-up name uses the JSON number, so an unnamed node 5 is nodes[5] whatever its
    // retrieval index.
    if (node.name.empty()) node.name = "nodes[" + std::to_string(i) + "]";
    for (const char* key : {"skin", "camera", "weights"})
        if (json.Has(key)) Decline(json.What() + " has " + Quote(key));
    if (const element* children = json.Find("children"))
        for (const element& c : Array(*children, json.What() + "'s children")) {
            std::uint64_t child = 0;
            if (!AsUnsigned(c, 0xffffffffu, child)) Decline(json.What() + "'s children hold a value that is not an index");
            // Children are read before this node is stored and before its mesh, so they get the
            // lower indices. If node 0 has mesh 0 and a child with mesh 1, mesh 1 is retrieved
            // first and comes first in the scene. node is a local, so nodes_ may grow during the
            // recursion without moving it.
            node.children.push_back(Node(child));
        }
    if (json.Has("matrix")) {
        node.hasMatrix = Floats(json, "matrix", node.matrix);
    } else {
        node.hasT = Floats(json, "translation", node.t);
        node.hasS = Floats(json, "scale", node.s);
        node.hasR = Floats(json, "rotation", node.r);
    }
    std::uint64_t mesh = 0;
    if (Unsigned(json, "mesh", 0xffffffffu, mesh)) node.mesh = Mesh(mesh);
    const long index = static_cast<long>(nodes_.size());
    nodes_.push_back(std::move(node));
    nodesJ_.index[i] = index;
    return index;
}

long cGltf::Mesh(std::uint64_t i) {
    const long known = Retrieve(meshesJ_, i, "mesh");
    if (known >= 0) return known;
    meshesJ_.index[i] = -2;
    const cObject json(meshesJ_.json[i], "mesh " + std::to_string(i));
    CheckCommon(json, true);
    cMesh mesh;
    // A name that is not a string is passed over here, where String would decline; the mesh then
    // gets the made-up name.
    if (const element* name = json.Find("name"); name != nullptr && name->type() == element_type::STRING)
        mesh.name = std::string(Text(*name, json.What() + "'s name"));
    if (mesh.name.empty()) mesh.name = "meshes[" + std::to_string(i) + "]";
    const element* list = json.Find("primitives");
    if (list == nullptr) Decline(json.What() + " has no primitives");
    const std::vector<element> primitives = Array(*list, json.What() + "'s primitives");
    if (primitives.empty()) Decline(json.What() + " has no primitives");
    std::size_t p = 0;
    for (const element& value : primitives) {
        const cObject primitive(value, json.What() + " primitive " + std::to_string(p++));
        if (primitive.Has("extensions")) Decline(primitive.What() + " has extensions");
        if (primitive.Has("targets")) Decline(primitive.What() + " has morph targets");
        cPrimitive out;
        // Triangles, glTF's default, so that a primitive without a mode passes the test below.
        std::int64_t mode = 4;
        Integer(primitive, "mode", mode);
        if (mode != 4) Decline(primitive.What() + " is not of triangles (mode " + std::to_string(mode) + ")");
        std::uint64_t index = 0;
        if (Unsigned(primitive, "indices", 0xffffffffu, index)) out.indices = Accessor(index);
        if (Unsigned(primitive, "material", 0xffffffffu, index)) out.material = Material(index);
        const element* attributes = primitive.Find("attributes");
        if (attributes == nullptr) Decline(primitive.What() + " has no attributes");
        simdjson::dom::object object;
        if (attributes->get_object().get(object) != simdjson::SUCCESS) Decline(primitive.What() + "'s attributes are not an object");
        // The attributes are walked as written and not through cObject. A second POSITION or
        // NORMAL still declines, because the first has set its index and the name then falls
        // through to the last branch.
        for (const auto field : object) {
            std::uint64_t accessor = 0;
            if (!AsUnsigned(field.value, 0xffffffffu, accessor)) Decline(primitive.What() + "'s attribute " + Quote(field.key) + " is not an index");
            const std::string_view key = field.key;
            if (key == "POSITION" && out.position < 0) {
                out.position = Accessor(accessor);
            } else if (key == "NORMAL" && out.normal < 0) {
                out.normal = Accessor(accessor);
            } else if (key.substr(0, 9) == "TEXCOORD_" && key.size() == 10 && key[9] >= '0' && key[9] <= '7' &&
                       static_cast<std::size_t>(key[9] - '0') == out.texcoords.size()) {
                // The set's number must equal the count so far, so sets have to come as 0, 1, 2:
                // TEXCOORD_1 ahead of TEXCOORD_0 declines, since texcoords is still empty. The
                // digit ends at 7, which keeps Scene within the 8 slots an aiMesh has.
                out.texcoords.push_back(Accessor(accessor));
            } else {
                Decline(primitive.What() + " has the attribute " + Quote(key));
            }
        }
        if (out.position < 0) Decline(primitive.What() + " has no POSITION");
        if (out.normal < 0) Decline(primitive.What() + " has no NORMAL (Assimp makes normals)");
        mesh.primitives.push_back(std::move(out));
    }
    const long index = static_cast<long>(meshes_.size());
    meshes_.push_back(std::move(mesh));
    meshJsonIndex_.push_back(static_cast<long>(i));
    meshesJ_.index[i] = index;
    return index;
}

long cGltf::Material(std::uint64_t i) {
    const long known = Retrieve(materialsJ_, i, "material");
    if (known >= 0) return known;
    materialsJ_.index[i] = -2;
    const cObject json(materialsJ_.json[i], "material " + std::to_string(i));
    CheckCommon(json, true);
    cMaterial m;
    String(json, "name", m.name);
    // The textures are read in a fixed order, whatever their order in the JSON: base colour,
    // metal-rough, normal, occlusion, emissive. Images are numbered by first use, so when the base
    // colour uses image 3 and the normal map image 0, image 3 comes first.
    if (const element* pbr = json.Find("pbrMetallicRoughness")) {
        const cObject p(*pbr, json.What() + "'s pbrMetallicRoughness");
        CheckCommon(p, true);
        Floats(p, "baseColorFactor", m.baseColor);
        if (const element* t = p.Find("baseColorTexture")) Texture(*t, json.What() + "'s base colour texture", m.baseColorTexture);
        if (const element* t = p.Find("metallicRoughnessTexture"))
            Texture(*t, json.What() + "'s metal-rough texture", m.metallicRoughnessTexture);
        Float(p, "metallicFactor", m.metallic);
        Float(p, "roughnessFactor", m.roughness);
    }
    if (const element* t = json.Find("normalTexture")) {
        Texture(*t, json.What() + "'s normal texture", m.normalTexture);
        // Texture() does not hand back the object it opened, so it is opened again for the one
        // member that this kind of texture adds.
        Float(cObject(*t, json.What() + "'s normal texture"), "scale", m.normalTexture.scale);
    }
    if (const element* t = json.Find("occlusionTexture")) {
        Texture(*t, json.What() + "'s occlusion texture", m.occlusionTexture);
        Float(cObject(*t, json.What() + "'s occlusion texture"), "strength", m.occlusionTexture.strength);
    }
    if (const element* t = json.Find("emissiveTexture")) Texture(*t, json.What() + "'s emissive texture", m.emissiveTexture);
    Floats(json, "emissiveFactor", m.emissive);
    if (const element* value = json.Find("doubleSided")) {
        bool b = false;
        if (value->get_bool().get(b) != simdjson::SUCCESS) Decline(json.What() + "'s doubleSided is not true or false");
        m.doubleSided = b;
    }
    String(json, "alphaMode", m.alphaMode);
    Float(json, "alphaCutoff", m.alphaCutoff);
    const long index = static_cast<long>(materials_.size());
    materials_.push_back(std::move(m));
    materialsJ_.index[i] = index;
    return index;
}

void cGltf::Texture(const element& value, const std::string& what, cTextureInfo& out) {
    const cObject info(value, what);
    CheckCommon(info, true);
    std::uint64_t index = 0, texCoord = 0;
    if (!Unsigned(info, "index", 0xffffffffu, index)) Decline(what + " without an index");
    if (Unsigned(info, "texCoord", 0xffffffffu, texCoord)) {
        if (texCoord > 7) Decline(what + " of a texture coordinate set past 7");
        out.texCoord = static_cast<unsigned>(texCoord);
    }
    // Called for its bounds check. No index is recorded for a texture, so other materials may name
    // it again, and its image and sampler are then shared through their own lists.
    Retrieve(texturesJ_, index, "texture");
    const cObject texture(texturesJ_.json[index], "texture " + std::to_string(index));
    CheckCommon(texture, true);
    std::uint64_t source = 0, sampler = 0;
    if (!Unsigned(texture, "source", 0xffffffffu, source)) Decline(texture.What() + " without a source image");
    out.image = Image(source);
    if (Unsigned(texture, "sampler", 0xffffffffu, sampler)) out.sampler = Sampler(sampler);
    out.present = true;
}

long cGltf::Image(std::uint64_t i) {
    const long known = Retrieve(imagesJ_, i, "image");
    if (known >= 0) return known;
    const cObject json(imagesJ_.json[i], "image " + std::to_string(i));
    CheckCommon(json, true);
    cImage image;
    String(json, "name", image.name);
    if (const element* uri = json.Find("uri")) {
        const std::string_view text = Text(*uri, json.What() + "'s uri", SIZE_MAX);
        std::string bytes;
        if (DataUri(text, image.mimeType, bytes, json.What() + "'s uri")) {
            owned_.push_back(std::move(bytes));
            ownedBuffers_.push_back(cBuffer{});
            cBuffer& held = ownedBuffers_.back();
            // Taken from the string in owned_ after the move, since bytes no longer holds the
            // data.
            held.data = reinterpret_cast<const std::uint8_t*>(owned_.back().data());
            held.size = owned_.back().size();
            image.embedded = true;
            image.buffer = &held;
            image.size = held.size;
        } else {
            if (text.empty() || text.size() > kLongestName) Decline(json.What() + " has an empty uri or one longer than Assimp keeps");
            // The name is passed on as written. Nothing is opened for it, so it need not meet
            // PlainFileName as a buffer's does.
            image.uri = std::string(text);
        }
    } else {
        std::uint64_t view = 0;
        if (!Unsigned(json, "bufferView", 0xffffffffu, view)) Decline(json.What() + " has neither uri nor bufferView");
        // View() may add to views_, but it has returned before the element is picked, and no other
        // view is read while v is in use, so the reference holds.
        const cView& v = views_[View(view)];
        if (!String(json, "mimeType", image.mimeType) || image.mimeType.empty()) Decline(json.What() + " has no mimeType");
        image.embedded = true;
        image.buffer = &buffers_[v.buffer];
        image.offset = v.offset;
        image.size = static_cast<std::size_t>(v.length);
        if (image.size > 0 && !image.buffer->Holds()) Decline(json.What() + " has no data");
    }
    if (image.embedded) {
        if (image.size == 0) Decline(json.What() + " is empty");
        // Assimp makes the texture's format hint of what follows the "/".
        const std::size_t slash = image.mimeType.find('/');
        if (slash == std::string::npos || slash + 1 == image.mimeType.size() || image.mimeType[slash + 1] == '.')
            Decline(json.What() + " has a mimeType Assimp does not read");
        for (const char c : image.mimeType.substr(slash + 1))
            if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '.' || c == '-'))
                Decline(json.What() + " has a mimeType Assimp does not read");
    }
    const long index = static_cast<long>(images_.size());
    images_.push_back(std::move(image));
    imagesJ_.index[i] = index;
    return index;
}

long cGltf::Sampler(std::uint64_t i) {
    const long known = Retrieve(samplersJ_, i, "sampler");
    if (known >= 0) return known;
    const cObject json(samplersJ_.json[i], "sampler " + std::to_string(i));
    CheckCommon(json, true);
    cSampler s;
    String(json, "name", s.name);
    s.id = "samplers[" + std::to_string(i) + "]";
    s.hasMag = Integer(json, "magFilter", s.mag);
    s.hasMin = Integer(json, "minFilter", s.min);
    // When the sampler leaves these out they keep 10497, which WrapMode turns into Wrap.
    Integer(json, "wrapS", s.wrapS);
    Integer(json, "wrapT", s.wrapT);
    if (s.hasMag && s.mag == 0) s.hasMag = false;  // Assimp's "unset"
    if (s.hasMin && s.min == 0) s.hasMin = false;
    const long index = static_cast<long>(samplers_.size());
    samplers_.push_back(std::move(s));
    samplersJ_.index[i] = index;
    return index;
}

std::size_t cGltf::Buffer(std::uint64_t i) {
    if (auto found = bufferIndex_.find(i); found != bufferIndex_.end()) return static_cast<std::size_t>(found->second);
    cBuffer buffer;
    if (binary_ && i == 0) {
        buffer = body_;  // Assimp takes a .glb's first buffer as its BIN chunk, whatever the JSON says
    } else {
        if (i >= buffersJ_.json.size()) Decline("buffer " + std::to_string(i) + " past the end of its list");
        const cObject json(buffersJ_.json[i], "buffer " + std::to_string(i));
        CheckCommon(json, true);
        std::uint64_t length = 0;
        Unsigned(json, "byteLength", UINT64_MAX, length);
        const element* uri = json.Find("uri");
        // length is still 0 when byteLength is absent, so one test covers both a missing and a
        // zero length.
        if (uri == nullptr || length == 0) Decline(json.What() + " without a uri or a length");
        const std::string_view text = Text(*uri, json.What() + "'s uri", SIZE_MAX);
        std::string mediaType, bytes;
        if (!DataUri(text, mediaType, bytes, json.What() + "'s uri")) {
            if (!PlainFileName(text)) Decline(json.What() + " names a file " + Quote(text) + " the reader does not look for");
            if (open_ == nullptr) {
                // Read in parts where needed, as the .glb's BIN chunk.
                files_.emplace_back();
                cFileBytes& file = files_.back();
                // The file may be longer than byteLength but not shorter, and the buffer ends at
                // byteLength: with 900 written, a file of 1000 bytes gives a size of 900 and one
                // of 800 declines. A data: URI must match the length exactly, as tested below.
                if (!file.Open(folder_ + std::string(text)) || file.Size() < length)
                    Decline(json.What() + "'s file " + Quote(text) + " cannot be read or is short");
                buffer.file = &file;
                buffer.size = static_cast<std::size_t>(length);
            } else {
                if (!(*open_)(std::string(text), static_cast<std::size_t>(length), bytes) || bytes.size() < length)
                    Decline(json.What() + "'s file " + Quote(text) + " cannot be read or is short");
                bytes.resize(static_cast<std::size_t>(length));
            }
        } else if (bytes.size() != length) {
            Decline(json.What() + " is a data: URI of another length");
        }
        // Bytes held in memory are put in owned_ first and pointed at there; a buffer read from a
        // file keeps the pointer into files_ set above.
        if (buffer.file == nullptr) {
            owned_.push_back(std::move(bytes));
            buffer.data = reinterpret_cast<const std::uint8_t*>(owned_.back().data());
            buffer.size = owned_.back().size();
        }
    }
    const long index = static_cast<long>(buffers_.size());
    buffers_.push_back(buffer);
    bufferIndex_[i] = index;
    return static_cast<std::size_t>(index);
}

std::size_t cGltf::View(std::uint64_t i) {
    if (auto found = viewIndex_.find(i); found != viewIndex_.end()) return static_cast<std::size_t>(found->second);
    if (i >= viewsJ_.json.size()) Decline("buffer view " + std::to_string(i) + " past the end of its list");
    const cObject json(viewsJ_.json[i], "buffer view " + std::to_string(i));
    CheckCommon(json, true);
    cView view;
    std::uint64_t buffer = 0;
    if (!Unsigned(json, "buffer", 0xffffffffu, buffer)) Decline(json.What() + " without a buffer");
    view.buffer = Buffer(buffer);
    // Both are held to 32 bits, so their sum below cannot overflow 64. When left out they count as
    // 0.
    Unsigned(json, "byteOffset", UINT32_MAX, view.offset);
    Unsigned(json, "byteLength", UINT32_MAX, view.length);
    // A written stride is 4 to 252 in steps of 4. A written 0 declines as well, so it cannot be
    // taken for an absent one.
    if (Unsigned(json, "byteStride", 252, view.stride) && (view.stride < 4 || view.stride % 4 != 0))
        Decline(json.What() + " has a byte stride of " + std::to_string(view.stride));
    if (view.offset + view.length > buffers_[view.buffer].size) Decline(json.What() + " past the end of its buffer");
    const long index = static_cast<long>(views_.size());
    views_.push_back(view);
    viewIndex_[i] = index;
    return static_cast<std::size_t>(index);
}

long cGltf::Accessor(std::uint64_t i) {
    if (auto found = accessorIndex_.find(i); found != accessorIndex_.end()) return found->second;
    if (i >= accessorsJ_.json.size()) Decline("accessor " + std::to_string(i) + " past the end of its list");
    const cObject json(accessorsJ_.json[i], "accessor " + std::to_string(i));
    CheckCommon(json, true);
    if (json.Has("sparse")) Decline(json.What() + " is sparse");
    cAccessor a;
    std::uint64_t viewIndex = 0, offset = 0;
    if (!Unsigned(json, "bufferView", 0xffffffffu, viewIndex)) Decline(json.What() + " without a buffer view");
    const cView& view = views_[View(viewIndex)];
    Unsigned(json, "byteOffset", UINT32_MAX, offset);
    if (!Integer(json, "componentType", a.componentType)) Decline(json.What() + " without a component type");
    if (!Unsigned(json, "count", 0xffffffffu, a.count)) Decline(json.What() + " without a count");
    std::string type;
    if (!String(json, "type", type)) Decline(json.What() + " without a type");
    if (type == "SCALAR") a.components = 1;
    else if (type == "VEC2") a.components = 2;
    else if (type == "VEC3") a.components = 3;
    else Decline(json.What() + " of type " + Quote(type));
    if (const element* normalized = json.Find("normalized"); normalized != nullptr && normalized->type() != element_type::BOOL)
        Decline(json.What() + " has \"normalized\" that is not true or false");
    std::uint64_t componentSize = 0;
    switch (a.componentType) {
        case kUnsignedByte: componentSize = 1; break;
        case kUnsignedShort: componentSize = 2; break;
        case kUnsignedInt:
        case kFloat: componentSize = 4; break;
        default: Decline(json.What() + " of component type " + std::to_string(a.componentType));
    }
    const std::uint64_t elementSize = componentSize * a.components;
    // Packed elements follow one another at their own size: three floats give a stride of 12.
    a.stride = view.stride != 0 ? view.stride : elementSize;
    if (a.stride < elementSize) Decline(json.What() + " has elements wider than its stride");
    // Tested before the count - 1 below, which would wrap round for 0.
    if (a.count == 0) Decline(json.What() + " is empty");
    // Assimp's checks (the count in components, the view's length in
    // strides) and the bytes the elements really take.
    if (offset + componentSize * a.count > view.length) Decline(json.What() + " past the end of its buffer view");
    // With positions and normals in turn, a stride of 24 and 4 vertices, the view needs 4 * 24 =
    // 96 bytes, although the last position ends at 84. The normals start at 12 and end at 12 + 3 *
    // 24 + 12 = 96, which fits.
    if (a.count * a.stride > view.length) Decline(json.What() + " past the end of its buffer view");
    // The bound that the reads in ForBlocks and Extract rest on: the end of the last element,
    // without the gap after it. With a count below 2^32 and a stride of at most 252, the products
    // stay far under 64 bits.
    if (offset + (a.count - 1) * a.stride + elementSize > view.length) Decline(json.What() + " past the end of its buffer view");
    a.buffer = &buffers_[view.buffer];
    a.offset = view.offset + offset;
    if (!a.buffer->Holds()) Decline(json.What() + " has no data");
    const long index = static_cast<long>(accessors_.size());
    accessors_.push_back(a);
    accessorIndex_[i] = index;
    return index;
}

// The numbers are glTF's wrap modes. 10497 and unlisted values come out as Wrap, so an unknown
// mode does not decline.
aiTextureMapMode WrapMode(std::int64_t mode) {
    switch (mode) {
        case 33648: return aiTextureMapMode_Mirror;
        case 33071: return aiTextureMapMode_Clamp;
        default: return aiTextureMapMode_Wrap;
    }
}

// The texture of info, as Assimp's glTF reader names it ("*N" for the N-th
// embedded image), as the texture of that type.
void AddTexture(cSourceMaterial& material, const cTextureInfo& info, const std::vector<int>& embedded,
                const std::vector<cImage>& images, aiTextureType type) {
    if (!info.present) return;
    const cImage& image = images[static_cast<std::size_t>(info.image)];
    const int embeddedIndex = embedded[static_cast<std::size_t>(info.image)];
    material.AddTexture(type, embeddedIndex != -1 ? "*" + std::to_string(embeddedIndex) : AssimpText(image.uri));
}

// What the mapping reads of a material as Assimp's glTF reader fills it (its
// metal and roughness factors, alpha mode, texture scales and samplers'
// filters are not read).
cSourceMaterial MakeMaterial(const cMaterial& m, const std::vector<int>& embedded, const std::vector<cImage>& images,
                             const std::vector<cSampler>& samplers) {
    cSourceMaterial material;
    if (!m.name.empty()) material.name = AssimpText(m.name);
    material.diffuse = cSourceColour{{m.baseColor[0], m.baseColor[1], m.baseColor[2], m.baseColor[3]}, true};
    const auto texture = [&](const cTextureInfo& info, aiTextureType type) {
        AddTexture(material, info, embedded, images, type);
    };
    // The same texture is filed under several types, so code that asks for DIFFUSE and code that
    // asks for BASE_COLOR find the same image; the metal-rough one goes under three.
    texture(m.baseColorTexture, aiTextureType_DIFFUSE);
    texture(m.baseColorTexture, aiTextureType_BASE_COLOR);
    texture(m.metallicRoughnessTexture, aiTextureType_UNKNOWN);
    texture(m.metallicRoughnessTexture, aiTextureType_METALNESS);
    texture(m.metallicRoughnessTexture, aiTextureType_DIFFUSE_ROUGHNESS);
    texture(m.normalTexture, aiTextureType_NORMALS);
    texture(m.occlusionTexture, aiTextureType_LIGHTMAP);
    texture(m.emissiveTexture, aiTextureType_EMISSIVE);
    if (m.baseColorTexture.present) {
        const cTextureInfo& info = m.baseColorTexture;
        material.diffuseUvSet = static_cast<int>(info.texCoord);
        // Wrap is what glTF gives a texture without a sampler. When there is no base colour
        // texture, the uv set and both wrap modes keep the values a new cSourceMaterial has.
        material.diffuseWrapU = material.diffuseWrapV = aiTextureMapMode_Wrap;
        if (info.sampler >= 0) {
            const cSampler& sampler = samplers[static_cast<std::size_t>(info.sampler)];
            material.diffuseWrapU = WrapMode(sampler.wrapS);
            material.diffuseWrapV = WrapMode(sampler.wrapT);
        }
    }
    material.twoSided = m.doubleSided ? 1 : 0;
    // Taken from the base colour's alpha whatever the alpha mode is.
    material.opacity = m.baseColor[3];
    return material;
}

// A node's transform with Assimp's own arithmetic: the matrix as written,
// else translation times rotation times scale.
aiMatrix4x4 Transform(const cNode& node) {
    aiMatrix4x4 matrix;
    if (node.hasMatrix) {
        // glTF writes a matrix column by column, and aiMatrix4x4 names its fields by row letter
        // and column number, so four numbers in turn go down one column. A move by 5 along x is
        // the thirteenth number, v[12], and lands in a4.
        const float* v = node.matrix;
        matrix.a1 = v[0]; matrix.b1 = v[1]; matrix.c1 = v[2]; matrix.d1 = v[3];
        matrix.a2 = v[4]; matrix.b2 = v[5]; matrix.c2 = v[6]; matrix.d2 = v[7];
        matrix.a3 = v[8]; matrix.b3 = v[9]; matrix.c3 = v[10]; matrix.d3 = v[11];
        matrix.a4 = v[12]; matrix.b4 = v[13]; matrix.c4 = v[14]; matrix.d4 = v[15];
        return matrix;
    }
    // The parts are multiplied on from the right, so a point is scaled first and moved last: with
    // a scale of 2 and a translation of 5, x = 1 becomes 1 * 2 + 5 = 7, where the other order
    // would give 12.
    if (node.hasT) {
        aiMatrix4x4 t;
        aiMatrix4x4::Translation(aiVector3D(node.t[0], node.t[1], node.t[2]), t);
        matrix = matrix * t;
    }
    if (node.hasR) {
        // glTF writes x, y, z, w, while aiQuaternion's constructor takes w first, so the fields
        // are set by name.
        aiQuaternion rotation;
        rotation.x = node.r[0];
        rotation.y = node.r[1];
        rotation.z = node.r[2];
        rotation.w = node.r[3];
        matrix = matrix * aiMatrix4x4(rotation.GetMatrix());
    }
    if (node.hasS) {
        aiVector3D scale(1.f);
        scale.x = node.s[0];
        scale.y = node.s[1];
        scale.z = node.s[2];
        aiMatrix4x4 s;
        aiMatrix4x4::Scaling(scale, s);
        matrix = matrix * s;
    }
    return matrix;
}

// Calls use(bytes, first, n) for the accessor's elements first .. first + n
// - 1, their bytes in memory (element i at bytes + (i - first) * stride):
// the buffer's own, or a block read from the file.
template <typename F>
void ForBlocks(const cAccessor& a, std::size_t elementSize, F use) {
    const std::size_t count = static_cast<std::size_t>(a.count);
    const std::size_t stride = static_cast<std::size_t>(a.stride);
    if (a.buffer->data != nullptr) {
        // Memory needs no blocks: use is called once for the whole run.
        use(a.buffer->data + a.offset, std::size_t{0}, count);
        return;
    }
    constexpr std::size_t kBlockBytes = std::size_t{1} << 18;
    // How many strides fit in 256 KiB, but at least one. Packed three-vectors of 12 bytes give
    // 21845 to a block, so 50000 of them come as 21845, 21845 and 6310.
    const std::size_t perBlock = std::max<std::size_t>(1, kBlockBytes / stride);
    std::vector<std::uint8_t> block((perBlock - 1) * stride + elementSize);
    for (std::size_t first = 0; first < count; first += perBlock) {
        const std::size_t n = std::min(perBlock, count - first);
        // The last element takes elementSize bytes and not a stride: normals at offset 12 with a
        // stride of 24 would otherwise be read 12 bytes past the end of their view.
        a.buffer->Read(a.offset + first * stride, (n - 1) * stride + elementSize, block.data());
        // The block is filled again for the next round, so use must be done with the bytes when it
        // returns. Blocks come in rising order without gaps, which the reading of indices in Scene
        // depends on.
        use(block.data(), first, n);
    }
}

// The accessor's elements copied into a new array of T (which may be wider:
// a pair into a three-vector, its third left 0): straight from the file
// into the array when they lie there as the array holds them.
template <typename T>
T* Extract(const cAccessor& a) {
    const std::size_t count = static_cast<std::size_t>(a.count);
    // Takes components to be 4 bytes wide; Scene calls this after isVectors has made sure of
    // kFloat.
    const std::size_t size = a.components * 4;
    // make_unique clears the array, which is what leaves a pair's third number 0. While it is held
    // here, a read that declines frees it. release() then hands the caller a new[] array, as
    // aiMesh frees it with delete[].
    auto out = std::make_unique<T[]>(count);
    // Both tests are needed: pairs spaced 12 bytes apart have the stride of an aiVector3D, but
    // copying them whole would bring the 4 bytes between them into z.
    if (a.stride == sizeof(T) && size == sizeof(T)) {
        a.buffer->Read(a.offset, count * size, out.get());
    } else {
        ForBlocks(a, size, [&](const std::uint8_t* bytes, std::size_t first, std::size_t n) {
            for (std::size_t i = 0; i < n; ++i)
                std::memcpy(static_cast<void*>(out.get() + first + i), bytes + i * a.stride, size);
        });
    }
    return out.release();
}

// Puts the number together byte by byte, so p needs no alignment and the machine's byte order does
// not matter: 34 12 reads as 0x1234.
std::uint32_t IndexAt(std::int64_t componentType, const std::uint8_t* p) {
    switch (componentType) {
        case kUnsignedByte: return p[0];
        case kUnsignedShort: return static_cast<std::uint32_t>(p[0] | p[1] << 8);
        default: return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                        static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
    }
}

cSourceScenePtr cGltf::Scene() {
    // The constructor has read the whole tree by now, so this also covers a scene without nodes,
    // and roots_ has at least one entry below.
    if (meshes_.empty()) Decline("no meshes in the scene's nodes");
    auto scene = std::make_unique<cSourceScene>();

    // Embedded images, in the order the materials first use them.
    std::vector<int> embedded(images_.size(), -1);
    std::size_t embeddedCount = 0;
    for (const cImage& image : images_) embeddedCount += image.embedded ? 1 : 0;
    if (embeddedCount > 0) {
        scene->textures.reserve(embeddedCount);
        for (std::size_t i = 0; i < images_.size(); ++i) {
            const cImage& image = images_[i];
            if (!image.embedded) continue;
            // embedded maps the order of the images to the order of the embedded ones among them:
            // a file followed by two embedded images gives -1, 0, 1, and the materials name the
            // last two *0 and *1.
            embedded[i] = static_cast<int>(scene->textures.size());
            auto* texture = new aiTexture;
            // Given to the scene at once, ahead of the read of its bytes, which may leave by an
            // exception.
            scene->Own(texture);
            scene->textures.push_back(texture);
            texture->mFilename.Set(image.name);
            // A height of 0 marks a compressed texture in Assimp, and the width is then the size
            // in bytes, not in pixels.
            texture->mWidth = static_cast<unsigned>(image.size);
            texture->mHeight = 0;
            // Rounded up to whole texels of 4 bytes: an image of 10 bytes gets (10 + 3) / 4 = 3 of
            // them.
            auto* texels = new aiTexel[(image.size + sizeof(aiTexel) - 1) / sizeof(aiTexel)];
            texture->pcData = texels;
            image.buffer->Read(image.offset, image.size, texels);
            std::string extension = image.mimeType.substr(image.mimeType.find('/') + 1);
            // Brings the longer names down to the three characters that the copy below accepts, so
            // image/jpeg gives jpg. A name such as webp is too long and leaves the hint as
            // aiTexture made it.
            if (extension == "jpeg") extension = "jpg";
            else if (extension == "ktx2") extension = "kx2";
            else if (extension == "basis") extension = "bu";
            if (extension.size() <= 3) std::memcpy(texture->achFormatHint, extension.c_str(), extension.size() + 1);
        }
    }

    // The materials, then the one Assimp adds for primitives without one.
    scene->materials.reserve(materials_.size() + 1);
    for (const cMaterial& m : materials_) scene->materials.push_back(MakeMaterial(m, embedded, images_, samplers_));
    // Added whether or not a primitive needs it, and last, so that the other materials' retrieval
    // indices are also their places in the list.
    scene->materials.push_back(MakeMaterial(cMaterial{}, embedded, images_, samplers_));

    // One aiMesh per primitive, its name the mesh's with "-N" when it has more.
    std::vector<unsigned> firstMesh;
    std::size_t total = 0;
    for (const cMesh& mesh : meshes_) {
        // Nodes name meshes, but the scene's list is of primitives, so the place of a mesh's first
        // one is noted: meshes of 1, 3 and 2 primitives start at 0, 1 and 4, and a node with the
        // second gets 1, 2 and 3.
        firstMesh.push_back(static_cast<unsigned>(total));
        total += mesh.primitives.size();
    }
    scene->meshes.reserve(total);
    for (const cMesh& mesh : meshes_) {
        for (std::size_t p = 0; p < mesh.primitives.size(); ++p) {
            const cPrimitive& primitive = mesh.primitives[p];
            auto* out = new aiMesh;
            scene->Own(out);
            scene->meshes.push_back(out);
            out->mName.Set(mesh.primitives.size() > 1 ? mesh.name + "-" + std::to_string(p) : mesh.name);
            out->mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
            const cAccessor& position = accessors_[static_cast<std::size_t>(primitive.position)];
            const cAccessor& normal = accessors_[static_cast<std::size_t>(primitive.normal)];
            const auto isVectors = [](const cAccessor& a, unsigned components) {
                return a.componentType == kFloat && a.components == components;
            };
            // Accessor() does not know what an accessor is for, so type and count are checked
            // here. Normals and texture coordinates must match the positions in number, as aiMesh
            // has one vertex count for these arrays.
            if (!isVectors(position, 3)) Decline("mesh " + Quote(mesh.name) + " has positions that are not f32 three-vectors");
            if (!isVectors(normal, 3)) Decline("mesh " + Quote(mesh.name) + " has normals that are not f32 three-vectors");
            if (position.count > kMostVertices) Decline("mesh " + Quote(mesh.name) + " has too many vertices");
            if (normal.count != position.count) Decline("mesh " + Quote(mesh.name) + " has normals of another count");
            const unsigned vertices = static_cast<unsigned>(position.count);
            out->mNumVertices = vertices;
            out->mVertices = Extract<aiVector3D>(position);
            out->mNormals = Extract<aiVector3D>(normal);
            for (std::size_t set = 0; set < primitive.texcoords.size(); ++set) {
                const cAccessor& uv = accessors_[static_cast<std::size_t>(primitive.texcoords[set])];
                if (!isVectors(uv, 2)) Decline("mesh " + Quote(mesh.name) + " has texture coordinates that are not f32 pairs");
                if (uv.count != position.count) Decline("mesh " + Quote(mesh.name) + " has texture coordinates of another count");
                aiVector3D* values = Extract<aiVector3D>(uv);
                out->mTextureCoords[set] = values;
                out->mNumUVComponents[set] = 2;
                // Assimp's reader flips v, and FlipUVs flips it back, each in f32.
                for (unsigned i = 0; i < vertices; ++i) {
                    // The two steps do not cancel out in f32, so they must be neither dropped nor
                    // merged: a v of 1e-9 becomes 1 and then 0.
                    values[i].y = 1 - values[i].y;
                    values[i].y = 1.0f - values[i].y;
                }
            }
            std::size_t faces = 0;
            if (primitive.indices >= 0) {
                const cAccessor& indices = accessors_[static_cast<std::size_t>(primitive.indices)];
                if (indices.components != 1 || indices.componentType == kFloat)
                    Decline("mesh " + Quote(mesh.name) + " has indices that are not unsigned integers");
                // Indices must be packed: a written stride of 4 passes for 4-byte indices but not
                // for 2-byte ones. From here on the stride is also the size of one index.
                if (indices.stride != (indices.componentType == kUnsignedByte ? 1u : indices.componentType == kUnsignedShort ? 2u : 4u))
                    Decline("mesh " + Quote(mesh.name) + " has indices with a byte stride");
                if (indices.count % 3 != 0) Decline("mesh " + Quote(mesh.name) + " has a count of indices not a multiple of 3");
                faces = static_cast<std::size_t>(indices.count / 3);
                unsigned* face = scene->AddTriangles(*out, faces);  // the next face to fill
                const std::size_t size = static_cast<std::size_t>(indices.stride);
                // Kept outside the lambda because a block can end within a triangle: 256 KiB of
                // 2-byte indices are 131072, two more than a multiple of 3, so the next block
                // brings the third corner.
                std::uint32_t corner[3];
                unsigned have = 0;
                ForBlocks(indices, size, [&](const std::uint8_t* bytes, std::size_t, std::size_t n) {
                    for (std::size_t i = 0; i < n; ++i) {
                        corner[have++] = IndexAt(indices.componentType, bytes + i * size);
                        if (have < 3) continue;
                        have = 0;
                        // Tested before the face is stored: with 100 vertices, 99 is the highest
                        // index taken.
                        if (corner[0] >= vertices || corner[1] >= vertices || corner[2] >= vertices)
                            Decline("mesh " + Quote(mesh.name) + " has an index past its vertices");
                        face[0] = corner[0];
                        face[1] = corner[1];
                        face[2] = corner[2];
                        face += 3;
                    }
                });
            } else {
                if (vertices % 3 != 0) Decline("mesh " + Quote(mesh.name) + " has unindexed vertices not a multiple of 3");
                faces = vertices / 3;
                unsigned* block = scene->AddTriangles(*out, faces);
                // The vertices are taken three at a time as they lie: 6 of them give the faces 0 1
                // 2 and 3 4 5.
                for (unsigned i = 0; i < vertices; ++i) block[i] = i;
            }
            if (faces == 0) Decline("mesh " + Quote(mesh.name) + " has no faces");
            out->mMaterialIndex = primitive.material >= 0 ? static_cast<unsigned>(primitive.material)
                                                          : static_cast<unsigned>(scene->materials.size() - 1);
        }
    }

    // The node tree: the scene's one root node, else "ROOT" above them.
    const std::function<cSourceNode*(long)> make = [&](long index) -> cSourceNode* {
        const cNode& node = nodes_[static_cast<std::size_t>(index)];
        // out is held while the recursion below adds more nodes, so AddNode has to leave earlier
        // ones in place. make is a std::function because a lambda has no name to call itself by.
        cSourceNode& out = scene->AddNode();
        out.name = AssimpText(node.name);
        for (const long child : node.children) out.children.push_back(make(child));
        // The first extra named "comment", when it is a string: Assimp keeps
        // the extras as the node's metadata, whose lookup finds the first.
        for (const cExtra& extra : node.extras)
            if (extra.key == "comment") {
                // The search stops at the first "comment" either way, so a number there leaves
                // out.comment as it was, even if a later one is a string.
                if (extra.type == element_type::STRING) out.comment = AssimpText(extra.text);
                break;
            }
        out.transformation = Transform(node);
        if (node.mesh >= 0) {
            const cMesh& mesh = meshes_[static_cast<std::size_t>(node.mesh)];
            for (unsigned k = 0; k < mesh.primitives.size(); ++k)
                out.meshes.push_back(firstMesh[static_cast<std::size_t>(node.mesh)] + k);
        }
        return &out;
    };
    if (roots_.size() == 1) {
        scene->root = make(roots_[0]);
    } else {
        cSourceNode& root = scene->AddNode();
        root.name = "ROOT";
        for (const long index : roots_) root.children.push_back(make(index));
        scene->root = &root;
    }
    // glTF gives its colour factors as linear values, not sRGB.
    scene->linearColours = true;
    return scene;
}

// The scene of whichever way the reader is made, or the reason it declines.
template <typename... A>
cSourceScenePtr Read(std::string& declined, const A&... from) {
    // Cleared first, so a reason left by an earlier call cannot be taken for this one's.
    declined.clear();
    try {
        // The arguments pick the constructor: bytes, a flag and an opener, or a path and a flag.
        // They are passed on by reference, so the opener that cGltf points at is the caller's own
        // and lives through the call.
        cGltf gltf(from...);
        return gltf.Scene();
    } catch (const cDecline& decline) {
        declined = decline.why;
    } catch (const std::bad_alloc&) {
        // This handler has to stand before the one for std::exception, the base class, which would
        // turn running out of memory into a declined file.
        throw;  // the importer process reports running out of memory
    } catch (const std::exception& e) {
        declined = e.what();
    }
    return nullptr;
}

}  // namespace

cSourceScenePtr ReadGltfBytes(std::string_view bytes, bool binary, const cGltfFileOpener& openFile,
                                       std::string& declined) {
    // bytes is viewed and not copied during the call. openFile is asked for the buffer files that
    // the JSON names, after PlainFileName has passed their names, and not for image files.
    return Read(declined, bytes, binary, openFile);
}

cSourceScenePtr ReadGltfFile(const std::string& path, std::string& declined) {
    // The last four characters choose the format, in capitals or small letters: CAR.GLB is read as
    // binary, and a path with another ending as JSON text, whatever the file holds. A shorter path
    // is compared whole.
    std::string lower = path.size() >= 4 ? path.substr(path.size() - 4) : path;
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return Read(declined, path, lower == ".glb");
}

}  // namespace y3d
