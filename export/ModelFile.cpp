#include "export/ModelFile.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>


#include "export/FileFormat.h"
#include "export/FileSize.h"
#include "export/SaveFile.h"
#include "export/Writers.h"

namespace {

void WriteFileHeader(cOutput& out) {
    out.PutBytes(kFileMagic, kFileMagicSize);
    out.PutU16(0);
    out.PutF32(kFileVersion);
}

void WriteFileTrailer(cOutput& out) {
    for (std::uint16_t value : kFileTrailer) out.PutU16(value);
}

cExportOutcome SystemFailure(eExportCode code, int error) {
    cExportOutcome outcome = ExportStopped(code);
    outcome.systemError = error;
    return outcome;
}

// The outcome of a save that failed: a target that exists (and was not to be
// replaced) or is read-only, else code with the system's error.
cExportOutcome SaveFailure(const cSaveFile& file, eExportCode code) {
    switch (file.Failure()) {
        case cSaveFile::cFailure::kExists: return ExportStopped(eExportCode::kTargetExists);
        case cSaveFile::cFailure::kReadOnly: return ExportStopped(eExportCode::kTargetReadOnly);
        default: return SystemFailure(code, file.SystemError());
    }
}

cExportOutcome ExportToPath(msModel* model, const char* path, const cExportOptions& options) {
    const cExportOutcome refusal = CheckBeforeTarget(model);
    if (refusal.Stopped()) return refusal;

    cSaveFile file;
    if (!file.Open(path, options.targetMissing)) return SaveFailure(file, eExportCode::kCannotCreateFile);
    // The writer's buffer is large: keep it off the caller's stack.
    auto out = std::unique_ptr<cOutput>(new (std::nothrow) cOutput(file));
    if (!out) return ExportStopped(eExportCode::kOutOfMemory);
    const cExportOutcome written = WriteModelFile(model, *out);
    if (written.Stopped()) return written;  // the save discards its temporary file
    if (!out->Finish()) return SaveFailure(file, eExportCode::kWriteFailed);
    if (!file.Commit(options.replaceExisting)) return SaveFailure(file, eExportCode::kWriteFailed);
    return ExportWritten();
}

}  // namespace

bool ModelCountsFitTheFile(msModel* model) {
    if (msModel_GetMaterialCount(model) > kMaxMaterials) return false;
    const int bones = msModel_GetBoneCount(model);
    if (bones != 0) return bones <= kMaxBones;
    return msModel_GetMeshCount(model) <= kMaxMeshesWithoutBones;
}

int CountExportedBones(msModel* model) {
    int count = msModel_GetBoneCount(model);
    for (int j = 0; j < msModel_GetBoneCount(model); ++j) {
        const msBone* bone = msModel_GetBoneAt(model, j);
        if (bone != nullptr && std::strstr(bone->szName, kJointMarker) != nullptr) --count;
    }
    return count;
}

cExportOutcome CheckBeforeTarget(msModel* model) {
    if (model == nullptr) return ExportStopped(eExportCode::kNoModel);
    if (msModel_GetMeshCount(model) == 0) return ExportStopped(eExportCode::kNothingToExport);
    return ExportWritten();
}

cExportOutcome WriteModelFile(msModel* model, cOutput& out) {
    if (!ModelCountsFitTheFile(model)) {
        out.Stop();
        return ExportStopped(eExportCode::kModelTooLarge);
    }
    // Known before the first byte: a model that would make a huge file (one
    // large mesh carried by many mesh nodes) is refused rather than written.
    if (ModelFileSize(model) > kMaxModelFileSize) {
        out.Stop();
        return ExportStopped(eExportCode::kModelTooLarge);
    }
    WriteFileHeader(out);
    out.PutU16(static_cast<std::uint16_t>(msModel_GetMaterialCount(model)));
    WriteMaterialTable(model, out);
    cExportOutcome nodes;
    if (msModel_GetBoneCount(model) != 0) {
        out.PutU16(static_cast<std::uint16_t>(CountExportedBones(model)));
        cMatrix4 base;
        base.SetIdentity();
        nodes = WriteBoneHierarchy(model, out, base);
    } else {
        out.PutU16(static_cast<std::uint16_t>(msModel_GetMeshCount(model) + kDefaultNodeCount));
        nodes = WriteDefaultHierarchy(model, out);
    }
    if (nodes.Stopped()) {
        // A reader could not follow the file past a partial table: no file.
        out.Stop();
        return nodes;
    }
    WriteFileTrailer(out);
    return ExportWritten();
}

cExportOutcome ExportModelFile(msModel* model, const char* path, const cExportOptions& options) noexcept {
    // Nothing may escape to the caller, the host least of all: running out of
    // memory ends the export like a failed write, and the save discards its
    // temporary file on the way out.
    try {
        return ExportToPath(model, path, options);
    } catch (...) {
        return ExportStopped(eExportCode::kOutOfMemory);
    }
}
