// The batch's core, alike for y3d and y3d.exe (cli/BatchPlan.h).
#include "cli/BatchPlan.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <system_error>
#include <thread>

#include "cli/BatchExport.h"
#include "cli/CommandLine.h"
#include "cli/StandardStreams.h"
#include "cli/Verb.h"
#include "platform/Utf8Path.h"
#include "text/TerminalText.h"

namespace y3d {

// Fills outputs in step with models, so one index names a model, its output and its job number in
// RunBatch. On false, outputs may hold only the names reached before the clash, or be untouched
// when the folder fails.
bool PlanBatchOutputs(const std::vector<std::string>& models, const std::string& directory,
                      std::vector<std::string>& outputs) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // The error left here is not looked at, since the next call overwrites ec. The check below
    // decides alone, so a folder that already exists passes.
    fs::create_directories(PathFromUtf8(directory), ec);
    if (!fs::is_directory(PathFromUtf8(directory), ec)) {
        PrintError(directory + ": not a folder, and cannot be made one");
        return false;
    }
    // Every model's output, refusing two models that would write one file.
    outputs.clear();
    std::map<std::string, std::string> writers;
    for (const std::string& model : models) {
        // stem() drops only the last extension, and ".y3d" is then appended as text: "gear.v2.obj"
        // becomes "gear.v2.y3d". Replacing the extension of the stem would cut it to "gear.y3d".
        const std::string out = Utf8FromPath(PathFromUtf8(directory) / PathFromUtf8(model).stem()) + ".y3d";
        // emplace leaves an existing entry as it is, so on a clash it->second is the earlier
        // model: a/cube.obj and b/cube.stl both lead to cube.y3d in the folder.
        auto [it, fresh] = writers.emplace(out, model);
        if (!fresh) {
            PrintError(it->second + " and " + model + " would both write " + out);
            return false;
        }
        outputs.push_back(out);
    }
    return true;
}

int BatchWorkers(int asked, int limit) {
    // hardware_concurrency() may give 0 when the count is not known, hence the floor of one. With
    // asked 0, 8 hardware threads and a limit of 3, the result is 3.
    if (asked <= 0) asked = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    return std::min(asked, limit);
}

int WorkerStatus(const cExportResult& result) {
    // Both kinds of end share one number, so the plain exit codes must stay outside the range that
    // starts at kWorkerExported. An outcome code of 2 becomes 66, and ReadWorkerStatus takes 64
    // off again.
    return result.exported ? kWorkerExported + static_cast<int>(result.code) : result.exitCode;
}

bool ReadWorkerStatus(int status, cBatchOutcome& outcome) {
    outcome.ok = false;
    outcome.exported = false;
    // The range is checked before the cast because RunBatch uses the code as an index into its
    // table of kExportCodeCount counters.
    if (status >= kWorkerExported && status < kWorkerExported + kExportCodeCount) {
        outcome.exported = true;
        outcome.code = static_cast<eExportCode>(status - kWorkerExported);
        outcome.ok = outcome.code == eExportCode::kWritten;
        return true;
    }
    // Stopped before the exporter ran: the model could not be loaded, its
    // diagnosis stopped it, or its target was refused.
    return status == kExitFailed;
}

cExportJob BatchJob(const cExportJob& settings, const std::string& model, const std::string& out) {
    cExportJob job = settings;
    job.model = model;
    job.out = out;
    job.interactive = false;
    // quiet is set whatever the settings say, while warnings keeps their value; that is why
    // ReadWorkerOptions must work out warnings before a job is made.
    job.quiet = true;
    return job;
}

// Each option written here must be known to ReadWorkerOptions, which refuses the whole list at the
// first one it does not know. A new setting for the workers needs a change in both.
std::vector<std::string> WorkerOptions(const cExportJob& settings) {
    std::vector<std::string> options = {"--batch-worker"};
    // -q: the warnings are not shown (the "wrote" line never is in a batch).
    if (!settings.warnings) options.push_back("-q");
    if (settings.force) options.push_back("--force");
    if (settings.strict) options.push_back("--strict");
    if (settings.allowLoss) options.push_back("--allow-loss");
    const cLoadOptions& load = settings.load;
    options.insert(options.end(), {"--tree", load.tree, "--import-memory", std::to_string(load.importMemoryMiB),
                                   "--import-timeout", std::to_string(load.importTimeoutSeconds)});
    if (!load.defaultTexture.empty()) options.insert(options.end(), {"--default-texture", load.defaultTexture});
    if (!load.texturesDir.empty()) options.insert(options.end(), {"--textures", load.texturesDir});
    if (load.noLayers) options.push_back("--no-layers");
    if (!settings.textureLedger.empty()) options.insert(options.end(), {"--batch-ledger", settings.textureLedger});
    return options;
}

std::string WorkerFrame(std::uint32_t job, int status, const std::string& text) {
    // The head travels as its raw bytes, so both ends must agree on its layout and byte order. The
    // text's length has to fit in 32 bits.
    const cWorkerFrameHead head{job, status, static_cast<std::uint32_t>(text.size())};
    std::string frame(reinterpret_cast<const char*>(&head), sizeof head);
    frame += text;
    return frame;
}

bool TakeWorkerFrame(std::string& received, std::uint32_t& job, cBatchOutcome& outcome) {
    cWorkerFrameHead head{};
    if (received.size() < sizeof head) return false;
    // The bytes are copied out because the buffer of a string need not be aligned for the head.
    std::memcpy(&head, received.data(), sizeof head);
    // Subtracting cannot wrap, as the size was checked above, while adding to textBytes could.
    // With a 12-byte head and textBytes 5, 15 bytes received leave 3, so the frame waits and
    // received stays untouched.
    if (received.size() - sizeof head < head.textBytes) return false;
    job = head.job;
    outcome = cBatchOutcome();
    // The return value is not needed: an unknown status leaves ok and exported false, and the
    // model counts as a failure of the other kind.
    ReadWorkerStatus(head.status, outcome);
    outcome.messages = received.substr(sizeof head, head.textBytes);
    // What follows the frame stays, perhaps the start of the next one, so a caller can go on
    // taking frames until false comes back.
    received.erase(0, sizeof head + head.textBytes);
    return true;
}

int ServeBatchModels(const cExportJob& settings, cWorkerChannel& channel) {
    for (;;) {
        std::uint32_t job = 0;
        std::string model, out;
        bool missing = false;
        const int next = channel.Next(job, model, out, missing);
        if (next == 0) return 0;
        // The output is emptied before each export, so that the answer carries the text of this
        // model alone.
        if (next < 0 || !channel.ClearOutput()) return kExitFailed;
        cExportJob exportJob = BatchJob(settings, model, out);
        exportJob.batchIndex = static_cast<int>(job);
        exportJob.targetMissing = missing;
        const int status = WorkerStatus(ExportOne(exportJob));
        // Text still in the stdio buffers must reach the output before channel.Output() reads it,
        // or it would be missing from this model's answer.
        std::fflush(nullptr);
        if (!channel.Answer(WorkerFrame(job, status, channel.Output()))) return kExitFailed;
        channel.AfterModel();
    }
}

bool ReadWorkerOptions(const std::vector<std::string>& options, cExportJob& settings) {
    cLoadOptions& load = settings.load;
    // --batch-worker has no flag to set; it is listed only so that it counts as known. A flag can
    // only be switched on here, so one not given keeps the value settings came with.
    const std::pair<const char*, bool*> flags[] = {
        {"--batch-worker", nullptr}, {"-q", &settings.quiet},          {"--force", &settings.force},
        {"--strict", &settings.strict}, {"--allow-loss", &settings.allowLoss}, {"--no-layers", &load.noLayers}};
    const std::pair<const char*, std::string*> texts[] = {{"--tree", &load.tree},
                                                          {"--default-texture", &load.defaultTexture},
                                                          {"--textures", &load.texturesDir},
                                                          {"--batch-ledger", &settings.textureLedger}};
    const std::pair<const char*, long*> numbers[] = {{"--import-memory", &load.importMemoryMiB},
                                                     {"--import-timeout", &load.importTimeoutSeconds}};
    for (std::size_t i = 0; i < options.size(); ++i) {
        // The reference stays on the option's name after ++i moves to its value, so the later
        // comparisons do not mistake a value for a name.
        const std::string& option = options[i];
        bool known = false;
        for (const auto& [name, flag] : flags)
            if (option == name) {
                if (flag != nullptr) *flag = true;
                known = true;
            }
        // An option that needs a value but comes last matches nothing below, and the list is
        // refused.
        const bool valued = i + 1 < options.size();
        for (const auto& [name, text] : texts)
            if (option == name && valued) {
                *text = options[++i];
                known = true;
            }
        for (const auto& [name, number] : numbers)
            if (option == name && valued) {
                if (!ParseWholeNumber(options[++i], 0, 1l << 30, *number)) return false;
                known = true;
            }
        if (!known) return false;
    }
    settings.warnings = !settings.quiet;
    return true;
}

namespace {

bool StandardErrorIsTerminal() {
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(STDERR_FILENO) != 0;
#endif
}

}  // namespace

// With maxWorkers 3 and perWorker 2, loads {2, 1} give none, as a third worker may start; {2, 1,
// 1} give worker 1, the first of the equal ones; {2, 2, 2} give none.
std::optional<std::size_t> WorkerForNextModel(const std::vector<std::size_t>& loads, std::size_t maxWorkers,
                                              std::size_t perWorker) {
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < loads.size(); ++i) {
        if (loads[i] == kUnusableWorker || loads[i] >= perWorker) continue;
        if (loads[i] == 0) return i;
        if (!best || loads[i] < loads[*best]) best = i;
    }
    // Unusable workers count in loads.size() too, so they hold a place until the platform drops
    // them.
    if (loads.size() < maxWorkers) return std::nullopt;
    return best;
}

bool cLiveWorkerPool::Start(std::size_t job, std::string& error) {
    if (!Hand(job, error, false)) return false;
    // Counted only here, not in Hand: the models that Died hands on again are still in busy_ from
    // their first start.
    ++busy_;
    return true;
}

std::size_t cLiveWorkerPool::WaitForOne(cBatchOutcome& outcome) {
    while (ended_.empty()) Await();
    const std::size_t job = ended_.front().first;
    outcome = std::move(ended_.front().second);
    ended_.pop_front();
    return job;
}

// Hands model job to the worker WorkerForNextModel picks, or with fresh to a
// new one. A worker that ended is found here, when it refuses the model;
// another one takes it.
bool cLiveWorkerPool::Hand(std::size_t job, std::string& error, bool fresh) {
    // The loads are read anew at each attempt, because a worker that refused has closed its
    // channel and now counts as unusable.
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::optional<std::size_t> worker;
        if (!fresh) {
            std::vector<std::size_t> loads;
            for (std::size_t i = 0; i < WorkerCount(); ++i) {
                const std::deque<std::size_t>* holding = Holding(i);
                loads.push_back(holding != nullptr ? holding->size() : kUnusableWorker);
            }
            worker = WorkerForNextModel(loads, maxWorkers_, kModelsPerWorker);
        }
        if (!worker) {
            if (!StartWorker(error)) return false;
            worker = WorkerCount() - 1;
        }
        if (Send(*worker, job)) {
            // Noted only once the send succeeded, so a refused model does not stay with the worker
            // that refused it.
            Holding(*worker)->push_back(job);
            return true;
        }
    }
    error = "every new one ended at once";
    return false;
}

void cLiveWorkerPool::Ended(std::size_t job, cBatchOutcome outcome) {
    // busy_ loses the model and ended_ gains it, so Busy() stays the same until WaitForOne hands
    // it back; RunBatch relies on this to collect each end.
    --busy_;
    NoteEnded(job);
    ended_.emplace_back(job, std::move(outcome));
}

void cLiveWorkerPool::Answered(std::deque<std::size_t>& holding, std::size_t job, cBatchOutcome outcome) {
    // A worker answers its models in the order they were handed.
    const auto at = std::find(holding.begin(), holding.end(), job);
    // A model this worker does not hold is ignored, which keeps busy_ from being lowered twice for
    // it.
    if (at == holding.end()) return;
    holding.erase(at);
    Ended(job, std::move(outcome));
}

// A worker that dies holding {4, 5} ends 4 with outcome and passes 5 to a new worker. If that
// cannot start, 5 must still go through Ended, or RunBatch would wait for it without end.
void cLiveWorkerPool::Died(std::deque<std::size_t> holding, cBatchOutcome outcome) {
    if (holding.empty()) return;
    Ended(holding.front(), std::move(outcome));
    holding.pop_front();
    for (const std::size_t job : holding) {
        std::string error;
        if (Hand(job, error, true)) continue;
        cBatchOutcome failed;
        failed.messages = "y3d: cannot start an export process: " + error + "\n";
        Ended(job, std::move(failed));
    }
}

int RunBatch(const std::vector<std::string>& models, const std::string& directory, int workers,
             cBatchWorkers& pool) {
    const bool progress = StandardErrorIsTerminal();
    // Kept by the model's place, so the report follows the batch's order whichever model ends
    // first.
    std::vector<cBatchOutcome> outcomes(models.size());
    std::size_t next = 0, done = 0, failed = 0;
    auto showProgress = [&] {
        if (progress) std::fprintf(stderr, "\r%zu of %zu done, %zu failed", done, models.size(), failed);
    };
    showProgress();
    while (done < models.size()) {
        // Four workers with two models each let eight be busy at once; ended models not yet
        // collected count as well.
        while (next < models.size() && pool.Busy() < static_cast<std::size_t>(workers) * pool.ModelsPerWorker()) {
            std::string error;
            if (!pool.Start(next, error)) {
                // Out of processes or descriptors while others run: this model
                // waits for one of them to end.
                if (pool.Busy() > 0) break;
                // Nothing is running whose end could free what was lacking, so the model fails now
                // and the loop goes on to the next.
                outcomes[next].messages = "y3d: cannot start an export process: " + error + "\n";
                pool.GiveUp(next);
                ++failed;
                ++done;
                ++next;
                showProgress();
                continue;
            }
            ++next;
        }
        // Reached when the last models were all given up: nothing is left to end, so waiting would
        // not return.
        if (pool.Busy() == 0) break;
        cBatchOutcome outcome;
        const std::size_t job = pool.WaitForOne(outcome);
        // ok is read before the outcome is moved away.
        if (!outcome.ok) ++failed;
        outcomes[job] = std::move(outcome);
        ++done;
        showProgress();
    }
    if (progress) std::fputc('\n', stderr);

    // Every model with something to say, under its name: the failures with
    // their reasons, and the exported ones with their warnings.
    for (std::size_t i = 0; i < models.size(); ++i) {
        if (outcomes[i].ok && outcomes[i].messages.empty()) continue;
        // A model's path and its worker's messages may hold any bytes of
        // the names they show: WriteErr escapes them for the terminal.
        WriteErr(std::string(outcomes[i].ok ? "exported with warnings" : "failed") + ": " + models[i] + "\n");
        WriteErr(outcomes[i].messages);
    }
    std::printf("exported %zu of %zu models into %s; %zu failed\n", models.size() - failed, models.size(),
                TerminalText(directory).c_str(), failed);
    // The failures by what stopped them.
    int byCode[kExportCodeCount] = {};
    // Failures without an outcome code: the exporter did not run, or the worker gave no status
    // that could be read.
    std::size_t unread = 0;
    for (const cBatchOutcome& outcome : outcomes) {
        if (outcome.ok) continue;
        if (outcome.exported)
            ++byCode[static_cast<int>(outcome.code)];
        else
            ++unread;
    }
    for (int code = 0; code < kExportCodeCount; ++code)
        if (byCode[code] > 0) std::printf("  %d: %s\n", byCode[code], ExportMessage(static_cast<eExportCode>(code)));
    if (unread > 0) std::printf("  %zu: other failures, told above\n", unread);
    return failed == 0 ? kExitOk : kExitFailed;
}

}  // namespace y3d
