// The file's material count, node count and node numbers are u16: a model
// with more than they hold is refused with "Model too large to export" before
// any byte, never written with cut counts; a model right at the limits is
// written whole, with counts that match its records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ExportHarness.h"
#include "export/ModelFile.h"
#include "reader/Y3dReader.h"

namespace {

using namespace y3d::testing;
namespace host = y3d::host;

struct cCountCase {
    const char* name;
    int materials;  // textured materials; mesh 0 uses material 0
    int meshes;     // one-triangle meshes
    int bones;      // plain bones, each under the one before it
    bool fits;
};

void Fill(msModel* model, const cCountCase& c) {
    for (int i = 0; i < c.materials; ++i) AddTexturedMaterial(model, ("m" + std::to_string(i)).c_str());
    for (int i = 0; i < c.meshes; ++i) AddTriangleMesh(model, ("mesh" + std::to_string(i)).c_str(), 0);
    const float zero[3] = {0, 0, 0};
    for (int i = 0; i < c.bones; ++i)
        host::AddBone(model, ("b" + std::to_string(i)).c_str(), i ? ("b" + std::to_string(i - 1)).c_str() : "",
                      zero, zero, nullptr);
}

std::uint16_t U16At(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes.at(at) | bytes.at(at + 1) << 8);
}

TEST(CountLimits, ModelsOverTheFilesCountsAreRefusedAndModelsAtThemWrittenWhole) {
    const cCountCase cases[] = {
        {"65,521 meshes without bones: 65,535 nodes", 1, 65521, 0, true},
        {"65,522 meshes without bones", 1, 65522, 0, false},
        {"65,535 materials", 65535, 1, 0, true},
        {"65,536 materials", 65536, 1, 0, false},
        {"65,535 bones in one chain", 1, 1, 65535, true},
        {"65,536 bones", 1, 1, 65536, false},
    };
    for (const cCountCase& c : cases) {
        SCOPED_TRACE(c.name);
        cExportHarness harness;
        harness.answer = harness.PathOf("big.y3d");
        cModel model;
        Fill(model, c);
        EXPECT_EQ(ModelCountsFitTheFile(model), c.fits);
        EXPECT_EQ(harness.Export(model), 0);
        if (c.fits) {
            EXPECT_TRUE(harness.boxes.empty());
            const std::vector<std::uint8_t> bytes = ReadBytes(*harness.answer);
            ASSERT_GE(bytes.size(), 16u);
            EXPECT_EQ(U16At(bytes, 14), c.materials);
            const y3d::cY3dCheckResult check = y3d::CheckY3d(bytes.data(), bytes.size());
            const y3d::cY3dParseResult parsed = y3d::ParseY3d(bytes.data(), bytes.size());
            ASSERT_TRUE(parsed.Ok()) << parsed.message;
            EXPECT_EQ(parsed.file.nodes.size(), parsed.file.nodeCount);
            EXPECT_EQ(parsed.file.materials.size(), static_cast<std::size_t>(c.materials));
            if (c.bones == 0) {
                EXPECT_TRUE(check.valid) << check.message;
            }
            EXPECT_EQ(host::DestroyCount(model), 1);
        } else {
            ASSERT_EQ(harness.boxes.size(), 1u);
            EXPECT_EQ(harness.boxes[0].text, "Model too large to export");
            EXPECT_TRUE(harness.Files().empty());
            EXPECT_EQ(host::DestroyCount(model), 0);
        }
    }
}

}  // namespace
