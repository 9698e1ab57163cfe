// The y3d command line as a modder runs it: exit codes, messages, files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "ExportHarness.h"
#include "Scratch.h"

namespace {

namespace fs = std::filesystem;
using namespace y3d::testing;

// The tests below write small models into a scratch folder, run the y3d program on them by
// relative name, and compare exit code, printed text and the files left behind. This model is the
// good one they share: one textured mesh with one triangle and no bones, so that nodes such as
// "lod0" in its export come from the exporter. The text is a raw string, so the doubled
// backslashes reach the JSON parser, which reads the texture path as C:\tex\hull.tga.
const char kShip[] = R"({
  "materials": [{"name": "!phong_hull!b", "diffuseTexture": "C:\\tex\\hull.tga"}],
  "meshes": [{"name": "hull", "material": 0,
              "vertices": [[0, 0, 0, 0, 0], [1, 0, 0, 1, 0], [0, 1, 0, 0, 1]],
              "normals": [[0, 0, 1]],
              "triangles": [[0, 1, 2, 0, 0, 0]]}]
})";

class Cli : public cScratchTest {
protected:
    Cli() : cScratchTest("cli") {}
};

// One exported file goes through three readers: check, dump as text and dump as JSON. The later
// commands need the file from the first, so the export's exit code and the file's existence are
// ASSERTs that end the test at once.
TEST_F(Cli, ExportWritesTheFileAndCheckAndDumpReadItBack) {
    const std::string model = Write("ship.json", kShip);
    cProcessResult r = Y3d({"export", model, "-o", "ship"});  // ".y3d" is added
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("wrote ship.y3d"), std::string::npos) << r.out;
    ASSERT_TRUE(fs::exists(Path("ship.y3d")));

    r = Y3d({"check", "ship.y3d"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("valid"), std::string::npos);

    r = Y3d({"dump", "ship.y3d"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // kShip holds neither "scene root", "lod0" nor "hull_bump". Finding them in the dump shows
    // that the export added the default nodes and a second name made from the hull material.
    for (const char* expected : {"scene root", "lod0", "hull", "hull_bump"})
        EXPECT_NE(r.out.find(expected), std::string::npos) << expected << "\n" << r.out;

    r = Y3d({"dump", "ship.y3d", "--json"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.front(), '{');
}

// All cases run in one folder, one after the other, and none may leave anything behind. A file
// written by one case would therefore also make the later ones fail. Add the input files a new
// case needs above the table.
TEST_F(Cli, RefusalsAndFailuresNameTheProblem) {
    Write("ship.json", kShip);
    Write("bad.json", "{\n  \"meshes\": [,]\n}\n");
    // The bone name has 26 letters and 10 digits, 36 bytes against a limit of 31. Column 48 in the
    // expected message is the opening quote of that name, so any edit to the text before it moves
    // the number.
    Write("longbone.json", R"({"meshes": [{"name": "a"}], "bones": [{"name": "abcdefghijklmnopqrstuvwxyz0123456789"}]})");
    // The mesh names no material at all, and the file has no material list, which the export
    // reports as a missing texture.
    Write("notexture.json", R"({"meshes": [{"name": "hull", "vertices": [[0, 0, 0, 0, 0]]}]})");
    // A material without any mesh: the model parses, but there is nothing to write.
    Write("empty.json", R"({"materials": [{"name": "a", "diffuseTexture": "a.tga"}]})");
    // Mesh "hull" and bone "m_Hull" differ in the case of one letter. The export fails on the
    // pair, and info, run on the same file, has to name the case as the cause.
    Write("nomesh.json", R"({"materials": [{"name": "a", "diffuseTexture": "a.tga"}], "meshes": [{"name": "hull", "material": 0}],
                            "bones": [{"name": "m_Hull"}]})");
    // The content is the good model, so the refusal can come from the file name alone.
    Write("ship.txt", kShip);
    // A directory with a model's extension has to be told apart from a missing file and from a
    // damaged one.
    fs::create_directory(Path("folder.y3d"));
    struct Case {
        std::vector<std::string> args;
        // In this table 2 stands for a command line that can't be carried out as typed, and 1 for
        // a well-formed command that failed on its files or model.
        int exitCode;
        // A part of the expected text, not the whole. It is searched in stderr and stdout joined,
        // because info prints its findings to stdout while the other failures go to stderr.
        std::string message;
    } cases[] = {
        {{"export", "bad.json", "-o", "out.y3d"}, 1, "y3d: bad.json: line 2, column"},
        {{"export", "longbone.json", "-o", "out.y3d"}, 1, "y3d: longbone.json: line 1, column 48: bones[0].name: 36 bytes, at most 31"},
        // A missing or unreadable model is named alike, whatever its kind.
        {{"export", "missing.json", "-o", "out.y3d"}, 1, "y3d: missing.json: no such file\n"},
        {{"export", "missing.obj", "-o", "out.y3d"}, 1, "y3d: missing.obj: no such file\n"},
        {{"info", "missing.txt"}, 1, "y3d: missing.txt: no such file\n"},
        {{"import", "missing.y3d", "-o", "out.json"}, 1, "y3d: missing.y3d: no such file\n"},
        {{"export", "folder.y3d", "-o", "out.y3d"}, 1, "y3d: folder.y3d: is a directory\n"},
        {{"export", "ship.txt", "-o", "out.y3d"}, 1, "ship.txt: not a model"},
        {{"export", "notexture.json", "-o", "out.y3d"}, 1, "y3d: All materials need a texture"},
        {{"export", "empty.json", "-o", "out.y3d"}, 1, "y3d: Nothing to Export!\ny3d: empty.json: not exported\n"},
        {{"export", "nomesh.json", "-o", "out.y3d"}, 1, "y3d: Couldn't match a mesh node with a mesh"},
        {{"export", "ship.json", "-o", "no/such/folder/out.y3d"}, 1, "no such folder"},
        {{"export", "ship.json", "-o", "ship.json", "--force"}, 1, "is the model being exported"},
        {{"export", "ship.json"}, 2, "no -o OUT given"},
        {{"export", "ship.json", "-o"}, 2, "-o needs a value"},
        {{"export", "ship.json", "-o", "a.y3d", "--frobnicate"}, 2, "unknown option --frobnicate"},
        {{"export", "a.json", "b.json", "-o", "a.y3d"}, 2, "several models need -d OUTDIR"},
        {{"frobnicate"}, 2, "unknown command"},
        {{"check", "missing.y3d"}, 1, "missing.y3d: no such file"},
        {{"check", "ship.json"}, 1, "ship.json: bad header at byte 0"},
        {{"info", "nomesh.json"}, 1, "the case differs"},
        {{}, 2, "usage: y3d COMMAND"},
    };
    for (const Case& c : cases) {
        const cProcessResult r = Y3d(c.args);
        // A label for failure messages, made of the first and last argument, such as "export
        // out.y3d". The case without arguments needs the check, since c.args[0] and back() are
        // undefined on an empty vector.
        const std::string command = c.args.empty() ? std::string() : c.args[0] + " " + c.args.back();
        EXPECT_EQ(r.exitCode, c.exitCode) << command << "\n" << r.err;
        EXPECT_NE((r.err + r.out).find(c.message), std::string::npos) << command << "\n" << r.err << r.out;
        EXPECT_FALSE(fs::exists(Path("out.y3d"))) << command;
    }
    // One case names ship.json as both model and output and adds --force. The model must still
    // hold its original text after that.
    EXPECT_EQ(Read(Path("ship.json")), kShip);
    // No temporary file was left anywhere.
    for (const auto& entry : fs::directory_iterator(Dir()))
        EXPECT_EQ(entry.path().filename().string().find(".y3d-"), std::string::npos) << entry.path();
}

// The two runs build on each other: the refused one must leave "old" in place, so that the second
// one meets an existing file and shows what --force changes.
TEST_F(Cli, AnExistingFileIsReplacedOnlyWithForce) {
    Write("ship.json", kShip);
    Write("ship.y3d", "old");
    cProcessResult r = Y3d({"export", "ship.json", "-o", "ship.y3d"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("ship.y3d: already exists; use --force to replace it"), std::string::npos) << r.err;
    EXPECT_EQ(Read(Path("ship.y3d")), "old");

    r = Y3d({"export", "ship.json", "-o", "ship.y3d", "--force"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The first eight bytes are the signature of a .y3d file, which is enough to tell the new
    // content from "old".
    EXPECT_EQ(Read(Path("ship.y3d")).substr(0, 8), "Yor3D_SW");
}

// --force permits the replacement, but the model has a mesh without a texture and the export
// stops. The old file may be given up only once a complete new one exists, so "old" must survive.
TEST_F(Cli, StoppedExportKeepsTheOldFile) {
    Write("notexture.json", R"({"meshes": [{"name": "hull"}]})");
    Write("ship.y3d", "old");
    const cProcessResult r = Y3d({"export", "notexture.json", "-o", "ship.y3d", "--force"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(Read(Path("ship.y3d")), "old");
}

// Six good models and a broken one go into a single command. The broken one turns the exit code to
// 1 but must not keep the others from being written.
TEST_F(Cli, BatchExportWritesEveryGoodModelAndListsTheFailures) {
    std::vector<std::string> args = {"export"};
    for (int i = 0; i < 6; ++i) args.push_back(Write("ship" + std::to_string(i) + ".json", kShip));
    args.push_back(Write("broken.json", R"({"meshes": [{"name": "hull"}]})"));
    // Seven models share three jobs, so at least one job handles several. The test doesn't create
    // "out": with -d the export makes the folder itself, whereas -o into a missing folder is
    // refused.
    for (const char* a : {"-d", "out", "-j", "3"}) args.push_back(a);
    const cProcessResult r = Y3d(args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("failed: " + Path("broken.json")), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("All materials need a texture"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("exported 6 of 7 models"), std::string::npos) << r.out;
    // The six models have the same content, so the first output serves as the reference for the
    // other five. A byte that depended on the model's file name or on the job that wrote it would
    // show as a difference.
    const std::string first = Read(Path("out/ship0.y3d"));
    EXPECT_EQ(first.substr(0, 8), "Yor3D_SW");
    for (int i = 1; i < 6; ++i) EXPECT_EQ(Read(Path("out/ship" + std::to_string(i) + ".y3d")), first);
    EXPECT_FALSE(fs::exists(Path("out/broken.y3d")));
}

// This reads the example that ships with the sources instead of kShip, so an edit to
// examples/ship.json can break it. The expected words include "no warnings", which means the
// example has to stay free of them.
TEST_F(Cli, InfoShowsWhatTheExportWouldWrite) {
    const cProcessResult r = Y3d({"info", std::string(Y3D_SOURCE_DIR) + "/examples/ship.json"});
    EXPECT_EQ(r.exitCode, 0) << r.err << r.out;
    for (const char* expected : {"\"hull!b\"", "format 18", "gun", "mirrored", "no warnings"})
        EXPECT_NE(r.out.find(expected), std::string::npos) << expected << "\n" << r.out;
}

TEST_F(Cli, InfoWarnsAboutEverythingThatWouldStopOrSurprise) {
    // Material 0 has a texture and is the one most cases use. Material 1 has none, and its name of
    // 31 characters is long enough to be cut, so it serves both the texture case and the cut-name
    // warning. The outer braces are missing because the loop adds them.
    const std::string textured = R"("materials": [{"name": "a", "diffuseTexture": "a.tga"},
                                                  {"name": "abcdefghijklmnopqrstuvwxyz01234"}])";
    struct Case {
        std::string bones;
        std::string meshes;
        // 1 when the export would stop, 0 when it would run but give a result the modder may not
        // expect. Warnings alone therefore leave the exit code at 0.
        int exitCode;
        // All of these must appear in the same output, in any order.
        std::vector<std::string> messages;
    } cases[] = {
        {R"([{"name": "scene root"}, {"name": "m_Hull", "parent": "hull0"}])", R"([{"name": "hull", "material": 0}])",
         1, {"the export would stop: Couldn't match a mesh node with a mesh",
             "mesh node \"m_Hull\" has no mesh named \"Hull\" (there is a mesh \"hull\": the case differs)",
             "remedy: name each mesh node m_NAME after its mesh NAME"}},
        {R"([{"name": "scene root"}, {"name": "lod1", "parent": "geometry"}, {"name": "m_hull", "parent": "lod0"}])",
         R"([{"name": "hull", "material": 0}])", 0,
         {"bone \"lod1\" fits none of the tree's passes", "material \"abcdefghijklmnopqrstuvwxyz01234\": its name is cut"}},
        // A node under a "joint" bone, and parents in a cycle, give files that
        // `y3d check` refuses: the export stops.
        {R"([{"name": "scene root"}, {"name": "leftjoint"}, {"name": "h_x", "parent": "leftjoint"}, {"name": "m_hull"}])",
         R"([{"name": "hull", "material": 0}])", 1, {"is a \"joint\" bone, which is not written"}},
        {R"([{"name": "scene root"}, {"name": "a", "parent": "a"}, {"name": "m_hull"}])", R"([{"name": "hull", "material": 0}])",
         1, {"bone \"a\": its parents lead back to itself"}},
        {R"([{"name": "scene root"}, {"name": "a", "parent": "b"}, {"name": "b", "parent": "a"}, {"name": "m_hull"}])",
         R"([{"name": "hull", "material": 0}])", 1, {"bone \"b\": its parents lead back to itself through 1 other bones"}},
        {"[]", R"([{"name": "hull", "material": 1}, {"name": "bare"}])", 1,
         {"the export would stop: All materials need a texture",
          "mesh \"hull\": its material \"abcdefghijklmnopqrstuvwxyz01234\" has no diffuse texture",
          "mesh \"bare\" has no material", "--default-texture NAME", "--textures DIR"}},
        // Name traps: "in_" inside a word, an upper-case prefix.
        {R"([{"name": "scene root"}, {"name": "M_hull", "parent": "lod0"}, {"name": "m_hull", "parent": "lod0"}])",
         R"([{"name": "hull", "material": 0}])", 0,
         {"bone \"M_hull\" is a plain node: the prefixes that give node types are lower case (\"m_hull\")"}},
        // Meshes that no mesh node names would be left out.
        {R"([{"name": "scene root"}, {"name": "s_gun", "parent": "hardpoints"}])",
         R"([{"name": "hull", "material": 0}, {"name": "wing", "material": 0}])", 1,
         {"the export would stop: mesh \"hull\" has no mesh node (a bone m_hull), so the file would hold none of it",
          "mesh \"wing\" has no mesh node", "--tree=game", "--allow-loss"}},
    };
    for (const Case& c : cases) {
        // Joins the three fragments into one JSON object. The same file name is written again for
        // each case, so no case sees the model of another.
        Write("model.json", "{" + textured + R"(, "meshes": )" + c.meshes + R"(, "bones": )" + c.bones + "}");
        const cProcessResult r = Y3d({"info", "model.json"});
        EXPECT_EQ(r.exitCode, c.exitCode) << c.bones << "\n" << r.out << r.err;
        for (const std::string& m : c.messages) EXPECT_NE(r.out.find(m), std::string::npos) << m << "\n" << r.out;
    }
}

// Help that was asked for is a success: exit code 0 and the text on stdout.
TEST_F(Cli, HelpAndVersion) {
    for (const char* verb : {"export", "dump", "check", "info", "import"}) {
        const cProcessResult r = Y3d({verb, "--help"});
        EXPECT_EQ(r.exitCode, 0) << verb;
        EXPECT_NE(r.out.find(std::string("usage: y3d ") + verb), std::string::npos) << verb;
    }
    const cProcessResult r = Y3d({"--version"});
    EXPECT_EQ(r.exitCode, 0);
    // rfind with start position 0 can match only at the very beginning, so this tests that the
    // output starts with "y3d " and leaves the version number open.
    EXPECT_EQ(r.out.rfind("y3d ", 0), 0u);
}

}  // namespace
