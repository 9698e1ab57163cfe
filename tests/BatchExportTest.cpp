// The batch export's workers, which live through the batch: every model is
// exported as it would be alone, whatever the worker exported before; a
// worker that dies fails only its own model; the interrupt signals reach a
// worker on any of its models.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Scratch.h"
#include "cli/BatchPlan.h"
#include "cli/StandardStreams.h"
#include "export/SaveFile.h"

namespace {

namespace fs = std::filesystem;
using namespace y3d::testing;

// A mesh of `vertices` vertices; a material name too long for the file gives
// it a warning, a material without texture stops it.
std::string ModelText(int vertices, bool warned, bool textured = true) {
    std::ostringstream out;
    out << "{\"materials\": [{\"name\": \"" << (warned ? "abcdefghijklmnopqrstuvwxyz01234" : "hull") << "\""
        << (textured ? ", \"diffuseTexture\": \"hull.tga\"" : "")
        << "}],\n \"meshes\": [{\"name\": \"hull\", \"material\": 0,\n"
           "  \"vertices\": [";
    for (int i = 0; i < vertices; ++i) out << (i ? "," : "") << "[" << i << "," << -i << "," << i * 0.25 << ",0.5,0.5]";
    out << "],\n  \"normals\": [[1,0,0]],\n  \"triangles\": [";
    for (int i = 0; i + 2 < vertices; i += 3)
        out << (i ? "," : "") << "[" << i << "," << i + 1 << "," << i + 2 << ",0,0,0]";
    out << "]}]}\n";
    return out.str();
}

class BatchExport : public cScratchTest {
protected:
    BatchExport() : cScratchTest("batch") {}

    static std::vector<std::string> FilesIn(const std::string& dir) {
        std::vector<std::string> names;
        if (!fs::is_directory(dir)) return names;
        for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

// The fixtures of other formats: an OBJ through the importer, a .glb with an
// embedded texture.
std::string Fixture(const std::string& name) { return std::string(Y3D_SOURCE_DIR) + "/tests/fixtures/import/" + name; }

TEST_F(BatchExport, EachModelIsExportedAsItIsAloneWhateverItsWorkerExportedBefore) {
    const std::string ship = std::string(Y3D_SOURCE_DIR) + "/examples/ship.json";
    // Different kinds in turn, and the same model again after the others.
    const std::vector<std::string> models = {
        ship, Write("warned.json", ModelText(30, true)), Fixture("two_groups.obj"), Write("bare.json",
        R"({"meshes": [{"name": "hull"}]})"), Fixture("embedded.glb"), Write("big.json", ModelText(3000, false)),
        Write("ship2.json", Read(ship)), Write("warned2.json", ModelText(30, true))};
    struct Row {
        std::vector<std::string> options;
    } rows[] = {{{"-j", "1"}}, {{"-j", "3"}}, {{"-j", "1", "--strict"}},
                {{"-j", "1", "--tree", "game", "--default-texture", "hull"}}, {{"-j", "2", "-q"}}};
    int number = 0;
    for (const Row& row : rows) {
        std::string given;
        for (const std::string& o : row.options) given += " " + o;
        SCOPED_TRACE(given);
        const std::string out = Path("batch" + std::to_string(number));
        const std::string single = Path("single" + std::to_string(number++));
        fs::create_directory(single);
        std::vector<std::string> args = {"export"};
        args.insert(args.end(), models.begin(), models.end());
        args.insert(args.end(), {"-d", out});
        args.insert(args.end(), row.options.begin(), row.options.end());
        const cProcessResult batch = RunProcess(Y3dPath(), args);
        int failed = 0;
        for (const std::string& model : models) {
            const std::string name = fs::path(model).stem().string() + ".y3d";
            std::vector<std::string> alone = {"export", model, "-o", single + "/" + name};
            alone.insert(alone.end(), row.options.begin() + 2, row.options.end());
            const cProcessResult r = RunProcess(Y3dPath(), alone);
            SCOPED_TRACE(model + "\n" + r.err);
            EXPECT_EQ(fs::exists(out + "/" + name), r.exitCode == 0);
            if (r.exitCode == 0) {
                EXPECT_EQ(Read(out + "/" + name), Read(single + "/" + name));
            } else {
                ++failed;
            }
            // Its messages under its name.
            if (!r.err.empty()) {
                const std::string block = (r.exitCode == 0 ? "exported with warnings: " : "failed: ") + model + "\n" + r.err;
                EXPECT_NE(batch.err.find(block), std::string::npos) << batch.err;
            }
        }
        EXPECT_GT(failed, 0);
        EXPECT_EQ(batch.exitCode, 1);
        EXPECT_NE(batch.out.find("exported " + std::to_string(models.size() - failed) + " of " +
                                 std::to_string(models.size()) + " models"),
                  std::string::npos)
            << batch.out;
    }
}

// The options that y3d.exe's batch gives each of its workers, run here by
// the native y3d: each model's file, messages and outcome are the batch's.
TEST_F(BatchExport, WorkerOptionsCarryEverySettingOfTheBatch) {
    const std::vector<std::string> models = {std::string(Y3D_SOURCE_DIR) + "/examples/ship.json",
                                             Write("warned.json", ModelText(30, true)),
                                             Write("bare.json", ModelText(30, false, false)),
                                             Fixture("embedded.glb")};
    struct Row {
        std::vector<std::string> options;  // as the user gives them to the batch
        y3d::cExportJob settings;          // as the batch holds them
    };
    std::vector<Row> rows;
    auto add = [&rows](std::vector<std::string> options, auto change) {
        y3d::cExportJob settings;
        change(settings);
        rows.push_back({std::move(options), settings});
    };
    add({}, [](y3d::cExportJob&) {});
    add({"--strict"}, [](y3d::cExportJob& s) { s.strict = true; });
    add({"-q"}, [](y3d::cExportJob& s) { s.warnings = false; });
    add({"--default-texture", "hull"}, [](y3d::cExportJob& s) { s.load.defaultTexture = "hull"; });
    add({"--tree", "flat", "--textures", Path("textures")}, [this](y3d::cExportJob& s) {
        s.load.tree = "flat";
        s.load.texturesDir = Path("textures");
    });
    add({"--allow-loss", "--no-layers", "--import-memory", "512", "--import-timeout", "20"}, [](y3d::cExportJob& s) {
        s.allowLoss = true;
        s.load.noLayers = true;
        s.load.importMemoryMiB = 512;
        s.load.importTimeoutSeconds = 20;
    });
    int number = 0;
    for (const Row& row : rows) {
        std::string given;
        for (const std::string& o : row.options) given += " " + o;
        SCOPED_TRACE(given);
        const std::string batchOut = Path("batch" + std::to_string(number));
        const std::string workerOut = Path("worker" + std::to_string(number++));
        fs::create_directory(workerOut);
        std::vector<std::string> args = {"export"};
        args.insert(args.end(), models.begin(), models.end());
        args.insert(args.end(), {"-d", batchOut, "-j", "2"});
        args.insert(args.end(), row.options.begin(), row.options.end());
        const cProcessResult batch = RunProcess(Y3dPath(), args);
        for (const std::string& model : models) {
            const std::string name = fs::path(model).stem().string() + ".y3d";
            std::vector<std::string> worker = {"export", model, "-o", workerOut + "/" + name};
            const std::vector<std::string> options = y3d::WorkerOptions(row.settings);
            worker.insert(worker.end(), options.begin(), options.end());
            // y3d.exe's workers that live through the batch read them back themselves.
            y3d::cExportJob read;
            ASSERT_TRUE(y3d::ReadWorkerOptions(options, read));
            EXPECT_EQ(y3d::WorkerOptions(read), options);
            EXPECT_EQ(read.warnings, row.settings.warnings);
            // The textures of the batch are there already, with the same bytes.
            const cProcessResult r = RunProcess(Y3dPath(), worker);
            SCOPED_TRACE(model + "\n" + r.err);
            y3d::cBatchOutcome outcome;
            ASSERT_TRUE(y3d::ReadWorkerStatus(r.exitCode, outcome)) << r.exitCode;
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(fs::exists(batchOut + "/" + name), outcome.ok);
            EXPECT_EQ(fs::exists(workerOut + "/" + name), outcome.ok);
            if (outcome.ok) {
                EXPECT_EQ(Read(workerOut + "/" + name), Read(batchOut + "/" + name));
            }
            const std::string block = (outcome.ok ? "exported with warnings: " : "failed: ") + model + "\n" + r.err;
            EXPECT_EQ(batch.err.find(block) != std::string::npos, !r.err.empty()) << batch.err;
        }
    }
}

// What is none of WorkerOptions' options is refused, not taken for another.
TEST_F(BatchExport, ReadWorkerOptionsRefusesWhatWorkerOptionsNeverGives) {
    const std::vector<std::vector<std::string>> refused = {
        {"--tree"}, {"--import-memory", "many"}, {"--import-timeout", "-1"}, {"-o", "x.y3d"}, {"MODEL"}, {"--report"}};
    for (const std::vector<std::string>& options : refused) {
        SCOPED_TRACE(options[0]);
        y3d::cExportJob read;
        EXPECT_FALSE(y3d::ReadWorkerOptions(options, read));
    }
}

// The test's end of a batch run in a child of the test: its pause point.
int gNotify = -1;
bool gCrash = false;

void PauseOrCrash() {
    if (gCrash) {
        signal(SIGSEGV, SIG_DFL);
        raise(SIGSEGV);
    }
    char c = 'p';
    if (write(gNotify, &c, 1) != 1) _exit(98);
    for (;;) pause();
}

// Runs `y3d ARGS` in a child whose saves pause (or crash) at byte pauseAt;
// its standard output and error go to out.txt and err.txt in directory.
// paused gets the pipe on which the child says it stands at the pause point
// (WaitForPause); the caller closes it. -1 when no child could be started.
pid_t StartBatch(const std::vector<std::string>& args, std::int64_t pauseAt, bool crash,
                 const std::string& directory, int& paused) {
    paused = -1;
    int notify[2];
    if (pipe(notify) != 0) return -1;
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid != 0) {
        close(notify[1]);
        if (pid > 0) paused = notify[0];
        else close(notify[0]);
        return pid;
    }
    close(notify[0]);
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, STDIN_FILENO);
    const int out = open((directory + "/out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open((directory + "/err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    gNotify = notify[1];
    gCrash = crash;
    cSaveFaults faults;
    faults.pauseAtByte = pauseAt;
    faults.pause = PauseOrCrash;
    SetSaveFaultsForTesting(faults);
    _exit(y3d::FinishOutput(RunCommandLineHere(args)));
}

// The processes the batch started (its workers).
std::vector<pid_t> ChildrenOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    std::vector<pid_t> children;
    for (pid_t child; in >> child;) children.push_back(child);
    return children;
}

TEST_F(BatchExport, AWorkerThatDiesFailsOnlyItsModelAndIsReplaced) {
    // The small models' files end before the pause point; the big one's
    // save pauses there, after its warning was written. The worker has c
    // handed to it as well when it dies: c goes to the new worker.
    constexpr std::int64_t kPauseAt = 4000;
    const std::string small = ModelText(3, false);
    Write("probe.json", small);
    ASSERT_EQ(RunProcess(Y3dPath(), {"export", Path("probe.json"), "-o", Path("probe.y3d")}).exitCode, 0);
    ASSERT_LT(fs::file_size(Path("probe.y3d")), static_cast<std::uintmax_t>(kPauseAt));
    struct Row {
        const char* how;
        bool crash;
        int signal;
    } rows[] = {{"killed from outside", false, SIGKILL}, {"crashed", true, SIGSEGV}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.how);
        const std::string run = Path(std::string("run-") + (row.crash ? "crash" : "kill"));
        fs::create_directory(run);
        std::vector<std::string> args = {"export"};
        for (const char* name : {"a", "b", "c", "d"})
            args.push_back(Write(std::string(name) + ".json", name[0] == 'b' ? ModelText(3000, true) : small));
        args.insert(args.end(), {"-d", run + "/out", "-j", "1"});
        int paused = -1;
        const pid_t batch = StartBatch(args, kPauseAt, row.crash, run, paused);
        ASSERT_GT(batch, 0);
        if (!row.crash) {
            ASSERT_TRUE(WaitForPause(paused));
            const std::vector<pid_t> workers = ChildrenOf(batch);
            ASSERT_EQ(workers.size(), 1u);
            kill(workers[0], row.signal);
        }
        const int status = WaitStatus(batch);
        close(paused);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1);
        const std::string out = Read(run + "/out.txt"), err = Read(run + "/err.txt");
        EXPECT_NE(out.find("exported 3 of 4 models"), std::string::npos) << out;
        EXPECT_NE(out.find("  1: other failures, told above"), std::string::npos) << out;
        const std::string told = "failed: " + Path("b.json") + "\ny3d: warning: material";
        EXPECT_NE(err.find(told), std::string::npos) << err;
        EXPECT_NE(err.find("y3d: the export process ended by signal " + std::to_string(row.signal) + "\n"),
                  std::string::npos)
            << err;
        for (const char* name : {"a.y3d", "c.y3d", "d.y3d"}) EXPECT_EQ(Read(run + "/out/" + name), Read(Path("probe.y3d")));
        EXPECT_FALSE(fs::exists(run + "/out/b.y3d"));
    }
}

TEST(BatchPlan, TheNextModelGoesToAnIdleWorkerThenANewOneThenTheLeastLoaded) {
    constexpr std::size_t kNone = y3d::kUnusableWorker;
    const struct {
        std::vector<std::size_t> loads;
        std::size_t maxWorkers;
        std::optional<std::size_t> pick;  // none: a new worker
    } cases[] = {
        {{}, 4, std::nullopt},                  // the first model starts the first worker
        {{1, 0, 1}, 4, 1},                      // an idle one before a new one
        {{1, 1}, 4, std::nullopt},              // a new one while fewer than the batch runs
        {{1, 1, 1, 1}, 4, 0},                   // then the first with room
        {{2, 1, 2, 1}, 4, 1},                   // the least loaded with room
        {{2, 2, 2, 2}, 4, std::nullopt},        // none has room
        {{kNone, 1}, 2, 1},                     // one that can take no model is passed over
        {{kNone, kNone}, 2, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(y3d::WorkerForNextModel(c.loads, c.maxWorkers, 2), c.pick);
}

TEST_F(BatchExport, AnOutputThatAppearsDuringTheBatchIsReplacedOnlyWithForce) {
    // The batch looks at every output before it begins; c.y3d appears while
    // b's save is paused, and c's export finds it at its final step.
    constexpr std::int64_t kPauseAt = 4000;
    for (const bool force : {false, true}) {
        SCOPED_TRACE(force ? "--force" : "no --force");
        const std::string run = Path(std::string("appear-") + (force ? "force" : "plain"));
        fs::create_directories(run + "/out");
        std::vector<std::string> args = {"export", Write("b.json", ModelText(3000, false)),
                                         Write("c.json", ModelText(3, false)), "-d", run + "/out", "-j", "1"};
        if (force) args.push_back("--force");
        int paused = -1;
        const pid_t batch = StartBatch(args, kPauseAt, false, run, paused);
        ASSERT_GT(batch, 0);
        ASSERT_TRUE(WaitForPause(paused));
        { std::ofstream(run + "/out/c.y3d") << "theirs"; }
        const std::vector<pid_t> workers = ChildrenOf(batch);
        ASSERT_EQ(workers.size(), 1u);
        kill(workers[0], SIGKILL);  // b fails; c goes to a new worker
        const int status = WaitStatus(batch);
        close(paused);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1);
        const std::string err = Read(run + "/err.txt");
        if (force) {
            EXPECT_NE(Read(run + "/out/c.y3d"), "theirs") << err;
            EXPECT_EQ(err.find("failed: " + Path("c.json")), std::string::npos) << err;
        } else {
            EXPECT_EQ(Read(run + "/out/c.y3d"), "theirs");
            EXPECT_NE(err.find("failed: " + Path("c.json")), std::string::npos) << err;
            EXPECT_NE(err.find("c.y3d: appeared while the model was exported; use --force to replace it"), std::string::npos) << err;
        }
        EXPECT_EQ(FilesIn(run + "/out"), std::vector<std::string>{"c.y3d"});
    }
}

TEST_F(BatchExport, AnInterruptReachesAWorkerOnALaterModel) {
    // The first model is written (which holds the interrupt signals at its
    // commit), the second pauses halfway: the signal still ends its worker,
    // and its temporary file goes with it.
    constexpr std::int64_t kPauseAt = 4000;
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(signal));
        const std::string run = Path(std::string("run-") + std::to_string(signal));
        fs::create_directory(run);
        const std::vector<std::string> args = {"export",       Write("a.json", ModelText(3, false)),
                                               Write("b.json", ModelText(3000, false)), "-d", run + "/out", "-j", "1"};
        int paused = -1;
        const pid_t batch = StartBatch(args, kPauseAt, false, run, paused);
        ASSERT_GT(batch, 0);
        ASSERT_TRUE(WaitForPause(paused));
        // a.y3d; b's temporary file has no name until its commit
        EXPECT_EQ(FilesIn(run + "/out"), std::vector<std::string>{"a.y3d"});
        kill(batch, signal);
        const int status = WaitStatus(batch);
        close(paused);
        EXPECT_TRUE(WIFSIGNALED(status));
        for (int waited = 0; waited < 500 && FilesIn(run + "/out").size() > 1; ++waited) usleep(10000);
        EXPECT_EQ(FilesIn(run + "/out"), std::vector<std::string>{"a.y3d"});
    }
}

}  // namespace
