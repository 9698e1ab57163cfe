// Races, signals, hostile structure and broken outputs, one table: each row
// makes a small input, runs the built y3d as an attacker would, and expects
// its exit status (or the signal that ended it), a message, and the state of
// the files afterwards. Rows that need a file system of their own mount a
// small tmpfs and are skipped, with the reason, where that cannot be done.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Scratch.h"
#include "cli/StandardStreams.h"
#include "export/SaveFile.h"

namespace {

using namespace y3d::testing;
namespace fs = std::filesystem;

// A tmpfs of its own at dir, unmounted when done; Why() says why not.
class cTmpfs {
public:
    // Creates dir with its parents, then mounts over it. A failed mount does not throw: it leaves
    // mounted_ false and the system's reason in why_, so the row can skip itself.
    cTmpfs(const std::string& dir, const char* options, unsigned long flags = 0) : dir_(dir) {
        fs::create_directories(dir);
        if (mount("tmpfs", dir.c_str(), "tmpfs", flags, options) == 0) mounted_ = true;
        else why_ = std::string("cannot mount a tmpfs here (") + std::strerror(errno) + "; the tests run as root in CI)";
    }
    // Runs when the row's run function returns, before the row's after check. Whatever a row wants
    // to know about the disk it must therefore look up while this object still lives. MNT_DETACH
    // takes the mount out of the tree at once, even if something still has a file open on it.
    ~cTmpfs() {
        if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
    }
    // Empty exactly when the mount worked, so a row tests it before using the disk.
    const std::string& Why() const { return why_; }

private:
    std::string dir_;
    bool mounted_ = false;
    std::string why_;
};

// One row of the table. The rows are written as brace lists, so the order of these members is the
// order of the values in each row: a new member belongs at the end, with a default.
struct cRow {
    // A label for the messages. Several rows may share a number, and nothing is looked up by it.
    int finding;
    std::string name;
    // Prepares the scratch directory and runs y3d.
    std::function<cProcessResult(const cScratch&)> run;
    // Not compared at all when signal is set; the -1 in such rows is a filler.
    int exit;  // expected exit status; -1 with signal set: ended by that signal
    std::string message;  // expected in stdout or stderr; empty: nothing to look for
    // Runs after run has returned, in the same scratch directory and with its result. It is left
    // out for skipped rows and for rows that give none.
    std::function<void(const cScratch&, const cProcessResult&)> after = nullptr;
    // Nonzero: the process must have been ended by this signal. Zero: it must have exited by
    // itself, with the status in exit.
    int signal = 0;
};

// y3d run by the shell after a shell command: "ulimit -n 4", "exec > /dev/full".
cProcessResult Y3dAfter(const std::string& shell, const std::vector<std::string>& args) {
    // With -c, the word after the command text becomes $0 and the rest become "$@".
    // Y3dAfter("ulimit -n 4", {"dump", "f"}) so runs: ulimit -n 4; exec y3d dump f. The exec keeps
    // the limit or redirection, and makes the exit status y3d's own instead of the shell's. The
    // quoted "$@" keeps an argument with spaces in one piece.
    std::vector<std::string> all = {"-c", shell + "; exec \"$@\"", "sh", Y3dPath()};
    all.insert(all.end(), args.begin(), args.end());
    return RunProcess("/bin/sh", all);
}

// Skipped rows say so in their outcome.
cProcessResult Skipped(const std::string& why) {
    cProcessResult r;
    // The mark the test loop looks for. A real exit status lies between 0 and 255, so no finished
    // process can be taken for a skipped row.
    r.exitCode = -2;
    r.err = why;
    return r;
}

const char kSmallModel[] =
    "{\"materials\": [{\"name\": \"hull\", \"diffuseTexture\": \"hull.tga\"}],\n"
    " \"meshes\": [{\"name\": \"hull\", \"material\": 0,\n"
    "   \"vertices\": [[0, 0, 0, 0, 0], [1, 0, 0, 1, 0], [0, 1, 0, 0, 1]],\n"
    "   \"normals\": [[0, 0, 1]], \"triangles\": [[0, 1, 2, 0, 0, 0]]}]}\n";

// One mesh "x" of n vertices in a strip, and bones: "root" and `carriers`
// mesh nodes "m_x" that all carry it.
std::string StripModel(int n, int carriers) {
    // Vertex i lies at (i / 2, i % 2), a zigzag, and triangle t takes vertices t, t + 1 and t + 2.
    // For n = 3 that is (0,0), (0,1), (1,0) and one triangle; in general n vertices give n - 2
    // triangles, up to the cap below.
    std::string text = "{\"materials\": [{\"name\": \"hull\", \"diffuseTexture\": \"hull.tga\"}],\n"
                       " \"meshes\": [{\"name\": \"x\", \"material\": 0, \"vertices\": [";
    for (int i = 0; i < n; ++i)
        text += (i ? "," : "") + std::string("[") + std::to_string(i / 2) + "," + std::to_string(i % 2) + ",0,0,0]";
    text += "], \"normals\": [[0,0,1]], \"triangles\": [";
    // At most 32767 triangles are written, whatever n is. With 20000 vertices the first condition
    // ends the loop at 19998 triangles; with 65535 the cap does, and the vertices after index
    // 32768 belong to no triangle.
    for (int t = 0; t + 2 < n && t < 32767; ++t)
        text += (t ? "," : "") + std::string("[") + std::to_string(t) + "," + std::to_string(t + 1) + "," +
                std::to_string(t + 2) + ",0,0,0]";
    text += "]}]";
    // With no carriers the text has no "bones" member at all, which is a different input from an
    // empty list.
    if (carriers > 0) {
        text += ", \"bones\": [{\"name\": \"root\"}";
        // The nodes share one name on purpose: each "m_x" refers to the same mesh "x", so the mesh
        // is carried once per node.
        for (int i = 0; i < carriers; ++i) text += ", {\"name\": \"m_x\", \"parent\": \"root\"}";
        text += "]";
    }
    return text + "}\n";
}

// An OBJ of `objects` one-triangle objects whose names share their first
// 127 bytes (the mesh name limit): every one is cut to the same name.
std::string CollidingObj(int objects) {
    std::string text = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    const std::string prefix(127, 'p');
    // The number stands after the 127 bytes of the prefix, so the full names differ only beyond
    // the limit. All faces use the same three vertices, which keeps the text growing by names, not
    // geometry.
    for (int i = 0; i < objects; ++i) text += "o " + prefix + std::to_string(i) + "\nf 1 2 3\n";
    return text;
}

// Looks at the first eight bytes only, not at the rest of the file. A file that is absent or
// shorter than eight bytes fails the read, and so gives false.
bool IsModelFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char magic[8] = {};
    in.read(magic, 8);
    return in && std::memcmp(magic, "Yor3D_SW", 8) == 0;
}

// ---- The signal at the commit: y3d's own command line in a child, stopped
// when its file is complete and the move is next.

int gNotify = -1, gResume = -1;

// Called from inside the save, which passes nothing to it, so the pipe ends come through the two
// globals set in the child. One byte out tells the parent that the point is reached; the read then
// blocks until the parent answers. Anything but exactly one byte moved ends the child with 98, a
// status no row expects.
void PauseHere() {
    char c = 'p';
    if (write(gNotify, &c, 1) != 1) _exit(98);
    if (read(gResume, &c, 1) != 1) _exit(98);
}

// Runs `y3d export model -o out --force` in a child that stops at the byte
// pauseAt, or before the move when pauseAt is -1; sends it signal there and
// lets it go on.
cProcessResult SignalAt(const cScratch& s, const std::string& model, const std::string& out, std::int64_t pauseAt,
                        int signal) {
    int notify[2], resume[2];
    if (pipe(notify) != 0 || pipe(resume) != 0) return Skipped("no pipe");
    // The child gets a copy of the stdio buffers. Text still waiting in them at the fork could
    // otherwise be written twice.
    std::fflush(nullptr);
    // A fork without an exec, unlike the other rows: the pause is set in this process image by
    // SetSaveFaultsForTesting, and a newly started program would not have it.
    const pid_t pid = fork();
    if (pid == 0) {
        // The output goes to a file, not a pipe, so the child can never block on output that the
        // parent is not reading while it waits.
        const int log = open(s.Path("log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(log, STDOUT_FILENO);
        dup2(log, STDERR_FILENO);
        gNotify = notify[1];
        gResume = resume[0];
        cSaveFaults faults;
        // Just one of the two pauses is meant: pauseAt 20 stops at byte 20 with pauseBeforeMove
        // false, and -1 stops before the move.
        faults.pauseAtByte = pauseAt;
        faults.pauseBeforeMove = pauseAt < 0;
        faults.pause = PauseHere;
        SetSaveFaultsForTesting(faults);
        // _exit keeps the child from running the test program's exit handlers and from returning
        // into the test loop. It flushes no stdio buffers either, so the output has to be written
        // out by the time FinishOutput returns.
        _exit(y3d::FinishOutput(RunCommandLineHere({"export", model, "-o", out, "--force"})));
    }
    // The parent must drop its copy of the write end. Then, if the child ends before the pause,
    // the pipe closes and poll returns at once instead of using up its 60 seconds.
    close(notify[1]);
    close(resume[0]);
    cProcessResult r;
    pollfd p = {notify[0], POLLIN, 0};
    char c;
    // poll also returns 1 for a closed pipe; only the read of one byte proves that the child is
    // waiting in PauseHere. Otherwise no signal is sent, and the child's own ending is what the
    // row gets to see.
    if (poll(&p, 1, 60000) == 1 && read(notify[0], &c, 1) == 1) {
        // The child is blocked in PauseHere now, so the signal meets the save at a known point and
        // not wherever timing would put it.
        kill(pid, signal);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the signal is there before it goes on
        // If the signal has already ended the child, this fails with an error and not with a
        // SIGPIPE, because the test ignores that signal. It changes the text in err only.
        if (write(resume[1], &c, 1) != 1) r.err = "could not resume";
    }
    close(notify[0]);
    close(resume[1]);
    int status = 0;
    // Waits again when a signal to the test itself interrupts the call; otherwise status would
    // still be 0 and read as a clean exit.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
    // Read after the wait, when the log is complete, and then removed, so that the rows' lists of
    // expected files need not name it.
    r.out = s.Read("log");
    fs::remove(s.Path("log"));
    return r;
}

// ---- The process tree of an import.

// A file of /proc, read with the system's calls: a process that ends while it
// is read gives an error, which is an empty text here, never an exception.
std::string ReadProcFile(const std::string& path) {
    std::string text;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        // Zero is the end of the file and -1 an error, such as the process ending in between; both
        // stop here, and what was read so far is returned.
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return text;
}

// The processes whose parent is pid, and theirs, from /proc.
std::vector<pid_t> Descendants(pid_t root) {
    // Takes one snapshot of (process, parent) pairs and searches that, so /proc is walked once per
    // call, however deep the tree is.
    std::vector<std::pair<pid_t, pid_t>> parents;
    std::error_code ec;
    // increment(ec) is used because ++ would throw on an error. An error ends the scan early, with
    // the pairs found until then.
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const fs::directory_entry& e = *it;
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = ReadProcFile((e.path() / "stat").string());
        // The second field is the program's name in parentheses, and the name may itself hold
        // spaces or a ')'. Only the last ')' surely ends it: from "42 (a) b) S 7" the scan below
        // reads state S and parent 7.
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int ppid = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) != 2) continue;
        // A zombie has ended and only waits to be collected, so it does not count as a running
        // child.
        if (state != 'Z') parents.push_back({std::stoi(name), ppid});
    }
    std::vector<pid_t> found = {root};
    // found is both result and work list: it grows while the index walks it, one generation after
    // another. With root 10 and the pairs (11, 10) and (12, 11) it becomes 10, 11, 12. The search
    // before each push keeps a process from entering twice, so the loop ends even if the snapshot
    // held a cycle.
    for (std::size_t i = 0; i < found.size(); ++i)
        for (const auto& [pid, ppid] : parents)
            if (ppid == found[i] && std::find(found.begin(), found.end(), pid) == found.end()) found.push_back(pid);
    // The root was only the starting point; callers get its descendants alone.
    found.erase(found.begin());
    return found;
}

// False for a process that is gone, whose file reads as empty, and for a zombie. The state letter
// stands two places after the last ')', behind one space.
bool Alive(pid_t pid) {
    const std::string stat = ReadProcFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    return close != std::string::npos && stat.size() > close + 2 && stat[close + 2] != 'Z';
}

// Starts y3d with args, waits until it has `depth` generations of children
// (1: the importer; 2: a batch worker and its importer), sends it signal,
// and reports in out how many of those children were still running 10 s
// later ("left: N").
cProcessResult KillDuringImport(const std::vector<std::string>& args, std::size_t depth, int signal) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        // argv holds pointers into these strings, so the vector must not change between filling
        // argv and the execv.
        std::vector<std::string> all = {Y3dPath()};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    cProcessResult r;
    std::vector<pid_t> children;
    const auto start = std::chrono::steady_clock::now();
    // Looks every 20 ms for up to 30 s. The condition counts descendants of whatever generation,
    // which equals the depth only while each process has one child; the batch row asks for -j 1.
    while (children.size() < depth && std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // The children must be listed before the signal goes out. Once y3d has ended, the system
        // gives its orphans another parent, and they could no longer be found from pid.
        children = Descendants(pid);
    }
    // The signal is still sent, so the wait below ends. The row then fails on its message, as
    // "children 0" is not the count it expects.
    if (children.size() < depth) r.err = "the importer never started";
    kill(pid, signal);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
    std::size_t left = children.size();
    // 500 rounds of 20 ms are the 10 s at most; the loop stops as soon as nobody is left. Ended
    // children count as gone even before their new parent collects them, because Alive rejects
    // zombies.
    for (int i = 0; i < 500 && left > 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        left = static_cast<std::size_t>(std::count_if(children.begin(), children.end(), Alive));
    }
    for (pid_t child : children)
        if (Alive(child)) kill(child, SIGKILL);  // leave nothing behind, whatever the outcome
    // The row compares this text, and so checks both numbers: "children 1, left: 0" also fails
    // when there were more children than expected.
    r.out = "children " + std::to_string(children.size()) + ", left: " + std::to_string(left);
    return r;
}

// Only builds the table; nothing runs until the test calls a row's run. The functions stored in it
// outlive this call, so what they need from here has to be captured by value.
std::vector<cRow> Rows() {
    std::vector<cRow> rows;
    // /dev/full accepts being opened but answers each write with "No space left on device", which
    // gives a full disk without mounting one.
    const std::string kFull = "exec > /dev/full";

    // 2: name uniquing of colliding names.
    rows.push_back({2, "OBJ objects whose names share their first 127 bytes",
                    [](const cScratch& s) {
                        s.Write("names.obj", CollidingObj(3000));
                        return Y3d({"import", s.Path("names.obj"), "-o", s.Path("names.json")});
                    },
                    0, "3000 meshes",
                    [](const cScratch& s, const cProcessResult&) {
                        const auto json = nlohmann::json::parse(s.Read("names.json"));
                        std::set<std::string> names;
                        for (const auto& mesh : json["meshes"]) {
                            const std::string name = mesh["name"];
                            // The names are already cut to 127 bytes, so making them distinct must
                            // replace bytes at the limit, not add a suffix beyond it.
                            EXPECT_LE(name.size(), 127u);
                            names.insert(name);
                        }
                        EXPECT_EQ(names.size(), 3000u);
                    }});

    // 3: without --force nothing is replaced, also in a race.
    rows.push_back({3, "two exports to one fresh OUT at the same time, 20 rounds",
                    [](const cScratch& s) {
                        s.Write("a.json", StripModel(20000, 0));
                        cProcessResult r;
                        // This result is put together by hand: 0 stays only if all 20 rounds had
                        // exactly one winner.
                        r.exitCode = 0;
                        for (int round = 0; round < 20; ++round) {
                            // OUT must be absent at the start of each round, or both exports would
                            // be refused. In the first round there is nothing to remove, which is
                            // no error.
                            fs::remove(s.Path("out.y3d"));
                            cProcessResult one, two;
                            std::thread first([&] { one = Y3d({"export", s.Path("a.json"), "-o", s.Path("out.y3d")}); });
                            two = Y3d({"export", s.Path("a.json"), "-o", s.Path("out.y3d")});
                            first.join();
                            // Two winners mean that one replaced the other's file; no winner means
                            // that both gave up. Each sum other than 1 turns the status into 3.
                            if ((one.exitCode == 0) + (two.exitCode == 0) != 1) r.exitCode = 3;  // not one winner
                            // Gathers the losers' messages from the whole row, so the expected
                            // text has to occur in at least one round, not in each.
                            r.err += one.err + two.err;
                        }
                        return r;
                    },
                    0, "use --force to replace it",
                    [](const cScratch& s, const cProcessResult&) {
                        EXPECT_TRUE(IsModelFile(s.Path("out.y3d")));
                        ExpectOnly(s, {"a.json", "out.y3d"});
                    }});
    rows.push_back({3, "a file at OUT without --force",
                    [](const cScratch& s) {
                        s.Write("a.json", kSmallModel);
                        s.Write("out.y3d", "theirs");
                        return Y3d({"export", s.Path("a.json"), "-o", s.Path("out.y3d")});
                    },
                    1, "out.y3d: already exists; use --force to replace it",
                    [](const cScratch& s, const cProcessResult&) { EXPECT_EQ(s.Read("out.y3d"), "theirs"); }});

    // 4: a signal cannot split the outcome.
    rows.push_back({4, "SIGTERM while the complete file is moved into place",
                    [](const cScratch& s) {
                        s.Write("a.json", kSmallModel);
                        s.Write("out.y3d", "old");
                        // Here the file is complete, so the signal comes too late to cancel: the
                        // row expects exit status 0, the message and the new file together.
                        return SignalAt(s, s.Path("a.json"), s.Path("out.y3d"), -1, SIGTERM);
                    },
                    0, "wrote",
                    [](const cScratch& s, const cProcessResult&) {
                        EXPECT_TRUE(IsModelFile(s.Path("out.y3d")));
                        ExpectOnly(s, {"a.json", "out.y3d"});
                    }});
    rows.push_back({4, "SIGINT while the file is written",
                    [](const cScratch& s) {
                        s.Write("a.json", kSmallModel);
                        s.Write("out.y3d", "old");
                        // Byte 20 is in the middle of writing. The signal must win this time: the
                        // old file stays as it was, and no partly written one is left beside it.
                        return SignalAt(s, s.Path("a.json"), s.Path("out.y3d"), 20, SIGINT);
                    },
                    -1, "",
                    [](const cScratch& s, const cProcessResult&) {
                        EXPECT_EQ(s.Read("out.y3d"), "old");
                        ExpectOnly(s, {"a.json", "out.y3d"});
                    },
                    SIGINT});

    // 5: output amplification and a full disk.
    rows.push_back({5, "one 65,535-vertex mesh carried by 400 mesh nodes",
                    [](const cScratch& s) {
                        // Small input, huge output: the mesh is written once per node, so 400
                        // times 65,535 makes 26,214,000 vertices. The limit in the message,
                        // 1073741824 bytes, is 1 GiB.
                        s.Write("big.json", StripModel(65535, 400));
                        return Y3d({"export", s.Path("big.json"), "-o", s.Path("out.y3d")});
                    },
                    1, "Model too large to export",
                    [](const cScratch& s, const cProcessResult& r) {
                        EXPECT_NE(r.err.find("the file would be "), std::string::npos) << r.err;
                        EXPECT_NE(r.err.find(" bytes, at most 1073741824"), std::string::npos) << r.err;
                        ExpectOnly(s, {"big.json"});
                    }});
    rows.push_back({5, "info of a mesh carried by three mesh nodes: the size, and a warning",
                    [](const cScratch& s) {
                        s.Write("three.json", StripModel(3, 3));
                        // The real export gives the size to compare with: the number info
                        // announces must equal the length of this file to the byte.
                        EXPECT_EQ(Y3d({"export", s.Path("three.json"), "-o", s.Path("three.y3d")}).exitCode, 0);
                        return Y3d({"info", s.Path("three.json")});
                    },
                    0, "mesh \"x\" is carried by 3 mesh nodes; its block is written 3 times",
                    [](const cScratch& s, const cProcessResult& r) {
                        const std::string size = "file: " + std::to_string(fs::file_size(s.Path("three.y3d"))) + " bytes\n";
                        EXPECT_NE(r.out.find(size), std::string::npos) << r.out;
                    }});
    rows.push_back({5, "an export into a full file system (a 1 MiB tmpfs)",
                    [](const cScratch& s) {
                        s.Write("big.json", StripModel(65535, 0));
                        cTmpfs disk(s.Path("disk"), "size=1m");
                        if (!disk.Why().empty()) return Skipped(disk.Why());
                        cProcessResult r = Y3d({"export", s.Path("big.json"), "-o", s.Path("disk/out.y3d")});
                        // Has to be asked here, since the disk is unmounted when this function
                        // returns. Status 4 differs from the expected 1, so a leftover file fails
                        // the row.
                        if (!fs::is_empty(s.Path("disk"))) r.exitCode = 4;  // something was left on the disk
                        return r;
                    },
                    1, "Couldn't write the file"});

    // 6: every write to standard output and standard error is checked.
    const std::string kNoSpace = "cannot write the output: No space left on device";
    // Adds one row per command. An argument starting with "@" names a file in the scratch
    // directory, which does not exist yet while the table is built; "@a.y3d" becomes its full path
    // only when the row runs. rows is captured by reference, as it is used only during this call,
    // while the stored function copies args and kFull.
    auto fullOutput = [&rows, kFull, kNoSpace](const std::string& name, std::vector<std::string> args) {
        rows.push_back({6, name,
                        [args, kFull](const cScratch& s) {
                            s.Write("a.json", kSmallModel);
                            EXPECT_EQ(Y3d({"export", s.Path("a.json"), "-o", s.Path("a.y3d")}).exitCode, 0);
                            std::vector<std::string> full;
                            for (const std::string& a : args)
                                full.push_back(a.rfind("@", 0) == 0 ? s.Path(a.substr(1)) : a);
                            return Y3dAfter(kFull, full);
                        },
                        1, kNoSpace});
    };
    fullOutput("dump --json > /dev/full", {"dump", "@a.y3d", "--json"});
    fullOutput("dump > /dev/full", {"dump", "@a.y3d"});
    fullOutput("check > /dev/full", {"check", "@a.y3d"});
    fullOutput("info > /dev/full", {"info", "@a.json"});
    fullOutput("import > /dev/full", {"import", "@a.obj"});
    // Import needs an OBJ, which the helper does not write, so the function of the row just added
    // is replaced. This must directly follow that call, because back() is whichever row came last.
    rows.back().run = [kFull](const cScratch& s) {
        s.Write("a.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
        return Y3dAfter(kFull, {"import", s.Path("a.obj")});
    };
    rows.push_back({6, "dump --json into a full file system",
                    [](const cScratch& s) {
                        s.Write("big.json", StripModel(30000, 0));
                        EXPECT_EQ(Y3d({"export", s.Path("big.json"), "-o", s.Path("big.y3d")}).exitCode, 0);
                        // Mounted after the export, which writes beside it, so only the dump meets
                        // the 256 KiB limit.
                        cTmpfs disk(s.Path("disk"), "size=256k");
                        if (!disk.Why().empty()) return Skipped(disk.Why());
                        return Y3dAfter("exec > '" + s.Path("disk/dump.json") + "'",
                                        {"dump", s.Path("big.y3d"), "--json"});
                    },
                    1, kNoSpace});

    // 7: no importer outlives y3d.
    for (int signal : {SIGTERM, SIGINT, SIGKILL}) {
        // SIGTERM and SIGINT can be handled, SIGKILL cannot: in that round y3d gets no chance to
        // stop its importer, which has to end all the same.
        rows.push_back({7, std::string("export of an OBJ, ") + strsignal(signal) + " to y3d during the import",
                        [signal](const cScratch& s) {
                            // 40000 objects keep the importer busy long enough to be seen by a
                            // look every 20 ms.
                            s.Write("slow.obj", CollidingObj(40000));
                            return KillDuringImport({"export", s.Path("slow.obj"), "-o", s.Path("out.y3d")}, 1,
                                                    signal);
                        },
                        -1, "children 1, left: 0",
                        [](const cScratch& s, const cProcessResult&) { ExpectOnly(s, {"slow.obj"}); }, signal});
    }
    rows.push_back({7, "batch export of an OBJ, SIGKILL to the batch during the import",
                    [](const cScratch& s) {
                        s.Write("slow.obj", CollidingObj(40000));
                        // One job means one worker with one importer, the two descendants waited
                        // for. The signal goes to the batch process alone, and both generations
                        // below it must end.
                        return KillDuringImport({"export", s.Path("slow.obj"), "-d", s.Path("out"), "-j", "1"}, 2,
                                                SIGKILL);
                    },
                    -1, "children 2, left: 0",
                    [](const cScratch& s, const cProcessResult&) { EXPECT_TRUE(fs::is_empty(s.Path("out"))); },
                    SIGKILL});

    // 8: a symbolic link at OUT.
    rows.push_back({8, "a dangling link at OUT without --force",
                    [](const cScratch& s) {
                        s.Write("a.json", kSmallModel);
                        // A check that follows links would find nothing at OUT. The row expects
                        // the link itself to count as an existing file, and no missing.y3d to be
                        // created through it.
                        fs::create_symlink("missing.y3d", s.Path("out.y3d"));
                        return Y3d({"export", s.Path("a.json"), "-o", s.Path("out.y3d")});
                    },
                    1, "out.y3d: already exists; use --force to replace it",
                    [](const cScratch& s, const cProcessResult&) {
                        EXPECT_TRUE(fs::is_symlink(s.Path("out.y3d")));
                        ExpectOnly(s, {"a.json", "out.y3d"});
                    }});
    rows.push_back({8, "a link at OUT with --force: the file it points to is replaced",
                    [](const cScratch& s) {
                        s.Write("a.json", kSmallModel);
                        fs::create_directory(s.Path("real"));
                        s.Write("real/ship.y3d", "old");
                        // The target is relative, so it is resolved from the link's own directory
                        // and not from the directory y3d runs in.
                        fs::create_symlink("real/ship.y3d", s.Path("out.y3d"));
                        return Y3d({"export", s.Path("a.json"), "-o", s.Path("out.y3d"), "--force"});
                    },
                    0, "wrote",
                    [](const cScratch& s, const cProcessResult&) {
                        EXPECT_TRUE(fs::is_symlink(s.Path("out.y3d")));
                        EXPECT_TRUE(IsModelFile(s.Path("real/ship.y3d")));
                        // Exactly one entry: the new file took the old one's place, and no
                        // temporary file stays next to it.
                        EXPECT_EQ(std::distance(fs::directory_iterator(s.Path("real")), {}), 1);
                    }});

    // 9: read-only files and permission bits.
    rows.push_back({9, "a read-only file at OUT with --force",
                    [](const cScratch& s) {
                        s.Write("a.json", kSmallModel);
                        s.Write("out.y3d", "keep");
                        // Root may write to a file of any mode, so when the tests run as root, the
                        // refusal cannot come from a failed open; the mode itself has to be looked
                        // at.
                        chmod(s.Path("out.y3d").c_str(), 0444);
                        return Y3d({"export", s.Path("a.json"), "-o", s.Path("out.y3d"), "--force"});
                    },
                    1, "out.y3d is read-only",
                    [](const cScratch& s, const cProcessResult&) {
                        EXPECT_EQ(s.Read("out.y3d"), "keep");
                        ExpectOnly(s, {"a.json", "out.y3d"});
                    }});
    rows.push_back({9, "a 0600 file replaced with --force keeps its mode (and owner, as root)",
                    [](const cScratch& s) {
                        s.Write("a.json", kSmallModel);
                        s.Write("out.y3d", "old");
                        chmod(s.Path("out.y3d").c_str(), 0600);
                        // Only root may give a file away, so the owner part is checked only then.
                        // The two numbers need no account behind them.
                        if (geteuid() == 0) {
                            EXPECT_EQ(chown(s.Path("out.y3d").c_str(), 1234, 2345), 0);
                        }
                        return Y3d({"export", s.Path("a.json"), "-o", s.Path("out.y3d"), "--force"});
                    },
                    0, "wrote",
                    [](const cScratch& s, const cProcessResult&) {
                        struct stat st;
                        ASSERT_EQ(stat(s.Path("out.y3d").c_str(), &st), 0);
                        // The mask drops the file type, which st_mode holds beside the permission
                        // bits.
                        EXPECT_EQ(st.st_mode & 07777, 0600u);
                        if (geteuid() == 0) {
                            EXPECT_EQ(st.st_uid, 1234u);
                            EXPECT_EQ(st.st_gid, 2345u);
                        }
                        EXPECT_TRUE(IsModelFile(s.Path("out.y3d")));
                    }});

    rows.push_back({9, "import onto a read-only file with --force, and through a dangling link",
                    [](const cScratch& s) {
                        s.Write("a.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
                        s.Write("ro.json", "keep");
                        chmod(s.Path("ro.json").c_str(), 0444);
                        fs::create_symlink("missing.json", s.Path("link.json"));
                        cProcessResult r = Y3d({"import", s.Path("a.obj"), "-o", s.Path("ro.json"), "--force"});
                        const cProcessResult link = Y3d({"import", s.Path("a.obj"), "-o", s.Path("link.json")});
                        // The row has one result for two runs: the first import's is returned, and
                        // the second can only spoil it, by status 5, when the link was not
                        // refused.
                        if (link.exitCode != 1 || link.err.find("link.json: already exists") == std::string::npos)
                            r.exitCode = 5;
                        return r;
                    },
                    1, "ro.json is read-only",
                    [](const cScratch& s, const cProcessResult&) {
                        EXPECT_EQ(s.Read("ro.json"), "keep");
                        ExpectOnly(s, {"a.obj", "ro.json", "link.json"});
                    }});

    // 10: a batch whose models cannot be started.
    rows.push_back({10, "batch with 4 file descriptors",
                    [](const cScratch& s) {
#if defined(__SANITIZE_ADDRESS__)
                        // Its checks open pipes of their own, and fail without them.
                        if (s.Dir().size() > 0) return Skipped("the sanitizers' runtime needs file descriptors of its own");
#endif
                        for (const char* name : {"a.json", "b.json", "c.json"}) s.Write(name, kSmallModel);
                        // A limit of 4 allows the descriptors 0 to 3: the three standard streams
                        // and a single one more. The limit passes through the exec to y3d and to
                        // whatever it starts.
                        return Y3dAfter("ulimit -n 4", {"export", s.Path("a.json"), s.Path("b.json"), s.Path("c.json"),
                                                         "-d", s.Path("out"), "-j", "2"});
                    },
                    1, "cannot start an export process: Too many open files",
                    [](const cScratch& s, const cProcessResult& r) {
                        // Even with no model started, the batch must still end normally with its
                        // summary, counting all three as not exported.
                        EXPECT_NE(r.out.find("exported 0 of 3 models"), std::string::npos) << r.out;
                        EXPECT_TRUE(fs::is_empty(s.Path("out")));
                    }});

    // 12: the small ones.
    rows.push_back({12, "dump of a file with a bad magic",
                    [](const cScratch& s) {
                        // The false magic is eight bytes long like the real one, so the header is
                        // refused for its content and not for its length.
                        s.Write("bad.y3d", "NotAY3D!" + std::string(40, '\0'));
                        return Y3d({"dump", s.Path("bad.y3d")});
                    },
                    1, "bad header at byte 0",
                    [](const cScratch&, const cProcessResult& r) {
                        // Compared as a whole: after the bad magic, nothing more of the file may
                        // be printed.
                        EXPECT_EQ(r.out, "header: magic \"NotAY3D!\"\n");
                    }});
    rows.push_back({12, "OUT on a read-only file system",
                    [](const cScratch& s) {
                        s.Write("a.json", kSmallModel);
                        // A read-only mount refuses root as well, so this row gives the same error
                        // whoever runs it.
                        cTmpfs disk(s.Path("disk"), "size=64k", MS_RDONLY);
                        if (!disk.Why().empty()) return Skipped(disk.Why());
                        return Y3d({"export", s.Path("a.json"), "-o", s.Path("disk/out.y3d")});
                    },
                    1, "out.y3d: cannot create the file there: Read-only file system"});
    return rows;
}

TEST(HostileStructure, EveryFindingEndsWithItsStatusMessageAndFiles) {
    // A child that ends early must fail its row, not end the test.
    signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> skipped;
    for (const cRow& row : Rows()) {
        const std::string label = std::to_string(row.finding) + ": " + row.name;
        SCOPED_TRACE(label);
        // A new directory for each row, so no row sees the files of another and their order does
        // not matter.
        const cScratch s("hostile");
        const cProcessResult r = row.run(s);
        // Comes before the checks, since a skipped row has no outcome to compare and its after
        // function would look for files that were not made.
        if (r.exitCode == -2) {
            skipped.push_back(label + ": " + r.err);
            continue;
        }
        if (row.signal != 0) {
            EXPECT_EQ(r.signal, row.signal) << r.out << r.err;
        } else {
            EXPECT_EQ(r.signal, 0) << r.out << r.err;
            EXPECT_EQ(r.exitCode, row.exit) << r.out << r.err;
        }
        if (!row.message.empty()) {
            EXPECT_TRUE(r.out.find(row.message) != std::string::npos || r.err.find(row.message) != std::string::npos)
                << "expected: " << row.message << "\nstdout: " << r.out << "\nstderr: " << r.err;
        }
        // A report of the sanitizers fails the row even if status and message are as expected.
        EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("runtime error:"), std::string::npos) << r.err;
        if (row.after) row.after(s, r);
    }
    // Skipped rows do not fail the test, so they are named here with their reasons; otherwise a
    // passing run would hide what it left out.
    for (const std::string& line : skipped) std::cout << "row not run: " << line << "\n";
}

}  // namespace
