// An export interrupted by SIGINT or SIGTERM leaves no temporary file and the
// old file as it was, and its process ends by that signal; two exports to the
// same file at the same time leave one complete file, never a mixture.
//
// The export runs in a child process. The save's pause point stops it in the
// middle of writing the temporary file, so the signal arrives exactly there.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ExportHarness.h"
#include "Scratch.h"
#include "cli/ExportVerb.h"
#include "export/SaveFile.h"
#include "plugin/PlugIn.h"

namespace {

using namespace y3d::testing;
namespace fs = std::filesystem;
namespace host = y3d::host;

// The child tells the parent through notify that it stands at the pause
// point; with a resume pipe it goes on once a byte arrives there, without
// one it waits for its end.
int gNotify = -1;
int gResume = -1;

void PauseHere() {
    char c = 'p';
    if (write(gNotify, &c, 1) != 1) _exit(98);
    if (gResume >= 0) {
        if (read(gResume, &c, 1) != 1) _exit(98);
        return;
    }
    for (;;) pause();
}

// A model whose file spans several of the writer's buffers.
void FillModel(msModel* model, float offset) {
    const int material = AddTexturedMaterial(model, "hull");
    if (offset != 0) AddTexturedMaterial(model, "deck");  // the two files differ from the material count on
    const int mesh = host::AddMesh(model, "hull", material);
    constexpr int kVertices = 60000;
    for (int i = 0; i < kVertices; ++i) {
        const float f = static_cast<float>(i) + offset;
        host::AddVertex(model, mesh, f, -f, f * 0.25f, 0.5f, 0.5f);
        host::AddNormal(model, mesh, 1.0f, 0.0f, 0.0f);
    }
    for (int i = 0; i + 2 < kVertices; i += 3) {
        const std::uint16_t c[3] = {static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(i + 1),
                                    static_cast<std::uint16_t>(i + 2)};
        host::AddTriangle(model, mesh, c, c);
    }
}

std::vector<std::uint8_t> ExpectedBytes(float offset) {
    cModel model;
    FillModel(model, offset);
    return ExportToBytes(model);
}

// Forks a child that exports the model (vertices shifted by offset) to
// target through the plug-in, with the command line's interrupt handlers,
// pausing at pauseAt (-1: never). Returns the child's pid.
pid_t StartExport(const std::string& target, float offset, std::int64_t pauseAt, int notify, int resume) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid != 0) return pid;
    gNotify = notify;
    gResume = resume;
    y3d::InstallInterruptHandlers();
    cSaveFaults faults;
    faults.pauseAtByte = pauseAt;
    faults.pause = PauseHere;
    SetSaveFaultsForTesting(faults);
    y3d::platform::SetMessageBoxHandler([](HWND, const char*, const char*, UINT) { return IDOK; });
    y3d::platform::SetSaveDialogHandler([&target](OPENFILENAMEA* dialog) -> BOOL {
        std::snprintf(dialog->lpstrFile, dialog->nMaxFile, "%s", target.c_str());
        return TRUE;
    });
    msModel* model = host::NewModel();
    FillModel(model, offset);
    cMsPlugIn* plugIn = CreatePlugIn();
    const int result = plugIn->RunExport(model);
    _exit(result == 0 && host::DestroyCount(model) == 1 ? 0 : 1);
}

std::vector<std::string> FilesIn(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class Interrupt : public cScratchTest {
protected:
    Interrupt() : cScratchTest("interrupt"), target_(Path("ship.y3d")) {}
    std::string target_;
};

TEST_F(Interrupt, SignalDuringTheSaveRemovesTheTemporaryFileAndKeepsTheOldOne) {
    const std::uint64_t size = ExpectedBytes(0).size();
    const std::vector<std::uint8_t> old = {'o', 'l', 'd', '\n'};
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        for (std::uint64_t at : {std::uint64_t{0}, size / 2, size - 1}) {
            SCOPED_TRACE(std::string(strsignal(signal)) + " at byte " + std::to_string(at));
            WriteBytes(target_, old);
            int notify[2];
            ASSERT_EQ(pipe(notify), 0);
            const pid_t pid = StartExport(target_, 0, static_cast<std::int64_t>(at), notify[1], -1);
            ASSERT_GT(pid, 0);
            close(notify[1]);
            ASSERT_TRUE(WaitForPause(notify[0]));
            close(notify[0]);

            // The temporary file stands beside the target, holding the bytes so far.
            std::vector<std::string> during = FilesIn(Dir());
            ASSERT_EQ(during.size(), 2u);
            EXPECT_EQ(during[1], "ship.y3d");
            EXPECT_EQ(fs::file_size(Dir() + "/" + during[0]), at);

            kill(pid, signal);
            const int status = WaitStatus(pid);
            EXPECT_TRUE(WIFSIGNALED(status));
            if (WIFSIGNALED(status)) {
                EXPECT_EQ(WTERMSIG(status), signal);
            }
            EXPECT_EQ(FilesIn(Dir()), std::vector<std::string>{"ship.y3d"});
            EXPECT_EQ(ReadBytes(target_), old);
        }
    }
}

TEST_F(Interrupt, TwoSavesOfOneFileAtOnceLeaveTheLastCompleteFile) {
    const std::vector<std::uint8_t> first = ExpectedBytes(0), second = ExpectedBytes(1);
    ASSERT_NE(first, second);
    WriteBytes(target_, {'o', 'l', 'd'});
    int notify[2], resume[2];
    ASSERT_EQ(pipe(notify), 0);
    ASSERT_EQ(pipe(resume), 0);
    // The first stops halfway; the second runs to its end meanwhile.
    const pid_t a = StartExport(target_, 0, static_cast<std::int64_t>(first.size() / 2), notify[1], resume[0]);
    ASSERT_GT(a, 0);
    close(notify[1]);
    close(resume[0]);
    ASSERT_TRUE(WaitForPause(notify[0]));
    const pid_t b = StartExport(target_, 1, -1, -1, -1);
    ASSERT_GT(b, 0);
    const int statusB = WaitStatus(b);
    EXPECT_TRUE(WIFEXITED(statusB) && WEXITSTATUS(statusB) == 0);
    EXPECT_EQ(ReadBytes(target_), second);
    EXPECT_EQ(FilesIn(Dir()).size(), 2u);  // the target and the first save's own temporary file

    ASSERT_EQ(write(resume[1], "r", 1), 1);
    close(resume[1]);
    close(notify[0]);
    const int statusA = WaitStatus(a);
    EXPECT_TRUE(WIFEXITED(statusA) && WEXITSTATUS(statusA) == 0);
    EXPECT_EQ(ReadBytes(target_), first);
    EXPECT_EQ(FilesIn(Dir()), std::vector<std::string>{"ship.y3d"});
}

// ---- The same through the y3d command line, with model descriptions. ----

// A model description with one textured material and one mesh of the given
// number of vertices (and as many normals, a third as many triangles).
void WriteModelDescription(const std::string& path, int vertices, float offset) {
    std::ofstream out(path);
    out << "{\"materials\": [{\"name\": \"hull\", \"ambient\": [0.2, 0.2, 0.2, 1], \"diffuse\": [0.8, 0.8, 0.8, 1],"
           " \"specular\": [0.5, 0.5, 0.5, 1], \"diffuseTexture\": \"hull.tga\"}";
    // The two files differ from the material count on.
    if (offset != 0)
        out << ", {\"name\": \"deck\", \"ambient\": [0, 0, 0, 1], \"diffuse\": [1, 1, 1, 1],"
               " \"specular\": [0, 0, 0, 1], \"diffuseTexture\": \"deck.tga\"}";
    out << "],\n \"meshes\": [{\"name\": \"hull\", \"material\": 0,\n  \"vertices\": [";
    for (int i = 0; i < vertices; ++i)
        out << (i ? "," : "") << "[" << i + offset << "," << -i << "," << i * 0.25 << ",0.5,0.5]";
    out << "],\n  \"normals\": [";
    for (int i = 0; i < vertices; ++i) out << (i ? "," : "") << "[1,0,0]";
    out << "],\n  \"triangles\": [";
    for (int i = 0; i + 2 < vertices; i += 3)
        out << (i ? "," : "") << "[" << i << "," << i + 1 << "," << i + 2 << "," << i << "," << i + 1 << ","
            << i + 2 << "]";
    out << "]}]}\n";
}

// True when y3d exports model descriptions; false (with why) when this build
// cannot load them yet.
bool CommandLineExports(const std::string& directory, std::string& why) {
    const std::string model = directory + "/probe.json";
    WriteModelDescription(model, 3, 0);
    const cProcessResult r = RunProcess(Y3dPath(), {"export", model, "-o", directory + "/probe.y3d"});
    fs::remove(model);
    fs::remove(directory + "/probe.y3d");
    why = r.err;
    return !(r.exitCode != 0 && r.err.find("cannot read this kind of model yet") != std::string::npos);
}

pid_t StartCommandLine(const std::vector<std::string>& args, std::int64_t pauseAt, int notify) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid != 0) return pid;
    int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    gNotify = notify;
    cSaveFaults faults;
    faults.pauseAtByte = pauseAt;
    faults.pause = PauseHere;
    SetSaveFaultsForTesting(faults);
    _exit(RunCommandLineHere(args));
}

TEST_F(Interrupt, SignalDuringYExportOfALargeModel) {
    std::string why;
    if (!CommandLineExports(Dir(), why)) GTEST_SKIP() << "y3d cannot load model descriptions yet: " << why;
    const std::string model = Dir() + "/big.json";
    WriteModelDescription(model, 65535, 0);
    // The complete file, to know its size.
    const std::string reference = Dir() + "/reference.y3d";
    const cProcessResult r = RunProcess(Y3dPath(), {"export", model, "-o", reference});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::uint64_t size = fs::file_size(reference);
    fs::remove(reference);

    const std::vector<std::uint8_t> old = {'o', 'l', 'd', '\n'};
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        for (std::uint64_t at : {std::uint64_t{0}, size / 2, size - 1}) {
            SCOPED_TRACE(std::string(strsignal(signal)) + " at byte " + std::to_string(at));
            WriteBytes(target_, old);
            int notify[2];
            ASSERT_EQ(pipe(notify), 0);
            const pid_t pid =
                StartCommandLine({"export", model, "-o", target_, "--force"}, static_cast<std::int64_t>(at), notify[1]);
            ASSERT_GT(pid, 0);
            close(notify[1]);
            ASSERT_TRUE(WaitForPause(notify[0]));
            close(notify[0]);
            EXPECT_EQ(FilesIn(Dir()).size(), 3u);  // the model, the target, the temporary file
            kill(pid, signal);
            const int status = WaitStatus(pid);
            EXPECT_TRUE(WIFSIGNALED(status));
            if (WIFSIGNALED(status)) {
                EXPECT_EQ(WTERMSIG(status), signal);
            }
            EXPECT_EQ(FilesIn(Dir()), (std::vector<std::string>{"big.json", "ship.y3d"}));
            EXPECT_EQ(ReadBytes(target_), old);
        }
    }
}

TEST_F(Interrupt, SignalDuringABatchExportReachesEveryWorker) {
    std::string why;
    if (!CommandLineExports(Dir(), why)) GTEST_SKIP() << "y3d cannot load model descriptions yet: " << why;
    const std::vector<std::string> names = {"a", "b", "c"};
    std::vector<std::string> args = {"export"};
    for (const std::string& name : names) {
        WriteModelDescription(Dir() + "/" + name + ".json", 30000, 0);
        args.push_back(Dir() + "/" + name + ".json");
    }
    const std::string out = Dir() + "/out";
    args.insert(args.end(), {"-d", out, "-j", "3"});
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(signal));
        int notify[2];
        ASSERT_EQ(pipe(notify), 0);
        // Every worker inherits the pause point: all three stop halfway.
        const pid_t pid = StartCommandLine(args, 1000, notify[1]);
        ASSERT_GT(pid, 0);
        close(notify[1]);
        for (std::size_t i = 0; i < names.size(); ++i) ASSERT_TRUE(WaitForPause(notify[0]));
        EXPECT_EQ(FilesIn(out), std::vector<std::string>{});  // three temporary files, without names yet
        kill(pid, signal);
        const int status = WaitStatus(pid);
        close(notify[0]);
        EXPECT_TRUE(WIFSIGNALED(status));
        if (WIFSIGNALED(status)) {
            EXPECT_EQ(WTERMSIG(status), signal);
        }
        // The workers end by the same signal, and their temporary files with them.
        for (int waited = 0; waited < 200 && !FilesIn(out).empty(); ++waited) usleep(10000);
        EXPECT_EQ(FilesIn(out), std::vector<std::string>{});
    }
}

// Starts the y3d binary without waiting for it; its output goes nowhere.
pid_t Spawn(const std::vector<std::string>& args) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid != 0) return pid;
    int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    const std::string program = Y3dPath();
    std::vector<std::string> all = {program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
}

TEST_F(Interrupt, TwoYExportProcessesRacingForOneFile) {
    std::string why;
    if (!CommandLineExports(Dir(), why)) GTEST_SKIP() << "y3d cannot load model descriptions yet: " << why;
    const std::string models[2] = {Dir() + "/a.json", Dir() + "/b.json"};
    std::vector<std::uint8_t> expected[2];
    for (int i = 0; i < 2; ++i) {
        WriteModelDescription(models[i], 30000, static_cast<float>(i));
        const std::string alone = Dir() + "/alone.y3d";
        const cProcessResult r = RunProcess(Y3dPath(), {"export", models[i], "-o", alone, "--force"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        expected[i] = ReadBytes(alone);
        fs::remove(alone);
    }
    ASSERT_NE(expected[0], expected[1]);
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const pid_t a = Spawn({"export", models[0], "-o", target_, "--force"});
        const pid_t b = Spawn({"export", models[1], "-o", target_, "--force"});
        const int statusA = WaitStatus(a), statusB = WaitStatus(b);
        EXPECT_TRUE(WIFEXITED(statusA) && WEXITSTATUS(statusA) == 0);
        EXPECT_TRUE(WIFEXITED(statusB) && WEXITSTATUS(statusB) == 0);
        const std::vector<std::uint8_t> out = ReadBytes(target_);
        EXPECT_TRUE(out == expected[0] || out == expected[1]) << "a mixture of " << out.size() << " bytes";
        EXPECT_EQ(FilesIn(Dir()), (std::vector<std::string>{"a.json", "b.json", "ship.y3d"}));
    }
}

}  // namespace

namespace {

bool InterruptsBlocked() {
    sigset_t now;
    pthread_sigmask(SIG_SETMASK, nullptr, &now);
    return sigismember(&now, SIGINT) == 1 && sigismember(&now, SIGTERM) == 1;
}

// A program that goes on to further saves (a batch's worker) has the
// interrupts held by each successful commit until it lets them go, and the
// next save holds them again; a commit that fails lets them through at once.
TEST_F(Interrupt, EachSuccessfulCommitHoldsTheInterruptsUntilTheyAreLetGo) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        HoldSignalsDuringCommit(true);
        int step = 0;
        auto save = [&](const std::string& name, bool expectWritten) {
            cSaveFile file;
            const std::uint8_t byte = 1;
            const bool written = file.Open(Path(name).c_str()) && file.Write(&byte, 1) && file.Commit(false);
            if (written != expectWritten) _exit(10 + step);
        };
        save("a.y3d", true);
        if (!InterruptsBlocked()) _exit(1);
        EndCommitHold();
        if (InterruptsBlocked()) _exit(2);
        save("b.y3d", true);  // the next model's save holds them again
        if (!InterruptsBlocked()) _exit(3);
        EndCommitHold();
        step = 1;
        save("b.y3d", false);  // refused: the file exists
        if (InterruptsBlocked()) _exit(4);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
