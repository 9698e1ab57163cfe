// Exporting many models at once, in worker processes apart from the batch:
// one failing model never stops or damages the others, and the exporter's
// one shared matrix is never used by two exports at a time. The core is
// cli/BatchPlan.h; this is what each platform's batch offers the verb.
#ifndef Y3D_CLI_BATCHEXPORT_H
#define Y3D_CLI_BATCHEXPORT_H

#include <string>
#include <vector>

#include "cli/ExportVerb.h"

namespace y3d {

// Writes directory/NAME.y3d for every model (NAME: the model's file name
// without its extension), workers at a time (0: one per core), each with
// every setting of settings. Shows progress on a terminal, then every model
// with something to say under its name, a summary and the failures by what
// stopped them. Exit code 1 when any model failed.
int RunBatchExport(const std::vector<std::string>& models, const std::string& directory, int workers,
                   const cExportJob& settings);

// The batch's output for each model, directory/NAME.y3d, the folder made
// when missing. False after printing why not: the folder cannot be made, or
// two models would write one file.
bool PlanBatchOutputs(const std::vector<std::string>& models, const std::string& directory,
                      std::vector<std::string>& outputs);

// How many exports run at once: asked (0: one per core), at most limit.
int BatchWorkers(int asked, int limit);

// Passes a signal on to the running export processes; safe in a signal handler.
void ForwardSignalToWorkers(int signal);

}  // namespace y3d

#endif
