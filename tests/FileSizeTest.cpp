// The size of a model file known before it is written: equal to what the
// export writes, a model over the limit refused before its first byte, and
// an export that stops at its first failed write.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ExportHarness.h"
#include "export/ModelFile.h"
#include "export/FileSize.h"

namespace {

using namespace y3d::testing;
namespace host = y3d::host;

const float kZero3[3] = {0, 0, 0};

// A mesh of n vertices in a strip, n - 2 triangles (at most 32,767).
int AddStrip(msModel* model, const char* name, int material, int n) {
    const int mesh = host::AddMesh(model, name, material);
    host::ReserveMesh(model, mesh, n, 1, n);
    for (int i = 0; i < n; ++i)
        host::AddVertex(model, mesh, static_cast<float>(i / 2), static_cast<float>(i % 2), 0, 0, 0);
    host::AddNormal(model, mesh, 0, 0, 1);
    const std::uint16_t normals[3] = {0, 0, 0};
    for (int t = 0; t + 2 < n && t < 32767; ++t) {
        const std::uint16_t v[3] = {static_cast<std::uint16_t>(t), static_cast<std::uint16_t>(t + 1),
                                    static_cast<std::uint16_t>(t + 2)};
        host::AddTriangle(model, mesh, v, normals);
    }
    return mesh;
}

TEST(FileSize, EqualsTheBytesTheExportWrites) {
    const struct {
        const char* what;
        void (*fill)(msModel*);
    } cases[] = {
        {"default hierarchy, a bump mesh, material prefixes",
         [](msModel* m) {
             const int hull = AddTexturedMaterial(m, "p_hull!b!s!g", "C:\\tex\\hull.long.name.tga");
             AddTexturedMaterial(m, "in_glass", "glass.tga");
             AddTexturedMaterial(m, "a name far longer than the twenty-nine bytes", "x.tga");
             AddStrip(m, "hull", hull, 100);
             AddTriangleMesh(m, "a mesh name of some length for its node record", 1);
         }},
        {"bones: mesh, s, e, l nodes, joints, long names and comments",
         [](msModel* m) {
             const int hull = AddTexturedMaterial(m, "hull");
             AddStrip(m, "hull", hull, 40);
             AddTriangleMesh(m, "gun", hull);
             const std::string longComment(400, 'c');
             host::AddBone(m, "root", "", kZero3, kZero3, nullptr);
             host::AddBone(m, "m_hull", "root", kZero3, kZero3, nullptr);
             host::AddBone(m, "m_gun", "m_hull", kZero3, kZero3, nullptr);
             host::AddBone(m, "s_note", "root", kZero3, kZero3, longComment.c_str());
             const int shortOne = host::AddBone(m, "s_short", "root", kZero3, kZero3, "a long text reported short");
             host::SetReportedCommentLength(m, shortOne, 3);
             host::AddBone(m, "s_none", "root", kZero3, kZero3, nullptr);
             host::AddBone(m, "e_engine_with_a_long_name_x", "root", kZero3, kZero3, nullptr);
             host::AddBone(m, "l_nav", "m_hull", kZero3, kZero3, nullptr);
             host::AddBone(m, "leftjoint", "root", kZero3, kZero3, nullptr);
             host::AddBone(m, "m_hull", "root", kZero3, kZero3, nullptr);  // the same mesh twice
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        cModel model;
        c.fill(model);
        bool ok = false;
        const std::vector<std::uint8_t> bytes = ExportToBytes(model, &ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(ModelFileSize(model), bytes.size());
    }
}

// One full mesh carried by many mesh nodes would be written once per node.
TEST(FileSize, AModelWhoseFileWouldPassTheLimitIsRefusedBeforeItsFirstByte) {
    cModel model;
    const int hull = AddTexturedMaterial(model, "hull");
    AddStrip(model, "x", hull, 65535);
    host::AddBone(model, "root", "", kZero3, kZero3, nullptr);
    for (int i = 0; i < 400; ++i) host::AddBone(model, "m_x", "root", kZero3, kZero3, nullptr);
    const std::uint64_t size = ModelFileSize(model);
    EXPECT_GT(size, kMaxModelFileSize);

    cMemorySink sink;
    auto out = std::make_unique<cOutput>(sink);
    EXPECT_EQ(WriteModelFile(model, *out).code, eExportCode::kModelTooLarge);
    EXPECT_TRUE(out->Stopped());
    EXPECT_EQ(out->Size(), 0u);
}

class cFailingSink : public cByteSink {
public:
    bool Write(const std::uint8_t*, std::size_t) override {
        ++writes;
        return false;
    }
    int writes = 0;
};

// Into a full disk: no more mesh blocks are computed after the first write
// fails, with bones and without.
TEST(FileSize, TheWritersStopAtTheFirstFailedWrite) {
    for (bool bones : {false, true}) {
        SCOPED_TRACE(bones ? "bones" : "no bones");
        cModel model;
        const int hull = AddTexturedMaterial(model, "hull");
        for (int i = 0; i < 40; ++i) AddStrip(model, ("m" + std::to_string(i)).c_str(), hull, 20000);
        if (bones) {
            host::AddBone(model, "root", "", kZero3, kZero3, nullptr);
            for (int i = 0; i < 40; ++i)
                host::AddBone(model, ("m_m" + std::to_string(i)).c_str(), "root", kZero3, kZero3, nullptr);
        }
        const std::uint64_t block = ModelFileSize(model) / 40;
        cFailingSink sink;
        auto out = std::make_unique<cOutput>(sink);
        EXPECT_TRUE(WriteModelFile(model, *out).Written());  // the model itself was fine
        EXPECT_TRUE(out->Failed());
        EXPECT_FALSE(out->Finish());
        EXPECT_EQ(sink.writes, 1);
        // What was put after the failure: at most the block in progress.
        EXPECT_LT(out->Size(), (1u << 16) + 2 * block);
    }
}

}  // namespace
