/*
 * Drives the export command as a host would and checks what the user sees, what is on disk and
 * whether the model was released. Most tests set the harness's answer for the save dialog, build a
 * model, call Export and then read the recorded boxes and dialogs, the folder and the model's
 * destroy count. Others hold a plug-in object themselves, to check its title and its reuse. The
 * SaveFaults tests make a chosen step of saving fail and clear that setting afterwards, since it
 * is shared by the whole process.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ExportHarness.h"
#include "export/ModelFile.h"
#include "export/SaveFile.h"
#include "plugin/PlugIn.h"

namespace {

using namespace y3d::testing;
namespace host = y3d::host;

const float kZero3[3] = {0, 0, 0};

// The dialog has an answer ready, so an export that wrongly went on would leave a dialog record
// and perhaps a file to catch it.
TEST(ExportCommand, NullModelIsRefusedWithoutDialogOrMessage) {
    cExportHarness harness;
    harness.answer = harness.PathOf("out.y3d");
    EXPECT_EQ(harness.Export(nullptr), -1);
    EXPECT_TRUE(harness.dialogs.empty());
    EXPECT_TRUE(harness.boxes.empty());
    EXPECT_TRUE(harness.Files().empty());
}

// A material and a bone are not enough to export. The command returns 0, not -1, and shows the box
// before any dialog; style 0x30 is the warning icon with a single OK button.
TEST(ExportCommand, ModelWithoutMeshesGetsTheWarningBoxOnly) {
    cExportHarness harness;
    harness.answer = harness.PathOf("out.y3d");
    cModel model;
    AddTexturedMaterial(model, "hull");
    host::AddBone(model, "m_hull", "", kZero3, kZero3, nullptr);
    EXPECT_EQ(harness.Export(model), 0);
    ASSERT_EQ(harness.boxes.size(), 1u);
    EXPECT_FALSE(harness.boxes[0].hasOwner);
    EXPECT_EQ(harness.boxes[0].text, "Nothing to Export!");
    EXPECT_EQ(harness.boxes[0].caption, std::optional<std::string>("Vantoral Y3D Export"));
    EXPECT_EQ(harness.boxes[0].style, 0x30u);
    EXPECT_TRUE(harness.dialogs.empty());
    EXPECT_EQ(host::DestroyCount(model), 0);
    EXPECT_TRUE(harness.Files().empty());
}

TEST(ExportCommand, CancelledDialogOrUnopenableFileEndsWithoutFile) {
    struct Case {
        const char* name;
        bool cancel;
        const char* target;
        int result;
    } cases[] = {
        {"cancelled", true, "", 0},
        {"missing directory", false, "no/such/dir/out.y3d", -1},
        {"empty path", false, "", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cExportHarness harness;
        // The empty path is passed as it is, because PathOf would turn it into the scratch
        // directory. For the cancelled case answer stays unset, which is what makes the dialog
        // return FALSE.
        if (!c.cancel) harness.answer = c.target[0] ? harness.PathOf(c.target) : std::string();
        cModel model;
        AddTriangleMesh(model, "hull", AddTexturedMaterial(model, "hull"));
        EXPECT_EQ(harness.Export(model), c.result);
        EXPECT_EQ(harness.dialogs.size(), 1u);
        EXPECT_TRUE(harness.boxes.empty());
        EXPECT_TRUE(harness.Files().empty());
        EXPECT_EQ(host::DestroyCount(model), 0);
    }
}

// No answer is set, so the dialog is cancelled; the harness records its fields before it looks at
// the answer.
TEST(ExportCommand, DialogIsSetUpFieldByField) {
    cExportHarness harness;
    cModel model;
    AddTriangleMesh(model, "hull", AddTexturedMaterial(model, "hull"));
    harness.Export(model);
    ASSERT_EQ(harness.dialogs.size(), 1u);
    const cShownDialog& d = harness.dialogs[0];
    // 76 is the size of the 32-bit structure without the three fields that Windows 2000 added at
    // its end.
    EXPECT_EQ(d.fields.lStructSize, 76u);
    EXPECT_EQ(d.fields.hwndOwner, nullptr);
    EXPECT_EQ(d.fields.hInstance, nullptr);
    static const char kFilters[] = "Yor 3D Files (*.y3d)\0*.y3d\0All Files (*.*)\0*.*\0";
    // sizeof counts the literal's own closing null, so the double null that ends the filter list
    // is copied too. The whole 128 bytes are compared, which means the rest of the exporter's
    // buffer must be zero.
    std::vector<char> expectedFilter(128, '\0');
    std::memcpy(expectedFilter.data(), kFilters, sizeof kFilters);
    EXPECT_EQ(d.filter, expectedFilter);
    EXPECT_EQ(d.fields.lpstrCustomFilter, nullptr);
    EXPECT_EQ(d.fields.nMaxCustFilter, 0u);
    EXPECT_EQ(d.fields.nFilterIndex, 0u);
    EXPECT_TRUE(d.fileBufferEmpty);
    EXPECT_EQ(d.fields.nMaxFile, 256u);
    EXPECT_TRUE(d.fileTitleBufferEmpty);
    EXPECT_EQ(d.fields.nMaxFileTitle, 256u);
    EXPECT_EQ(d.fields.lpstrInitialDir, nullptr);
    EXPECT_EQ(d.title, "Export Vantoral Yor 3D");
    // 0x806 is OFN_PATHMUSTEXIST (0x800), OFN_HIDEREADONLY (0x4) and OFN_OVERWRITEPROMPT (0x2).
    EXPECT_EQ(d.fields.Flags, 0x806u);
    std::vector<char> expectedExtension(32, '\0');
    std::memcpy(expectedExtension.data(), "y3d", 3);
    EXPECT_EQ(d.defaultExtension, expectedExtension);
    EXPECT_EQ(d.fields.lCustData, 0);
    EXPECT_EQ(d.fields.lpfnHook, nullptr);
    EXPECT_EQ(d.fields.lpTemplateName, nullptr);
}

// The offsets hold for one material named "hull": the header is 16 bytes with the material count
// in its last two, the record takes 54, and so the node count is at byte 70.
TEST(ExportCommand, CompleteFileHasHeaderCountsAndTrailerAndReleasesTheModel) {
    cExportHarness harness;
    harness.answer = harness.PathOf("ship.y3d");
    cModel plain;  // a mesh needs a textured material to be exported
    AddTriangleMesh(plain, "hull", AddTexturedMaterial(plain, "hull"));
    EXPECT_EQ(harness.Export(plain), 0);
    EXPECT_TRUE(harness.boxes.empty());
    const std::vector<std::uint8_t> bytes = ReadBytes(harness.PathOf("ship.y3d"));
    ASSERT_GE(bytes.size(), 80u);
    EXPECT_EQ(ToHex({bytes.begin(), bytes.begin() + 16}),
              ToHex(Hex("59 6f 72 33 44 5f 53 57 00 00 33 33 03 40 01 00")));
    // The node count follows the one material record of 50 + 4 bytes.
    EXPECT_EQ(ToHex({bytes.begin() + 70, bytes.begin() + 72}), ToHex(Hex("0f 00")));
    EXPECT_EQ(ToHex({bytes.end() - 8, bytes.end()}), ToHex(Hex("00 00 fa 00 00 00 00 00")));
    EXPECT_EQ(host::DestroyCount(plain), 1);
    EXPECT_EQ(harness.Files(), std::vector<std::string>{"ship.y3d"});
}

// The match is on lower-case "joint" anywhere in the name. "Joint_1" and "JOINT" are therefore
// counted, and the last case gives 3 of its 4 bones.
TEST(ExportCommand, BonesWhoseNameHoldsJointAreNotCounted) {
    struct Case {
        std::vector<const char*> bones;
        int nodeCount;
    } cases[] = {
        {{"Joint_1"}, 1},
        {{"leftjoint"}, 0},
        {{"joint", "a_joint_b", "jointed"}, 0},
        {{"Joint_1", "leftjoint", "hull", "JOINT"}, 3},
    };
    for (const Case& c : cases) {
        cModel model;
        for (const char* name : c.bones) host::AddBone(model, name, "", kZero3, kZero3, nullptr);
        EXPECT_EQ(CountExportedBones(model), c.nodeCount) << c.bones[0];
    }
}

TEST(PlugIn, KindAndTitle) {
    cMsPlugIn* plugIn = CreatePlugIn();
    ASSERT_NE(plugIn, nullptr);
    const char* title = plugIn->QueryTitle();
    EXPECT_STREQ(title, "Vantoral Y3D...");
    EXPECT_EQ(plugIn->QueryType(), 2);
    {
        // The harness lives only for this call, so that its handlers are in place while RunExport
        // runs. Type and title must be unchanged afterwards, the title down to its pointer.
        cExportHarness harness;
        EXPECT_EQ(plugIn->RunExport(nullptr), -1);
    }
    EXPECT_EQ(plugIn->QueryType(), 2);
    EXPECT_EQ(plugIn->QueryTitle(), title);

    cMsPlugIn* other = CreatePlugIn();
    ASSERT_NE(other, nullptr);
    // Each object has a title buffer of its own, so deleting one plug-in must leave the other's
    // text readable.
    EXPECT_NE(other->QueryTitle(), title);
    delete plugIn;
    EXPECT_STREQ(other->QueryTitle(), "Vantoral Y3D...");
    delete other;
}

// Uses one plug-in object for both rounds, unlike cExportHarness::Export, which makes a new one
// each time. State left over from the first export would change the second file.
TEST(PlugIn, SecondExportBehavesAsTheFirst) {
    cExportHarness harness;
    cMsPlugIn* plugIn = CreatePlugIn();
    std::vector<std::uint8_t> files[2];
    for (int round = 0; round < 2; ++round) {
        cModel model;
        AddTriangleMesh(model, "hull", AddTexturedMaterial(model, "!phong_hull!b"));
        harness.answer = harness.PathOf("round" + std::to_string(round) + ".y3d");
        EXPECT_EQ(plugIn->RunExport(model), 0);
        EXPECT_EQ(host::DestroyCount(model), 1);
        files[round] = ReadBytes(*harness.answer);
    }
    EXPECT_FALSE(files[0].empty());
    EXPECT_EQ(files[0], files[1]);
    EXPECT_TRUE(harness.boxes.empty());
    delete plugIn;
}

class SaveFaults : public ::testing::Test {
protected:
    // Runs after a failed ASSERT as well, so a fault never leaks into the next test.
    void TearDown() override { SetSaveFaultsForTesting(cSaveFaults{}); }
};

TEST_F(SaveFaults, FailedWriteKeepsTheOldFileAndLeavesNoTemporary) {
    // The size of the complete file, to choose fault points inside it.
    std::size_t size;
    {
        cModel model;
        AddTriangleMesh(model, "hull", AddTexturedMaterial(model, "hull"));
        // Measured through the memory sink, without touching the disk or the fault settings.
        size = ExportToBytes(model).size();
    }
    const std::vector<std::uint8_t> old = {'o', 'l', 'd', '\n'};
    struct Case {
        std::string name;
        cSaveFaults faults;
    };
    std::vector<Case> cases;
    // Fails at the first and second byte, inside the 16-byte header, halfway, and at the last
    // byte, when the file is all but complete.
    for (std::int64_t at : {std::int64_t{0}, std::int64_t{1}, std::int64_t{13}, std::int64_t(size / 2),
                            std::int64_t(size - 1)}) {
        cSaveFaults f;
        f.failAtByte = at;
        cases.push_back({"write at byte " + std::to_string(at), f});
    }
    // These three fail after the bytes have been handed over: at the flush, at the close, and at
    // the move that puts the finished file in place of the old one.
    cSaveFaults flush, close, move;
    flush.failFlush = true;
    close.failClose = true;
    move.failMove = true;
    cases.push_back({"flush", flush});
    cases.push_back({"close", close});
    cases.push_back({"move", move});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cExportHarness harness;
        harness.answer = harness.PathOf("ship.y3d");
        WriteBytes(*harness.answer, old);
        cModel model;
        AddTriangleMesh(model, "hull", AddTexturedMaterial(model, "hull"));
        SetSaveFaultsForTesting(c.faults);
        EXPECT_EQ(harness.Export(model), -1);
        // Cleared before the first ASSERT, which leaves the function when it fails.
        SetSaveFaultsForTesting(cSaveFaults{});
        ASSERT_EQ(harness.boxes.size(), 1u);
        EXPECT_EQ(harness.boxes[0].text, "Couldn't write the file");
        EXPECT_FALSE(harness.boxes[0].caption.has_value());
        EXPECT_EQ(harness.boxes[0].style, 0u);
        // The old content must survive whole. The folder listing below shows that no temporary
        // file stayed beside it, and ActiveTemporaryFile that none is still registered.
        EXPECT_EQ(ReadBytes(*harness.answer), old);
        EXPECT_EQ(harness.Files(), std::vector<std::string>{"ship.y3d"});
        EXPECT_EQ(host::DestroyCount(model), 0);
        EXPECT_EQ(ActiveTemporaryFile(), nullptr);
    }
}

TEST_F(SaveFaults, CompleteExportReplacesAnOldFile) {
    cExportHarness harness;
    harness.answer = harness.PathOf("ship.y3d");
    WriteBytes(*harness.answer, {'o', 'l', 'd'});
    cModel model;
    AddTriangleMesh(model, "hull", AddTexturedMaterial(model, "hull"));
    // Taken before the export, since a successful one releases the model.
    const std::vector<std::uint8_t> expected = ExportToBytes(model);
    EXPECT_EQ(harness.Export(model), 0);
    EXPECT_EQ(ReadBytes(*harness.answer), expected);
    EXPECT_EQ(harness.Files(), std::vector<std::string>{"ship.y3d"});
}

}  // namespace
