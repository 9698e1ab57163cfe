// `y3d export --report json`: each finding's code, remedy code and items,
// and the lines as a tool reads them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "Scratch.h"
#include "cli/Report.h"
#include "export/ExportOutcome.h"

namespace y3d {
namespace {

// Checks how a finding of the exporter becomes a line of the JSON report. Findings made by hand go
// through ReportEntryOf, which gives the code, remedy, severity and named items, and ReportLine
// turns such an entry into one line of JSON. The last test runs the whole converter through
// ReportOf and looks at the lines it prints, above all the closing one marked "end". Hand-made
// texts repeat the exporter's wording, so a change of wording there has to be followed here.
cFinding Finding(bool stop, const char* message, const std::string& text, const std::string& remedy = "") {
    cFinding f;
    f.stop = stop;
    f.message = message != nullptr ? message : "";
    f.text = text;
    f.remedy = remedy;
    return f;
}

// A finding and the entry expected from it. An empty remedy means that no remedy code is given,
// and the items count in order.
struct cCase {
    cFinding finding;
    const char* code;
    const char* remedy;
    std::vector<cReportItem> items;
};

TEST(Report, EachFindingHasItsCodeRemedyAndItems) {
    // The message alone doesn't settle the code: kMessageNeedTexture gives no-texture or
    // no-material depending on the text, and warnings have no message at all. Names stand in
    // single or double quotes, and escapes are undone, so the text Gun\"s \x01 yields a quote mark
    // and the byte 1. Not every quoted word is an item: the renamed texture yields the material
    // blinn3 but not ./duck.png, and the cut name yields a_very_long but not a_ve. An unknown text
    // falls back to "other".
    const std::vector<cCase> cases = {
        {Finding(true, kMessageNeedTexture, "mesh \"hull\": its material \"paint\" has no diffuse texture"),
         "no-texture", "default-texture", {{"mesh", "hull"}, {"material", "paint"}}},
        {Finding(true, kMessageNeedTexture, "mesh \"hull\" has no material"), "no-material", "give-material",
         {{"mesh", "hull"}}},
        {Finding(true, kMessageNothingToExport, ""), "nothing-to-export", "add-mesh", {}},
        {Finding(true, kMessageNoMeshForNode, "mesh node \"m_a\" has no mesh named \"a\""), "no-mesh-for-node",
         "name-mesh-node", {{"node", "m_a"}}},
        {Finding(false, nullptr, "node 'Plate' has a scale of (1, 2, 3); the file cannot hold it, so it is left out"),
         "scale-left-out", "apply-scale", {{"node", "Plate"}}},
        {Finding(false, nullptr, "the comment of node 'gun' is longer than 255 bytes; it is cut to fit"), "comment-cut",
         "shorten-comment", {{"node", "gun"}}},
        {Finding(false, nullptr, "bone \"Gun\\\"s \\x01\" fits none of the tree's passes; it is written after all of them"),
         "outside-passes", "reparent-under-pass", {{"node", "Gun\"s \x01"}}},
        {Finding(false, nullptr, "mesh name 'a_very_long' is longer than 127 bytes; it is now 'a_ve'"), "name-cut",
         "shorten-name", {{"mesh", "a_very_long"}}},
        {Finding(false, nullptr, "the embedded image name \"./duck.png\" of material \"blinn3\" is not a safe file "
                                 "name; its texture file is named \"duck\""),
         "texture-renamed", "", {{"material", "blinn3"}}},
        {Finding(false, nullptr, "material \"hull\": its texture \"hull.png\" is not copied (no such file beside "
                                 "the model); the game will look for \"hull\""),
         "texture-not-copied", "find-image", {{"material", "hull"}}},
        {Finding(false, nullptr, "material \"hull\": its texture \"hull.psd\" is not copied (/m/hull.psd is no "
                                 "image y3d knows (PNG, JPEG)); the game will look for \"hull\""),
         "unknown-image", "save-image-png", {{"material", "hull"}}},
        {Finding(false, nullptr, "material \"hull\" has no diffuse texture to name its layer after; the game will "
                                 "look for \"bump\" after the texture it gets"),
         "layer-without-texture", "default-texture", {{"material", "hull"}}},
        {Finding(false, nullptr, "material \"hull\" has its texture embedded in the file; the host model names "
                                 "texture files only, so it has none (--textures DIR writes it out)"),
         "embedded-texture", "", {{"material", "hull"}}},
        {Finding(false, nullptr, "something new the tool says"), "other", "", {}},
    };
    for (const cCase& c : cases) {
        const cReportEntry entry = ReportEntryOf(c.finding, false);
        EXPECT_EQ(entry.code, c.code) << c.finding.text;
        EXPECT_EQ(entry.remedy, c.remedy) << c.finding.text;
        // With the second argument false, the severity follows the finding's own stop flag.
        EXPECT_EQ(entry.severity, c.finding.stop ? "error" : "warning") << c.finding.text;
        // Fatal, because the loop below indexes both lists by the length of the expected one.
        ASSERT_EQ(entry.items.size(), c.items.size()) << c.finding.text;
        for (std::size_t i = 0; i < c.items.size(); ++i) {
            EXPECT_EQ(entry.items[i].kind, c.items[i].kind) << c.finding.text;
            EXPECT_EQ(entry.items[i].name, c.items[i].name) << c.finding.text;
        }
    }
}

TEST(Report, MeshesLeftOutAndStrictWarnings) {
    cFinding loss = Finding(false, nullptr, "mesh \"a\" has no mesh node (a bone m_a), so the file would hold none of it");
    // The flag is set by hand, since Finding() leaves it alone.
    loss.loss = true;
    EXPECT_EQ(ReportEntryOf(loss, false).code, "meshes-left-out");
    EXPECT_EQ(ReportEntryOf(loss, false).remedy, "game-tree");
    // With the second argument true, a finding that doesn't stop the export is reported as an
    // error too.
    EXPECT_EQ(ReportEntryOf(Finding(false, nullptr, "x"), true).severity, "error");
}

TEST(Report, LinesAreJsonWithTheirFields) {
    // The byte 0xff can't occur in UTF-8, and nlohmann's dump() throws on such text by default. A
    // mesh name with a stray byte must still give a line that parses.
    cReportEntry entry = ReportEntryOf(Finding(true, kMessageNeedTexture,
                                               "mesh \"h\xff\": its material \"p\" has no diffuse texture",
                                               "name a texture file, or export with --default-texture NAME"),
                                       false);
    const std::string line = ReportLine(entry);
    // Readers split the output at line ends, so an entry has to stay on one line.
    EXPECT_EQ(line.find('\n'), std::string::npos);
    const nlohmann::json parsed = nlohmann::json::parse(line);
    EXPECT_EQ(parsed["code"], "no-texture");
    // "item" repeats the first entry of "items", here the mesh; the material comes second.
    EXPECT_EQ(parsed["item"]["kind"], "mesh");
    EXPECT_EQ(parsed["items"].size(), 2u);
    EXPECT_EQ(parsed["items"][1]["name"], "p");
    EXPECT_EQ(parsed["message"], kMessageNeedTexture);
    // Only the closing line of a run has "end", which is how a reader knows that nothing follows.
    EXPECT_FALSE(parsed.contains("end"));
}

// The lines of `y3d export MODEL --report json` as JSON objects.
std::vector<nlohmann::json> ReportOf(const std::string& model, const std::string& out, int& exitCode) {
    const auto result = testing::Y3d({"export", model, "-o", out, "--force", "--report", "json"});
    exitCode = result.exitCode;
    std::vector<nlohmann::json> lines;
    std::istringstream in(result.out);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] == '{') lines.push_back(nlohmann::json::parse(line));
    return lines;
}

TEST(Report, TheConverterEndsEveryExportWithOneEndLine) {
    const testing::cScratch scratch("report");
    const std::filesystem::path dir = scratch.Dir();
    // The mesh has vertices, a normal and a triangle, whose last three indexes all point at the
    // single normal. The material has no texture, and that is what the export is expected to
    // refuse.
    const nlohmann::json model = {
        {"materials", {{{"name", "paint"}}}},
        {"meshes", {{{"name", "hull"}, {"material", 0},
                     {"vertices", {{0, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {0, 1, 0, 0, 1}}},
                     {"normals", {{0, 0, 1}}},
                     {"triangles", {{0, 1, 2, 0, 0, 0}}}}}}};
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the converter reads it.
    std::ofstream((dir / "plain.json").string()) << model.dump();
    int exitCode = 0;
    auto lines = ReportOf((dir / "plain.json").string(), (dir / "plain.y3d").string(), exitCode);
    // Fatal, because back() on an empty vector is undefined.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(exitCode, 1);
    if (lines.size() >= 2) {
        EXPECT_EQ(lines[0]["code"], "no-texture") << lines[0].dump();
        EXPECT_EQ(lines[0]["remedy"], "default-texture");
    }
    // A refused export still ends with its closing line, whose code says that no file was written.
    EXPECT_EQ(lines.back()["end"], true);
    EXPECT_EQ(lines.back()["code"], "not-written");

    // No missing.json was ever written. The load failure is the only line, so it serves as finding
    // and closing line at once.
    lines = ReportOf((dir / "missing.json").string(), (dir / "missing.y3d").string(), exitCode);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["code"], "load-failed");
    EXPECT_EQ(lines[0]["end"], true);
}

}  // namespace
}  // namespace y3d
