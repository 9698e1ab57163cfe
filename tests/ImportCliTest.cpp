// The import fixtures through the command line: the description that
// `y3d import` writes (each kept beside its fixture as FIXTURE.json), the
// file that `y3d export` writes and `y3d check` accepts, the same file from
// the written description, and `y3d info` on the fixture.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Scratch.h"

namespace {

namespace fs = std::filesystem;
using namespace y3d::testing;

std::string Fixture(const std::string& name) { return std::string(Y3D_SOURCE_DIR) + "/tests/fixtures/import/" + name; }

class ImportCli : public cScratchTest {
protected:
    ImportCli() : cScratchTest("import-cli") {}
};

TEST_F(ImportCli, FixturesImportExportAndCheck) {
    const struct {
        const char* fixture;
        std::vector<std::string> infoTexts;  // what `y3d info` shows of it
        std::vector<std::string> options;    // for info and both exports
    } cases[] = {
        {"two_groups.obj", {"\"hull\": format 16", "\"wing\": format 16", "lod0"}, {}},
        {"conventions.gltf", {"hull ", "flare ", "gun ", "lamp ", "\"hull_2\": format 16"}, {}},
        // One of its meshes hangs under no m_ node: exported without it only when asked.
        {"joints.smd", {"tip ", "body ", "node \"arm_joint\" is a joint", "mesh \"mesh1\" has no mesh node"},
         {"--allow-loss"}},
        {"placement.gltf", {"hull ", "hull0 ", "gun "}, {}},
        // The scene a Blender user makes: no m_ node, convention names on the
        // empties; auto builds the game's tree.
        {"blender_flat.gltf", {"Hull ", "gun ", "nav ", "smoke ", "hardpoints", "\"Hull\": format 16"}, {}},
        {"root_named.gltf", {"Hull ", "lod0 ", "\"Hull\": format 16"}, {}},
    };
    auto with = [](std::vector<std::string> args, const std::vector<std::string>& more) {
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        const std::string model = Fixture(c.fixture);

        cProcessResult r = Y3d({"import", model, "-o", "model.json"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(Read(Path("model.json")), Read(model + ".json"));

        r = Y3d(with({"export", model, "-o", "direct.y3d"}, c.options));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        r = Y3d({"check", "direct.y3d"});
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ(r.out.rfind("direct.y3d: valid: ", 0), 0u) << r.out;

        // The description exports to the very same file.
        r = Y3d(with({"export", "model.json", "-o", "described.y3d"}, c.options));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(Read(Path("described.y3d")), Read(Path("direct.y3d")));

        r = Y3d(with({"info", model}, c.options));
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out.find("no node bears"), std::string::npos) << r.out;
        for (const std::string& text : c.infoTexts) EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;

        for (const char* name : {"model.json", "direct.y3d", "described.y3d"}) fs::remove(Path(name));
    }
    // Nothing else was left in the directory.
    EXPECT_TRUE(fs::is_empty(Dir()));
}

}  // namespace
