// The batch export's core, one for y3d and y3d.exe: the output of each
// model, the export each worker runs and the options that carry it, how a
// worker's answer is read, the loop that hands the models to the workers, and
// the summary with the exit status. Only the workers differ: forked processes
// that live through the batch on Linux (cli/BatchExport.cpp), y3d.exe started
// again on Windows (cli/BatchExportWindows.cpp); both run ServeBatchModels.
#ifndef Y3D_CLI_BATCHPLAN_H
#define Y3D_CLI_BATCHPLAN_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>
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
// loaded, or its target was refused). `y3d export --batch-worker` exits with it.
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
// The settings that options of WorkerOptions give, for a worker that reads
// them itself; false when one is none of them.
bool ReadWorkerOptions(const std::vector<std::string>& options, cExportJob& settings);

// A worker's answer for one model, as it goes back to the batch: this head,
// then textBytes bytes of what the export wrote.
struct cWorkerFrameHead {
    std::uint32_t job;
    std::int32_t status;  // of WorkerStatus
    std::uint32_t textBytes;
};
std::string WorkerFrame(std::uint32_t job, int status, const std::string& text);
// Takes the first frame off received once it is whole: its model and how it
// ended (ReadWorkerStatus, and the messages). False while none is whole.
bool TakeWorkerFrame(std::string& received, std::uint32_t& job, cBatchOutcome& outcome);

// What a worker that lives through the batch is given and answers with, as
// its platform carries it.
class cWorkerChannel {
public:
    virtual ~cWorkerChannel() = default;
    // The next model: 1 with its place in the batch and its files, 0 when the
    // batch has no more, -1 when what came was no model of the batch. missing:
    // the batch looked at out before it began and found nothing there.
    virtual int Next(std::uint32_t& job, std::string& model, std::string& out, bool& missing) = 0;
    // Empties the worker's standard output and error, where the export writes.
    virtual bool ClearOutput() = 0;
    // What the export wrote there.
    virtual std::string Output() = 0;
    virtual bool Answer(const std::string& frame) = 0;
    // After every model, for what the export leaves behind (the signal mask).
    virtual void AfterModel() {}
};

// A worker's life: each model the channel gives exported in turn, each one
// as the first (BatchJob with the model's place in the batch), and answered
// with its frame. 0 when the batch had no more; kExitFailed when the channel
// failed.
int ServeBatchModels(const cExportJob& settings, cWorkerChannel& channel);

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
    // Model job was given up, never started: the models after it must not
    // wait for it (the batch's note of texture files).
    virtual void GiveUp(std::size_t job) = 0;
};

// Which worker takes the next model, by the models each one holds (loads;
// kUnusableWorker for one that can take none): an idle one; else none, so
// that a new one is started, while fewer than maxWorkers run; else the least
// loaded one with room for another below perWorker, or none (a new one). The
// models go out in the batch's order, so each worker holds them in that
// order, and the first model not yet ended is the first of its worker: one
// that waits for those before it (the textures' order) never waits for one
// behind it. A model handed again after its worker died goes to a new one.
inline constexpr std::size_t kUnusableWorker = static_cast<std::size_t>(-1);
std::optional<std::size_t> WorkerForNextModel(const std::vector<std::size_t>& loads, std::size_t maxWorkers,
                                              std::size_t perWorker);

// The workers that live through the batch, as far as every platform runs
// them alike: which worker each model is handed to (WorkerForNextModel, two
// at a time), the models handed and not yet ended, those ended and not yet
// handed back, and what becomes of a worker's models when it dies. The
// platform keeps the workers themselves, each with the models it holds.
class cLiveWorkerPool : public cBatchWorkers {
public:
    explicit cLiveWorkerPool(std::size_t maxWorkers) : maxWorkers_(maxWorkers) {}

    bool Start(std::size_t job, std::string& error) final;
    // The models handed to a worker and not yet handed back by WaitForOne.
    std::size_t Busy() const final { return busy_ + ended_.size(); }
    std::size_t ModelsPerWorker() const final { return kModelsPerWorker; }
    std::size_t WaitForOne(cBatchOutcome& outcome) final;
    void GiveUp(std::size_t job) final { NoteEnded(job); }

protected:
    // A worker is handed its next model while it exports one, so that it
    // never waits for the batch to read its answer.
    static constexpr std::size_t kModelsPerWorker = 2;

    virtual std::size_t WorkerCount() const = 0;
    // The models worker i holds, first the one it exports; null when it can
    // take no more (its channel is closed).
    virtual std::deque<std::size_t>* Holding(std::size_t i) = 0;
    // Starts a worker, the last from now on.
    virtual bool StartWorker(std::string& error) = 0;
    // Sends model job to worker i; false when it refuses, its channel closed
    // then (what it holds is settled when its end is seen).
    virtual bool Send(std::size_t i, std::size_t job) = 0;
    // Notes in the batch's note of texture files that model job has ended.
    virtual void NoteEnded(std::size_t job) = 0;
    // Waits for what the workers send, and tells it by Answered and Died.
    virtual void Await() = 0;

    // Worker holding answered model job.
    void Answered(std::deque<std::size_t>& holding, std::size_t job, cBatchOutcome outcome);
    // A worker died, holding these models (it is gone from the platform's
    // workers already): the first, the one it was exporting, ends with
    // outcome; those it had not begun go to a new worker.
    void Died(std::deque<std::size_t> holding, cBatchOutcome outcome);

private:
    bool Hand(std::size_t job, std::string& error, bool fresh);
    void Ended(std::size_t job, cBatchOutcome outcome);

    const std::size_t maxWorkers_;
    std::size_t busy_ = 0;
    std::deque<std::pair<std::size_t, cBatchOutcome>> ended_;
};

// Exports every model of the batch with workers, at most workers at a time:
// progress on a terminal, then every model with something to say under its
// name, the summary and the failures by what stopped them. The exit status.
int RunBatch(const std::vector<std::string>& models, const std::string& directory, int workers,
             cBatchWorkers& pool);

}  // namespace y3d

#endif
