// The glTF reader of our own against Assimp's: on every glTF 2.0 file of
// Debian's assimp-testmodels and on files made here, where ours takes the
// file, the scene is Assimp's bit for bit (after the importer's
// post-processing, as the importer takes it in: the nodes, the meshes, what
// the mapping reads of the materials), and the model description mapped from either scene is
// the same, warnings, embedded textures and facts too. What it declines it
// says why; hostile bytes are declined, never a crash.
#include <gtest/gtest.h>

#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "import/AssimpScene.h"
#include "import/GltfReader.h"
#include "import/SceneMapping.h"
#include "import/SourceFacts.h"
#include "import/VertexJoin.h"

namespace {

namespace fs = std::filesystem;

// ---- The scenes compared, field by field ----

std::string Str(const aiString& s) { return std::string(s.data, s.length); }

// Bits are compared, not values, so 0.0 and -0.0 count as different. A null array equals only
// another null array, which makes a channel present on one side alone a difference and keeps
// memcmp away from null pointers.
bool SameBytes(const void* a, const void* b, std::size_t n) {
    if (a == nullptr || b == nullptr) return a == b;
    return std::memcmp(a, b, n) == 0;
}

// Walks both trees in step and appends a line for each difference found, with the path of names
// down to the node, such as "/top/holder: meshes differ". It goes on after most differences, so
// one run shows as much as possible.
void CompareNodes(const y3d::cSourceNode* a, const y3d::cSourceNode* b, const std::string& where,
                  std::vector<std::string>& out) {
    // Two null nodes are equal and add no message. The return comes in both cases, because
    // everything below reads through the two pointers.
    if (a == nullptr || b == nullptr) {
        if (a != b) out.push_back(where + ": a node on one side only");
        return;
    }
    const std::string here = where + "/" + a->name;
    if (a->name != b->name) out.push_back(here + ": names differ (" + b->name + ")");
    if (!SameBytes(&a->transformation, &b->transformation, sizeof(aiMatrix4x4))) out.push_back(here + ": transforms differ");
    if (a->meshes != b->meshes) out.push_back(here + ": meshes differ");
    if (a->comment != b->comment) out.push_back(here + ": comments differ");
    // Has to end this branch: the loop below indexes b's children by a's count and would run past
    // the shorter list.
    if (a->children.size() != b->children.size()) {
        out.push_back(here + ": child counts differ");
        return;
    }
    for (std::size_t i = 0; i < a->children.size(); ++i) CompareNodes(a->children[i], b->children[i], here, out);
}

// The faces come as separate lists, obtained from the scene that owns the mesh, so this function
// never reads the mFaces of either mesh. Vertex arrays are compared from the aiMesh itself.
void CompareMeshes(const aiMesh& a, const y3d::cFaceList& aFaces, const aiMesh& b, const y3d::cFaceList& bFaces,
                   const std::string& where, std::vector<std::string>& out) {
    const std::string here = where + " " + Str(a.mName);
    if (Str(a.mName) != Str(b.mName)) out.push_back(here + ": names differ (" + Str(b.mName) + ")");
    if (a.mPrimitiveTypes != b.mPrimitiveTypes) out.push_back(here + ": primitive types differ");
    if (a.mMaterialIndex != b.mMaterialIndex) out.push_back(here + ": materials differ");
    // Everything after this point sizes its reads by a's counts and applies them to b as well, so
    // unequal counts must stop the comparison here.
    if (a.mNumVertices != b.mNumVertices || a.mNumFaces != b.mNumFaces) {
        out.push_back(here + ": counts differ");
        return;
    }
    // The length in bytes of one aiVector3D array. It serves positions, normals, tangents,
    // bitangents and texture coordinates alike; colours are aiColor4D and get a length of their
    // own.
    const std::size_t n = a.mNumVertices * sizeof(aiVector3D);
    if (!SameBytes(a.mVertices, b.mVertices, n)) out.push_back(here + ": positions differ");
    if (!SameBytes(a.mNormals, b.mNormals, n)) out.push_back(here + ": normals differ");
    if (!SameBytes(a.mTangents, b.mTangents, n) || !SameBytes(a.mBitangents, b.mBitangents, n)) out.push_back(here + ": tangents differ");
    // All channels are visited, not just those up to the first unused one. A channel unused on
    // both sides is null twice and passes.
    for (unsigned c = 0; c < AI_MAX_NUMBER_OF_COLOR_SETS; ++c)
        if (!SameBytes(a.mColors[c], b.mColors[c], a.mNumVertices * sizeof(aiColor4D))) out.push_back(here + ": colours differ");
    // Assimp stores three floats per coordinate however many the source had, so equal arrays could
    // still hide a difference in the number of components. That is why mNumUVComponents is checked
    // too.
    for (unsigned t = 0; t < AI_MAX_NUMBER_OF_TEXTURECOORDS; ++t)
        if (!SameBytes(a.mTextureCoords[t], b.mTextureCoords[t], n) || a.mNumUVComponents[t] != b.mNumUVComponents[t])
            out.push_back(here + ": texture coordinates " + std::to_string(t) + " differ");
    // A missing face list is a state of its own, apart from a face count of zero. If either side
    // lacks its list, this line reports a mismatch and the loop below does not touch the indices.
    if (aFaces.Missing() != bFaces.Missing()) out.push_back(here + ": one has no faces");
    for (unsigned f = 0; f < a.mNumFaces && !aFaces.Missing() && !bFaces.Missing(); ++f) {
        // The sizes are compared first, so the byte comparison runs only when both faces hold as
        // many indices as a's size says.
        if (aFaces.Size(f) != bFaces.Size(f) ||
            !SameBytes(aFaces.Indices(f), bFaces.Indices(f), aFaces.Size(f) * sizeof(unsigned))) {
            out.push_back(here + ": face " + std::to_string(f) + " differs");
            // One differing face is enough: a shifted index would otherwise give a line for each
            // face after it.
            break;
        }
    }
    // Only the numbers of bones and morph targets are compared, not their contents.
    if (a.mNumBones != b.mNumBones || a.mNumAnimMeshes != b.mNumAnimMeshes) out.push_back(here + ": bones or targets differ");
}

// An absent colour becomes "none", so it cannot be mistaken for a black one that is present, "0 0
// 0 0". The alpha mark likewise separates a colour that came with an alpha from one whose fourth
// value was filled in.
std::string ColourText(const std::optional<y3d::cSourceColour>& c) {
    if (!c.has_value()) return "none";
    std::ostringstream text;
    text << c->rgba[0] << " " << c->rgba[1] << " " << c->rgba[2] << " " << c->rgba[3] << (c->hasAlpha ? " alpha" : "");
    return text.str();
}

// Works for any type that can be streamed. As with colours, "none" keeps an unset property apart
// from one set to its zero value.
template <typename T>
std::string OptionalText(const std::optional<T>& value) {
    if (!value.has_value()) return "none";
    std::ostringstream text;
    text << *value;
    return text.str();
}

// Everything the mapping reads of a material, in words.
std::string MaterialText(const y3d::cSourceMaterial& m) {
    // Materials are turned into text rather than compared member by member, so that one string
    // comparison finds a difference and the failure message can show both sides whole. A new
    // member of cSourceMaterial is not compared until it is added here.
    std::ostringstream text;
    text << "missing " << m.missing << "; name " << m.name << "; ambient " << ColourText(m.ambient) << "; diffuse "
         << ColourText(m.diffuse) << "; specular " << ColourText(m.specular) << "; opacity " << OptionalText(m.opacity)
         << "; two-sided " << OptionalText(m.twoSided) << "; uv set " << OptionalText(m.diffuseUvSet) << "; wrap "
         << OptionalText(m.diffuseWrapU) << " " << OptionalText(m.diffuseWrapV) << "; uv transform ";
    // The transform is optional as a whole: an identity transform that is present prints "0 0 1 1
    // 0" and differs from "none".
    if (m.diffuseUvTransform.has_value()) {
        const aiUVTransform& t = *m.diffuseUvTransform;
        text << t.mTranslation.x << " " << t.mTranslation.y << " " << t.mScaling.x << " " << t.mScaling.y << " "
             << t.mRotation;
    } else {
        text << "none";
    }
    // The slot's number and the position within it are part of the text, so the same image under
    // another texture type counts as a difference. An entry without a path prints "(none)" and
    // still takes its place.
    for (std::size_t type = 0; type < m.textures.size(); ++type)
        for (std::size_t k = 0; k < m.textures[type].size(); ++k)
            text << "; texture " << type << "." << k << " " << m.textures[type][k].value_or("(none)");
    return text.str();
}

// Every difference between ours and Assimp's scene (as the importer takes it in).
std::vector<std::string> Differences(const y3d::cSourceScene& a, const y3d::cSourceScene& b) {
    // An empty result means equal scenes. The list is gathered in full instead of stopping at the
    // first entry. Argument order matters to the wording only: a is labelled as ours, b as
    // Assimp's.
    std::vector<std::string> out;
    if (a.incomplete != b.incomplete) out.push_back("completeness differs");
    if (a.linearColours != b.linearColours) out.push_back("the colours' space differs");
    if (a.animations != b.animations || a.cameras != b.cameras || a.lights != b.lights)
        out.push_back("animations, cameras or lights differ");
    // The path starts empty, so the root of a scene shows up as "/name".
    CompareNodes(a.root, b.root, "", out);
    // With unequal counts the meshes are not paired at all, since comparing by index could read
    // past the shorter list. Materials and textures below follow the same rule.
    if (a.meshes.size() != b.meshes.size()) out.push_back("mesh counts differ");
    else
        for (std::size_t m = 0; m < a.meshes.size(); ++m)
            CompareMeshes(*a.meshes[m], a.Faces(*a.meshes[m]), *b.meshes[m], b.Faces(*b.meshes[m]),
                          "mesh " + std::to_string(m), out);
    if (a.materials.size() != b.materials.size()) out.push_back("material counts differ");
    else
        for (std::size_t m = 0; m < a.materials.size(); ++m)
            if (const std::string x = MaterialText(a.materials[m]), y = MaterialText(b.materials[m]); x != y)
                out.push_back("material " + std::to_string(m) + " differs:\n    ours:     " + x + "\n    Assimp's: " + y);
    if (a.textures.size() != b.textures.size()) {
        out.push_back("texture counts differ");
    } else {
        for (std::size_t t = 0; t < a.textures.size(); ++t) {
            const aiTexture& x = *a.textures[t];
            const aiTexture& y = *b.textures[t];
            // For a compressed image Assimp sets mHeight to 0 and keeps the number of bytes in
            // mWidth, which is why mWidth is the length here. The widths are compared earlier in
            // the same condition, so the byte comparison is reached only when they agree.
            if (Str(x.mFilename) != Str(y.mFilename) || x.mWidth != y.mWidth || x.mHeight != y.mHeight ||
                std::strcmp(x.achFormatHint, y.achFormatHint) != 0 || !SameBytes(x.pcData, y.pcData, x.mWidth))
                out.push_back("texture " + std::to_string(t) + " differs");
        }
    }
    return out;
}

// ---- The mapping of either scene ----

struct cMapped {
    // The outputs of one MapScene call, kept together so that Compare can set the two runs side by
    // side. On failure ok is false and error is compared like the rest.
    bool ok = false;
    y3d::cModelDescription model;
    std::vector<std::string> warnings;
    std::string error;
    std::vector<y3d::cEmbeddedTexture> textures;
    std::vector<y3d::cSourceFact> facts;
    std::vector<y3d::cLayerImage> layers;
};

// Joins the vertices in place before mapping, so the scene passed in is changed. Any comparison of
// the raw scenes has to come before this call.
cMapped Map(y3d::cSourceScene& scene, const std::string& path, std::vector<y3d::cSourceFact> facts) {
    cMapped out;
    // The facts found while reading go in first, because MapScene is handed a pointer to this same
    // list.
    out.facts = std::move(facts);
    y3d::JoinIdenticalVertices(scene);
    y3d::cSceneSource source;
    // Just the name without its folder, the same for both runs, so nothing in the result can
    // depend on which reader supplied the scene.
    source.fileName = fs::path(path).filename().string();
    source.gltf = true;
    source.layers = true;
    out.ok = y3d::MapScene(scene, y3d::cTreeMode::kAuto, source, out.model, out.warnings, out.error, &out.textures,
                           &out.facts, &out.layers);
    return out;
}

// One line per fact: kind as a number, text, count, then the items. An empty list gives an empty
// string, which Compare relies on when it expects no facts from reading. Comparing strings also
// lets a failed EXPECT_EQ print something readable.
std::string FactsText(const std::vector<y3d::cSourceFact>& facts) {
    std::string out;
    for (const y3d::cSourceFact& f : facts) {
        out += std::to_string(static_cast<int>(f.kind)) + " " + f.what + " " + std::to_string(f.count) + ":";
        for (const std::string& item : f.items) out += " " + item;
        out += "\n";
    }
    return out;
}

std::string TexturesText(const std::vector<y3d::cEmbeddedTexture>& textures) {
    std::string out;
    for (const y3d::cEmbeddedTexture& t : textures) {
        // The size and a hash stand in for the image bytes, so a failure prints a short line
        // instead of a whole picture. The hash is compared only within one process, where
        // std::hash gives equal strings equal values.
        out += t.name + "." + t.extension + " " + std::to_string(t.bytes.size()) + " " + std::to_string(std::hash<std::string>()(t.bytes)) + ":";
        for (int m : t.materials) out += " " + std::to_string(m);
        out += "\n";
    }
    return out;
}

// A layer is described by its material, suffix, path, extension and number of bytes, in the order
// in which the mapping returned them, so a different order is a difference too.
std::string LayersText(const std::vector<y3d::cLayerImage>& layers) {
    std::string out;
    for (const y3d::cLayerImage& l : layers)
        out += std::to_string(l.material) + l.suffix + " " + l.path + " " + l.extension + " " + std::to_string(l.bytes.size()) + "\n";
    return out;
}

// Both ways; false when our reader declined the file.
bool Compare(const std::string& path, std::string& declined) {
    // Our reader runs first, so a file it declines costs no reading by Assimp. The result says
    // only whether ours took the file; differences are recorded as test failures and still return
    // true.
    const y3d::cSourceScenePtr ours = y3d::ReadGltfFile(path, declined);
    if (ours == nullptr) {
        EXPECT_FALSE(declined.empty()) << path << ": declined without a reason";
        return false;
    }
    // Assimp's reading as the importer process does it (import/ForeignModelAssimp.cpp).
    Assimp::Importer importer;
    // Tells the sorting step below to drop meshes made of points or lines instead of keeping them
    // as meshes of their own.
    importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
    importer.SetPropertyFloat(AI_CONFIG_PP_GSN_MAX_SMOOTHING_ANGLE, 80.0f);
    std::vector<y3d::cSourceFact> facts;
    // Read without any post-processing first, because points and lines can be seen only before the
    // sorting step removes them. The post-processing then runs on the scene the importer still
    // owns.
    if (const aiScene* read = importer.ReadFile(path, 0); read != nullptr) {
        y3d::FindPointsAndLines(*read, facts);
        importer.ApplyPostProcessing(aiProcess_Triangulate | aiProcess_SortByPType | aiProcess_ValidateDataStructure |
                                     aiProcess_GenSmoothNormals | aiProcess_FlipUVs);
    }
    // Takes the scene over from the importer. It stays alive until the function returns, past the
    // last use of theirs, which is built from it.
    const std::unique_ptr<aiScene> read(importer.GetOrphanedScene());
    EXPECT_NE(read, nullptr) << path << ": ours took a file that Assimp refuses: " << importer.GetErrorString();
    // Still true, because ours did take the file; the failed expectation above has already marked
    // the test.
    if (read == nullptr) return true;
    y3d::cSourceScene theirs;
    std::string error;
    EXPECT_TRUE(y3d::SourceSceneOf(*read, true, theirs, error)) << path << ": " << error;
    // Our reader takes triangles only: Assimp's scene has no points or lines either.
    EXPECT_EQ(FactsText(facts), "") << path;
    // The differences must be taken before the two Map calls below, since those join vertices in
    // the scenes themselves.
    std::string diff;
    for (const std::string& d : Differences(*ours, theirs)) diff += "  " + d + "\n";
    EXPECT_TRUE(diff.empty()) << path << ": the scenes differ:\n" << diff;
    // Ours is mapped with no facts from reading and Assimp's with those found above. The check
    // that those are empty puts both runs on the same footing.
    const cMapped mine = Map(*ours, path, {});
    const cMapped other = Map(theirs, path, facts);
    EXPECT_EQ(mine.ok, other.ok) << path << ": " << mine.error;
    EXPECT_EQ(mine.error, other.error) << path;
    EXPECT_EQ(mine.warnings, other.warnings) << path;
    EXPECT_TRUE(mine.model == other.model) << path << ": the descriptions differ";
    EXPECT_EQ(TexturesText(mine.textures), TexturesText(other.textures)) << path;
    EXPECT_EQ(FactsText(mine.facts), FactsText(other.facts)) << path;
    EXPECT_EQ(LayersText(mine.layers), LayersText(other.layers)) << path;
    return true;
}

// Runs Compare over an installed set of models. A file declined by our reader is only printed, not
// failed, as the set holds features it leaves to Assimp; a file it takes must match.
TEST(GltfReader, SameSceneAsAssimpOnTheSampleModels) {
    std::vector<fs::path> roots = {"/usr/share/assimp/models/glTF2", "/usr/share/assimp/models-nonbsd/glTF2"};
    bool any = false;
    std::size_t taken = 0, files = 0;
    for (const fs::path& root : roots) {
        // Either folder may be absent by itself. The test is skipped only when both are.
        if (!fs::is_directory(root)) continue;
        any = true;
        std::vector<fs::path> paths;
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            std::string extension = entry.path().extension().string();
            // Lower case lets ".GLB" count as well. The cast to unsigned char is needed because
            // tolower is undefined for negative values, which a plain char may hold.
            for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (entry.is_regular_file() && (extension == ".gltf" || extension == ".glb")) paths.push_back(entry.path());
        }
        // Directory iteration comes in no fixed order; sorting keeps the printed list the same
        // from run to run.
        std::sort(paths.begin(), paths.end());
        for (const fs::path& path : paths) {
            std::string declined;
            const bool took = Compare(path.string(), declined);
            ++files;
            taken += took ? 1 : 0;
            std::printf("  %s: %s\n", fs::relative(path, root).c_str(), took ? "read by ours" : ("Assimp's: " + declined).c_str());
        }
    }
    if (!any) GTEST_SKIP() << "assimp-testmodels not installed";
    std::printf("  ours read %zu of %zu files\n", taken, files);
}

// ---- Files made here ----

class cFolder {
public:
    // The process number keeps test programs running at the same time out of each other's folder.
    // Two objects within one process would share a folder, and the first one destroyed would empty
    // it for the other, so a test should hold just one.
    cFolder() {
        path_ = fs::temp_directory_path() / ("y3d-gltf-" + std::to_string(::getpid()));
        fs::create_directories(path_);
    }
    ~cFolder() {
        // The overload with an error code is used so that a failed removal does not throw out of
        // the destructor.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    std::string Write(const std::string& name, const std::string& bytes) const {
        // The stream is a temporary, closed at the end of this statement, so the bytes are in the
        // file before the path is returned to a reader. Binary mode keeps line ends in the data as
        // they are.
        std::ofstream(path_ / name, std::ios::binary) << bytes;
        return (path_ / name).string();
    }

private:
    fs::path path_;
};

// A glTF's binary buffer and its views and accessors, added one by one.
class cGltfMaker {
public:
    // The count is in elements, not floats: nine positions are 27 floats, type "VEC3", count 9.
    // The caller must keep the two in agreement, as nothing here checks it.
    int Floats(const std::vector<float>& values, const char* type, int count) {
        return Add(values.data(), values.size() * 4, 5126, type, count);
    }
    // Writes each index low byte first in the width of its type: 1 byte for 5121, 2 for 5123,
    // otherwise 4. Index 300 as 5123 becomes 2C 01. Higher bits that do not fit are dropped, so
    // with 5121 the indices must stay below 256.
    int Indices(const std::vector<std::uint32_t>& values, int componentType) {
        std::string bytes;
        for (std::uint32_t v : values) {
            const int size = componentType == 5121 ? 1 : componentType == 5123 ? 2 : 4;
            for (int k = 0; k < size; ++k) bytes.push_back(static_cast<char>(v >> (8 * k)));
        }
        return Add(bytes.data(), bytes.size(), componentType, "SCALAR", static_cast<int>(values.size()));
    }
    // A view of raw bytes (an image).
    int View(const std::string& bytes) {
        // Pads the buffer before the view starts, so its offset is a multiple of four. Six bytes
        // of 5121 indices, for example, are followed by two zero bytes before the next view, and
        // those are not counted in the byteLength of either.
        Align();
        views_.push_back("{\"buffer\":0,\"byteOffset\":" + std::to_string(bin_.size()) + ",\"byteLength\":" +
                         std::to_string(bytes.size()) + "}");
        bin_ += bytes;
        return static_cast<int>(views_.size()) - 1;
    }
    // The whole JSON: rest holds its other members.
    std::string Json(const std::string& rest, const std::string& bufferUri) const {
        // The rest is a list of members without outer braces or a trailing comma, already holding
        // any indices returned by the calls that added data. With an empty bufferUri the buffer
        // gets no uri, which is how a .glb refers to its own binary chunk.
        std::string out = "{\"asset\":{\"version\":\"2.0\",\"generator\":\"y3d test\"}," + rest + ",\"bufferViews\":[";
        for (std::size_t i = 0; i < views_.size(); ++i) out += (i ? "," : "") + views_[i];
        out += "],\"accessors\":[";
        for (std::size_t i = 0; i < accessors_.size(); ++i) out += (i ? "," : "") + accessors_[i];
        // This is the unpadded size, so Bin() can be up to three bytes longer than the byteLength
        // stated here.
        out += "],\"buffers\":[{\"byteLength\":" + std::to_string(bin_.size()) +
               (bufferUri.empty() ? std::string() : ",\"uri\":\"" + bufferUri + "\"") + "}]}";
        return out;
    }
    std::string Glb(const std::string& rest) const { return MakeGlb(Json(rest, ""), Bin()); }
    // Pads a copy and leaves bin_ alone, so calling it between additions does not shift later
    // offsets.
    std::string Bin() const {
        std::string bin = bin_;
        while (bin.size() % 4 != 0) bin.push_back('\0');
        return bin;
    }
    // Spaces pad the JSON because they leave it valid. The binary part is written as given, so the
    // caller passes one already padded, as Bin() returns it. Static, so that tests can wrap JSON
    // they have altered and still get correct lengths.
    static std::string MakeGlb(std::string json, const std::string& bin) {
        while (json.size() % 4 != 0) json.push_back(' ');
        std::string out;
        // The container's numbers are little-endian; writing byte by byte gives that on any
        // machine.
        const auto u32 = [&](std::uint32_t v) {
            for (int k = 0; k < 4; ++k) out.push_back(static_cast<char>(v >> (8 * k)));
        };
        out += "glTF";
        u32(2);
        // The total counts the 12-byte header, then an 8-byte chunk header before each of the two
        // chunks, then both padded contents.
        u32(static_cast<std::uint32_t>(12 + 8 + json.size() + 8 + bin.size()));
        u32(static_cast<std::uint32_t>(json.size()));
        u32(0x4E4F534A);
        out += json;
        u32(static_cast<std::uint32_t>(bin.size()));
        // Written low byte first this puts the letters BIN into the file, right after the chunk's
        // length. DeclinesHostileBytes searches for them to find that length.
        u32(0x004E4942);
        out += bin;
        return out;
    }

private:
    void Align() {
        while (bin_.size() % 4 != 0) bin_.push_back('\0');
    }
    // Gives each accessor a view of its own and returns the accessor's index. That equals the
    // view's index only until View() is called directly for an image, so the two must not be
    // interchanged.
    int Add(const void* data, std::size_t size, int componentType, const char* type, int count) {
        const int view = View(std::string(static_cast<const char*>(data), size));
        accessors_.push_back("{\"bufferView\":" + std::to_string(view) + ",\"componentType\":" + std::to_string(componentType) +
                             ",\"count\":" + std::to_string(count) + ",\"type\":\"" + type + "\"}");
        return static_cast<int>(accessors_.size()) - 1;
    }
    std::string bin_;
    std::vector<std::string> views_, accessors_;
};

// A grid of quads: its position, normal and uv accessors and indices.
struct cGrid {
    // These are accessor indices for use in the JSON, not data. An indices value of -1 means the
    // primitive is drawn without an index accessor.
    int position, normal, uv, uv1, indices;
    int vertices;
};

// A grid of quads by quads cells has (quads + 1) squared vertices and six indices per cell: 2
// gives 9 vertices and 24 indices. A componentType of 0 asks for no index accessor.
cGrid AddGrid(cGltfMaker& maker, int quads, int componentType, float lift = 0) {
    const int n = quads + 1;
    std::vector<float> p, nn, uv, uv1;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            // The height cycles through 0, 0.1 and 0.2 with i * j % 3, so the surface is not flat;
            // lift moves a whole grid up so that several in one file have different positions.
            p.insert(p.end(), {static_cast<float>(i) / static_cast<float>(quads), lift + 0.1f * static_cast<float>(i * j % 3),
                               static_cast<float>(j) / static_cast<float>(quads)});
            nn.insert(nn.end(), {0.0f, 1.0f, 0.0f});
            // Steps such as 0.3 / 7 have no exact float, so a reader that rounds or flips them
            // differently shows up in the bitwise comparison.
            uv.insert(uv.end(), {0.3f * static_cast<float>(i) / 7.0f, 0.7f * static_cast<float>(j) / 3.0f});
            uv1.insert(uv1.end(), {static_cast<float>(j) / 3.0f, 1.1f * static_cast<float>(i)});
        }
    std::vector<std::uint32_t> indices;
    for (int j = 0; j < quads; ++j)
        for (int i = 0; i < quads; ++i) {
            // Two triangles per cell with a common diagonal. For the first cell of a grid with n =
            // 3 they are 0, 3, 1 and 1, 3, 4.
            const std::uint32_t a = static_cast<std::uint32_t>(j * n + i), un = static_cast<std::uint32_t>(n);
            indices.insert(indices.end(), {a, a + un, a + 1, a + 1, a + un, a + un + 1});
        }
    cGrid g{};
    g.vertices = n * n;
    // Positions are added first, so in a fresh maker they are accessor 0 in view 0 at offset 0.
    // The tests that edit the first "count" or "byteLength" in the JSON depend on this order.
    g.position = maker.Floats(p, "VEC3", n * n);
    g.normal = maker.Floats(nn, "VEC3", n * n);
    g.uv = maker.Floats(uv, "VEC2", n * n);
    g.uv1 = maker.Floats(uv1, "VEC2", n * n);
    g.indices = componentType == 0 ? -1 : maker.Indices(indices, componentType);
    return g;
}

// A negative material leaves the member out, which is different from naming material 0. The second
// uv set is in the buffer anyway but is named only on request.
std::string Primitive(const cGrid& g, int material = -1, bool uv1 = false) {
    std::string out = "{\"attributes\":{\"POSITION\":" + std::to_string(g.position) + ",\"NORMAL\":" + std::to_string(g.normal) +
                      ",\"TEXCOORD_0\":" + std::to_string(g.uv) + (uv1 ? ",\"TEXCOORD_1\":" + std::to_string(g.uv1) : "") + "}";
    if (g.indices >= 0) out += ",\"indices\":" + std::to_string(g.indices);
    if (material >= 0) out += ",\"material\":" + std::to_string(material);
    return out + "}";
}

// Unindexed triangles: every three vertices one.
cGrid AddSoup(cGltfMaker& maker) {
    // A unit square as two triangles with the corners written out. Vertices 1 and 3 agree in
    // position, normal and uv, and so do 2 and 5, so joining identical vertices has something to
    // work on.
    std::vector<float> p = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    std::vector<float> n(18, 0.0f), uv = {0, 0, 1, 0, 0, 1, 1, 0, 1, 1, 0, 1};
    for (int i = 0; i < 6; ++i) n[static_cast<std::size_t>(3 * i + 2)] = 1.0f;
    cGrid g{};
    g.vertices = 6;
    g.position = maker.Floats(p, "VEC3", 6);
    g.normal = maker.Floats(n, "VEC3", 6);
    g.uv = maker.Floats(uv, "VEC2", 6);
    // There is no second uv data: both members name the same accessor.
    g.uv1 = g.uv;
    g.indices = -1;
    return g;
}

// The start of a PNG followed by filler, 48 bytes that no decoder would accept as a picture. It
// serves here as bytes to be carried through unchanged.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(40, 'x');

// Three bytes become 24 bits and then four digits. A last group of one byte ends in "==" and one
// of two bytes in "=": 10 bytes give 16 characters ending in "==", 12 bytes give 16 without
// padding.
std::string Base64(const std::string& bytes) {
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // The cast to unsigned char comes before the shift, as a byte such as 0x89 could otherwise
        // be sign-extended and set bits above the 24 in use.
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
        out += digits[v >> 18 & 63];
        out += digits[v >> 12 & 63];
        out += i + 1 < bytes.size() ? digits[v >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? digits[v & 63] : '=';
    }
    return out;
}

// Files that the reader takes, each through both ways.
TEST(GltfReader, TakesWhatItReadsAsAssimpDoes) {
    const cFolder folder;
    struct cCase {
        std::string name, bytes;
    };
    // The cases are gathered first and run in one loop at the end, so files that a case refers to
    // must be written to the folder while it is being built.
    std::vector<cCase> cases;
    {  // the benchmark's grid
        cGltfMaker m;
        const cGrid g = AddGrid(m, 6, 5125);
        cases.push_back({"grid.glb", m.Glb("\"scene\":0,\"scenes\":[{\"nodes\":[0]}],\"nodes\":[{\"mesh\":0,\"name\":\"grid\"}],"
                                           "\"meshes\":[{\"name\":\"grid\",\"primitives\":[" + Primitive(g) + "]}]")});
    }
    {  // two primitives (u16 and u8 indices), one without a material; an unindexed mesh; unnamed things
        cGltfMaker m;
        const cGrid a = AddGrid(m, 3, 5123), b = AddGrid(m, 2, 5121, 1.0f), soup = AddSoup(m);
        cases.push_back({"primitives.glb",
                         m.Glb("\"scenes\":[{\"nodes\":[0,1]}],\"nodes\":[{\"mesh\":0,\"name\":\"m_two\"},{\"mesh\":1}],"
                               "\"meshes\":[{\"name\":\"two\",\"primitives\":[" + Primitive(a, 1) + "," + Primitive(b) + "]},"
                               "{\"primitives\":[" + Primitive(soup, 0) + "]}],"
                               "\"materials\":[{\"name\":\"red\",\"pbrMetallicRoughness\":{\"baseColorFactor\":[0.8,0.1,0.1,0.5]}},"
                               "{\"name\":\"blue\",\"doubleSided\":true,\"alphaMode\":\"BLEND\",\"alphaCutoff\":0.25,"
                               "\"emissiveFactor\":[0.1,0.2,0.3],\"pbrMetallicRoughness\":{\"baseColorFactor\":[0.1,0.1,0.9,1],"
                               "\"metallicFactor\":0.25,\"roughnessFactor\":0.6}}]")});
    }
    {  // a node tree: translation, rotation, scale, a matrix, a mesh used twice, nodes unnamed
        cGltfMaker m;
        const cGrid g = AddGrid(m, 2, 5125);
        // The scene's root is node 3, which holds 0 and 2, and 2 holds 1, so the order in the
        // array is not that of the tree. The extras mix a string, a fraction, positive and
        // negative integers, the largest unsigned 64-bit number and a boolean, each of which must
        // come out as Assimp's comment handling has it.
        cases.push_back({"tree.glb",
                         m.Glb("\"scene\":0,\"scenes\":[{\"name\":\"the scene\",\"nodes\":[3]}],\"nodes\":["
                               "{\"name\":\"m_child\",\"mesh\":0,\"translation\":[1,2,3],\"rotation\":[0.1825742,0.3651484,0.5477226,0.7302967],"
                               "\"scale\":[2,0.5,1.5]},"
                               "{\"mesh\":0,\"matrix\":[1,0,0,0,0,0.8,0.6,0,0,-0.6,0.8,0,4.5,-1,2.25,1]},"
                               "{\"name\":\"holder\",\"children\":[1],\"rotation\":[0,0.7071068,0,0.7071068],"
                               "\"extras\":{\"comment\":\"a holder\",\"weight\":2.5,\"count\":3,\"offset\":-4,\"big\":18446744073709551615,"
                               "\"shown\":true}},"
                               "{\"name\":\"top\",\"children\":[0,2],\"scale\":[0.01,0.01,0.01]}],"
                               "\"meshes\":[{\"name\":\"shared\",\"primitives\":[" + Primitive(g) + "]}]")});
    }
    {  // textures: external with a sampler, embedded in the .glb, a data: URI, the other maps, a second uv set
        cGltfMaker m;
        const cGrid a = AddGrid(m, 2, 5125), b = AddGrid(m, 2, 5125, 2.0f), c = AddGrid(m, 1, 5123, 3.0f), d = AddGrid(m, 1, 5121, 4.0f);
        // The four grids have added five accessors with a view each, 0 to 19, so this image is
        // view 20. The index is taken from the return value because it belongs to a view, not an
        // accessor.
        const int image = m.View(kPng);
        // Materials name textures, and textures name images and samplers, each by index. Material
        // 2, for instance, leads through texture 2, which has no sampler, to the data: image, and
        // reads it with uv set 1, hence the third argument of its Primitive call.
        cases.push_back({"textured.glb",
                         m.Glb("\"scenes\":[{\"nodes\":[0,1,2,3]}],\"nodes\":[{\"name\":\"m_a\",\"mesh\":0},{\"name\":\"m_b\",\"mesh\":1},"
                               "{\"name\":\"m_c\",\"mesh\":2},{\"name\":\"m_d\",\"mesh\":3}],"
                               "\"meshes\":[{\"name\":\"a\",\"primitives\":[" + Primitive(a, 0) + "]},{\"name\":\"b\",\"primitives\":[" +
                               Primitive(b, 1) + "]},{\"name\":\"c\",\"primitives\":[" + Primitive(c, 2, true) + "]},{\"name\":\"d\",\"primitives\":[" +
                               Primitive(d, 3) + "]}],"
                               "\"materials\":[{\"name\":\"outside\",\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":0}}},"
                               "{\"name\":\"inside\",\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":1},"
                               "\"metallicRoughnessTexture\":{\"index\":2}},\"normalTexture\":{\"index\":2,\"scale\":0.5},"
                               "\"occlusionTexture\":{\"index\":0,\"strength\":0.75},\"emissiveTexture\":{\"index\":3}},"
                               "{\"name\":\"second set\",\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":2,\"texCoord\":1}}},"
                               "{\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":3}}}],"
                               "\"textures\":[{\"source\":0,\"sampler\":0},{\"source\":1,\"sampler\":1},{\"source\":2},{\"source\":3,\"sampler\":2}],"
                               "\"samplers\":[{\"wrapS\":33071,\"wrapT\":33648,\"magFilter\":9729,\"minFilter\":9987},{\"name\":\"plain\"},"
                               "{\"wrapS\":10497,\"wrapT\":33071}],"
                               "\"images\":[{\"uri\":\"wood%20grain.png\"},{\"name\":\"inside\",\"bufferView\":" + std::to_string(image) +
                               ",\"mimeType\":\"image/png\"},{\"name\":\"from data\",\"uri\":\"data:image/jpeg;base64," + Base64(kPng) +
                               "\"},{\"uri\":\"sub/glow.png\"}]")});
        // A short image in a data: URI (its bytes held apart from the larger ones).
        cases.push_back({"tiny.glb", m.Glb("\"scenes\":[{\"nodes\":[0]}],\"nodes\":[{\"name\":\"m_a\",\"mesh\":0}],"
                                           "\"meshes\":[{\"name\":\"a\",\"primitives\":[" + Primitive(a, 0) + "]}],"
                                           "\"materials\":[{\"name\":\"small\",\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":1}},"
                                           "\"emissiveTexture\":{\"index\":0}}],\"textures\":[{\"source\":0},{\"source\":1}],"
                                           "\"images\":[{\"uri\":\"data:image/png;base64," + Base64(kPng.substr(0, 12)) +
                                           "\"},{\"uri\":\"data:image/png;base64," + Base64(kPng.substr(0, 10)) + "\"}]")});
    }
    {  // a .gltf with its .bin beside it, and one with its buffer in a data: URI
        cGltfMaker m;
        const cGrid g = AddGrid(m, 3, 5125);
        // The same members serve both files below, so they differ only in where the buffer lives.
        const std::string rest = "\"scenes\":[{\"nodes\":[0]}],\"nodes\":[{\"name\":\"m_grid\",\"mesh\":0}],"
                                 "\"meshes\":[{\"name\":\"grid\",\"primitives\":[" + Primitive(g, 0) + "]}],"
                                 "\"materials\":[{\"name\":\"tex\",\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":0}}}],"
                                 "\"textures\":[{\"source\":0}],\"images\":[{\"uri\":\"grid.png\"}]";
        folder.Write("separate.bin", m.Bin());
        cases.push_back({"separate.gltf", m.Json(rest, "separate.bin")});
        cases.push_back({"inline.gltf", m.Json(rest, "data:application/octet-stream;base64," + Base64(m.Bin()))});
    }
    for (const cCase& c : cases) {
        const std::string path = folder.Write(c.name, c.bytes);
        std::string declined;
        // Unlike with the sample models, declining is a failure here: these files hold only what
        // the reader is meant to take.
        EXPECT_TRUE(Compare(path, declined)) << c.name << ": declined: " << declined;
    }
}

// What the reader leaves to Assimp: declined with a reason, never read differently.
TEST(GltfReader, DeclinesWhatItDoesNotRead) {
    cGltfMaker m;
    const cGrid g = AddGrid(m, 2, 5125);
    const std::string nodes = "\"scenes\":[{\"nodes\":[0]}],\"nodes\":[{\"mesh\":0}]";
    const std::string p = std::to_string(g.position), n = std::to_string(g.normal), i = std::to_string(g.indices);
    const auto mesh = [&](const std::string& primitive) { return "\"meshes\":[{\"primitives\":[" + primitive + "]}]"; };
    // Left without its closing brace on purpose, so that a case can append a member such as a mode
    // before closing it.
    const std::string plain = "{\"attributes\":{\"POSITION\":" + p + ",\"NORMAL\":" + n + "},\"indices\":" + i;
    // Each case departs from a readable file in one feature, and its name appears in the failure
    // message. "sparse" and "accessor past the end" look ordinary in this table because their
    // change is made to the finished JSON in the loop, where the accessors exist.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"lines", nodes + "," + mesh(plain + ",\"mode\":1}")},
        {"no normals", nodes + "," + mesh("{\"attributes\":{\"POSITION\":" + p + "},\"indices\":" + i + "}")},
        {"colours", nodes + "," + mesh("{\"attributes\":{\"POSITION\":" + p + ",\"NORMAL\":" + n + ",\"COLOR_0\":" + n + "}}")},
        {"tangents", nodes + "," + mesh("{\"attributes\":{\"POSITION\":" + p + ",\"NORMAL\":" + n + ",\"TANGENT\":" + n + "}}")},
        {"morph targets", nodes + "," + mesh(plain + ",\"targets\":[{\"POSITION\":" + p + "}]}")},
        {"skin", "\"scenes\":[{\"nodes\":[0]}],\"nodes\":[{\"mesh\":0,\"skin\":0}],\"skins\":[{\"joints\":[0]}]," + mesh(plain + "}")},
        {"animation", nodes + "," + mesh(plain + "}") + ",\"animations\":[{\"channels\":[],\"samplers\":[]}]"},
        {"camera", "\"scenes\":[{\"nodes\":[0]}],\"nodes\":[{\"mesh\":0,\"camera\":0}],\"cameras\":[{\"type\":\"perspective\"}]," + mesh(plain + "}")},
        {"extension used", "\"extensionsUsed\":[\"KHR_materials_unlit\"]," + nodes + "," + mesh(plain + "}")},
        {"node extras of an object", "\"scenes\":[{\"nodes\":[0]}],\"nodes\":[{\"mesh\":0,\"extras\":{\"a\":{\"b\":1}}}]," + mesh(plain + "}")},
        {"node extensions", "\"scenes\":[{\"nodes\":[0]}],\"nodes\":[{\"mesh\":0,\"extensions\":{}}]," + mesh(plain + "}")},
        {"index as position", nodes + "," + mesh("{\"attributes\":{\"POSITION\":" + i + ",\"NORMAL\":" + n + "},\"indices\":" + i + "}")},
        {"uv of normals", nodes + "," + mesh("{\"attributes\":{\"POSITION\":" + p + ",\"NORMAL\":" + n + ",\"TEXCOORD_0\":" + n + "}}")},
        {"accessor past the end", nodes + "," + mesh(plain + "}")},
        {"mesh past the end", "\"scenes\":[{\"nodes\":[0]}],\"nodes\":[{\"mesh\":7}]," + mesh(plain + "}")},
        {"node within itself", "\"scenes\":[{\"nodes\":[0]}],\"nodes\":[{\"mesh\":0,\"children\":[0]}]," + mesh(plain + "}")},
        {"node twice", "\"scenes\":[{\"nodes\":[0,0]}],\"nodes\":[{\"mesh\":0}]," + mesh(plain + "}")},
        {"no scene", "\"nodes\":[{\"mesh\":0}]," + mesh(plain + "}")},
        {"a key twice", nodes + "," + mesh(plain + ",\"mode\":4,\"mode\":4}")},
        {"mode a float", nodes + "," + mesh(plain + ",\"mode\":4.0}")},
        {"a name with NUL", "\"scenes\":[{\"nodes\":[0]}],\"nodes\":[{\"mesh\":0,\"name\":\"a\\u0000b\"}]," + mesh(plain + "}")},
        {"matrix of 15", "\"scenes\":[{\"nodes\":[0]}],\"nodes\":[{\"mesh\":0,\"matrix\":[1,0,0,0,0,1,0,0,0,0,1,0,0,0,0]}]," + mesh(plain + "}")},
        {"sparse", nodes + "," + mesh(plain + "}")},
    };
    for (const auto& [name, rest] : cases) {
        std::string json = m.Json(rest, "");
        // The name is turned into a std::string so that the text is compared and not the pointer.
        // The inserted member lands right after the opening brace of the first accessor, 14
        // characters into the match.
        if (std::string(name) == "sparse")
            json.replace(json.find("\"accessors\":[{") + 14, 0, "\"sparse\":{\"count\":0},");
        // The first accessor with nine elements is the positions. Its claim grows to 900 elements,
        // 10,800 bytes, while its view still holds 108.
        if (std::string(name) == "accessor past the end")
            json.replace(json.find("\"count\":9"), 9, "\"count\":900");
        // Fresh for each case, so a reason left by the case before cannot satisfy the check below.
        std::string declined;
        EXPECT_EQ(y3d::ReadGltfBytes(cGltfMaker::MakeGlb(json, m.Bin()), true, {}, declined), nullptr) << name;
        EXPECT_FALSE(declined.empty()) << name;
    }
}

// Hostile bytes: every truncation of a file, a huge count, an accessor past
// its buffer: each declined, nothing read past the bytes, nothing allocated
// for what the file does not hold.
TEST(GltfReader, DeclinesHostileBytes) {
    cGltfMaker m;
    // One quad: 4 vertices and 6 indices, 172 bytes of buffer in all. Its smallness makes trying
    // each possible length affordable, and its numbers, count 4 and byteLength 48, are those the
    // edits further down search for.
    const cGrid g = AddGrid(m, 1, 5123);
    const std::string rest = "\"scenes\":[{\"nodes\":[0]}],\"nodes\":[{\"mesh\":0}],\"meshes\":[{\"primitives\":[" + Primitive(g) + "]}]";
    const std::string glb = m.Glb(rest);
    std::string declined;
    // The untouched file must be read first. Otherwise the refusals below could come from some
    // other trait of the file and would prove nothing.
    ASSERT_NE(y3d::ReadGltfBytes(glb, true, {}, declined), nullptr) << declined;
    for (std::size_t size = 0; size < glb.size(); ++size) {
        const std::string cut = glb.substr(0, size);
        EXPECT_EQ(y3d::ReadGltfBytes(cut, true, {}, declined), nullptr) << size;
        EXPECT_FALSE(declined.empty()) << size;
    }
    // The same read from files, in parts: a truncated file and a .gltf whose .bin is short.
    const cFolder folder;
    // No bytes at all, one byte short of the 20 that the header and first chunk header take, the
    // middle of the file, and all but its last byte.
    for (const std::size_t size : {std::size_t{0}, std::size_t{19}, glb.size() / 2, glb.size() - 1}) {
        EXPECT_EQ(y3d::ReadGltfFile(folder.Write("cut.glb", glb.substr(0, size)), declined), nullptr) << size;
        EXPECT_FALSE(declined.empty()) << size;
    }
    // The JSON goes on stating 172 bytes while the file has 20. The reason must name the .bin, so
    // that the user knows which of the two files is at fault.
    folder.Write("short.bin", m.Bin().substr(0, 20));
    EXPECT_EQ(y3d::ReadGltfFile(folder.Write("short.gltf", m.Json(rest, "short.bin")), declined), nullptr);
    EXPECT_NE(declined.find("short.bin"), std::string::npos) << declined;
    EXPECT_EQ(y3d::ReadGltfFile(folder.Write("missing.gltf", m.Json(rest, "missing.bin")), declined), nullptr);
    // The chunks' lengths larger than the file.
    for (std::size_t at : {std::size_t{12}, glb.find("BIN") - 4}) {
        std::string bad = glb;
        // The byte at offset 3 is the highest of the little-endian length, so the chunk claims
        // more than two thousand million bytes. Offset 12 is the JSON chunk's length; the other
        // stands just before the letters BIN.
        bad[at + 3] = '\x7f';
        EXPECT_EQ(y3d::ReadGltfBytes(bad, true, {}, declined), nullptr) << at;
    }
    const std::string json = m.Json(rest, "");
    // Each pair is a text to find and its replacement. The values include a count that overflows
    // 32 bits once multiplied by an element's 12 bytes, one that does not fit 32 bits at all, and
    // indices of a buffer and a view that do not exist.
    for (const std::pair<const char*, const char*>& edit : std::vector<std::pair<const char*, const char*>>{
             {"\"count\":4", "\"count\":4294967295"},
             {"\"count\":4", "\"count\":99999999999999"},
             {"\"byteOffset\":0", "\"byteOffset\":4294967200"},
             {"\"byteLength\":48", "\"byteLength\":4294967295"},
             {"\"buffer\":0", "\"buffer\":3"},
             {"\"bufferView\":0", "\"bufferView\":77"},
             {"\"componentType\":5126", "\"componentType\":5130"},
         }) {
        std::string bad = json;
        const std::size_t at = bad.find(edit.first);
        // Without this an edit whose text no longer occurs in the JSON would go on with an invalid
        // position.
        ASSERT_NE(at, std::string::npos) << edit.first;
        bad.replace(at, std::strlen(edit.first), edit.second);
        // The container is built anew around the edited JSON, so its chunk lengths are right and
        // the refusal must come from the edited value. Only the first match was replaced, which is
        // in view 0 or accessor 0.
        EXPECT_EQ(y3d::ReadGltfBytes(cGltfMaker::MakeGlb(bad, m.Bin()), true, {}, declined), nullptr) << edit.second;
        EXPECT_FALSE(declined.empty()) << edit.second;
    }
    // Text that is not JSON, or not glTF.
    for (const char* text : {"", "{}", "{\"asset\":{\"version\":\"1.0\"}}", "[1,2]", "{\"asset\":", "\xEF\xBB\xBF{}"})
        EXPECT_EQ(y3d::ReadGltfBytes(text, false, {}, declined), nullptr) << text;
}

}  // namespace
