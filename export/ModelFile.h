// The exporter core: one call writes a host model to a path as a model file
// and says how it ended. The plug-in (plugin/PlugIn.cpp) and the command
// line (cli/ExportVerb.cpp) both export through it; neither writes a byte of
// the file itself. Nothing here shows anything to the user.
#ifndef Y3D_EXPORT_MODELFILE_H
#define Y3D_EXPORT_MODELFILE_H

#include "export/ExportOutcome.h"
#include "export/Output.h"
#include "host/msModelLib.h"

struct cExportOptions {
    // Whether the finished file may replace one that stands at the path. The
    // plug-in's save dialog has asked the user already; the command line
    // asks, or takes --force.
    bool replaceExisting = true;
    // The caller has just looked at the path and found nothing there, not
    // even a link: the save need not look again (a name that appears
    // meanwhile is still never replaced unasked).
    bool targetMissing = false;
};

// The whole export of model to path: the checks, the model file written to a
// temporary file beside path, and the move over path once every byte is out.
// Only kWritten leaves a new file; every stop leaves whatever stood at path as
// it was, and no temporary file. The model is read only: releasing it (the
// host's msModel_Destroy) is the caller's business. Throws nothing.
cExportOutcome ExportModelFile(msModel* model, const char* path, const cExportOptions& options = {}) noexcept;

// The refusals that need no target: kNoModel for a null handle,
// kNothingToExport for a model without meshes (so even with materials or
// bones). kWritten when the model may go on to be written. The plug-in asks
// this before it shows the save dialog.
cExportOutcome CheckBeforeTarget(msModel* model);

// The whole model file, header to trailer, into out. A stop (the counts do not
// fit, a mesh block or the bone hierarchy cannot be written) stops out, so
// nothing more reaches its sink. Write failures are left in out.
cExportOutcome WriteModelFile(msModel* model, cOutput& out);

// Whether the model's counts fit the file's u16 fields: at most 65,535
// materials, and at most 65,535 bones or, without bones, 65,521 meshes (with
// the 14 fixed nodes, 65,535 nodes). Node numbers are bone index + 1 or run up
// to the node count, so they fit too. A larger model would be written with
// counts cut to their low 16 bits and repeating numbers, a file no reader can
// follow: WriteModelFile refuses it (kModelTooLarge) before any byte, as it
// refuses a model whose file would be larger than kMaxModelFileSize.
bool ModelCountsFitTheFile(msModel* model);

// The node count of a model with bones: those whose name lacks "joint".
int CountExportedBones(msModel* model);

#endif
