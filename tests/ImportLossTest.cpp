// What a 3-D file holds that the model file cannot carry is told, one warning
// per kind, and what can be carried in another form is converted and named:
// glTF files written by the test, each with one kind of content, through the
// importer process and through the command line.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Scratch.h"
#include "cli/Diagnosis.h"
#include "import/ForeignModel.h"
#include "import/SceneMapping.h"

namespace y3d {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace y3d::testing;

// A glTF file with one triangle mesh "hull" under node "hull" and material
// "paint" whose base colour texture is "hull.png"; each case adds to it. The
// binary data lives in a data URI.
class cGltf {
public:
    // Builds the smallest document the cases can extend: one scene, one node, one mesh, one
    // material. Further items are appended, so the first added node, mesh, material, image or
    // texture gets number 1, and the cases rely on those numbers.
    cGltf() {
        // The explicit json::array calls matter: nlohmann reads a braced list of pairs that start
        // with strings as an object, so a list holding one object needs the wrapper to stay an
        // array. The accessors and bufferViews arrays must exist before the first Floats call,
        // which appends to both.
        doc = {{"asset", {{"version", "2.0"}}},
               {"scene", 0},
               {"scenes", json::array({{{"nodes", json::array({0})}}})},
               {"nodes", json::array({{{"name", "hull"}, {"mesh", 0}}})},
               {"images", json::array({{{"uri", "hull.png"}}})},
               {"textures", json::array({{{"source", 0}}})},
               {"materials",
                json::array({{{"name", "paint"},
                              {"pbrMetallicRoughness",
                               {{"baseColorTexture", {{"index", 0}}}, {"baseColorFactor", {1, 1, 1, 1}}}}}})},
               {"accessors", json::array()},
               {"bufferViews", json::array()}};
        // Each attribute's value is the number of its accessor. Braced lists are evaluated left to
        // right, so POSITION is 0, NORMAL 1 and TEXCOORD_0 2. The primitive has no index list, so
        // its three vertices form the triangle in the order given.
        json attributes = {{"POSITION", Floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3", true)},
                           {"NORMAL", Floats({0, 0, 1, 0, 0, 1, 0, 0, 1}, "VEC3")},
                           {"TEXCOORD_0", Floats({0, 0, 1, 0, 0, 1}, "VEC2")}};
        doc["meshes"] = json::array({{{"name", "hull"},
                                      {"primitives", json::array({{{"attributes", attributes}, {"material", 0}}})}}});
    }

    // The reference points into doc. Adding accessors, images or textures leaves it valid, but
    // appending to the meshes array may move the elements and make it dangle. Material() below has
    // the same limit for the materials array.
    json& Primitive() { return doc["meshes"][0]["primitives"][0]; }
    json& Material() { return doc["materials"][0]; }

    // An accessor of float values; its number.
    int Floats(const std::vector<float>& values, const char* type, bool bounds = false) {
        // Four bytes per float, copied in host byte order; glTF buffers are little-endian, so the
        // two agree on a little-endian machine.
        std::string bytes(values.size() * 4, '\0');
        std::memcpy(bytes.data(), values.data(), bytes.size());
        const std::string t = type;
        // Names other than the four compared fall through to 4, which serves VEC4.
        const int components = t == "SCALAR" ? 1 : t == "VEC2" ? 2 : t == "VEC3" ? 3 : t == "MAT4" ? 16 : 4;
        // The count is of elements, not floats: nine values as VEC3 give 3. The number of values
        // must be a multiple of the components, since the division drops a remainder.
        json accessor = {{"bufferView", View(bytes)},
                         {"componentType", 5126},
                         {"count", values.size() / components},
                         {"type", type}};
        // glTF demands min and max on the positions and on the key times of an animation, so
        // callers pass true for those.
        if (bounds) {
            // Starting from the infinities lets the first value of each component replace both
            // bounds. For the base triangle's positions this gives min 0, 0, 0 and max 1, 1, 0. An
            // empty list would leave infinities, which JSON cannot express.
            std::vector<float> lo(components, INFINITY), hi(components, -INFINITY);
            for (std::size_t i = 0; i < values.size(); ++i) {
                // Values are interleaved, so i % components picks the component: with VEC3, value
                // 4 is the y of the second vertex.
                lo[i % components] = std::min(lo[i % components], values[i]);
                hi[i % components] = std::max(hi[i % components], values[i]);
            }
            accessor["min"] = lo;
            accessor["max"] = hi;
        }
        doc["accessors"].push_back(accessor);
        return static_cast<int>(doc["accessors"].size()) - 1;
    }
    // The 16-bit counterpart of Floats, with two bytes per value and no bounds. A type other than
    // SCALAR counts as four components, so 12 values as VEC4 make 3 elements. Returns the
    // accessor's number.
    int Shorts(const std::vector<std::uint16_t>& values, const char* type, bool indices = false) {
        std::string bytes(values.size() * 2, '\0');
        std::memcpy(bytes.data(), values.data(), bytes.size());
        const int components = std::string(type) == "SCALAR" ? 1 : 4;
        doc["accessors"].push_back({{"bufferView", View(bytes, indices)},
                                    {"componentType", 5123},
                                    {"count", values.size() / components},
                                    {"type", type}});
        return static_cast<int>(doc["accessors"].size()) - 1;
    }
    // An image of its own and a texture of it; the texture's number.
    int Texture(const std::string& uri) {
        doc["images"].push_back({{"uri", uri}});
        // The image was appended just before, so its number is the new size less one. Images and
        // textures start with one entry each and grow together here, so the first call gives image
        // 1 and texture 1.
        doc["textures"].push_back({{"source", doc["images"].size() - 1}});
        return static_cast<int>(doc["textures"].size()) - 1;
    }

    // Encodes the binary data gathered so far and saves the document with it inside. Accessors
    // must be added before this call, since later ones would point past the stored buffer. Calling
    // it again replaces the buffers entry rather than adding a second.
    void Write(const std::string& path) {
        static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string base64;
        for (std::size_t i = 0; i < data_.size(); i += 3) {
            // Three bytes are packed into 24 bits and cut into four 6-bit digits. The cast to an
            // unsigned byte comes first because a negative char would extend its sign over the
            // higher bits.
            std::uint32_t n = static_cast<std::uint8_t>(data_[i]) << 16;
            if (i + 1 < data_.size()) n |= static_cast<std::uint8_t>(data_[i + 1]) << 8;
            if (i + 2 < data_.size()) n |= static_cast<std::uint8_t>(data_[i + 2]);
            base64 += kDigits[(n >> 18) & 63];
            base64 += kDigits[(n >> 12) & 63];
            // A short last group is padded: one left-over byte gives two digits and "==", two
            // bytes give three digits and "=". Decoders need this to recover the exact byteLength.
            base64 += i + 1 < data_.size() ? kDigits[(n >> 6) & 63] : '=';
            base64 += i + 2 < data_.size() ? kDigits[n & 63] : '=';
        }
        doc["buffers"] = json::array(
            {{{"byteLength", data_.size()}, {"uri", "data:application/octet-stream;base64," + base64}}});
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the file is complete before an importer opens it.
        std::ofstream(path) << doc.dump(1);
    }

    // Open to the cases, which edit it freely. Binary content has to go through Floats or Shorts,
    // which keep the views in step with the private data_.
    json doc;

private:
    // Appends bytes to the single buffer and describes them with a new view, whose number it
    // returns. Zero bytes are added first until the offset is a multiple of 4, since glTF wants
    // each accessor aligned to its component size; after 6 bytes of data the next view would start
    // at 8.
    int View(const std::string& bytes, bool indices = false) {
        while (data_.size() % 4 != 0) data_.push_back('\0');
        // The offset is read after the padding and before the bytes are appended; moving either
        // step would make the view point at the wrong data.
        json view = {{"buffer", 0}, {"byteOffset", data_.size()}, {"byteLength", bytes.size()}};
        if (indices) view["target"] = 34963;
        data_ += bytes;
        doc["bufferViews"].push_back(view);
        return static_cast<int>(doc["bufferViews"].size()) - 1;
    }
    // Only grows, so the offsets in views already handed out stay right.
    std::string data_;
};

// Tests either call Import, which goes straight to ImportForeignModel and lets them look at the
// model and facts, or run the tool with Y3d and look at its exit code and output. Both work on
// files in the scratch directory.
class ImportLoss : public cScratchTest {
protected:
    ImportLoss() : cScratchTest("import-loss") {}

    // All that one import gave back. Tests assert ok before they look at the model, and print
    // error when it is false.
    struct cImported {
        bool ok = false;
        cModelDescription model;
        std::vector<std::string> warnings;
        cImportFacts facts;
        std::string error;
    };
    // Writes the document to the scratch directory and imports it. The document is taken by
    // non-const reference because Write stores the buffer in it. A failed import is not asserted
    // here but returned in ok, so the calling test decides.
    cImported Import(cGltf& gltf, bool layers = true) const {
        const std::string name = "model.gltf";
        gltf.Write(Path(name));
        cImported r;
        cImportOptions options;
        // The importer fills the result's own facts through this pointer; options lives only as
        // long as this call, so the pointer does not outlast it.
        options.facts = &r.facts;
        options.layers = layers;
        r.ok = ImportForeignModel(Path(name), options, r.model, r.warnings, r.error);
        return r;
    }
};

// How many of the warnings start with the source's words for a loss.
std::size_t Losses(const std::vector<std::string>& warnings) {
    std::size_t n = 0;
    // rfind with position 0 can match only at the start, so a warning that merely contains these
    // words further on is not counted.
    for (const std::string& w : warnings) n += w.rfind("the source holds ", 0) == 0 ? 1 : 0;
    return n;
}

// Without layers, as --no-layers imports: the normal and emissive maps are
// losses too.
TEST_F(ImportLoss, EachKindOfLossIsOneWarningWithItsCountAndItems) {
    // Each case gets a fresh document from the constructor, so the kinds cannot mix. An empty list
    // of warnings means that the content must not be reported as a loss.
    const struct {
        const char* name;
        std::function<void(cGltf&)> add;
        std::vector<std::string> warnings;  // the losses, in the order they are told
    } cases[] = {
        {"nothing lost", [](cGltf&) {}, {}},
        {"skin",
         [](cGltf& g) {
             // Four joints and four weights for each of the three vertices. The joint numbers
             // index the skin's joints list, not the nodes: 0 is bone_a and 1 is bone_b, each with
             // half the weight.
             g.Primitive()["attributes"]["JOINTS_0"] = g.Shorts({0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0}, "VEC4");
             g.Primitive()["attributes"]["WEIGHTS_0"] = g.Floats({0.5, 0.5, 0, 0, 0.5, 0.5, 0, 0, 0.5, 0.5, 0, 0}, "VEC4");
             g.doc["nodes"][0]["skin"] = 0;
             // The hull is node 0, so bone_a becomes node 1 and names node 2 as its child before
             // bone_b is appended as that node. Only node 1 is added to the scene, because bone_b
             // is reached through its parent.
             g.doc["nodes"].push_back({{"name", "bone_a"}, {"children", {2}}});
             g.doc["nodes"].push_back({{"name", "bone_b"}, {"translation", {0, 1, 0}}});
             g.doc["scenes"][0]["nodes"].push_back(1);
             std::vector<float> inverses;
             // Builds two identity matrices: in a 4x4 matrix the diagonal elements are 0, 5, 10
             // and 15, those divisible by 5.
             for (int m = 0; m < 2; ++m)
                 for (int k = 0; k < 16; ++k) inverses.push_back(k % 5 == 0 ? 1.0f : 0.0f);
             // Element 13 of the second matrix is its y translation, as glTF stores matrices by
             // columns. The -1 undoes bone_b's translation of +1, so the bind pose leaves the
             // vertices where they are.
             inverses[16 + 13] = -1.0f;
             g.doc["skins"] = json::array({{{"joints", {1, 2}}, {"inverseBindMatrices", g.Floats(inverses, "MAT4")}}});
         },
         {"the source holds 1 skinned mesh: \"hull\" (2 joints); the file cannot carry skins or joints, so they are "
          "written in their bind pose"}},
        {"morph targets",
         [](cGltf& g) {
             // A target holds offsets from the base positions, one per vertex; these would lift
             // the triangle by 1 in z.
             g.Primitive()["targets"] =
                 json::array({{{"POSITION", g.Floats({0, 0, 1, 0, 0, 1, 0, 0, 1}, "VEC3", true)}}});
         },
         {"the source holds 1 mesh with morph targets: \"hull\" (1 target); the file cannot carry morph targets, so "
          "each mesh is written in its base shape"}},
        {"animations",
         [](cGltf& g) {
             // Two keys, at 0 and 1, matched by two VEC3 positions in the output, of which the
             // second moves the hull by 2 in y.
             const int times = g.Floats({0, 1}, "SCALAR", true);
             const int moves = g.Floats({0, 0, 0, 0, 2, 0}, "VEC3");
             g.doc["animations"] = json::array({{{"name", "hover"},
                                                 {"channels", json::array({{{"sampler", 0},
                                                                            {"target", {{"node", 0}, {"path", "translation"}}}}})},
                                                 {"samplers", json::array({{{"input", times}, {"output", moves}}})}}});
         },
         {"the source holds 1 animation: \"hover\"; the file cannot carry animations; they are left out"}},
        {"vertex colours",
         [](cGltf& g) {
             // One colour per vertex: red, green and blue. They would tint the surface, so leaving
             // them out is a loss.
             g.Primitive()["attributes"]["COLOR_0"] = g.Floats({1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1}, "VEC4");
         },
         {"the source holds 1 mesh with vertex colours: \"hull\"; the file cannot carry vertex colours; they are left "
          "out (bake them into the texture)"}},
        {"white vertex colours change nothing",
         [](cGltf& g) {
             // Twelve ones are three white, opaque vertices. Multiplying by white changes nothing,
             // so no warning is expected although the attribute is there.
             g.Primitive()["attributes"]["COLOR_0"] = g.Floats(std::vector<float>(12, 1.0f), "VEC4");
         },
         {}},
        {"a second set of texture coordinates",
         [](cGltf& g) { g.Primitive()["attributes"]["TEXCOORD_1"] = g.Floats({0, 0, 2, 0, 0, 2}, "VEC2"); },
         {"the source holds 1 mesh with more than one set of texture coordinates: \"hull\" (2 sets); the file "
          "carries one set, the one the diffuse texture reads; the others are left out"}},
        {"maps",
         [](cGltf& g) {
             // All three kinds of map sit on one material, yet each gets a warning of its own, in
             // the order normal, emissive, occlusion.
             g.Material()["normalTexture"] = {{"index", g.Texture("hull_n.png")}};
             g.Material()["emissiveTexture"] = {{"index", g.Texture("hull_e.png")}};
             g.Material()["occlusionTexture"] = {{"index", g.Texture("hull_o.png")}};
         },
         {"the source holds 1 material with a normal map: \"paint\" (hull_n.png); the file carries the diffuse texture "
          "only; the normal map is left out",
          "the source holds 1 material with an emissive map: \"paint\" (hull_e.png); the file carries the diffuse "
          "texture only; the emissive map is left out",
          "the source holds 1 material with an occlusion map: \"paint\" (hull_o.png); the file carries the diffuse "
          "texture only; the occlusion map is left out"}},
        {"metal-rough map",
         [](cGltf& g) {
             g.Material()["pbrMetallicRoughness"]["metallicRoughnessTexture"] = {{"index", g.Texture("hull_mr.png")}};
         },
         {"the source holds 1 material with a metal-rough map: \"paint\" (hull_mr.png); the file carries the diffuse "
          "texture only; the metal-rough map is left out"}},
        {"double-sided", [](cGltf& g) { g.Material()["doubleSided"] = true; },
         {"the source holds 1 double-sided material: \"paint\"; the file cannot mark a material double-sided; its "
          "faces show from the front only"}},
        {"wrap modes",
         [](cGltf& g) {
             // Only the base colour texture gets this sampler. A glTF texture without one repeats,
             // which is why the other cases give no such warning.
             g.doc["samplers"] = json::array({{{"wrapS", 33071}, {"wrapT", 33648}}});
             g.doc["textures"][0]["sampler"] = 0;
         },
         {"the source holds 1 material whose texture does not repeat: \"paint\" (clamp in u, mirror in v); the file "
          "cannot carry wrap modes; the game decides how the texture repeats"}},
        {"cameras",
         [](cGltf& g) {
             // The camera is used by a new node, number 1, which has to be listed in the scene to
             // be part of it.
             g.doc["cameras"] = json::array(
                 {{{"name", "eye"}, {"type", "perspective"}, {"perspective", {{"yfov", 1.0}, {"znear", 0.1}}}}});
             g.doc["nodes"].push_back({{"name", "eye"}, {"camera", 0}});
             g.doc["scenes"][0]["nodes"].push_back(1);
         },
         {"the source holds 1 camera: \"eye\"; the file cannot carry cameras; they are left out"}},
        {"lights",
         [](cGltf& g) {
             // The light is defined once at the top of the document and the node refers to it by
             // its number in that list.
             g.doc["extensionsUsed"] = {"KHR_lights_punctual"};
             g.doc["extensions"] = {
                 {"KHR_lights_punctual", {{"lights", json::array({{{"name", "lamp"}, {"type", "point"}}})}}}};
             g.doc["nodes"].push_back({{"name", "lamp"}, {"extensions", {{"KHR_lights_punctual", {{"light", 0}}}}}});
             g.doc["scenes"][0]["nodes"].push_back(1);
         },
         {"the source holds 1 light: \"lamp\"; the file cannot carry light sources (an l_ node marks a light's "
          "place); they are left out"}},
        {"points and lines",
         [](cGltf& g) {
             // This reference stays valid while Floats runs, since that appends to other arrays of
             // the document.
             json& primitives = g.doc["meshes"][0]["primitives"];
             // Both primitives share these two vertices, which count as 2 points but as 1 line.
             // The names hull-1 and hull-2 in the warnings match the primitives' places in the
             // mesh, where 0 is the triangle.
             const int points = g.Floats({0, 0, 0, 1, 1, 1}, "VEC3", true);
             primitives.push_back({{"attributes", {{"POSITION", points}}}, {"mode", 0}});
             primitives.push_back({{"attributes", {{"POSITION", points}}}, {"mode", 1}});
         },
         {"the source holds 1 mesh with points: \"hull-1\" (2 points); the file holds triangles only; the points are "
          "left out",
          "the source holds 1 mesh with lines: \"hull-2\" (1 line); the file holds triangles only; the lines are left "
          "out"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cGltf gltf;
        c.add(gltf);
        const cImported r = Import(gltf, false);
        ASSERT_TRUE(r.ok) << r.error;
        // Takes as many warnings from the front as there are losses. This equals the list of
        // losses only if they come before the other warnings, so the comparison checks that order
        // too.
        std::vector<std::string> losses(r.warnings.begin(), r.warnings.begin() + static_cast<long>(Losses(r.warnings)));
        EXPECT_EQ(losses, c.warnings);
        // The base colour is white and there is no texture transform, so nothing needs converting
        // in these cases.
        EXPECT_TRUE(r.facts.conversions.empty());
    }
}

// Six copies join the original, which makes seven materials. The message names the first four and
// counts the other three, so its length stays bounded.
TEST_F(ImportLoss, ManyItemsOfAKindAreCountedAndTheFirstFewNamed) {
    cGltf gltf;
    for (int i = 1; i < 7; ++i) {
        // A copy, not a reference: the append below may move the array's elements. Material, mesh
        // and node i are added in the same round, so one number serves for all three, and the
        // meshes share the original's accessors.
        json material = gltf.Material();
        material["name"] = "paint" + std::to_string(i);
        gltf.doc["materials"].push_back(material);
        json mesh = gltf.doc["meshes"][0];
        mesh["primitives"][0]["material"] = i;
        mesh["name"] = "hull" + std::to_string(i);
        gltf.doc["meshes"].push_back(mesh);
        gltf.doc["nodes"].push_back({{"name", "hull" + std::to_string(i)}, {"mesh", i}});
        gltf.doc["scenes"][0]["nodes"].push_back(i);
    }
    // Set after the loop so that the original material is marked along with its copies.
    for (json& material : gltf.doc["materials"]) material["doubleSided"] = true;
    const cImported r = Import(gltf);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(Losses(r.warnings), 1u);
    EXPECT_EQ(r.warnings[0],
              "the source holds 7 double-sided materials: \"paint\", \"paint1\", \"paint2\", \"paint3\" and 3 more; the "
              "file cannot mark a material double-sided; its faces show from the front only");
}

// The expected coordinates are worked out here from the transform itself and compared with the
// imported vertices. For offset 0.5, 0.25 and scale 2, 3, the corner (1, 0) becomes (2.5, 0.25)
// and (0, 1) becomes (0.5, 3.25).
TEST_F(ImportLoss, TextureTransformsAreBakedIntoTheTextureCoordinates) {
    const struct {
        const char* name;
        json transform;
        std::string line;
    } cases[] = {
        {"offset and scale",
         {{"offset", {0.5, 0.25}}, {"scale", {2, 3}}},
         "the texture transform (offset, scale, rotation) of 1 material is baked into the texture coordinates: "
         "\"paint\" (offset 0.5, 0.25; scale 2, 3; rotation 0)"},
        {"rotation", {{"rotation", 0.5}}, ""},
        {"all three", {{"offset", {-0.25, 0.5}}, {"rotation", 1.25}, {"scale", {1.5, 0.5}}}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cGltf gltf;
        gltf.doc["extensionsUsed"] = {"KHR_texture_transform"};
        gltf.Material()["pbrMetallicRoughness"]["baseColorTexture"]["extensions"] = {{"KHR_texture_transform", c.transform}};
        const cImported r = Import(gltf);
        ASSERT_TRUE(r.ok) << r.error;
        ASSERT_EQ(r.facts.conversions.size(), 1u);
        // An empty line in the table means that only the coordinates are checked, not the wording.
        if (!c.line.empty()) {
            EXPECT_EQ(r.facts.conversions[0], c.line);
        }
        // The transform as glTF defines it: T * R * S, the rotation matrix
        // (cos, sin, -sin, cos) by columns.
        const double ox = c.transform.value("offset", json::array({0.0, 0.0}))[0].get<double>();
        const double oy = c.transform.value("offset", json::array({0.0, 0.0}))[1].get<double>();
        const double sx = c.transform.value("scale", json::array({1.0, 1.0}))[0].get<double>();
        const double sy = c.transform.value("scale", json::array({1.0, 1.0}))[1].get<double>();
        const double rotation = c.transform.value("rotation", 0.0);
        // The same coordinates that the constructor gives TEXCOORD_0, in the same order; the loop
        // relies on the vertices keeping that order.
        const double uvs[3][2] = {{0, 0}, {1, 0}, {0, 1}};
        ASSERT_EQ(r.model.meshes.size(), 1u);
        ASSERT_EQ(r.model.meshes[0].vertices.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            // Scaling comes first, then the rotation, then the offset. Any other order gives
            // different results as soon as two of them are present, as in the last case.
            const double u = uvs[i][0] * sx, v = uvs[i][1] * sy;
            const double cs = std::cos(rotation), sn = std::sin(rotation);
            // Elements 3 and 4 of a vertex are u and v, after the position. The tolerance covers
            // the importer's floats against the doubles used here.
            EXPECT_NEAR(r.model.meshes[0].vertices[i][3], cs * u - sn * v + ox, 1e-5) << i;
            EXPECT_NEAR(r.model.meshes[0].vertices[i][4], sn * u + cs * v + oy, 1e-5) << i;
        }
    }
}

TEST_F(ImportLoss, TheSetTheTextureReadsIsWrittenAndLinearColoursBecomeSrgb) {
    cGltf gltf;
    // Set 1 differs from set 0 in every corner, so the vertices show which set was taken: the
    // second corner has u 0.75 here but 1 in set 0.
    gltf.Primitive()["attributes"]["TEXCOORD_1"] = gltf.Floats({0.5, 0.5, 0.75, 0.5, 0.5, 0.75}, "VEC2");
    gltf.Material()["pbrMetallicRoughness"]["baseColorTexture"]["texCoord"] = 1;
    gltf.Material()["pbrMetallicRoughness"]["baseColorFactor"] = {0.2, 0.5, 1.0, 0.5};
    const cImported r = Import(gltf);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.facts.conversions,
              (std::vector<std::string>{
                  "the diffuse texture of 1 material reads another set of texture coordinates, which is the one "
                  "written: \"paint\" (set 1)",
                  "the base colours of 1 material are converted from linear to sRGB display values: \"paint\""}));
    ASSERT_EQ(r.model.meshes.size(), 1u);
    // Exact comparison is possible because 0.75 has an exact binary form.
    EXPECT_EQ(r.model.meshes[0].vertices[1][3], 0.75f);
    EXPECT_EQ(r.model.meshes[0].vertices[2][4], 0.75f);
    // The other set is the loss.
    ASSERT_EQ(Losses(r.warnings), 1u);
    EXPECT_EQ(r.warnings[0].rfind("the source holds 1 mesh with more than one set of texture coordinates", 0), 0u);
    const auto& diffuse = r.model.materials[0].diffuse;
    // The sRGB curve for larger values is 1.055 * x^(1/2.4) - 0.055, so 0.2 becomes about 0.4845
    // and 0.5 about 0.7354; 1 stays 1.
    EXPECT_NEAR(diffuse[0], 0.4845, 1e-4);
    EXPECT_NEAR(diffuse[1], 0.7354, 1e-4);
    EXPECT_EQ(diffuse[2], 1.0f);
    EXPECT_EQ(diffuse[3], 0.5f);  // alpha is no colour
    EXPECT_EQ(LinearToSrgb(0.0f), 0.0f);
    // Close to black the curve is a straight line, 12.92 * x, so 0.002 gives 0.02584. The base
    // colours above do not reach this branch.
    EXPECT_NEAR(LinearToSrgb(0.002f), 0.02584f, 1e-5);
}

// Two triangles whose shared corners are given twice, with other tangents
// and colours: the file holds neither, so the corners are one vertex each.
TEST_F(ImportLoss, VerticesThatDifferOnlyInWhatTheFileDoesNotHoldAreJoined) {
    cGltf gltf;
    json& attributes = gltf.Primitive()["attributes"];
    // Six corners without an index list. Corner 3 repeats corner 1 and corner 5 repeats corner 2
    // in position, normal and texture coordinates; the tangents and colours below differ between
    // the two triangles.
    attributes["POSITION"] = gltf.Floats({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, "VEC3", true);
    attributes["NORMAL"] = gltf.Floats({0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}, "VEC3");
    attributes["TEXCOORD_0"] = gltf.Floats({0, 0, 1, 0, 0, 1, 1, 0, 1, 1, 0, 1}, "VEC2");
    attributes["TANGENT"] = gltf.Floats({1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1}, "VEC4");
    attributes["COLOR_0"] = gltf.Floats({1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1}, "VEC4");
    const cImported r = Import(gltf);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.model.meshes.size(), 1u);
    const cMeshDescription& mesh = r.model.meshes[0];
    // Vertices are numbered by first appearance: corners 0, 1 and 2 keep their numbers and corner
    // 4 becomes vertex 3. Without joining there would be six.
    EXPECT_EQ(mesh.vertices, (std::vector<std::array<float, 5>>{
                                 {0, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {0, 1, 0, 0, 1}, {1, 1, 0, 1, 1}}));
    ASSERT_EQ(mesh.triangles.size(), 2u);
    // Corners 3, 4 and 5 map to vertices 1, 3 and 2, and both halves of the six numbers follow
    // that order.
    EXPECT_EQ(mesh.triangles[1], (std::array<std::uint16_t, 6>{1, 3, 2, 1, 3, 2}));
}

TEST_F(ImportLoss, TheCommandLineTellsLossesAndConversionsAndStrictStops) {
    cGltf gltf;
    gltf.Material()["doubleSided"] = true;
    // Grey rather than white, so that the file has a conversion to tell as well as a loss.
    gltf.Material()["pbrMetallicRoughness"]["baseColorFactor"] = {0.5, 0.5, 0.5, 1};
    gltf.Write(Path("model.gltf"));
    const std::string loss =
        "the source holds 1 double-sided material: \"paint\"; the file cannot mark a material double-sided; its faces "
        "show from the front only";
    const std::string conversion =
        "converted: the base colours of 1 material are converted from linear to sRGB display values: \"paint\"";

    // An ordinary export succeeds and puts both messages on the error stream; only the loss is
    // marked as a warning.
    cProcessResult r = Y3d({"export", "model.gltf", "-o", "model.y3d"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("y3d: warning: " + loss + "\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("y3d: " + conversion + "\n"), std::string::npos) << r.err;

    // For info the same messages are part of the report on standard output. The count of 1 shows
    // that a conversion is not counted as a warning.
    r = Y3d({"info", "model.gltf"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("\n" + conversion + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("warnings: 1\n  " + loss + "\n"), std::string::npos) << r.out;

    // With --strict the loss is what stops the export, so it is printed without the word
    // "warning", the exit code is 1 and no output file may appear.
    r = Y3d({"export", "model.gltf", "-o", "strict.y3d", "--strict"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("y3d: " + loss + "\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--strict: every warning stops the export"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(Path("strict.y3d")));

    r = Y3d({"import", "model.gltf", "-o", "model.json"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("y3d: warning: " + loss + "\n"), std::string::npos) << r.err;
}

TEST_F(ImportLoss, TheRefusalForWantOfATextureMarksTheEmbeddedOnes) {
    const std::string glb = std::string(Y3D_SOURCE_DIR) + "/tests/fixtures/import/embedded.glb";
    const cProcessResult r = Y3d({"info", glb});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("has its texture embedded in the 3-D file: --textures DIR writes it out\n"), std::string::npos)
        << r.out;
    // The stop before the warnings.
    EXPECT_LT(r.out.find("the export would stop: All materials need a texture"), r.out.find("\n  material '"));
}

// Three warnings of one kind and 25 of another are followed by a stop, which is added last on
// purpose: it must still be printed first.
TEST(FindingLines, StopsComeFirstAndEachKindIsAGroupOfItsOwn) {
    std::vector<cFinding> findings;
    std::vector<std::string> warnings;
    for (int i = 0; i < 3; ++i) warnings.push_back("mesh 'm" + std::to_string(i) + "' has no texture coordinates; they are all 0");
    for (int i = 0; i < 25; ++i) warnings.push_back("material 'x" + std::to_string(i) + "' has its texture embedded");
    AddImportWarnings(warnings, findings);
    cFinding stop;
    stop.stop = true;
    stop.message = "All materials need a texture";
    stop.text = "mesh \"m0\": its material \"x0\" has no diffuse texture";
    stop.remedy = "name one";
    findings.push_back(stop);
    // With at most 20 lines per kind the result is 3 lines for the stop (0 to 2), 3 for the meshes
    // (3 to 5), 20 for the materials (6 to 25) and one line for the remaining 5, which makes 27.
    const std::vector<std::string> lines = FindingLines(findings, false, "", "warning: ", 20);
    ASSERT_GE(lines.size(), 8u);
    EXPECT_EQ(lines[0], "All materials need a texture");
    EXPECT_EQ(lines[1], "  mesh \"m0\": its material \"x0\" has no diffuse texture");
    EXPECT_EQ(lines[2], "  remedy: name one");
    EXPECT_EQ(lines[3], "warning: mesh 'm0' has no texture coordinates; they are all 0");
    EXPECT_EQ(lines[6], "warning: material 'x0' has its texture embedded");
    EXPECT_EQ(lines[26], "warning: ... and 5 more of this kind, 25 in all (y3d info lists them all)");
    EXPECT_EQ(lines.size(), 27u);
}

TEST_F(ImportLoss, InfoOfAModelFileSummarisesItAndChecksIt) {
    const std::string ship = std::string(Y3D_SOURCE_DIR) + "/examples/ship.json";
    // The model file is made by the tool itself, so the test needs no binary fixture.
    cProcessResult r = Y3d({"export", ship, "-o", "ship.y3d"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = Y3d({"info", "ship.y3d"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.rfind("model file: ship.y3d\nfile: ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("\nmaterials: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" mesh  parent "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\ncheck: valid: "), std::string::npos) << r.out;

    std::ifstream in(Path("ship.y3d"), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The last three bytes are cut off, so the file ends in the middle of its data. The stream
    // must be opened as binary, or line-end translation could change other bytes as well.
    std::ofstream(Path("short.y3d"), std::ios::binary) << bytes.substr(0, bytes.size() - 3);
    r = Y3d({"info", "short.y3d"});
    // A damaged file makes info fail, yet the report still carries the check's verdict on standard
    // output.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("\ncheck: truncated at byte "), std::string::npos) << r.out;
}

}  // namespace
}  // namespace y3d

namespace y3d {
namespace {

// A normal map beside the model and an emissive map inside it become the
// material's bump and glow layers; --textures writes their images under the
// names the game looks for; --no-layers keeps them out, told as losses.
TEST_F(ImportLoss, NormalAndEmissiveMapsBecomeTheBumpAndGlowLayers) {
    // The two maps take different routes on purpose: the normal map is a file beside the model,
    // the emissive map is embedded as a data URI. Both must end up as image files in the texture
    // directory.
    cGltf gltf;
    gltf.Material()["normalTexture"] = {{"index", gltf.Texture("hull_n.png")}};
    const std::string glow = "\x89PNG\r\n\x1a\nglow";  // only its bytes matter here
    std::string base64;
    {
        static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        // The same encoding as in cGltf::Write. The 12 bytes of glow divide evenly by 3, giving 16
        // digits and no padding.
        for (std::size_t i = 0; i < glow.size(); i += 3) {
            std::uint32_t n = static_cast<std::uint8_t>(glow[i]) << 16;
            if (i + 1 < glow.size()) n |= static_cast<std::uint8_t>(glow[i + 1]) << 8;
            if (i + 2 < glow.size()) n |= static_cast<std::uint8_t>(glow[i + 2]);
            base64 += kDigits[(n >> 18) & 63];
            base64 += kDigits[(n >> 12) & 63];
            base64 += i + 1 < glow.size() ? kDigits[(n >> 6) & 63] : '=';
            base64 += i + 2 < glow.size() ? kDigits[n & 63] : '=';
        }
    }
    gltf.Material()["emissiveTexture"] = {{"index", gltf.Texture("data:image/png;base64," + base64)}};
    gltf.Write(Path("model.gltf"));
    // The normal map beside the model: an image by its bytes (a PNG's signature).
    const std::string normal = std::string("\x89PNG\r\n\x1a\n", 8) + "normal image";
    std::ofstream(Path("hull_n.png"), std::ios::binary) << normal;
    std::ofstream(Path("hull.png"), std::ios::binary) << std::string("\x89PNG\r\n\x1a\n", 8) + "diffuse";

    cProcessResult r = Y3d({"info", "model.gltf", "--textures", "tex"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Only the keys !b and !g are added to the name, since the material has no map for a !s layer.
    EXPECT_NE(r.out.find("\nconverted: the maps of 1 material become its layers (the key !b, !g or !s in the "
                         "material's name; the game reads the images BASE_bump, BASE_glow and BASE_spec, BASE the "
                         "diffuse texture's base name): \"paint!b!g\" (normal map hull_n.png as its bump layer, "
                         "emissive map embedded as its glow layer)\n"),
              std::string::npos)
        << r.out;
    // The layer names come from the diffuse texture's base name: hull.png gives hull_bump and
    // hull_glow, whatever the source images were called.
    EXPECT_NE(r.out.find("textures: diffuse \"hull\" bump \"hull_bump\" glow \"hull_glow\"\n"), std::string::npos) << r.out;
    // Maps that become layers are conversions, so they must not be told as losses as well.
    EXPECT_NE(r.out.find("no warnings"), std::string::npos) << r.out;

    r = Y3d({"export", "model.gltf", "--textures", "tex", "-o", "model.y3d"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    auto read = [&](const std::string& name) {
        std::ifstream in(Path(name), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    // The images are compared byte for byte: they are written out unchanged, not decoded and
    // encoded again.
    EXPECT_EQ(read("tex/hull_bump.png"), normal);
    EXPECT_EQ(read("tex/hull_glow.png"), glow);
    r = Y3d({"dump", "model.y3d"});
    EXPECT_NE(r.out.find("format 18"), std::string::npos) << r.out;

    // Without layers the same file gives the loss message instead, and the conversion line must be
    // gone, so a map is never told both ways.
    r = Y3d({"info", "model.gltf", "--no-layers"});
    EXPECT_NE(r.out.find("the source holds 1 material with a normal map: \"paint\" (hull_n.png)"), std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("converted: the maps"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace y3d
