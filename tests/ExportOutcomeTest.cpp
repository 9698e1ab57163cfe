// Every way an export ends, twice: through the exporter core (the code, the
// text and the item it concerns) and through the plug-in's RunExport (the
// message box with its caption and style, and the result). The same models
// go through both, so the table shows the whole mapping in one place.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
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

// The box a case expects. The caption is a plain pointer so that null can stand for a box shown
// without one.
struct cBox {
    const char* text;
    const char* caption;  // null: no caption
    UINT style;
};

// One row of the table: how to build the model and where to save it, then what the core must
// return, then what RunExport must show and return. Rows are filled by position, so a new field
// has to be added to each row in the same place.
struct cOutcomeCase {
    const char* name;
    std::function<void(msModel*)> build;  // null: a null model handle
    std::string target;                   // inside the scratch directory
    cSaveFaults faults;
    // Through the core.
    eExportCode code;
    // The core's text, which is set even where RunExport shows no box, as for the null model and
    // the missing folder.
    const char* message;
    eExportItemKind itemKind;
    int itemIndex;
    const char* itemName;
    // Through RunExport.
    bool dialog;
    // nullopt means that no box may appear.
    std::optional<cBox> box;
    int result;
};

// The smallest model that exports: one triangle whose material has a texture. Other rows add their
// faulty part to it.
void Textured(msModel* m) { AddTriangleMesh(m, "hull", AddTexturedMaterial(m, "hull")); }

// Built by a function so that the row can be written as one expression.
cSaveFaults FailingMove() {
    cSaveFaults faults;
    faults.failMove = true;
    return faults;
}

// Holds functions that build models, not models, so both tests can fill a new model from the same
// row. The rows with a missing mesh, a size limit or a texture fault return 0 from RunExport
// although nothing is written; only the null model, the missing folder and the failed write give
// -1.
std::vector<cOutcomeCase> Cases() {
    // The section writers' stops and a failed write: the text alone, no
    // caption, one OK button and no icon.
    auto box = [](const char* text) { return cBox{text, nullptr, MB_OK}; };
    return {
        {"written", Textured, "ship.y3d", {},
         eExportCode::kWritten, "", eExportItemKind::kNone, -1, "",
         true, std::nullopt, 0},
        {"null model", nullptr, "ship.y3d", {},
         eExportCode::kNoModel, "There is no model to export", eExportItemKind::kNone, -1, "",
         false, std::nullopt, -1},
        {"no meshes, with a material and a bone",
         [](msModel* m) {
             AddTexturedMaterial(m, "hull");
             host::AddBone(m, "m_hull", "", kZero3, kZero3, nullptr);
         },
         "ship.y3d", {},
         eExportCode::kNothingToExport, "Nothing to Export!", eExportItemKind::kNone, -1, "",
         false, cBox{"Nothing to Export!", "Vantoral Y3D Export", MB_OK | MB_ICONWARNING}, 0},
        {"more materials than the count holds",
         [](msModel* m) {
             // 65,536 is one more than a u16 can hold; the count would wrap to 0 if it were
             // written.
             for (int i = 0; i < 65536; ++i) AddTexturedMaterial(m, "hull");
             AddTriangleMesh(m, "hull", 0);
         },
         "ship.y3d", {},
         eExportCode::kModelTooLarge, "Model too large to export", eExportItemKind::kNone, -1, "",
         true, box("Model too large to export"), 0},
        {"the second mesh has 32,768 triangles",
         [](msModel* m) {
             const int material = AddTexturedMaterial(m, "hull");
             AddTriangleMesh(m, "small", material);
             // The mesh that is too large comes second, so the expected item index 1 shows that
             // the stop names the mesh at fault and not just the first one.
             const int big = AddTriangleMesh(m, "big", material);
             const std::uint16_t corners[3] = {0, 1, 2};
             // Starts at 1 because AddTriangleMesh has already added a triangle: 1 + 32,767 =
             // 32,768.
             for (int t = 1; t < 32768; ++t) host::AddTriangle(m, big, corners, corners);
         },
         "ship.y3d", {},
         eExportCode::kMeshTooLarge, "Mesh too large to export", eExportItemKind::kMesh, 1, "big",
         true, box("Mesh too large to export"), 0},
        {"a mesh whose material has no texture",
         [](msModel* m) {
             Textured(m);
             // The stop is reported against the mesh that uses the material, so the item is mesh
             // 1, after the good mesh 0.
             AddTriangleMesh(m, "bare", AddTexturedMaterial(m, "bare", ""));
         },
         "ship.y3d", {},
         eExportCode::kNeedTexture, "All materials need a texture", eExportItemKind::kMesh, 1, "bare",
         true, box("All materials need a texture"), 0},
        {"a mesh node without its mesh",
         [](msModel* m) {
             Textured(m);
             // Added first, which makes "m_Hull" bone 1. The only mesh is "hull" with a small h,
             // and that doesn't count as its match.
             host::AddBone(m, "scene root", "", kZero3, kZero3, nullptr);
             host::AddBone(m, "m_Hull", "scene root", kZero3, kZero3, nullptr);
         },
         "ship.y3d", {},
         eExportCode::kNoMeshForNode, "Couldn't match a mesh node with a mesh", eExportItemKind::kBone, 1, "m_Hull",
         true, box("Couldn't match a mesh node with a mesh"), 0},
        {"a folder that does not exist", Textured, "missing/ship.y3d", {},
         eExportCode::kCannotCreateFile, "Couldn't create the file", eExportItemKind::kNone, -1, "",
         true, std::nullopt, -1},
        {"the final move fails", Textured, "ship.y3d", FailingMove(),
         eExportCode::kWriteFailed, "Couldn't write the file", eExportItemKind::kNone, -1, "",
         true, box("Couldn't write the file"), -1},
    };
}

class ExportOutcomes : public ::testing::Test {
protected:
    // The fault setting outlives a test body, so it is cleared here even when an ASSERT ended the
    // test early.
    void TearDown() override { SetSaveFaultsForTesting(cSaveFaults{}); }
};

const std::vector<std::uint8_t> kOld = {'o', 'l', 'd'};

// Puts an old file at the target when its folder exists.
void PlaceOldFile(const cExportHarness& harness, const std::string& target) {
    // A slash marks the row whose folder is missing. An ofstream doesn't create folders, so there
    // would be nowhere to put the old file.
    if (target.find('/') == std::string::npos) WriteBytes(harness.PathOf(target), kOld);
}

// Calls ExportModelFile directly with the path, so no dialog is involved and any box or dialog
// recorded is a failure.
TEST_F(ExportOutcomes, ThroughTheCore) {
    for (const cOutcomeCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        cExportHarness harness;  // records any box, though the core shows none
        PlaceOldFile(harness, c.target);
        cModel model;
        if (c.build) c.build(model);
        SetSaveFaultsForTesting(c.faults);
        // For the null row the core gets nullptr, but the model object still exists, so its
        // destroy count can be checked below.
        const cExportOutcome outcome = ExportModelFile(c.build ? model.get() : nullptr, harness.PathOf(c.target).c_str());
        SetSaveFaultsForTesting(cSaveFaults{});

        EXPECT_EQ(outcome.code, c.code);
        EXPECT_STREQ(outcome.message, c.message);
        // The text carried in the outcome must be the one ExportMessage gives for the same code,
        // so the two can't drift apart.
        EXPECT_STREQ(outcome.message, ExportMessage(c.code));
        EXPECT_EQ(outcome.item.kind, c.itemKind);
        EXPECT_EQ(outcome.item.index, c.itemIndex);
        EXPECT_STREQ(outcome.item.name, c.itemName);
        EXPECT_TRUE(harness.boxes.empty());
        EXPECT_TRUE(harness.dialogs.empty());
        EXPECT_EQ(host::DestroyCount(model), 0);  // releasing the model is the caller's
        EXPECT_EQ(ActiveTemporaryFile(), nullptr);
        if (c.code == eExportCode::kWritten) {
            // The model is still alive here because the core doesn't release it, so it can be
            // written again, to memory, and compared with the file.
            EXPECT_EQ(ReadBytes(harness.PathOf(c.target)), ExportToBytes(model));
        } else if (c.target.find('/') == std::string::npos) {
            // Every stop must leave the old file as it was, whether it came before, during or
            // after the writing.
            EXPECT_EQ(ReadBytes(harness.PathOf(c.target)), kOld);
        }
        // Nothing but the target (or nothing) in the folder: no temporary file.
        EXPECT_LE(harness.Files().size(), 1u);
    }
}

// The same rows through a new plug-in object, where the path comes from the dialog's answer
// instead of an argument.
TEST_F(ExportOutcomes, ThroughRunExport) {
    for (const cOutcomeCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        cExportHarness harness;
        // Set for every row, also for those that must end before the dialog, so that a dialog
        // shown by mistake would get a usable path.
        harness.answer = harness.PathOf(c.target);
        PlaceOldFile(harness, c.target);
        cModel model;
        if (c.build) c.build(model);
        SetSaveFaultsForTesting(c.faults);
        const int result = harness.Export(c.build ? model.get() : nullptr);
        // Cleared before the ASSERT below, which would leave the function.
        SetSaveFaultsForTesting(cSaveFaults{});

        EXPECT_EQ(result, c.result);
        // Only the null model and the model without meshes stop before the dialog. The size,
        // texture and node checks come after the user has chosen a path.
        EXPECT_EQ(harness.dialogs.size(), c.dialog ? 1u : 0u);
        if (c.box) {
            ASSERT_EQ(harness.boxes.size(), 1u);
            EXPECT_FALSE(harness.boxes[0].hasOwner);
            EXPECT_EQ(harness.boxes[0].text, c.box->text);
            // Null is turned into nullopt by hand, because a std::string must not be built from a
            // null pointer.
            EXPECT_EQ(harness.boxes[0].caption,
                      c.box->caption ? std::optional<std::string>(c.box->caption) : std::nullopt);
            EXPECT_EQ(harness.boxes[0].style, c.box->style);
        } else {
            EXPECT_TRUE(harness.boxes.empty());
        }
        // The model is released only after a complete file. A result of 0 alone doesn't mean that,
        // since several stops return 0 too and leave the model with the host.
        EXPECT_EQ(host::DestroyCount(model), c.code == eExportCode::kWritten ? 1 : 0);
        EXPECT_EQ(ActiveTemporaryFile(), nullptr);
        if (c.code != eExportCode::kWritten && c.target.find('/') == std::string::npos) {
            EXPECT_EQ(ReadBytes(harness.PathOf(c.target)), kOld);
        }
    }
}

// Cancelling belongs to the dialog, which the core never sees, so it has no row in the table. It
// returns 0 like a success, but without a file and without releasing the model.
TEST_F(ExportOutcomes, ACancelledDialogEndsRunExportWithNothing) {
    cExportHarness harness;  // no answer: the dialog is cancelled
    cModel model;
    Textured(model);
    EXPECT_EQ(harness.Export(model), 0);
    EXPECT_EQ(harness.dialogs.size(), 1u);
    EXPECT_TRUE(harness.boxes.empty());
    EXPECT_TRUE(harness.Files().empty());
    EXPECT_EQ(host::DestroyCount(model), 0);
}

TEST(ExportOutcome, EveryCodeHasItsText) {
    // Relies on the codes running from 0 without gaps up to kExportCodeCount.
    for (int code = 0; code < kExportCodeCount; ++code) {
        const auto c = static_cast<eExportCode>(code);
        // Compares two truth values: the text is empty for kWritten and for no other code.
        EXPECT_EQ(ExportMessage(c)[0] == '\0', c == eExportCode::kWritten) << code;
        EXPECT_EQ(ExportStopped(c).Stopped(), c != eExportCode::kWritten) << code;
    }
    // An item's name is kept up to the host's 127 bytes, never further.
    const std::string longName(300, 'n');
    // The 300-byte name must come back as its first 127 bytes with a closing null, since the
    // std::string below reads up to that null. A null name becomes an empty one.
    const cExportOutcome outcome = ExportStoppedAt(eExportCode::kNeedTexture, eExportItemKind::kMesh, 3, longName.c_str());
    EXPECT_EQ(std::string(outcome.item.name), longName.substr(0, 127));
    EXPECT_STREQ(ExportStoppedAt(eExportCode::kNeedTexture, eExportItemKind::kMesh, 3, nullptr).item.name, "");
}

}  // namespace
