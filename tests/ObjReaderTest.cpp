// The OBJ reader of our own against Assimp's: on every OBJ file of Debian's
// assimp-testmodels and on files made here, where both read the file, the
// model description mapped from either scene is the same, warnings too.
#include <gtest/gtest.h>

#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "import/AssimpScene.h"
#include "import/ObjReader.h"
#include "import/SceneMapping.h"
#include "import/VertexJoin.h"

namespace {

namespace fs = std::filesystem;

// What one way of reading a file led to. The defaults stand for a file that gave no scene: ok
// false and everything else empty, which Compare then sees as a refusal.
struct cMapped {
    bool ok = false;
    y3d::cModelDescription model;
    std::vector<std::string> warnings;
    std::string error;
};

// Both ways end here, so the join and the mapping are the same and a difference in the results
// comes from the scenes read. The join changes the caller's scene in place and must come before
// the mapping.
cMapped Map(y3d::cSourceScene* scene, const std::string& path) {
    cMapped out;
    if (scene == nullptr) return out;
    y3d::JoinIdenticalVertices(*scene);
    y3d::cSceneSource source;
    source.fileName = fs::path(path).filename().string();
    out.ok = y3d::MapScene(*scene, y3d::cTreeMode::kAuto, source, out.model, out.warnings, out.error);
    return out;
}

// Assimp's reading as the importer process does it (import/ForeignModel.cpp).
cMapped ThroughAssimp(const std::string& path) {
    Assimp::Importer importer;
    importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
    importer.SetPropertyFloat(AI_CONFIG_PP_GSN_MAX_SMOOTHING_ANGLE, 80.0f);
    // The returned pointer is not needed: after a failed read the importer holds no scene, and the
    // orphaned scene below is null. Joining vertices is absent from the flags because Map does it
    // for both ways.
    importer.ReadFile(path, aiProcess_Triangulate | aiProcess_SortByPType | aiProcess_ValidateDataStructure |
                                aiProcess_GenSmoothNormals | aiProcess_FlipUVs);
    // Taking the scene out of the importer passes its ownership here, so the unique_ptr must
    // delete it.
    const std::unique_ptr<aiScene> read(importer.GetOrphanedScene());
    y3d::cSourceScene scene;
    std::string error;
    if (read == nullptr || !y3d::SourceSceneOf(*read, true, scene, error)) return cMapped{};
    return Map(&scene, path);
}

// Both ways; false when the reader declined the file.
bool Compare(const std::string& path, std::string& declined) {
    // A null scene means declined, with the reason left in the caller's string; Assimp is then not
    // run at all.
    const y3d::cSourceScenePtr ours = y3d::ReadObjFile(path, declined);
    if (ours == nullptr) return false;
    const cMapped mine = Map(ours.get(), path);
    const cMapped theirs = ThroughAssimp(path);
    // Together with the next check this asks that both mappings succeed, not merely that they fail
    // alike.
    EXPECT_TRUE(theirs.ok) << path << ": the reader took a file that Assimp refuses: " << theirs.error;
    EXPECT_EQ(mine.ok, theirs.ok) << path << ": " << mine.error;
    EXPECT_EQ(mine.error, theirs.error) << path;
    EXPECT_EQ(mine.warnings, theirs.warnings) << path;
    EXPECT_TRUE(mine.model == theirs.model) << path << ": the descriptions differ";
    // True says that the reader took the file, not that the results agreed; differences are
    // reported by the expectations above, which do not stop the function.
    return true;
}

TEST(ObjReader, SameDescriptionAsAssimpOnTheSampleModels) {
    const fs::path models = "/usr/share/assimp/models";
    if (!fs::is_directory(models)) GTEST_SKIP() << "assimp-testmodels not installed";
    for (const auto& entry : fs::recursive_directory_iterator(models)) {
        std::string extension = entry.path().extension().string();
        // Lower case lets ".OBJ" count too. The cast to unsigned char is needed because tolower is
        // undefined for negative values other than EOF.
        for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (!entry.is_regular_file() || extension != ".obj") continue;
        std::string declined;
        // Declining is no failure here: the reason is printed and the loop goes on.
        const bool taken = Compare(entry.path().string(), declined);
        std::printf("  %s: %s\n", entry.path().filename().c_str(), taken ? "read by ours" : ("Assimp's: " + declined).c_str());
    }
}

// A scratch folder that lives as long as the object. Its name depends only on the process id, so
// two objects alive at once in one process would share it, and the first destroyed would remove
// the other's files.
class cFolder {
public:
    cFolder() {
        path_ = fs::temp_directory_path() / ("y3d-obj-" + std::to_string(::getpid()));
        fs::create_directories(path_);
    }
    ~cFolder() {
        // The overload with an error code keeps a failed removal from throwing out of the
        // destructor.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    std::string Write(const std::string& name, const std::string& text) const {
        // Binary mode keeps "\r\n" and "\n" exactly as given. The temporary stream closes at the
        // end of this statement, so the file is complete before its path is returned.
        std::ofstream(path_ / name, std::ios::binary) << text;
        return (path_ / name).string();
    }

private:
    fs::path path_;
};

// Files that the reader takes, each through both ways.
TEST(ObjReader, TakesWhatItReadsAsAssimpDoes) {
    const cFolder folder;
    folder.Write("ship.mtl",
                 "# a library\nnewmtl hull\nKa 0.2 0.2 0.2\nKd 0.8 0.7 0.6\nKs 0.1 0.1 0.1\nNs 10\nd 0.75\nillum 2\n"
                 "map_Kd hull texture.tga\n\n  newmtl glass\n  Kd 0.1 0.2 1\n  Tr 0.25\n");
    struct cCase {
        const char* name;
        std::string text;
    };
    const std::string square = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvn 0 0 1\n";
    // In negative.obj indices count back from the latest element: with four positions, three
    // texture coordinates and one normal, -4/-3/-1 is 1/1/1. In quads.obj vertex 5 lies inside the
    // square, so 1 2 5 4 has an inward corner there and only the diagonal 1-5 splits it properly;
    // the last two quads are one ring begun at different corners.
    const std::vector<cCase> cases = {
        {"triangles.obj", square + "f 1//1 2//1 3//1\nf 1//1 3//1 4//1\n"},
        {"negative.obj", square + "vt 0 0\nvt 1 0\nvt 1 1 0.5\nf -4/-3/-1 -3/-2/-1 -2/-1/-1\n"},
        {"quads.obj", square + "v 0.5 0.2 0\nf 1//1 2//1 3//1 4//1\nf 1//1 2//1 5//1 4//1\nf 5//1 2//1 3//1 4//1\n"
                               "f 2//1 3//1 4//1 5//1\n"},
        {"objects.obj", "mtllib ship.mtl\no first\n" + square + "usemtl hull\nf 1//1 2//1 3//1\nusemtl glass\n"
                        "f 1//1 3//1 4//1\ng second\ns 1\nf 4//1 3//1 2//1\nusemtl missing one\nf 2//1 3//1 4//1\n"
                        "g third\nusemtl hull\nf 1//1 2//1 4//1\n"},
        {"groups.obj", square + "g a\nf 1//1 2//1 3//1\ng b\nf 1//1 3//1 4//1\ng a\nf 2//1 3//1 4//1\n# end\n"},
        {"crlf.obj", "v 0 0 0\r\nv 1.5e0 0 0\r\nv 1 -2.25E-1 0\r\nvn 0 0 1\r\nf 1//1 2//1 3//1\r\n"},
        {"noname_library.obj", "mtllib missing.mtl\no thing\n" + square + "usemtl hull\nf 1//1 2//1 3//1\n"},
    };
    for (const cCase& c : cases) {
        const std::string path = folder.Write(c.name, c.text);
        std::string declined;
        EXPECT_TRUE(Compare(path, declined)) << c.name << ": declined: " << declined;
    }
}

// What the reader leaves to Assimp: declined with a reason, never read differently.
TEST(ObjReader, DeclinesWhatItDoesNotRead) {
    const cFolder folder;
    const std::string square = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvn 0 0 1\n";
    // Nearly every text keeps to plain triangles with normals except for one departure, such as a
    // fifth corner, a decimal comma, or index 0 where OBJ counts from 1.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"no_normals.obj", square + "f 1 2 3\n"},
        {"pentagon.obj", square + "v 0.5 1.5 0\nf 1//1 2//1 3//1 5//1 4//1\n"},
        {"line.obj", square + "l 1 2\nf 1//1 2//1 3//1\n"},
        {"colours.obj", "v 0 0 0 1 0 0\nv 1 0 0 1 0 0\nv 1 1 0 1 0 0\nvn 0 0 1\nf 1//1 2//1 3//1\n"},
        {"indented.obj", square + " f 1//1 2//1 3//1\n"},
        {"continued.obj", square + "f 1//1 2//1 \\\n3//1\n"},
        {"comma.obj", "v 0,5 0 0\nv 1 0 0\nv 1 1 0\nvn 0 0 1\nf 1//1 2//1 3//1\n"},
        {"curve.obj", square + "cstype bspline\nf 1//1 2//1 3//1\n"},
        {"zero.obj", square + "f 0//1 2//1 3//1\n"},
        {"mixed.obj", square + "vt 0 0\nf 1/1/1 2//1 3//1\n"},
    };
    for (const auto& [name, text] : cases) {
        std::string declined;
        EXPECT_EQ(y3d::ReadObjFile(folder.Write(name, text), declined), nullptr) << name;
        // A null scene alone is not enough: the reason must be filled in as well.
        EXPECT_FALSE(declined.empty()) << name;
    }
}

}  // namespace
