/*
 * Loads model descriptions from JSON text and from files, writes them back, and checks values and
 * messages exactly. One small model exists twice, as the text kIssueExample and as the value
 * IssueExample(); loading, writing, the round trip, the writer's refusals and the file test all
 * start from that pair, so a change to one of the two needs the same change in the other.
 * Descriptions are compared with == and, where the sign of a zero matters, also through the bits
 * of their floats. Refusals are compared as whole messages, with file name, line and column, so
 * rewording a message in the loader or writer breaks these tests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <random>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include "model/ModelJson.h"

namespace {

using y3d::cMeshDescription;
using y3d::cModelDescription;
namespace fs = std::filesystem;

// Copies the four bytes instead of casting a pointer, which the aliasing rules forbid.
std::uint32_t Bits(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

// The inverse of Bits, for floats that are easier to name by their pattern than by a decimal, such
// as neighbours one bit apart.
float FromBits(std::uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

// Every float of a description by its bits, so that -0 and +0 differ.
std::vector<std::uint32_t> FloatBits(const cModelDescription& d) {
    // Walks materials, meshes and bones in a fixed order into one flat list. The list keeps no
    // borders between items, so it tells that the numbers agree but not that they sit in the same
    // rows; comparing the descriptions themselves covers that.
    std::vector<std::uint32_t> bits;
    // A generic lambda because the arrays differ in length: four numbers in a colour, five in a
    // vertex, three in a normal, a position or a rotation.
    const auto add = [&](const auto& numbers) {
        for (float f : numbers) bits.push_back(Bits(f));
    };
    for (const auto& m : d.materials) {
        add(m.ambient);
        add(m.diffuse);
        add(m.specular);
    }
    for (const auto& m : d.meshes) {
        for (const auto& v : m.vertices) add(v);
        for (const auto& n : m.normals) add(n);
    }
    for (const auto& b : d.bones) {
        add(b.position);
        add(b.rotation);
    }
    return bits;
}

y3d::cModelLoadResult Parse(const std::string& text) { return y3d::ParseModelDescription(text, "model.json"); }

// In a raw literal the backslashes reach the parser as they stand, so "C:\\tex" here is a JSON
// escape and loads as a single backslash. The numbers are written as 1.0 or 0.0 on purpose: the
// writer gives them back as 1 and 0.
const char kIssueExample[] = R"({
  "materials": [
    { "name": "!phong_hull!b",
      "ambient": [0.2, 0.2, 0.2, 1.0], "diffuse": [0.8, 0.8, 0.8, 1.0], "specular": [0.0, 0.0, 0.0, 1.0],
      "diffuseTexture": "C:\\tex\\hull.tga" }
  ],
  "meshes": [
    { "name": "hull", "material": 0,
      "vertices": [[0.0, 1.0, 2.0, 0.5, 0.5]],
      "normals": [[0.0, 0.0, 1.0]],
      "triangles": [[0, 0, 0, 0, 0, 0]] }
  ],
  "bones": [
    { "name": "m_hull", "parent": "hull0", "position": [0.0, 0.0, 0.0], "rotation": [0.0, 0.0, 0.0], "comment": "text" }
  ]
})";

// Returns a fresh value on each call, so a test may change its copy freely. The members are filled
// by position: an added or moved field in the structs shifts the values in these braces.
cModelDescription IssueExample() {
    cModelDescription d;
    d.materials.push_back({"!phong_hull!b", {0.2f, 0.2f, 0.2f, 1.0f}, {0.8f, 0.8f, 0.8f, 1.0f}, {0, 0, 0, 1.0f},
                           "C:\\tex\\hull.tga"});
    // The six numbers of a triangle are three vertex indices followed by three normal indices.
    // With one vertex and one normal, 0 is the only index that can be valid.
    d.meshes.push_back({"hull", 0, {{0, 1, 2, 0.5f, 0.5f}}, {{0, 0, 1}}, {{0, 0, 0, 0, 0, 0}}});
    // The parent "hull0" is no bone of this description, and it still loads: a parent's name is
    // not looked up among the bones.
    d.bones.push_back({"m_hull", "hull0", {0, 0, 0}, {0, 0, 0}, "text"});
    return d;
}

TEST(ModelJson, IssueExampleLoads) {
    const y3d::cModelLoadResult r = Parse(kIssueExample);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.description, IssueExample());
    // The comparison above cannot tell -0 from +0, as float == holds them equal; the bits can.
    EXPECT_EQ(FloatBits(r.description), FloatBits(IssueExample()));

    // Keys in any order: triangles may come before the vertices they name.
    const y3d::cModelLoadResult reordered = Parse(R"({
      "bones": [{ "comment": "text", "rotation": [0, 0, 0], "position": [0, 0, 0], "parent": "hull0", "name": "m_hull" }],
      "meshes": [{ "triangles": [[0, 0, 0, 0, 0, 0]], "normals": [[0, 0, 1]], "vertices": [[0, 1, 2, 0.5, 0.5]],
                   "material": 0, "name": "hull" }],
      "materials": [{ "diffuseTexture": "C:\\tex\\hull.tga", "specular": [0, 0, 0, 1], "diffuse": [0.8, 0.8, 0.8, 1],
                      "ambient": [0.2, 0.2, 0.2, 1], "name": "!phong_hull!b" }]
    })");
    // A triangle met before its vertices cannot be checked against their number yet, so this load
    // passes only if that check waits until the mesh has been read.
    ASSERT_TRUE(reordered.ok) << reordered.error;
    EXPECT_EQ(reordered.description, IssueExample());
}

// Only the name is required. The expected values below fix the default of each other member, and
// anyone who changes a default in the loader has to change them too.
TEST(ModelJson, LeftOutItemsTakeTheirDefaults) {
    const y3d::cModelLoadResult r = Parse(R"({
        "materials": [{"name": "plain"}, {"name": "rgb", "ambient": [0.5, 0.25, 1], "diffuseTexture": ""}],
        "meshes": [{"name": "empty"}, {"name": "none", "material": -1}],
        "bones": [{"name": "root"}, {"name": "child", "parent": "", "comment": ""}]
    })");
    ASSERT_TRUE(r.ok) << r.error;
    cModelDescription expected;
    expected.materials.push_back({"plain", {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, ""});
    // A colour of three numbers gets 1 as its fourth, whereas a colour left out altogether is four
    // zeros. So [0.5, 0.25, 1] becomes 0.5, 0.25, 1, 1, while the diffuse that was not given stays
    // 0, 0, 0, 0.
    expected.materials.push_back({"rgb", {0.5f, 0.25f, 1, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}, ""});
    // No material is -1, whether the key is left out, as in this mesh, or given as -1, as in the
    // next.
    expected.meshes.push_back({"empty", -1, {}, {}, {}});
    expected.meshes.push_back({"none", -1, {}, {}, {}});
    // A comment that is not there stays apart from an empty one: this bone gets no value, the next
    // an empty string. For the parent there is no such difference, as both give an empty string.
    expected.bones.push_back({"root", "", {0, 0, 0}, {0, 0, 0}, std::nullopt});
    expected.bones.push_back({"child", "", {0, 0, 0}, {0, 0, 0}, std::string()});
    EXPECT_EQ(r.description, expected);
    EXPECT_EQ(FloatBits(r.description), FloatBits(expected));  // zeros are +0

    const y3d::cModelLoadResult bom = Parse("\xEF\xBB\xBF{}");  // a UTF-8 byte order mark at the start is skipped
    ASSERT_TRUE(bom.ok) << bom.error;
    EXPECT_EQ(bom.description, cModelDescription());
}

// A vertex or normal index is any whole number from 0 to 65535, however it is written.
TEST(ModelJson, IndicesAreWholeNumbersInAnyForm) {
    const y3d::cModelLoadResult r = Parse(R"({"meshes": [{"name": "m",
        "vertices": [[0, 0, 0, 0, 0], [1, 0, 0, 0, 0], [0, 1, 0, 0, 0]], "normals": [[0, 0, 1], [0, 0, -1]],
        "triangles": [[0, 1.0, 2e0, -0, 0.1e1, 1], [2, 1, 0, 0, 0, 0.0]]}]})");
    ASSERT_TRUE(r.ok) << r.error;
    using cTriangle = std::array<std::uint16_t, 6>;
    // In the first row 1.0, 2e0, -0 and 0.1e1 become 1, 2, 0 and 1. The mesh has three vertices
    // and two normals, so the first three places may go up to 2 and the last three only up to 1.
    EXPECT_EQ(r.description.meshes[0].triangles, (std::vector<cTriangle>{{0, 1, 2, 0, 1, 1}, {2, 1, 0, 0, 0, 0}}));
}

// Numbers are read as double, then rounded to f32 once.
TEST(ModelJson, NumbersBecomeTheNearestF32) {
    // The expected bits are written out rather than computed, so the test does not lean on the
    // compiler's reading of the same decimal. Numbers too small for f32 are no error: 1e-400
    // becomes a zero that keeps its sign. 1E-45 lies nearest to the smallest f32 above zero, about
    // 1.4e-45, and so gives the pattern 1.
    const struct {
        const char* text;
        std::uint32_t bits;
    } cases[] = {
        {"0.1", 0x3dcccccdu},
        {"-0", 0x80000000u},
        {"-0.0e5", 0x80000000u},
        {"1E-45", 0x00000001u},
        {"1e-400", 0x00000000u},
        {"-1e-400", 0x80000000u},
        {"3.4028235677973362e38", 0x7f7fffffu},  // just below the point where f32 turns infinite
        {"-3.4028235e+38", 0xff7fffffu},
        {"12345678901234567890123", 0x642750aeu},  // beyond 64-bit integers
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The number goes in as text, character for character. Passing it through a C++ double
        // first would lose the spelling under test.
        const y3d::cModelLoadResult r =
            Parse(std::string(R"({"bones": [{"name": "b", "position": [)") + c.text + ", 0, 0]}]}");
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(Bits(r.description.bones[0].position[0]), c.bits);
    }
}

// Many numbers of every form, each as the double nearest to its text rounded
// once to f32: long mantissas, large and small exponents, halfway cases.
TEST(ModelJson, EveryNumberRoundsAsFromCharsThenF32) {
    // A fixed seed keeps the texts the same from run to run, and each failure prints the text
    // concerned.
    std::mt19937_64 random(14);
    std::vector<std::string> texts;
    for (int i = 0; i < 20000; ++i) {
        std::string t = random() % 2 ? "-" : "";
        const int digits = 1 + static_cast<int>(random() % 24);
        // The first digit is 1 to 9, as JSON allows no leading zero in a number of several digits.
        t += static_cast<char>('1' + random() % 9);
        for (int d = 1; d < digits; ++d) t += static_cast<char>('0' + random() % 10);
        // Puts the point 0 to digits - 1 places from the end, so at least one digit stays in front
        // of it, which JSON demands. "-12" with one place becomes "-1.2".
        if (random() % 2) t.insert(t.size() - static_cast<std::size_t>(random() % digits), ".");
        // A point at the very end is no JSON, so a digit follows it: "12." becomes "12.5".
        if (t.back() == '.') t += '5';
        // With 24 digits the exponent is at most 6, with one digit at most 29, so the value stays
        // below 1e30, well under the limit of f32 at about 3.4e38.
        const int most = 30 - digits;  // keeps every number within f32
        // Two in three numbers get an exponent, from -60 up to most. The low end lies far under
        // the smallest f32, so rounding to zero is tried as well.
        if (random() % 3) t += "e" + std::to_string(static_cast<int>(random() % static_cast<unsigned>(most + 61)) - 60);
        texts.push_back(t);
    }
    // These patterns are a float just above 1, the smallest normal one, the last but one of the
    // finite ones, one whose shortest decimal is awkward when read through double, and the
    // smallest above zero. Adding 1 to a pattern gives the next larger float, which for 0x7f7ffffe
    // is still finite.
    for (std::uint32_t bits : {0x3f800001u, 0x00800000u, 0x7f7ffffeu, 0x15ae43fdu, 0x00000001u}) {
        // Just beside the point halfway between two floats.
        const double mid = (static_cast<double>(FromBits(bits)) + static_cast<double>(FromBits(bits + 1))) / 2;
        char text[64];
        // The midpoint of two neighbouring floats is exact in double. One step of a double below
        // it must round down and one above it must round up; a parser that is off in the last bit
        // of the double gets one of them wrong.
        for (const double d : {mid, std::nextafter(mid, 0.0), std::nextafter(mid, 1e300)}) {
            // Seventeen significant digits are enough to name one double exactly, so the text
            // reads back as d itself.
            std::snprintf(text, sizeof text, "%.17g", d);
            texts.push_back(text);
        }
    }
    std::string json = R"({"meshes": [{"name": "m", "vertices": [)";
    for (std::size_t i = 0; i < texts.size(); ++i)
        json += std::string(i ? ", " : "") + "[" + texts[i] + ", 0, 0, 0, 0]";
    json += "]}]}";
    const y3d::cModelLoadResult r = Parse(json);
    ASSERT_TRUE(r.ok) << r.error;
    // The loop below indexes the vertices by the position of their text, so their number has to be
    // right before it starts.
    ASSERT_EQ(r.description.meshes[0].vertices.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // std::from_chars serves as the reference: it gives the double nearest to the text, and
        // the cast then rounds once to f32. Reading straight to float would round differently in
        // some halfway cases.
        double d = 0;
        std::from_chars(texts[i].data(), texts[i].data() + texts[i].size(), d);
        ASSERT_EQ(Bits(r.description.meshes[0].vertices[i][0]), Bits(static_cast<float>(d))) << texts[i];
    }
}

// The brackets are left open, so the text is also cut short. The refusal still has to name the
// first bracket that does not belong, not the end of the text.
std::string Nested(const std::string& before, char bracket, std::size_t depth) {
    return before + std::string(depth, bracket);
}

TEST(ModelJson, RefusedInputsNameTheFileAndTheItem) {
    // Four bytes over the limit of 31 for a bone's name.
    const std::string longName(35, 'n');
    std::string manyBones = R"({"bones": [)";
    // Runs to kMaxModelItems inclusive, which makes one bone more than the 65536 allowed. The
    // first takes 11 characters and each later one 12 with its comma, after 11 characters of
    // opening: 11 + 11 + 65535 * 12 + 1 = 786443 stand before the bone refused, hence column
    // 786444.
    for (std::size_t i = 0; i <= y3d::kMaxModelItems; ++i) manyBones += i ? R"(,{"name":""})" : R"({"name":""})";
    manyBones += "]}";
    // The text before the members is 26 characters long, so they begin at column 27, and the value
    // after "material": at column 39. A change to this wrapper moves the columns of all cases that
    // use it.
    const auto mesh = [](const std::string& members) { return R"({"meshes": [{"name": "m", )" + members + "}]}"; };
    const struct {
        // A std::string rather than a char pointer, because one of the cases starts with a NUL
        // byte and would otherwise end up empty.
        std::string text;
        // The verdict expected from the independent parser, not from the loader. It may be false
        // where the message speaks of something else: in a text cut short after a name that is a
        // number, the wrong type comes first and is told. The case with 1e400 is false because
        // that parser also refuses numbers beyond double's range.
        bool validJson;
        std::string message;
    } cases[] = {
        // the JSON text
        {"", false, "model.json: empty, expected a model description (a JSON object)"},
        {" \r\n\t", false, "model.json: empty, expected a model description (a JSON object)"},
        {std::string("\0\x01\x02", 3), false, "model.json: line 1, column 1: invalid JSON: expected a value, found byte 0x00"},
        {R"({"materials": [})", false, "model.json: line 1, column 16: invalid JSON: expected a value, found '}'"},
        {R"({"meshes": [])", false, "model.json: line 1, column 14: invalid JSON: unexpected end of text, expected ',' or '}'"},
        {R"({"meshes": [] "bones": []})", false, "model.json: line 1, column 15: invalid JSON: expected ',' or '}', found '\"'"},
        {"\xEF\xBB\xBF{x", false, "model.json: line 1, column 2: invalid JSON: expected a key in double quotes, found 'x'"},
        {R"({meshes: []})", false, "model.json: line 1, column 2: invalid JSON: expected a key in double quotes, found 'm'"},
        {R"({"meshes" []})", false, "model.json: line 1, column 11: invalid JSON: expected ':', found '['"},
        {R"({"meshes": [], })", false, "model.json: line 1, column 16: invalid JSON: expected a key in double quotes, found '}'"},
        {"{\n  \"bones\": [\n    {\"name\": \"\xc3\xa9\",, }\n  ]\n}", false,
         "model.json: line 3, column 18: invalid JSON: expected a key in double quotes, found ','"},
        {R"({"bones": [{"name": "a\qb"}]})", false, "model.json: line 1, column 23: invalid JSON: invalid escape in a string"},
        {"{\"bones\": [{\"name\": \"a\tb\"}]}", false,
         "model.json: line 1, column 23: invalid JSON: control character inside a string (write it as an escape such as \\n)"},
        {"{\"bones\": [{\"name\": \"\xff\"}]}", false,
         "model.json: line 1, column 22: invalid JSON: invalid UTF-8 inside a string (save the file as UTF-8)"},
        {"{\"bones\": [{\"name\": \"\xed\xa0\x80\"}]}", false,  // a surrogate written as UTF-8
         "model.json: line 1, column 22: invalid JSON: invalid UTF-8 inside a string (save the file as UTF-8)"},
        {R"({"bones": [{"name": "\ud800"}]})", false,
         "model.json: line 1, column 22: invalid JSON: invalid \\u escape in a string (a high surrogate without its low one)"},
        {R"({"bones": [{"name": "\u12"}]})", false,
         "model.json: line 1, column 22: invalid JSON: invalid \\u escape in a string (four hex digits expected)"},
        {R"({"bones": [{"name": "open)", false, "model.json: line 1, column 21: invalid JSON: a string without its closing quote"},
        {mesh(R"("material": 01)"), false, "model.json: line 1, column 39: invalid JSON: invalid number"},
        {mesh(R"("material": 1.)"), false, "model.json: line 1, column 39: invalid JSON: invalid number"},
        {mesh(R"("material": -)"), false, "model.json: line 1, column 39: invalid JSON: invalid number"},
        {mesh(R"("material": 1e)"), false, "model.json: line 1, column 39: invalid JSON: invalid number"},
        {mesh(R"("material": NaN)"), false, "model.json: line 1, column 39: invalid JSON: expected a value, found 'N'"},
        {mesh(R"("material": tru)"), false, "model.json: line 1, column 39: invalid JSON: invalid literal"},
        {"{} x", false, "model.json: line 1, column 4: invalid JSON: text after the end of the model description"},
        {R"({"meshes": [{"name": "m"} /* note */]})", false,
         "model.json: line 1, column 27: invalid JSON: expected ',' or ']', found '/'"},
        // cut short, or more after the end: a fault before the end comes first
        {R"({"meshes": [{"name": "m")", false, "model.json: line 1, column 25: invalid JSON: unexpected end of text, expected ',' or '}'"},
        {R"({"meshes": [)", false, "model.json: line 1, column 13: invalid JSON: unexpected end of text, expected a value"},
        {R"({"bones": [{"name": 5})", false, "model.json: line 1, column 21: bones[0].name: expected a string, found a number"},
        {R"({"meshes": [{"name": "m", "vertices": [[1e39, 0)", false,
         "model.json: line 1, column 41: meshes[0].vertices[0][0]: 1e39 is too large for f32"},
        {R"({"meshes": [{"name": "m"]})", false, "model.json: line 1, column 25: invalid JSON: expected ',' or '}', found ']'"},
        {R"({"meshes": []}])", false, "model.json: line 1, column 15: invalid JSON: text after the end of the model description"},
        {R"({"meshes": []}})", false, "model.json: line 1, column 15: invalid JSON: text after the end of the model description"},
        {R"({"bones": [{"name": 5}]} x)", false, "model.json: line 1, column 21: bones[0].name: expected a string, found a number"},
        // columns count characters, from after a byte order mark
        {"\xEF\xBB\xBF{\n\t\"bones\": [{\"name\": \"\xc3\xa9\", \"parent\": 1}]}", true,
         "model.json: line 2, column 36: bones[0].parent: expected a string, found a number"},
        {"{\"bones\": [{\"name\": \"\xc3\xa9\"}, {\"name\": \"\xc3\xa9\", \"comment\": \"\\u0000\"}]}", true,
         "model.json: line 1, column 52: bones[1].comment: a NUL character inside the text"},
        // types, lengths and keys
        {"[]", true, "model.json: line 1, column 1: top level: expected an object, found an array"},
        {R"("model")", true, "model.json: line 1, column 1: top level: expected an object, found a string"},
        {R"({"materials": {}})", true, "model.json: line 1, column 15: materials: expected an array of materials, found an object"},
        {R"({"materials": [1]})", true, "model.json: line 1, column 16: materials[0]: expected an object (a material), found a number"},
        {R"({"materials": [{}]})", true, "model.json: line 1, column 16: materials[0]: \"name\" is missing"},
        {R"({"meshes": [{"material": 0}]})", true, "model.json: line 1, column 13: meshes[0]: \"name\" is missing"},
        {R"({"bones": [{"name": "a"}, {"parent": "a"}]})", true, "model.json: line 1, column 27: bones[1]: \"name\" is missing"},
        {R"({"mesh": []})", true, "model.json: line 1, column 2: mesh: unknown key (known: materials, meshes, bones)"},
        {R"({"materials": [{"name": "a", "diffuseTextur": "x.tga"}]})", true,
         "model.json: line 1, column 30: materials[0].diffuseTextur: unknown key (known: name, ambient, diffuse, specular, diffuseTexture)"},
        {mesh(R"("Name": "n")"), true,
         "model.json: line 1, column 27: meshes[0].Name: unknown key (known: name, material, vertices, normals, triangles)"},
        {R"({"bones": [{"name": "a", "comment": "x", "name": "b"}]})", true, "model.json: line 1, column 42: bones[0].name: given twice"},
        {R"({"meshes": [], "meshes": []})", true, "model.json: line 1, column 16: meshes: given twice"},
        {R"({"bones": [{"name": 5}]})", true, "model.json: line 1, column 21: bones[0].name: expected a string, found a number"},
        {R"({"materials": [{"name": "a", "diffuseTexture": null}]})", true,
         "model.json: line 1, column 48: materials[0].diffuseTexture: expected a string, found null"},
        {mesh(R"("material": true)"), true, "model.json: line 1, column 39: meshes[0].material: expected a number, found a boolean"},
        {R"({"materials": [{"name": "a", "ambient": [1, 2]}]})", true, "model.json: line 1, column 41: materials[0].ambient: 2 numbers, expected 3 or 4"},
        {R"({"materials": [{"name": "a", "diffuse": []}]})", true, "model.json: line 1, column 41: materials[0].diffuse: 0 numbers, expected 3 or 4"},
        {R"({"materials": [{"name": "a", "specular": [1, 2, 3, 4, 5]}]})", true, "model.json: line 1, column 55: materials[0].specular: more than 4 numbers"},
        {mesh(R"("vertices": [[1, 2, 3, 4]])"), true, "model.json: line 1, column 40: meshes[0].vertices[0]: 4 numbers, expected 5"},
        {mesh(R"("vertices": [[1, 2, "3", 4, 5]])"), true, "model.json: line 1, column 47: meshes[0].vertices[0][2]: expected a number, found a string"},
        {mesh(R"("normals": [[0, 0, 1], [1]])"), true, "model.json: line 1, column 50: meshes[0].normals[1]: 1 number, expected 3"},
        {mesh(R"("triangles": [[0, 0, 0, 0, 0, 0, 0]])"), true, "model.json: line 1, column 60: meshes[0].triangles[0]: more than 6 numbers"},
        {R"({"bones": [{"name": "a", "rotation": 0}]})", true, "model.json: line 1, column 38: bones[0].rotation: expected an array of 3 numbers, found a number"},
        {manyBones, true, "model.json: line 1, column 786444: bones: more than 65536 bones"},
        // numbers and indices
        {mesh(R"("vertices": [[1e400, 0, 0, 0, 0]])"), false, "model.json: line 1, column 41: meshes[0].vertices[0][0]: 1e400 is too large for f32"},
        {mesh(R"("normals": [[0, -1e39, 0]])"), true, "model.json: line 1, column 43: meshes[0].normals[0][1]: -1e39 is too large for f32"},
        {R"({"bones": [{"name": "a", "position": [0, 0, 3.4028235677973366e38]}]})", true,
         "model.json: line 1, column 45: bones[0].position[2]: 3.4028235677973366e38 is too large for f32"},
        {mesh(R"("triangles": [[0, 1.5, 0, 0, 0, 0]])"), true, "model.json: line 1, column 45: meshes[0].triangles[0][1]: 1.5 is not a whole number"},
        {mesh(R"("triangles": [[0, 0, 65536, 0, 0, 0]])"), true, "model.json: line 1, column 48: meshes[0].triangles[0][2]: 65536 is above 65535"},
        {mesh(R"("triangles": [[0, 0, 0, -1, 0, 0]])"), true, "model.json: line 1, column 51: meshes[0].triangles[0][3]: -1 is below 0"},
        {mesh(R"("triangles": [[0, 0, 0, 0, 18446744073709551615, 0]])"), true,
         "model.json: line 1, column 54: meshes[0].triangles[0][4]: 18446744073709551615 is above 65535"},
        {mesh(R"("triangles": [[0, 0, 0, 0, 18446744073709551616, 0]])"), true,
         "model.json: line 1, column 54: meshes[0].triangles[0][4]: 18446744073709551616 is above 65535"},
        {mesh(R"("triangles": [[0, 0, 0, 0, 0, 7e4]])"), true, "model.json: line 1, column 57: meshes[0].triangles[0][5]: 7e4 is above 65535"},
        {mesh(R"("triangles": [[0, 01, 0, 0, 0, 0]])"), false, "model.json: line 1, column 45: invalid JSON: invalid number"},
        {mesh(R"("triangles": [[0, -, 0, 0, 0, 0]])"), false, "model.json: line 1, column 45: invalid JSON: invalid number"},
        {mesh(R"("material": -2)"), true, "model.json: line 1, column 39: meshes[0].material: -2 is below -1"},
        {mesh(R"("material": 0.5)"), true, "model.json: line 1, column 39: meshes[0].material: 0.5 is not a whole number"},
        {mesh(R"("material": 0)"), true, "model.json: line 1, column 39: meshes[0].material: 0 names no material (there are 0)"},
        {mesh(R"("vertices": [[0, 0, 0, 0, 0]], "triangles": [[0, 1, 0, 0, 0, 0]])"), true,
         "model.json: line 1, column 76: meshes[0].triangles[0][1]: 1 names no vertex (the mesh has 1)"},
        {mesh(R"("vertices": [[0, 0, 0, 0, 0]], "normals": [[0, 0, 1], [0, 1, 0]], "triangles": [[0, 0, 0, 0, 0, 2]])"), true,
         "model.json: line 1, column 123: meshes[0].triangles[0][5]: 2 names no normal (the mesh has 2)"},
        // texts
        {R"({"bones": [{"name": "a"}, {"name": "b"}, {"name": "c"}, {"name": ")" + longName + R"("}]})", true,
         "model.json: line 1, column 66: bones[3].name: 35 bytes, at most 31"},
        {R"({"bones": [{"name": "a", "parent": ")" + std::string(32, 'p') + R"("}]})", true, "model.json: line 1, column 36: bones[0].parent: 32 bytes, at most 31"},
        {R"({"materials": [{"name": ")" + std::string(30, 'm') + R"(\u00e9"}]})", true,
         "model.json: line 1, column 25: materials[0].name: 32 bytes, at most 31"},  // bytes, not characters
        {R"({"materials": [{"name": "a", "diffuseTexture": ")" + std::string(128, 't') + R"("}]})", true,
         "model.json: line 1, column 48: materials[0].diffuseTexture: 128 bytes, at most 127"},
        {R"({"meshes": [{"name": ")" + std::string(128, 'm') + R"("}]})", true, "model.json: line 1, column 22: meshes[0].name: 128 bytes, at most 127"},
        {R"({"bones": [{"name": "a\u0000b"}]})", true, "model.json: line 1, column 21: bones[0].name: a NUL character inside the text"},
        {R"({"bones": [{"name": "a", "comment": "\u0000"}]})", true, "model.json: line 1, column 37: bones[0].comment: a NUL character inside the text"},
        // nesting far deeper than the format's is refused at its first bracket
        {Nested("", '[', 100000), false, "model.json: line 1, column 1: top level: expected an object, found an array"},
        {Nested(R"({"materials": )", '[', 100000), false,
         "model.json: line 1, column 16: materials[0]: expected an object (a material), found an array"},
        {Nested(R"({"meshes": [{"name": "m", "vertices": [[)", '[', 100000), false,
         "model.json: line 1, column 41: meshes[0].vertices[0][0]: expected a number, found an array"},
        {Nested(R"({"bones": [{"name": )", '{', 100000), false,
         "model.json: line 1, column 21: bones[0].name: expected a string, found an object"},
    };
    for (const auto& c : cases) {
        // Cut to 120 characters since some of the texts run to hundreds of thousands.
        SCOPED_TRACE(c.text.substr(0, 120));
        const y3d::cModelLoadResult r = Parse(c.text);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, c.message);
        // What is refused as invalid JSON is invalid for an independent parser too.
        EXPECT_EQ(nlohmann::json::accept(c.text), c.validJson);
    }
}

// Pins the layout byte for byte: colours share a line, each row of an array has a line of its own,
// and numbers take their shortest form, so 1.0f is written as 1. Files already written would
// differ from new ones if this changed.
TEST(ModelJson, WritesTheFixedLayout) {
    const y3d::cModelWriteResult w = y3d::WriteModelDescription(IssueExample());
    ASSERT_TRUE(w.ok) << w.error;
    EXPECT_EQ(w.text, R"({
  "materials": [
    { "name": "!phong_hull!b",
      "ambient": [0.2, 0.2, 0.2, 1], "diffuse": [0.8, 0.8, 0.8, 1], "specular": [0, 0, 0, 1],
      "diffuseTexture": "C:\\tex\\hull.tga" }
  ],
  "meshes": [
    { "name": "hull", "material": 0,
      "vertices": [
        [0, 1, 2, 0.5, 0.5]
      ],
      "normals": [
        [0, 0, 1]
      ],
      "triangles": [
        [0, 0, 0, 0, 0, 0]
      ] }
  ],
  "bones": [
    { "name": "m_hull", "parent": "hull0",
      "position": [0, 0, 0], "rotation": [0, 0, 0],
      "comment": "text" }
  ]
}
)");
    // An empty list is written as [] on the line of its key and is not left out, so the three
    // top-level keys are there even for an empty description.
    const y3d::cModelWriteResult empty = y3d::WriteModelDescription(cModelDescription());
    ASSERT_TRUE(empty.ok);
    EXPECT_EQ(empty.text, "{\n  \"materials\": [],\n  \"meshes\": [],\n  \"bones\": []\n}\n");
}

TEST(ModelJson, WrittenDescriptionLoadsBackExactly) {
    cModelDescription d = IssueExample();
    // Floats at the edges, and the one f32 whose shortest text rounds to a
    // neighbour when read through double.
    const float edge[] = {-0.0f, FLT_MIN, FLT_TRUE_MIN, -FLT_MAX, FLT_MAX, 1e-7f, 123456.79f, FromBits(0x15ae43fdu),
                          FromBits(0x95ae43fdu), 0.1f};
    cMeshDescription& mesh = d.meshes[0];
    // Slides a window of five over the ten values, giving six more vertices. That puts the middle
    // values into each of the five columns in turn.
    for (std::size_t i = 0; i + 5 <= std::size(edge); ++i)
        mesh.vertices.push_back({edge[i], edge[i + 1], edge[i + 2], edge[i + 3], edge[i + 4]});
    mesh.normals.push_back({-0.0f, 1e-45f, -1.0f});
    // Needs the rows added above: with seven vertices and two normals, 5, 4, 3 and 1, 0, 1 name
    // existing ones. Without them the writer would refuse the description.
    mesh.triangles.push_back({5, 4, 3, 1, 0, 1});
    // The name has exactly 31 bytes and the texture 127, the longest the loader takes; one byte
    // more is refused in the cases above.
    d.materials.push_back({std::string(31, 'x'), {1, 2, 3, -0.0f}, {}, {}, std::string(127, 't')});
    // Material 1 is the one pushed just before, so the order of these two lines counts.
    d.meshes.push_back({std::string(127, 'y'), 1, {}, {}, {}});
    // A quote, a backslash, a tab, a new line and the byte 0x01 cannot stand bare in a JSON
    // string, so the writer has to escape them for the text to load at all.
    d.bones.push_back({"quote\"back\\slash", "tab\tnl\n\x01\x7f", {-0.0f, 0, 0}, {0, 0, 0}, std::string()});
    // Characters of two, three and four bytes in UTF-8. This bone has no comment and the one
    // before it has an empty one; both states must survive the way out and back.
    d.bones.push_back({"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "", {0, 0, 0}, {0, 0, 0}, std::nullopt});

    const y3d::cModelWriteResult w = y3d::WriteModelDescription(d);
    ASSERT_TRUE(w.ok) << w.error;
    const y3d::cModelLoadResult r = Parse(w.text);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.description, d);
    EXPECT_EQ(FloatBits(r.description), FloatBits(d));
    // Writing what was loaded gives the same text again, so saving a file twice does not change
    // it.
    EXPECT_EQ(y3d::WriteModelDescription(r.description).text, w.text);
}

TEST(ModelJson, WriterRefusesWhatCouldNotLoadBack) {
    const struct {
        // Changes one thing in a good description, so that the message can have only that cause. A
        // lambda without captures converts to this plain function pointer.
        void (*spoil)(cModelDescription&);
        // No file name, line or column here, as the fault lies in a value in memory and not in a
        // text.
        const char* message;
    } cases[] = {
        {[](cModelDescription& d) { d.meshes[0].vertices[0][3] = NAN; }, "meshes[0].vertices[0][3]: not a finite number"},
        {[](cModelDescription& d) { d.materials[0].diffuse[2] = INFINITY; }, "materials[0].diffuse[2]: not a finite number"},
        {[](cModelDescription& d) { d.materials[0].name = "caf\xe9"; }, "materials[0].name: not valid UTF-8"},
        {[](cModelDescription& d) { d.bones[0].comment = std::string("a\0b", 3); }, "bones[0].comment: a NUL character inside the text"},
        {[](cModelDescription& d) { d.bones[0].name.assign(32, 'b'); }, "bones[0].name: 32 bytes, at most 31"},
        {[](cModelDescription& d) { d.meshes[0].material = 1; }, "meshes[0].material: 1 names no material (there are 1)"},
        {[](cModelDescription& d) { d.meshes[0].material = -7; }, "meshes[0].material: -7 is below -1"},
        {[](cModelDescription& d) { d.meshes[0].triangles[0][3] = 1; }, "meshes[0].triangles[0][3]: 1 names no normal (the mesh has 1)"},
        {[](cModelDescription& d) { d.materials.resize(y3d::kMaxModelItems + 1); }, "materials: more than 65536 materials"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // Built anew for each case, since spoil changes it in place.
        cModelDescription d = IssueExample();
        c.spoil(d);
        // The check alone and the writer must give the same message, so a caller can ask
        // beforehand and learn what writing would say.
        EXPECT_EQ(y3d::CheckModelDescription(d), c.message);
        const y3d::cModelWriteResult w = y3d::WriteModelDescription(d);
        EXPECT_FALSE(w.ok);
        EXPECT_EQ(w.error, c.message);
        // A refused description leaves no partial text that a caller could save by mistake.
        EXPECT_TRUE(w.text.empty());
    }
}

// Owns a directory of its own for the length of a test: created by the constructor, removed with
// its contents by the destructor, also when an ASSERT leaves the test early.
class cScratchDirectory {
public:
    cScratchDirectory() {
        // mkdtemp replaces the six X in place with a unique ending, which is why the pattern is a
        // string that can be changed and is read only after the call. If the call fails, the path
        // stays empty.
        std::string pattern = (fs::temp_directory_path() / "y3d-model-XXXXXX").string();
        path_ = mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~cScratchDirectory() {
        // With an error_code, remove_all reports a failure instead of throwing, and an exception
        // leaving a destructor would end the whole test program.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    // An empty name gives the directory itself with a slash at its end, which the test below uses
    // as a path that is no file.
    std::string PathOf(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

TEST(ModelJson, LoadsFilesAndRefusesWhatIsNoModelFile) {
    cScratchDirectory scratch;
    const std::string model = scratch.PathOf("model.json");
    // The stream is a temporary that dies at the end of the statement, so the file is flushed and
    // closed before it is loaded on the next line.
    std::ofstream(model, std::ios::binary) << kIssueExample;
    const y3d::cModelLoadResult loaded = y3d::LoadModelDescription(model);
    ASSERT_TRUE(loaded.ok) << loaded.error;
    EXPECT_EQ(loaded.description, IssueExample());

    // A large text, from a file and from memory, with the text's end where
    // the room for it ends (the parser's padding included), and with a fault
    // in its last byte.
    cModelDescription large;
    large.meshes.push_back({"big", -1, {}, {}, {}});
    // More vertices than a 16-bit index can name. That is allowed: the limit of 65536 items tested
    // above is on the lists of materials, meshes and bones, and this mesh has no triangles.
    for (int i = 0; i < 70000; ++i)
        large.meshes[0].vertices.push_back({i * 0.25f, -i * 0.5f, 1.0f / static_cast<float>(i + 1), 0.5f, 0.25f});
    std::string text = y3d::WriteModelDescription(large).text;
    ASSERT_LT(text.size(), std::size_t{4} << 20);
    // Pads with blanks, which JSON allows after the value, up to 4194304 - 64 = 4194240 bytes. The
    // text and 64 bytes more then come to exactly 4 MiB.
    text.resize((std::size_t{4} << 20) - 64, ' ');
    const std::string big = scratch.PathOf("big.json");
    std::ofstream(big, std::ios::binary) << text;
    // Both ways in must agree: reading a file and parsing a string each have to make room for the
    // end of the text.
    for (const y3d::cModelLoadResult& r : {y3d::LoadModelDescription(big), Parse(text)}) {
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(FloatBits(r.description), FloatBits(large));
    }
    // Turns the last padding blank into a character that does not belong there. The message shows
    // that the loader looks at the text up to its final byte.
    text.back() = 'x';
    const std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    // The position of the last byte less that of the last new line is its column counted from 1:
    // in "a\nbx" the x is at 3, the new line at 1, which gives column 2.
    const std::string lastColumn = std::to_string(text.size() - 1 - text.rfind('\n'));
    std::ofstream(big, std::ios::binary) << text;
    // A file's messages open with the path as it was passed in, where those of a text in memory
    // open with the name given to the parser.
    EXPECT_EQ(y3d::LoadModelDescription(big).error, big + ": line " + std::to_string(lines + 1) + ", column " +
                                                         lastColumn + ": invalid JSON: text after the end of the model description");

    const std::string bad = scratch.PathOf("bad.json");
    std::ofstream(bad, std::ios::binary) << R"({"bones": [{"name": 1}]})";
    const std::string huge = scratch.PathOf("huge.json");
    std::ofstream(huge, std::ios::binary) << "{}";
    // One byte over the limit, 268435456 + 1, so the message has to give both sizes.
    fs::resize_file(huge, y3d::kMaxModelDescriptionSize + 1);  // sparse: nothing is written
    const std::string fifo = scratch.PathOf("fifo.json");
    // Opening a FIFO for reading normally waits for a writer, and none comes here. A loader that
    // opened it like a plain file would hang this test instead of failing it.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::string path;
        std::string message;
    } cases[] = {
        {bad, bad + ": line 1, column 21: bones[0].name: expected a string, found a number"},
        {scratch.PathOf("missing.json"), scratch.PathOf("missing.json") + ": no such file"},
        {scratch.PathOf(""), scratch.PathOf("") + ": is a directory"},
        {fifo, fifo + ": not a regular file"},
        {huge, huge + ": 268435457 bytes, at most 268435456 for a model description"},
    };
    for (const auto& c : cases) {
        const y3d::cModelLoadResult r = y3d::LoadModelDescription(c.path);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, c.message);
    }
}

}  // namespace
