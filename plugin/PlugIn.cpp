#include "plugin/PlugIn.h"

#include <cstring>
#include <new>

#include "export/ModelFile.h"
#include "platform/Platform.h"

namespace {

// Asks for the target; false when the user cancelled or the dialog failed.
bool AskForTarget(char (&path)[256]) {
    // Two filter pairs, each text terminated, the list ended by an extra
    // terminator; the buffer is zero behind it.
    static constexpr char kFilterList[] = "Yor 3D Files (*.y3d)\0*.y3d\0All Files (*.*)\0*.*\0";
    char filter[128] = {};
    std::memcpy(filter, kFilterList, sizeof kFilterList);
    char defaultExtension[32] = {};
    std::memcpy(defaultExtension, kDialogDefaultExtension, sizeof kDialogDefaultExtension);
    char fileTitle[256];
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
    dialog.Flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST;
    dialog.lpstrDefExt = defaultExtension;
    dialog.lCustData = 0;
    dialog.lpfnHook = nullptr;
    dialog.lpTemplateName = nullptr;
    if (GetSaveFileNameA(&dialog) == 0) return false;
    path[sizeof path - 1] = '\0';
    return true;
}

// The box and the result of an outcome (see cPlugIn::RunExport).
int ShowOutcome(msModel* model, const cExportOutcome& outcome) {
    switch (outcome.code) {
        case eExportCode::kWritten:
            msModel_Destroy(model);
            return 0;
        case eExportCode::kNoModel:
        case eExportCode::kCannotCreateFile:
        case eExportCode::kTargetReadOnly:  // as a file that cannot be opened
            return -1;
        case eExportCode::kNothingToExport:
            MessageBoxA(nullptr, outcome.message, kCaptionExport, MB_OK | MB_ICONWARNING);
            return 0;
        case eExportCode::kModelTooLarge:
        case eExportCode::kMeshTooLarge:
        case eExportCode::kNeedTexture:
        case eExportCode::kNoMeshForNode:
            ShowMessage(outcome.message);
            return 0;
        case eExportCode::kWriteFailed:
        case eExportCode::kTargetExists:
        case eExportCode::kOutOfMemory:
            break;
    }
    ShowMessage(kMessageWriteFailed);
    return -1;
}

}  // namespace

cPlugIn::cPlugIn() {
    std::memset(title, 0, sizeof title);
    std::strncpy(title, kPlugInTitle, sizeof title - 1);
}

cPlugIn::~cPlugIn() {}

int cPlugIn::QueryType() { return kPlugInTypeExport; }

const char* cPlugIn::QueryTitle() { return title; }

int cPlugIn::RunExport(msModel* model) try {
    cExportOutcome outcome = CheckBeforeTarget(model);
    if (!outcome.Stopped()) {
        char path[256];
        if (!AskForTarget(path)) return 0;
        // The dialog has asked before an existing file is replaced.
        cExportOptions options;
        options.replaceExisting = true;
        outcome = ExportModelFile(model, path, options);
    }
    return ShowOutcome(model, outcome);
} catch (...) {
    // The core throws nothing; should the system's calls, the export ends as
    // a failed write.
    ShowMessage(kMessageWriteFailed);
    return -1;
}

void ShowMessage(const char* text) { MessageBoxA(nullptr, text, nullptr, MB_OK); }

#ifndef _WIN32
extern "C" cMsPlugIn* CreatePlugIn() { return new (std::nothrow) cPlugIn; }
#endif
