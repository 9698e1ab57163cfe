/*
 * Takes the host's model through one export: checks, save dialog, writing through a cOutput on top
 * of a cSaveFile, then the commit. RunExport drives these steps, and WriteModelFile sets the order
 * of the bytes: header, material count and table, node count and nodes, trailer. Both counts go
 * out ahead of their records, so they must agree with what the section writers then put out.
 */
#include "export/ExportCommand.h"

#include <cstring>
#include <memory>
#include <new>

#include "export/FileFormat.h"
#include "export/Messages.h"
#include "export/SaveFile.h"
#include "export/Writers.h"
#include "platform/Platform.h"
#include "plugin/PlugIn.h"

namespace {

// 8 magic bytes without their terminator, 2 reserved and 4 of version make the 14 of
// kFileHeaderSize.
void WriteFileHeader(cOutput& out) {
    out.PutBytes(kFileMagic, kFileMagicSize);
    out.PutU16(0);
    out.PutF32(kFileVersion);
}

void WriteFileTrailer(cOutput& out) {
    for (std::uint16_t value : kFileTrailer) out.PutU16(value);
}

// Asks for the target; false when the user cancelled or the dialog failed.
bool AskForTarget(char (&path)[256]) {
    // Two filter pairs, each text terminated, the list ended by an extra
    // terminator; the buffer is zero behind it.
    static constexpr char kFilterList[] = "Yor 3D Files (*.y3d)\0*.y3d\0All Files (*.*)\0*.*\0";
    char filter[128] = {};
    // sizeof takes in the literal's implicit terminator, which is the extra one that ends the
    // list.
    std::memcpy(filter, kFilterList, sizeof kFilterList);
    char defaultExtension[32] = {};
    std::memcpy(defaultExtension, kDialogDefaultExtension, sizeof kDialogDefaultExtension);
    char fileTitle[256];
    // The dialog reads this buffer as the proposed file name, so it must start as a terminated
    // text.
    path[0] = '\0';
    fileTitle[0] = '\0';

    OPENFILENAMEA dialog;
    std::memset(&dialog, 0, sizeof dialog);
    dialog.lStructSize = 76;  // the short form, without the three trailing fields
    dialog.hwndOwner = nullptr;
    dialog.hInstance = nullptr;
    dialog.lpstrFilter = filter;
    dialog.lpstrCustomFilter = nullptr;
    dialog.nMaxCustFilter = 0;
    dialog.nFilterIndex = 0;
    dialog.lpstrFile = path;
    dialog.nMaxFile = sizeof path;
    dialog.lpstrFileTitle = fileTitle;
    dialog.nMaxFileTitle = sizeof fileTitle;
    dialog.lpstrInitialDir = nullptr;
    dialog.lpstrTitle = kDialogTitle;
    // The overwrite prompt is the user's consent to replace an existing file; RunExport does not
    // ask again.
    dialog.Flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST;
    dialog.lpstrDefExt = defaultExtension;
    dialog.lCustData = 0;
    dialog.lpfnHook = nullptr;
    dialog.lpTemplateName = nullptr;
    if (GetSaveFileNameA(&dialog) == 0) return false;
    path[sizeof path - 1] = '\0';
    return true;
}

}  // namespace

bool ModelCountsFitTheFile(msModel* model) {
    constexpr int kMaxCount = 0xffff;
    if (msModel_GetMaterialCount(model) > kMaxCount) return false;
    const int bones = msModel_GetBoneCount(model);
    // "joint" bones count here too, because node numbers come from the host index: bone 65,535
    // would get number 65,536, stored as 0.
    if (bones != 0) return bones <= kMaxCount;
    return msModel_GetMeshCount(model) <= kMaxCount - kDefaultNodeCount;
}

// Must leave out the same bones as PlanBoneHierarchy. A bone without a record stays counted, since
// the plan gives it a node with an empty name.
int CountExportedBones(msModel* model) {
    int count = msModel_GetBoneCount(model);
    for (int j = 0; j < msModel_GetBoneCount(model); ++j) {
        const msBone* bone = msModel_GetBoneAt(model, j);
        if (bone != nullptr && std::strstr(bone->szName, "joint") != nullptr) --count;
    }
    return count;
}

bool WriteModelFile(msModel* model, cOutput& out) {
    if (!ModelCountsFitTheFile(model)) {
        ShowMessage(kMessageModelTooLarge);
        out.Stop();
        return false;
    }
    WriteFileHeader(out);
    out.PutU16(static_cast<std::uint16_t>(msModel_GetMaterialCount(model)));
    WriteMaterialTable(model, out);
    if (msModel_GetBoneCount(model) != 0) {
        out.PutU16(static_cast<std::uint16_t>(CountExportedBones(model)));
        cMatrix4 base;
        // With the identity as base, the nodes keep the bones' own transforms.
        base.SetIdentity();
        if (!WriteBoneHierarchy(model, out, base)) {
            out.Stop();
            return false;
        }
    } else {
        // Three meshes give 17 nodes: the 14 fixed ones and one for each mesh.
        out.PutU16(static_cast<std::uint16_t>(msModel_GetMeshCount(model) + kDefaultNodeCount));
        WriteDefaultHierarchy(model, out);
    }
    if (out.Stopped()) return false;
    WriteFileTrailer(out);
    return true;
}

int RunExport(msModel* model) {
    if (model == nullptr) return -1;
    // A model with bones but no meshes is refused here as well.
    if (msModel_GetMeshCount(model) == 0) {
        MessageBoxA(nullptr, kMessageNothingToExport, kCaptionExport, MB_OK | MB_ICONWARNING);
        return 0;
    }
    char path[256];
    if (!AskForTarget(path)) return 0;

    cSaveFile file;
    if (!file.Open(path)) return -1;
    // The writer's buffer is large: keep it off the host's stack.
    auto out = std::unique_ptr<cOutput>(new (std::nothrow) cOutput(file));
    if (!out) return -1;
    if (!WriteModelFile(model, *out)) return 0;  // the file is discarded with its message shown
    // Finish has to come before Commit, and when it fails Commit is not called, so an incomplete
    // file never takes the target's place.
    if (!out->Finish() || !file.Commit()) {
        file.Discard();
        ShowMessage(kMessageWriteFailed);
        return -1;
    }
    msModel_Destroy(model);
    return 0;
}
