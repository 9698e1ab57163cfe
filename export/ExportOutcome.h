// How an export ended: written, or stopped with a code, the text the user is
// shown and the item it concerns. The exporter core and its section writers
// return these and never show anything; the plug-in's RunExport turns them
// into message boxes and result codes, the command line into "y3d: TEXT"
// lines and exit statuses.
#ifndef Y3D_EXPORT_EXPORTOUTCOME_H
#define Y3D_EXPORT_EXPORTOUTCOME_H

#include <cstddef>

#include "host/msModelLib.h"

// Every way an export can end. The numbers are stable: the batch export
// passes them from its worker processes to the parent.
enum class eExportCode : int {
    kWritten = 0,          // the file is complete and in place
    kNoModel = 1,          // a null model handle
    kNothingToExport = 2,  // the model has no meshes
    kModelTooLarge = 3,    // more materials or nodes than the file's u16 counts hold
    kMeshTooLarge = 4,     // a mesh beyond a block's 65,535 vertices or 32,767 triangles
    kNeedTexture = 5,      // a mesh whose material has no diffuse texture, or that has no material
    kNoMeshForNode = 6,    // a mesh node (bone "m_NAME") with no mesh of its name
    kCannotCreateFile = 7, // the file cannot be created beside the target
    kWriteFailed = 8,      // a write, the flush, the close or the final move failed
    kTargetExists = 9,     // the target appeared meanwhile and was not to be replaced
    kOutOfMemory = 10,     // the export ran out of memory
    kTargetReadOnly = 11,  // the target is a read-only file, which is never replaced
};
inline constexpr int kExportCodeCount = 12;

// The text shown for each code; empty for kWritten.
inline constexpr char kMessageNoModel[] = "There is no model to export";
inline constexpr char kMessageNothingToExport[] = "Nothing to Export!";
inline constexpr char kMessageModelTooLarge[] = "Model too large to export";
inline constexpr char kMessageMeshTooLarge[] = "Mesh too large to export";
inline constexpr char kMessageNeedTexture[] = "All materials need a texture";
inline constexpr char kMessageNoMeshForNode[] = "Couldn't match a mesh node with a mesh";
inline constexpr char kMessageCannotCreateFile[] = "Couldn't create the file";
inline constexpr char kMessageWriteFailed[] = "Couldn't write the file";
inline constexpr char kMessageTargetExists[] = "The file already exists";
inline constexpr char kMessageTargetReadOnly[] = "The file is read-only";

// The text of a code. Running out of memory is told as a failed write: the
// file was not written, and the old one is as it was.
const char* ExportMessage(eExportCode code);

// What a stop concerns.
enum class eExportItemKind { kNone, kMesh, kBone, kMaterial };

struct cExportItem {
    eExportItemKind kind = eExportItemKind::kNone;
    int index = -1;                // host index of the mesh, bone or material
    char name[kMsMeshNameSize] = {};  // its name as the host holds it (at most 127 bytes)
};

struct cExportOutcome {
    eExportCode code = eExportCode::kWritten;
    const char* message = "";  // ExportMessage(code)
    cExportItem item;
    int systemError = 0;  // kCannotCreateFile, kWriteFailed: the system's error number, when known

    bool Written() const { return code == eExportCode::kWritten; }
    bool Stopped() const { return code != eExportCode::kWritten; }
};

// Outcomes of each kind.
cExportOutcome ExportWritten();
cExportOutcome ExportStopped(eExportCode code);
// A stop at a host item; name is copied up to its terminator, at most 127 bytes.
cExportOutcome ExportStoppedAt(eExportCode code, eExportItemKind kind, int index, const char* name);

#endif
