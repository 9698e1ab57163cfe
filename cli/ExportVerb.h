// Exporting one model with the exporter core, as the plug-in does.
#ifndef Y3D_CLI_EXPORTVERB_H
#define Y3D_CLI_EXPORTVERB_H

#include <string>

#include "cli/CommandLine.h"
#include "cli/ModelLoading.h"
#include "export/ExportOutcome.h"

namespace y3d {

struct cExportJob {
    std::string model;
    std::string out;         // empty: ask on the terminal
    bool force = false;      // replace an existing file without asking
    bool interactive = false;  // questions may be asked on the terminal
    bool quiet = false;      // no "wrote" line
    bool warnings = true;    // show the findings that do not stop the export
    bool strict = false;     // every finding stops the export
    bool allowLoss = false;  // meshes left out of the file are no reason to stop
    bool reportJson = false; // each finding and the end as JSON lines on stdout (cli/Report.h)
    cLoadOptions load;
    // A batch: the file where its models note the texture files they write,
    // so that two models never give one name different images.
    std::string textureLedger;
    int batchIndex = -1;  // the model's place in the batch
    // The batch has looked at out before it began and found nothing there:
    // out is not looked at again (a file that appears meanwhile is still
    // never replaced unasked: the save's final step refuses it).
    bool targetMissing = false;
};

// How one export ended.
struct cExportResult {
    int exitCode = kExitFailed;
    bool exported = false;                  // the exporter ran; code says how it ended
    eExportCode code = eExportCode::kWritten;
};

// Loads, exports and reports on stderr.
cExportResult ExportOne(const cExportJob& job);

// Removes an export's temporary file and ends the process when SIGINT,
// SIGTERM, SIGHUP or SIGQUIT arrives, so an interrupted export leaves nothing
// behind.
void InstallInterruptHandlers();

}  // namespace y3d

#endif
