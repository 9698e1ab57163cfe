// The batch export's core, one for y3d and y3d.exe: the output of each
// model, the export each worker runs and the options that carry it, how a
// worker's answer is read, the loop that hands the models to the workers, and
// the summary with the exit status. Only the workers differ: forked processes
// that live through the batch on Linux (cli/BatchExport.cpp), a y3d.exe
// started for each model on Windows (cli/BatchExportWindows.cpp).
#ifndef Y3D_CLI_BATCHPLAN_H
#define Y3D_CLI_BATCHPLAN_H

#include <cstddef>
#include <string>
#include <vector>

#include "cli/ExportVerb.h"

namespace y3d {

// How the export of one model of the batch ended.
struct cBatchOutcome {
    bool ok = false;
    bool exported = false;  // the exporter ran; code says how it ended
    eExportCode code = eExportCode::kWritten;
    std::string messages;   // what the worker wrote, then how it ended when it did not end well
};

// A worker's status for one model: kWorkerExported + the outcome code once
// the exporter ran, otherwise the export's exit code (the model could not be
// loaded, or its target was refused). y3d.exe's workers exit with it.
inline constexpr int kWorkerExported = 64;
int WorkerStatus(const cExportResult& result);

// Fills ok, exported and code from a worker's status; false when status is
// none that WorkerStatus gives (the worker ended some other way).
bool ReadWorkerStatus(int status, cBatchOutcome& outcome);

// The export a worker runs for model into out: the batch's settings, no
// question asked, no "wrote" line, the warnings as the batch shows them.
cExportJob BatchJob(const cExportJob& settings, const std::string& model, const std::string& out);

// The options of `y3d export MODEL -o OUT` that give a worker started as a
// program of its own the whole of settings (with --batch-worker: no "wrote"
// line, the status of WorkerStatus as exit code).
std::vector<std::string> WorkerOptions(const cExportJob& settings);

// The workers of one batch, as the platform runs them.
class cBatchWorkers {
public:
    virtual ~cBatchWorkers() = default;
    // Starts the export of model job at once; false with the system's reason
    // when no worker could take it.
    virtual bool Start(std::size_t job, std::string& error) = 0;
    // Models started and not yet ended.
    virtual std::size_t Busy() const = 0;
    // How many models each worker may be handed at once: more than one lets
    // a worker go on to its next model without waiting for the batch.
    virtual std::size_t ModelsPerWorker() const { return 1; }
    // Waits until one started model has ended: that model, and how.
    virtual std::size_t WaitForOne(cBatchOutcome& outcome) = 0;
};

// Exports every model of the batch with workers, at most workers at a time:
// progress on a terminal, then every model with something to say under its
// name, the summary and the failures by what stopped them. The exit status.
int RunBatch(const std::vector<std::string>& models, const std::string& directory, int workers,
             cBatchWorkers& pool);

}  // namespace y3d

#endif
