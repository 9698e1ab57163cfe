// A save that fails at any point, at any byte of the file, at the flush, the
// close or the final move, ends the same way: the message "Couldn't write the
// file", result -1, no temporary file, the model not released, and whatever
// stood at the target exactly as it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ExportHarness.h"
#include "export/SaveFile.h"

namespace {

using namespace y3d::testing;
namespace host = y3d::host;

// Two textured materials and two meshes without bones: the material table, the
// default node table with two mesh nodes and their mesh blocks.
void FillSmallModel(msModel* model) {
    const int hull = AddTexturedMaterial(model, "hull", "C:\\tex\\hull.tga");
    const int deck = AddTexturedMaterial(model, "deck", "D:/art/deck_plates.bmp");
    AddTriangleMesh(model, "hull", hull);
    AddTriangleMesh(model, "deck", deck);
}

// One mesh whose block spans several of the writer's 64 KiB buffers.
void FillLargeModel(msModel* model) {
    const int material = AddTexturedMaterial(model, "hull");
    const int mesh = host::AddMesh(model, "hull", material);
    constexpr int kVertices = 30000;
    for (int i = 0; i < kVertices; ++i) {
        const float f = static_cast<float>(i);
        host::AddVertex(model, mesh, f, f * 0.5f, -f, f / kVertices, 1.0f - f / kVertices);
        host::AddNormal(model, mesh, 0.0f, 0.0f, 1.0f);
    }
    for (int i = 0; i + 2 < kVertices; i += 3) {
        const std::uint16_t corners[3] = {static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(i + 1),
                                          static_cast<std::uint16_t>(i + 2)};
        host::AddTriangle(model, mesh, corners, corners);
    }
}

struct cFaultCase {
    std::string name;
    cSaveFaults faults;
};

std::vector<cFaultCase> StepFaults() {
    cSaveFaults flush, close, move;
    flush.failFlush = true;
    close.failClose = true;
    move.failMove = true;
    return {{"flush", flush}, {"close", close}, {"move", move}};
}

cFaultCase ByteFault(std::uint64_t at) {
    cFaultCase c;
    c.name = "write at byte " + std::to_string(at);
    c.faults.failAtByte = static_cast<std::int64_t>(at);
    return c;
}

class SaveFaultSweep : public ::testing::Test {
protected:
    void TearDown() override { SetSaveFaultsForTesting(cSaveFaults{}); }

    // Runs one faulted export over an old file (or none) and checks its end.
    void ExpectCleanFailure(void (*fill)(msModel*), const cFaultCase& c, const std::vector<std::uint8_t>* old) {
        SCOPED_TRACE(c.name + (old ? ", over an old file" : ", no old file"));
        cExportHarness harness;
        harness.answer = harness.PathOf("ship.y3d");
        if (old) WriteBytes(*harness.answer, *old);
        cModel model;
        fill(model);
        SetSaveFaultsForTesting(c.faults);
        const int result = harness.Export(model);
        SetSaveFaultsForTesting(cSaveFaults{});
        EXPECT_EQ(result, -1);
        ASSERT_EQ(harness.boxes.size(), 1u);
        EXPECT_EQ(harness.boxes[0].text, "Couldn't write the file");
        EXPECT_EQ(host::DestroyCount(model), 0);
        EXPECT_EQ(ActiveTemporaryFile(), nullptr);
        if (old) {
            EXPECT_EQ(harness.Files(), std::vector<std::string>{"ship.y3d"});
            EXPECT_EQ(ReadBytes(*harness.answer), *old);
        } else {
            EXPECT_EQ(harness.Files(), std::vector<std::string>{});
        }
    }
};

TEST_F(SaveFaultSweep, EveryByteOfASmallCompleteFileAndEveryStepAfterIt) {
    std::vector<std::uint8_t> complete;
    {
        cModel model;
        FillSmallModel(model);
        bool ok = false;
        complete = ExportToBytes(model, &ok);
        ASSERT_TRUE(ok);
    }
    ASSERT_GE(complete.size(), 26u);
    // The old file: a complete file of another model, so a mixture would show.
    std::vector<std::uint8_t> old(complete.rbegin(), complete.rend());
    old.push_back(0x5a);

    std::vector<cFaultCase> cases;
    for (std::uint64_t at = 0; at < complete.size(); ++at) cases.push_back(ByteFault(at));
    for (const cFaultCase& c : StepFaults()) cases.push_back(c);
    for (const cFaultCase& c : cases) {
        ExpectCleanFailure(FillSmallModel, c, &old);
        ExpectCleanFailure(FillSmallModel, c, nullptr);
        if (HasFatalFailure() || HasFailure()) return;  // one broken point tells enough
    }

    // And with no fault, the same export writes the complete file.
    cExportHarness harness;
    harness.answer = harness.PathOf("ship.y3d");
    WriteBytes(*harness.answer, old);
    cModel model;
    FillSmallModel(model);
    EXPECT_EQ(harness.Export(model), 0);
    EXPECT_EQ(ReadBytes(*harness.answer), complete);
    EXPECT_EQ(harness.Files(), std::vector<std::string>{"ship.y3d"});
}

TEST_F(SaveFaultSweep, FailuresAroundEveryBufferDrainOfALargeFile) {
    std::uint64_t size;
    {
        cModel model;
        FillLargeModel(model);
        size = ExportToBytes(model).size();
    }
    // The writer hands 64 KiB at a time to the file: fail on both sides of
    // every hand-over, inside the last piece, and at the very last byte.
    constexpr std::uint64_t kDrain = 1 << 16;
    std::vector<cFaultCase> cases = {ByteFault(0), ByteFault(size - 1)};
    for (std::uint64_t edge = kDrain; edge < size; edge += kDrain)
        for (std::uint64_t at : {edge - 1, edge, edge + 1})
            if (at < size) cases.push_back(ByteFault(at));
    if (size > kDrain) cases.push_back(ByteFault(size - size % kDrain + (size % kDrain) / 2));
    for (const cFaultCase& c : StepFaults()) cases.push_back(c);

    const std::vector<std::uint8_t> old = {'o', 'l', 'd', ' ', 'f', 'i', 'l', 'e'};
    for (const cFaultCase& c : cases) ExpectCleanFailure(FillLargeModel, c, &old);
}

}  // namespace
