// The viewer page as y3d view writes it: its data, what it embeds, and the
// command. The page itself runs in a browser in viewer/test/.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "Scratch.h"
#include "viewer/ViewerPage.h"

namespace {

namespace fs = std::filesystem;
using namespace y3d;
using namespace y3d::testing;

// The JSON the page reads its model from.
nlohmann::json PageData(const std::string& html) {
    const std::string open = "<script type=\"application/json\" id=\"model-data\">";
    const std::size_t from = html.find(open);
    // EXPECT rather than ASSERT, since the fatal macros of gtest return without a value and so
    // only work in void functions.
    EXPECT_NE(from, std::string::npos);
    const std::size_t start = from + open.size();
    // The data ends at the first end tag after the opening one, so the page has to escape any
    // "</script>" inside a JSON string; otherwise the text is cut there and the parse throws.
    const std::size_t end = html.find("</script>", start);
    return nlohmann::json::parse(html.substr(start, end - start));
}

// Tag names in HTML match in any case, so "</SCRIPT" must count like "</script".
std::size_t CountCaseInsensitive(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    // The bound is written as a sum because text.size() - what.size() would wrap around when the
    // text is the shorter one.
    for (std::size_t i = 0; i + what.size() <= text.size(); ++i)
        if (strncasecmp(text.c_str() + i, what.c_str(), what.size()) == 0) ++count;
    return count;
}

// A model file's structure with one mesh node under a plain node, made by hand.
cY3dFile SmallFile() {
    // Tests change single fields of this file and rely on its layout: nodes[0] is the mesh node,
    // nodes[1] its parent, and meshes[0] and materials[0] belong together.
    cY3dFile file;
    cY3dMaterial material;
    material.name = "hull!b";
    material.diffuse = {0.8f, 0.8f, 0.8f};
    material.shading = 2;
    material.mode = 33;
    file.materials.push_back(material);
    cY3dNode root;
    root.name = "root";
    root.number = 1;
    root.values = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    cY3dNode mesh;
    mesh.name = "hull";
    mesh.number = 2;
    // The parent is given by the other node's number, not by its place in the list: 1 means root,
    // which stands at index 1 only by chance of the order below.
    mesh.parent = 1;
    mesh.type = 1;
    // Nine values of three rows, then three of an offset. The -1 mirrors the first row, and 1.5, 2
    // and 3 differ from each other so that a swapped order would show.
    mesh.values = {-1, 0, 0, 0, 1, 0, 0, 0, 1, 1.5f, 2, 3};
    // An index into file.meshes, where 0 is the block added below; a node without a mesh has -1.
    mesh.mesh = 0;
    cY3dMeshBlock block;
    block.format = 18;
    block.vertexCounts = {3, 3, 3};
    block.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    block.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    block.uvs = {{0, 0}, {1, 0}, {0, 1}};
    block.triangleCount = 1;
    // Corners index the three vertices above, so 0 to 2 are valid; a later test adds a corner 7 to
    // go beyond them.
    block.triangles = {{0, 1, 2}};
    // Mesh and material are tied by this name alone. It has to equal materials[0].name for the
    // page to give materialIndex 0.
    block.materialName = "hull!b";
    block.diffuseTexture = "hull";
    // The child comes before its parent, so a page that expects parents first, or takes parent for
    // an index, would fail.
    file.nodes = {mesh, root};
    file.meshes.push_back(block);
    return file;
}

// Collects six bits per character and gives out a byte as soon as eight are there. For "Zg==", Z
// is 25 and g is 32, so value is 25 * 64 + 32 = 1632 with 12 bits; shifted right by the 4 left
// over it is 102, the letter f. Expects nothing but the alphabet and '=' in its input.
std::string Unbase64(const std::string& text) {
    static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned value = 0;
    int bits = 0;
    for (char c : text) {
        if (c == '=') break;
        // The value is not cleared between bytes: old bits move out at the top, which is well
        // defined for unsigned, and the mask below drops the rest. At most 12 bits are ever
        // pending.
        value = (value << 6) | static_cast<unsigned>(kAlphabet.find(c));
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((value >> bits) & 0xff);
        }
    }
    // Bits still pending here are the zero padding of the last character, not data.
    return out;
}

// Remainders of zero, one and two bytes give no, two and one '='. The bytes from 0x80 up catch a
// char that is sign-extended before shifting: fb ff splits into 62, 63 and 60, which is "+/8=".
TEST(ViewerPage, Base64OfEveryLengthModuloThree) {
    const struct {
        std::string bytes;
        const char* expected;
    } cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"},
        {std::string("\xff\xfe\x00", 3), "//4A"}, {std::string("\xfb\xff", 2), "+/8="},
    };
    // The length is passed along, so the zero byte in the "//4A" case is data and not an end.
    for (const auto& c : cases) EXPECT_EQ(Base64(c.bytes.data(), c.bytes.size()), c.expected) << c.bytes;
}

TEST(ViewerPage, TextureImagesAreFoundByBaseNameAndKind) {
    const cScratch folder("viewer");
    // The names are near misses of each other: hull in three kinds and two cases, and hullx.png,
    // which only begins with hull and must not be taken for it.
    for (const char* name : {"hull.tga", "hull.png", "HULL.jpg", "hullx.png", "Glow.TGA", "turret.dds",
                             "ship.hull.webp", "notes.txt"})
        folder.Write(name, "image");
    // A folder with an image's name: the name alone is not enough for a match.
    fs::create_directory(folder.Path("deck.png"));
    // Case outranks kind. HULL takes the JPEG although a PNG exists in another case, while Hull
    // has no file of its own case, so all three hull files compete and the kind decides.
    const struct {
        const char* baseName;
        const char* expected;  // "" for none
    } cases[] = {
        {"hull", "hull.png"},        // PNG before TGA; the same case before HULL.jpg
        {"HULL", "HULL.jpg"},        // the same case first
        {"Hull", "hull.png"},        // then any case, by kind: .png before .jpg and .tga
        {"glow", "Glow.TGA"},        // extensions in any case
        {"ship", "ship.hull.webp"},  // the name up to its first dot
        {"turret", ""},              // DDS is not shown
        {"notes", ""},               // not an image
        {"deck", ""},                // a folder
        {"", ""},
    };
    for (const auto& c : cases) {
        const auto found = FindTextureImage(folder.Dir(), c.baseName);
        // No result is turned into "", so that one comparison covers both found and not found.
        EXPECT_EQ(found ? found->filename().string() : "", c.expected) << c.baseName;
    }
    // A folder that does not exist counts as one without images; the search must not throw.
    EXPECT_FALSE(FindTextureImage(folder.Path("missing"), "hull"));
}

TEST(ViewerPage, CarriesTheFileAsWrittenAndItsTexture) {
    const cScratch folder("viewer");
    // These bytes are no PNG on purpose: the media type expected below can come only from the
    // extension, and the bytes go into the page unchecked.
    folder.Write("hull.png", "not really a PNG");
    cViewerPageOptions options;
    options.title = "ship.y3d";
    options.source = "ship.y3d, 100 bytes";
    options.textureFolder = folder.Dir();
    const cY3dFile file = SmallFile();
    const cViewerPage page = BuildViewerPage(file, options);
    EXPECT_TRUE(page.warnings.empty());
    const nlohmann::json data = PageData(page.html);

    ASSERT_EQ(data["nodes"].size(), 2u);
    EXPECT_EQ(data["nodes"][0]["name"], "hull");
    // Still the parent's number, although root is at index 1 as well.
    EXPECT_EQ(data["nodes"][0]["parent"], 1);
    EXPECT_EQ(data["nodes"][0]["mesh"], 0);
    // The values as written, the mirrored first row included.
    EXPECT_EQ(data["nodes"][0]["values"], nlohmann::json::parse("[-1,0,0,0,1,0,0,0,1,1.5,2,3]"));
    EXPECT_EQ(data["materials"][0]["shading"], 2);
    // The mesh names its material; the page's data holds the index that name was resolved to.
    EXPECT_EQ(data["meshes"][0]["materialIndex"], 0);
    EXPECT_EQ(data["meshes"][0]["format"], 18);

    const cY3dMeshBlock& block = file.meshes[0];
    const std::string positions = Unbase64(data["meshes"][0]["positions"]);
    // Three vertices of three 4-byte floats. This must be fatal, because memcmp reads 36 bytes
    // next.
    ASSERT_EQ(positions.size(), 36u);
    // Compared as raw bytes, so even the last bit of a float has to survive; it takes the page's
    // byte order to be that of the machine running the test.
    EXPECT_EQ(std::memcmp(positions.data(), block.positions.data(), 36), 0);
    EXPECT_EQ(Unbase64(data["meshes"][0]["uvs"]).size(), 24u);
    const std::string corners = Unbase64(data["meshes"][0]["triangles"]);
    // Corners 0, 1 and 2 as 16-bit numbers, low byte first. The length is given because the text
    // begins with a zero byte.
    EXPECT_EQ(corners, std::string("\0\0\1\0\2\0", 6));

    ASSERT_EQ(data["textures"].size(), 1u);
    EXPECT_EQ(data["textures"][0]["name"], "hull");
    EXPECT_EQ(data["textures"][0]["file"], "hull.png");
    EXPECT_EQ(data["textures"][0]["mediaType"], "image/png");
    EXPECT_EQ(Unbase64(data["textures"][0]["data"]), "not really a PNG");
    EXPECT_TRUE(data["missingTextures"].empty());

    // Everything the page runs is inside it.
    for (const char* script : {"THREE.OrbitControls", "TGALoader", "REVISION", "y3dViewer"})
        EXPECT_NE(page.html.find(script), std::string::npos) << script;
    // The page must open from disk alone, so neither scripts nor styles may be fetched from
    // elsewhere.
    EXPECT_EQ(page.html.find("<script src"), std::string::npos);
    EXPECT_EQ(page.html.find("<link"), std::string::npos);
}

TEST(ViewerPage, NamesCannotBreakOutOfThePage) {
    cY3dFile file = SmallFile();
    // Put into the page unescaped, this name would end the data element early and start a script
    // of its own.
    file.nodes[1].name = "</script><script>alert(1)</script>";
    file.nodes[0].type = 3;  // a hardpoint with a comment
    // Opens an HTML comment, imitates a template placeholder and ends a script in capitals, all in
    // one string.
    file.nodes[0].comment = "<!-- {{SCRIPTS}} </SCRIPT";
    file.nodes[0].mesh = -1;
    file.materials[0].name = std::string("bad \xff byte");
    cViewerPageOptions options;
    options.title = "a<b>&\"{{STYLE}}";
    const cViewerPage page = BuildViewerPage(file, options);

    // The title is escaped as HTML, but {{STYLE}} stays as typed: text already put in must not be
    // searched for placeholders again.
    EXPECT_NE(page.html.find("<title>a&lt;b&gt;&amp;&quot;{{STYLE}}</title>"), std::string::npos);
    // Every element that opens a script is closed once, by its own end tag.
    EXPECT_EQ(CountCaseInsensitive(page.html, "<script"), CountCaseInsensitive(page.html, "</script"));
    // Parsing undoes the escapes, so the names must come back exactly as they were set.
    const nlohmann::json data = PageData(page.html);
    EXPECT_EQ(data["nodes"][1]["name"], "</script><script>alert(1)</script>");
    EXPECT_EQ(data["nodes"][0]["comment"], "<!-- {{SCRIPTS}} </SCRIPT");
    // The byte ff occurs nowhere in UTF-8, and the JSON library throws on such text by default
    // when writing it.
    EXPECT_EQ(data["materials"][0]["name"], "bad \xef\xbf\xbd byte");  // a bad byte becomes U+FFFD
}

TEST(ViewerPage, WhatThePageCannotDrawIsLeftOutAndNoted) {
    cY3dFile file = SmallFile();
    cY3dMeshBlock& block = file.meshes[0];
    block.positions[1][0] = std::numeric_limits<float>::quiet_NaN();
    block.triangles.push_back({0, 1, 7});  // a corner beyond the three vertices
    // JSON has no infinity. Index 9 is the first of the three offset values.
    file.nodes[1].values[9] = std::numeric_limits<float>::infinity();
    block.materialName = "gone";
    const cScratch folder("viewer");
    // The image exists but in a kind the page cannot show, so it gives a warning of its own
    // besides the one for the missing texture.
    folder.Write("hull.DDS", "DDS ");
    cViewerPageOptions options;
    options.textureFolder = folder.Dir();
    const cViewerPage page = BuildViewerPage(file, options);
    const nlohmann::json data = PageData(page.html);

    const std::string positions = Unbase64(data["meshes"][0]["positions"]);
    // Starts at 1 so that the zero expected below can only come from the page.
    float x = 1;
    // Byte 12 is the first coordinate of vertex 1, past three 4-byte floats: the one set to NaN.
    std::memcpy(&x, positions.data() + 12, 4);
    EXPECT_EQ(x, 0.0f);
    // Six bytes are one triangle of three 16-bit corners: the valid one stays and the one with
    // corner 7 is gone.
    EXPECT_EQ(Unbase64(data["meshes"][0]["triangles"]).size(), 6u);
    EXPECT_EQ(data["nodes"][1]["values"][9], 0.0);
    EXPECT_EQ(data["meshes"][0]["materialIndex"], -1);
    // Searched as dumped JSON, where quotes inside a string carry a backslash; hence the doubled
    // escapes in the expected texts.
    const std::string notes = data["notes"].dump();
    for (const char* expected : {"node 2 \\\"hull\\\": 1 values that are not numbers", "1 triangles name a vertex",
                                 "material \\\"gone\\\" is not in the material table",
                                 "node 1 \\\"root\\\": transform values that are not numbers"})
        EXPECT_NE(notes.find(expected), std::string::npos) << expected << "\n" << notes;
    EXPECT_EQ(data["missingTextures"], nlohmann::json::parse(R"(["hull"])"));
    ASSERT_EQ(page.warnings.size(), 2u);
    EXPECT_NE(page.warnings[0].find("hull.DDS: the page cannot show DDS images"), std::string::npos) << page.warnings[0];
    EXPECT_NE(page.warnings[1].find("texture \"hull\""), std::string::npos) << page.warnings[1];
}

// The texture is a full path with backslashes, doubled for JSON; only its base name, hull, is
// looked up beside the model. The four bones become the four nodes of the page.
const char kShip[] = R"({
  "materials": [{"name": "!phong_hull", "diffuseTexture": "C:\\tex\\hull.tga"}],
  "meshes": [{"name": "hull", "material": 0,
              "vertices": [[0, 0, 0, 0, 0], [1, 0, 0, 1, 0], [0, 1, 0, 0, 1]],
              "normals": [[0, 0, 1]],
              "triangles": [[0, 1, 2, 0, 0, 0]]}],
  "bones": [{"name": "scene root"}, {"name": "m_hull", "parent": "scene root"},
            {"name": "hardpoints", "parent": "scene root"},
            {"name": "s_gun", "parent": "hardpoints", "comment": "weapon=laser"}]
})";

TEST(ViewCommand, WritesPagesForModelsAndModelFiles) {
    const cScratch folder("viewer");
    folder.Write("ship.json", kShip);
    folder.Write("hull.tga", "TGA");
    cProcessResult r = folder.Y3d({"view", "ship.json", "-o", "json.html"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("wrote json.html"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");  // the texture was found beside the model
    nlohmann::json data = PageData(Read(folder.Path("json.html")));
    EXPECT_EQ(data["title"], "ship.json");
    EXPECT_EQ(data["nodes"].size(), 4u);
    EXPECT_EQ(data["nodes"][0]["comment"], "weapon=laser");  // the hardpoints come first
    ASSERT_EQ(data["textures"].size(), 1u);
    EXPECT_EQ(data["textures"][0]["name"], "hull");
    EXPECT_EQ(data["textures"][0]["file"], "hull.tga");

    ASSERT_EQ(folder.Y3d({"export", "ship.json", "-o", "ship.y3d"}).exitCode, 0);
    r = folder.Y3d({"view", "ship.y3d", "--output", "y3d.html"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The same file either way: the page of the model is that of its export.
    nlohmann::json fromFile = PageData(Read(folder.Path("y3d.html")));
    // Only nodes and meshes are compared, as the title follows the name of the file that was
    // opened.
    EXPECT_EQ(fromFile["nodes"], data["nodes"]);
    EXPECT_EQ(fromFile["meshes"], data["meshes"]);
}

// A 3-D file's own image goes into the page under the texture's base name,
// with nothing written beside the model; --textures, which would write it
// out, is refused by view with what to do instead.
TEST(ViewCommand, TheImagesA3DFileEmbedsAreInThePage) {
    const cScratch folder("viewer");
    const std::string fixtures = std::string(Y3D_SOURCE_DIR) + "/tests/fixtures/import/";
    // Copied into the scratch folder so that the listing below sees exactly what the command
    // leaves beside the model.
    folder.Write("ship.glb", Read(fixtures + "embedded.glb"));
    cProcessResult r = folder.Y3d({"view", "ship.glb", "-o", "ship.html"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const nlohmann::json data = PageData(Read(folder.Path("ship.html")));
    EXPECT_EQ(data["meshes"][0]["diffuseTexture"], "hull_paint");
    ASSERT_EQ(data["textures"].size(), 1u);
    EXPECT_EQ(data["textures"][0]["name"], "hull_paint");
    EXPECT_EQ(data["textures"][0]["mediaType"], "image/png");
    EXPECT_EQ(Unbase64(data["textures"][0]["data"]), Read(fixtures + "hull_paint.png"));
    EXPECT_TRUE(data["missingTextures"].empty());
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder.Dir())) left.push_back(entry.path().filename().string());
    // A directory is listed in no particular order.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"ship.glb", "ship.html"}));

    r = folder.Y3d({"view", "ship.glb", "-o", "tex.html", "--textures", "tex"});
    // A wrong command line ends with 2; a model or output that is refused ends with 1, as the
    // table of refusals below shows too.
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("y3d: view: --textures is not an option of view: the page holds the images a 3-D file "
                         "embeds by itself; `y3d export FILE --textures DIR` writes them out as files"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(folder.Path("tex.html")));
    EXPECT_FALSE(fs::exists(folder.Path("tex")));
}

TEST(ViewCommand, DamagedFilesAreShownUpToTheirFault) {
    const cScratch folder("viewer");
    folder.Write("ship.json", kShip);
    ASSERT_EQ(folder.Y3d({"export", "ship.json", "-o", "ship.y3d"}).exitCode, 0);
    const std::string bytes = Read(folder.Path("ship.y3d"));
    // Cutting the end leaves the start readable, so the page can still be built: the fault is a
    // warning and a note in the page, not a failure.
    folder.Write("cut.y3d", bytes.substr(0, bytes.size() - 20));
    const cProcessResult r = folder.Y3d({"view", "cut.y3d", "-o", "cut.html"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("y3d: warning: cut.y3d: truncated at byte"), std::string::npos) << r.err;
    const nlohmann::json data = PageData(Read(folder.Path("cut.html")));
    EXPECT_NE(data["notes"].dump().find("The file is damaged: truncated at byte"), std::string::npos);
    EXPECT_GE(data["nodes"].size(), 1u);
}

TEST(ViewCommand, RefusalsNameTheProblem) {
    const cScratch folder("viewer");
    folder.Write("ship.json", kShip);
    folder.Write("old.html", "old");
    // A material but no mesh, so there is nothing to export; the next file is the reverse, a mesh
    // without a material.
    folder.Write("empty.json", R"({"materials": [{"name": "a", "diffuseTexture": "a.tga"}]})");
    folder.Write("notexture.json", R"({"meshes": [{"name": "hull", "vertices": [[0, 0, 0, 0, 0]]}]})");
    // The cases share one folder and run in order. Showing ship.json onto itself is refused even
    // with --force, or the command would destroy its own input.
    const struct {
        std::vector<std::string> args;
        int exitCode;
        const char* message;
    } cases[] = {
        {{"view", "ship.json"}, 2, "y3d: view: --output is required"},
        {{"view", "ship.json", "empty.json", "-o", "a.html"}, 2, "unexpected argument 'empty.json'"},
        {{"view", "ship.json", "-o", "old.html"}, 1, "old.html: already exists; use --force to replace it"},
        {{"view", "ship.json", "-o", "ship.json", "--force"}, 1, "is the model being shown"},
        {{"view", "empty.json", "-o", "a.html"}, 1, "y3d: Nothing to Export!\ny3d: empty.json: has no meshes"},
        {{"view", "notexture.json", "-o", "a.html"}, 1,
         "y3d: All materials need a texture\ny3d: notexture.json: not exported, so there is nothing to view"},
        {{"view", "missing.y3d", "-o", "a.html"}, 1, "missing.y3d: no such file"},
    };
    for (const auto& c : cases) {
        const cProcessResult r = folder.Y3d(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args[1] << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args[1] << "\n" << r.err;
        // Checked after each case, since a page left behind by one refusal would also disturb the
        // cases after it.
        EXPECT_FALSE(fs::exists(folder.Path("a.html")));
    }
    // Read before the forced run below, which does replace it: the refusal must have left the old
    // content alone.
    EXPECT_EQ(Read(folder.Path("old.html")), "old");
    EXPECT_EQ(folder.Y3d({"view", "ship.json", "-o", "old.html", "--force"}).exitCode, 0);
    EXPECT_EQ(Read(folder.Path("old.html")).substr(0, 15), "<!DOCTYPE html>");
}

}  // namespace
