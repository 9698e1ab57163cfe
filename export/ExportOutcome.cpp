/*
 * Builds the outcome values that the exporter's parts return, keeping code and message in step.
 * ExportStoppedAt adds the item to what ExportStopped makes, and ExportStopped takes its text from
 * ExportMessage.
 */
#include "export/ExportOutcome.h"

#include <cstring>

// The texts are constants that live as long as the program, so an outcome can hold the pointer
// without owning it.
const char* ExportMessage(eExportCode code) {
    switch (code) {
        case eExportCode::kWritten: return "";
        case eExportCode::kNoModel: return kMessageNoModel;
        case eExportCode::kNothingToExport: return kMessageNothingToExport;
        case eExportCode::kModelTooLarge: return kMessageModelTooLarge;
        case eExportCode::kMeshTooLarge: return kMessageMeshTooLarge;
        case eExportCode::kNeedTexture: return kMessageNeedTexture;
        case eExportCode::kNoMeshForNode: return kMessageNoMeshForNode;
        case eExportCode::kCannotCreateFile: return kMessageCannotCreateFile;
        case eExportCode::kWriteFailed: return kMessageWriteFailed;
        case eExportCode::kTargetExists: return kMessageTargetExists;
        case eExportCode::kOutOfMemory: return kMessageWriteFailed;
        case eExportCode::kTargetReadOnly: return kMessageTargetReadOnly;
    }
    // Reached only by a number outside the enumerators, such as 12 cast to the enum; it still
    // reads as a failure, not as the empty text of kWritten.
    return kMessageWriteFailed;
}

cExportOutcome ExportWritten() { return cExportOutcome{}; }

// The item stays at kNone with index -1, and systemError at 0 until a caller sets it.
cExportOutcome ExportStopped(eExportCode code) {
    cExportOutcome outcome;
    outcome.code = code;
    outcome.message = ExportMessage(code);
    return outcome;
}

cExportOutcome ExportStoppedAt(eExportCode code, eExportItemKind kind, int index, const char* name) {
    cExportOutcome outcome = ExportStopped(code);
    outcome.item.kind = kind;
    outcome.item.index = index;
    std::size_t size = 0;
    while (name != nullptr && size < sizeof outcome.item.name - 1 && name[size] != '\0') ++size;
    // A null name leaves size at 0, so memcpy never gets a null source.
    if (size > 0) std::memcpy(outcome.item.name, name, size);
    outcome.item.name[size] = '\0';
    return outcome;
}
