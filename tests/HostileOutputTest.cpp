// What the verbs may do to what stands at their outputs, one table: each row
// prepares files, runs the built y3d, and expects its exit status, a message
// and the files left afterwards. A FIFO or a device is never replaced, with
// --force or without; a scene's files (a .gltf, its .bin, the images beside
// it) follow the rules of the .y3d, all of them placed or none; import writes
// what OUT's extension names, or refuses; a read error is said, not crashed
// on. Beside the table, the set of files saved together is driven in this
// process to the failures that only a race could bring.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Scratch.h"
#include "export/SaveFile.h"

namespace {

using namespace y3d::testing;
namespace fs = std::filesystem;

// Uses lstat, so a link that leads to a FIFO does not count, and neither does a missing name: the
// FIFO itself must still stand there.
bool IsFifo(const cScratch& s, const std::string& name) {
    struct stat st;
    return lstat(s.Path(name).c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

// Both inputs are found from the source tree by a compiled-in path, so the rows do not depend on
// the directory the test is started from.
std::string Ship() { return std::string(Y3D_SOURCE_DIR) + "/examples/ship.json"; }
std::string EmbeddedGlb() { return std::string(Y3D_SOURCE_DIR) + "/tests/fixtures/import/embedded.glb"; }
// One textured-coordinate triangle that names no material. Import can turn it into a scene only
// when --default-texture supplies a texture, and the two OBJ to .glb rows below rest on that
// difference.
const char kTriangleObj[] = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\nf 1/1 2/2 3/3\n";

// ship.y3d in the scratch directory, exported from the example.
void MakeShipY3d(const cScratch& s) {
    // ship.y3d stays in the scratch directory, so every row that calls this must list it in
    // ExpectOnly. A failed ASSERT returns from this helper alone; the calling row still goes on to
    // its own run.
    const cProcessResult r = Y3d({"export", Ship(), "-o", s.Path("ship.y3d")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
}

// A text shorter than head compares unequal instead of throwing, so an empty stdout simply gives
// false.
bool StartsWith(const std::string& text, const std::string& head) { return text.compare(0, head.size(), head) == 0; }

// Rows are filled in by position: name, run, exit, message, after. The test calls run and then
// after with the same scratch directory, so after sees exactly what run left.
struct cRow {
    std::string name;
    // Prepares the scratch directory and runs y3d.
    std::function<cProcessResult(const cScratch&)> run;
    int exit;
    // Matched as a substring, so a row may give just the end of a path followed by the fixed text.
    std::string message;  // expected in stdout or stderr
    // May stay null; the test checks before calling it.
    std::function<void(const cScratch&, const cProcessResult&)> after = nullptr;
};

// Begins at the colon so that rows can put the output's name in front, as in "out.y3d: not a
// regular file".
const char kNotRegular[] = ": not a regular file (a device, FIFO or socket); y3d replaces only regular files";

// Only builds the table. The lambdas run later, after this function has returned, so they must not
// hold references to its locals.
std::vector<cRow> Rows() {
    std::vector<cRow> rows;

    // A FIFO at OUT, with --force, for every verb that writes a file.
    struct cFifoVerb {
        const char* name;
        const char* out;
        // The scratch directory does not exist yet when the table is built, hence the "@" mark,
        // which run turns into a real path.
        std::vector<std::string> args;  // "@NAME": a path in the scratch directory
    };
    // In each entry, out must be the same name as the "@" argument after -o, because the FIFO is
    // made at out and the checks look there.
    const std::vector<cFifoVerb> fifoVerbs = {
        {"export", "out.y3d", {"export", "@ship.json", "-o", "@out.y3d", "--force"}},
        {"view", "out.html", {"view", "@ship.json", "-o", "@out.html", "--force"}},
        {"import to a description", "out.json", {"import", "@ship.json", "-o", "@out.json", "--force"}},
        {"import of a .y3d to a scene", "out.glb", {"import", "@ship.y3d", "-o", "@out.glb", "--force"}},
        {"import of a description to a scene", "out.gltf", {"import", "@ship.json", "-o", "@out.gltf", "--force"}},
    };
    for (const cFifoVerb& verb : fifoVerbs) {
        // verb is captured by value: fifoVerbs is gone by the time the row runs.
        rows.push_back({std::string("a FIFO at OUT, ") + verb.name + " --force",
                        [verb](const cScratch& s) {
                            // Every verb gets both ship.json and ship.y3d, whichever it reads, so
                            // that one list of expected files fits all five rows.
                            fs::copy_file(Ship(), s.Path("ship.json"));
                            MakeShipY3d(s);
                            // EXPECT and not ASSERT, because this lambda returns a value and
                            // ASSERT can only return from a void function.
                            EXPECT_EQ(mkfifo(s.Path(verb.out).c_str(), 0644), 0);
                            std::vector<std::string> args;
                            // "@out.y3d" becomes the scratch path of out.y3d, while "export" and
                            // "--force" pass unchanged. An argument must not be empty for the test
                            // of a[0].
                            for (const std::string& a : verb.args) args.push_back(a[0] == '@' ? s.Path(a.substr(1)) : a);
                            return Y3d(args);
                        },
                        1, std::string(verb.out) + kNotRegular,
                        [verb](const cScratch& s, const cProcessResult&) {
                            EXPECT_TRUE(IsFifo(s, verb.out));
                            // The FIFO and the two inputs are the whole list, so a temporary file
                            // left by the refused save fails the row.
                            ExpectOnly(s, {"ship.json", "ship.y3d", verb.out});
                        }});
    }
    // A device: /dev/null itself (export would add .y3d to it), and a link to it.
    for (const char* verb : {"view", "import"}) {
        rows.push_back({std::string("/dev/null as OUT, ") + verb + " --force",
                        [verb](const cScratch&) { return Y3d({verb, Ship(), "-o", "/dev/null", "--force"}); },
                        1, std::string("/dev/null") + kNotRegular,
                        [](const cScratch&, const cProcessResult&) {
                            // Looks at the device itself and not just the exit status: a user with
                            // the right to write in /dev could have had it replaced by a regular
                            // file.
                            struct stat st;
                            ASSERT_EQ(stat("/dev/null", &st), 0);
                            EXPECT_TRUE(S_ISCHR(st.st_mode));
                        }});
    }
    rows.push_back({"a link to /dev/null at OUT, export --force",
                    [](const cScratch& s) {
                        // The link's name already ends in .y3d, so here export does reach the
                        // device as its output.
                        fs::create_symlink("/dev/null", s.Path("out.y3d"));
                        return Y3d({"export", Ship(), "-o", s.Path("out.y3d"), "--force"});
                    },
                    1, std::string("out.y3d") + kNotRegular,
                    [](const cScratch& s, const cProcessResult&) {
                        // is_symlink does not follow the link, so this fails if a regular file was
                        // put in the link's place.
                        EXPECT_TRUE(fs::is_symlink(s.Path("out.y3d")));
                        ExpectOnly(s, {"out.y3d"});
                    }});
    rows.push_back({"a link to /dev/null at the .gltf, import --force",
                    [](const cScratch& s) {
                        MakeShipY3d(s);
                        fs::create_symlink("/dev/null", s.Path("ship.gltf"));
                        return Y3d({"import", s.Path("ship.y3d"), "-o", s.Path("ship.gltf"), "--force"});
                    },
                    1, std::string("ship.gltf") + kNotRegular,
                    [](const cScratch& s, const cProcessResult&) {
                        EXPECT_TRUE(fs::is_symlink(s.Path("ship.gltf")));
                        ExpectOnly(s, {"ship.y3d", "ship.gltf"});
                    }});

    // The files beside a .gltf.
    rows.push_back({"a dangling link at the .bin, import without --force",
                    [](const cScratch& s) {
                        MakeShipY3d(s);
                        // The folder exists and only the file in it is missing, so writing through
                        // the link would have worked. The refusal therefore comes from the link's
                        // presence, not from a missing directory.
                        fs::create_directory(s.Path("elsewhere"));
                        fs::create_symlink("elsewhere/missing.bin", s.Path("ship.bin"));
                        // ship.gltf itself is free; only the file beside it stands in the way, and
                        // that must stop the whole scene.
                        return Y3d({"import", s.Path("ship.y3d"), "-o", s.Path("ship.gltf")});
                    },
                    1, "ship.bin: already exists; use --force to replace it",
                    [](const cScratch& s, const cProcessResult& r) {
                        EXPECT_NE(r.err.find("ship.gltf: not written, nor any file beside it"), std::string::npos);
                        // Compares the text stored in the link, which shows that it was neither
                        // replaced nor pointed elsewhere.
                        EXPECT_EQ(fs::read_symlink(s.Path("ship.bin")), "elsewhere/missing.bin");
                        EXPECT_TRUE(fs::is_empty(s.Path("elsewhere")));  // not even a temporary file went there
                        ExpectOnly(s, {"ship.y3d", "ship.bin", "elsewhere"});
                    }});
    rows.push_back({"a dangling link at the .bin, import --force: the link stays, the file it names is made",
                    [](const cScratch& s) {
                        MakeShipY3d(s);
                        // A relative target is resolved from the link's own directory, so the new
                        // file appears beside the link as missing.bin.
                        fs::create_symlink("missing.bin", s.Path("ship.bin"));
                        return Y3d({"import", s.Path("ship.y3d"), "-o", s.Path("ship.gltf"), "--force"});
                    },
                    0, "wrote " ,
                    [](const cScratch& s, const cProcessResult&) {
                        EXPECT_TRUE(fs::is_symlink(s.Path("ship.bin")));
                        EXPECT_GT(fs::file_size(s.Path("missing.bin")), 0u);
                        ExpectOnly(s, {"ship.y3d", "ship.bin", "missing.bin", "ship.gltf"});
                    }});
    rows.push_back({"an image beside the .gltf without --force",
                    [](const cScratch& s) {
                        // The name is the one this import gives the texture inside embedded.glb.
                        // With --textures set to the scratch directory, the image lands beside the
                        // .gltf and meets this file.
                        s.Write("hull_paint.png", "theirs");
                        return Y3d({"import", EmbeddedGlb(), "--textures", s.Dir(), "-o", s.Path("e.gltf")});
                    },
                    1, "hull_paint.png: already exists; use --force to replace it",
                    [](const cScratch& s, const cProcessResult&) {
                        EXPECT_EQ(s.Read("hull_paint.png"), "theirs");
                        // Neither e.bin nor e.gltf may appear, though nothing stood at those two
                        // names.
                        ExpectOnly(s, {"hull_paint.png"});
                    }});
    rows.push_back({"an image, the .bin and the .gltf, all written with --force over old ones",
                    [](const cScratch& s) {
                        for (const char* name : {"hull_paint.png", "e.bin", "e.gltf"}) s.Write(name, "old");
                        return Y3d({"import", EmbeddedGlb(), "--textures", s.Dir(), "-o", s.Path("e.gltf"), "--force"});
                    },
                    0, "wrote ",
                    [](const cScratch& s, const cProcessResult& r) {
                        // Another "wrote" line must follow the image's own, so the image is not
                        // the last file reported.
                        EXPECT_NE(r.out.find("hull_paint.png\nwrote "), std::string::npos) << r.out;
                        // A PNG file starts with the byte 0x89 and then the letters PNG, so the
                        // comparison skips the first byte.
                        EXPECT_EQ(s.Read("hull_paint.png").substr(1, 3), "PNG");
                        // The quotes on both sides make sure that the .gltf refers to the image by
                        // its bare name, without a directory.
                        EXPECT_NE(s.Read("e.gltf").find("\"hull_paint.png\""), std::string::npos);
                        EXPECT_NE(s.Read("e.bin"), "old");
                        ExpectOnly(s, {"hull_paint.png", "e.bin", "e.gltf"});
                    }});
    rows.push_back({"a .gltf refused: no .bin is left",
                    [](const cScratch& s) {
                        MakeShipY3d(s);
                        s.Write("ship.gltf", "theirs");
                        return Y3d({"import", s.Path("ship.y3d"), "-o", s.Path("ship.gltf")});
                    },
                    1, "ship.gltf: already exists; use --force to replace it",
                    [](const cScratch& s, const cProcessResult&) {
                        EXPECT_EQ(s.Read("ship.gltf"), "theirs");
                        ExpectOnly(s, {"ship.y3d", "ship.gltf"});
                    }});
    rows.push_back({"a read-only .gltf with --force: the old .bin stays as it was",
                    [](const cScratch& s) {
                        MakeShipY3d(s);
                        s.Write("ship.gltf", "theirs");
                        s.Write("ship.bin", "old bin");
                        // Moving a new file over a read-only one needs write permission on the
                        // directory only, so the system alone would not stop this.
                        chmod(s.Path("ship.gltf").c_str(), 0444);
                        return Y3d({"import", s.Path("ship.y3d"), "-o", s.Path("ship.gltf"), "--force"});
                    },
                    1, "ship.gltf is read-only",
                    [](const cScratch& s, const cProcessResult&) {
                        EXPECT_EQ(s.Read("ship.gltf"), "theirs");
                        // The .bin is writable and --force is given, so it keeps its old content
                        // only if the .gltf's refusal holds for the whole set.
                        EXPECT_EQ(s.Read("ship.bin"), "old bin");
                        ExpectOnly(s, {"ship.y3d", "ship.gltf", "ship.bin"});
                    }});

    // Two imports to one new .glb at once: one writes it, the other refuses.
    rows.push_back({"two imports to one new .glb at the same time, 20 rounds",
                    [](const cScratch& s) {
                        MakeShipY3d(s);
                        // One result stands for all rounds: exit code 0 when each round had one
                        // winner and one refusal, otherwise 3, which does not match the row's
                        // expected 0.
                        cProcessResult r;
                        r.exitCode = 0;
                        for (int round = 0; round < 20; ++round) {
                            // Each round must start without out.glb, or both imports would be
                            // refused. On the first round there is nothing to remove, which is no
                            // error.
                            fs::remove(s.Path("out.glb"));
                            cProcessResult one, two;
                            const std::vector<std::string> args = {"import", s.Path("ship.y3d"), "-o", s.Path("out.glb")};
                            // The thread writes one while this thread writes two. Neither is
                            // compared until join, so the two results need no lock.
                            std::thread first([&] { one = Y3d(args); });
                            two = Y3d(args);
                            first.join();
                            // The bools add up as 0 or 1. Two winners give wrote 2 and refused 0,
                            // two refusals give 0 and 2; both break the rule of exactly one each.
                            const int wrote = StartsWith(one.out, "wrote ") + StartsWith(two.out, "wrote ");
                            const int refused = (one.exitCode == 1) + (two.exitCode == 1);
                            if (wrote != 1 || refused != 1) {
                                r.exitCode = 3;  // not one winner
                                r.err += "round " + std::to_string(round) + ": " + one.out + one.err + two.out + two.err;
                            }
                            // Collects the loser's words, in which the test then looks for the
                            // row's "already exists" message.
                            r.err += one.err + two.err;
                        }
                        return r;
                    },
                    0, "out.glb: already exists; use --force to replace it",
                    [](const cScratch& s, const cProcessResult&) {
                        // A .glb starts with the four letters glTF; the file checked is the one
                        // the last round's winner left.
                        EXPECT_EQ(s.Read("out.glb").substr(0, 4), "glTF");
                        ExpectOnly(s, {"ship.y3d", "out.glb"});
                    }});

    // What OUT's extension names.
    rows.push_back({"import of an OBJ to .glb writes a glTF scene",
                    [](const cScratch& s) {
                        s.Write("t.obj", kTriangleObj);
                        return Y3d({"import", s.Path("t.obj"), "--default-texture", "hull", "-o", s.Path("t.glb")});
                    },
                    0, "wrote ",
                    [](const cScratch& s, const cProcessResult&) {
                        EXPECT_EQ(s.Read("t.glb").substr(0, 4), "glTF");
                        // The JSON part of a .glb is plain text, so the name can be found by
                        // searching the file's raw bytes.
                        EXPECT_NE(s.Read("t.glb").find("m_defaultobject"), std::string::npos);
                        ExpectOnly(s, {"t.obj", "t.glb"});
                    }});
    rows.push_back({"import of an OBJ to .glb that the exporter refuses writes nothing",
                    [](const cScratch& s) {
                        s.Write("t.obj", kTriangleObj);
                        // The same OBJ as in the row above, but without --default-texture, which
                        // is what makes the exporter refuse.
                        return Y3d({"import", s.Path("t.obj"), "-o", s.Path("t.glb")});
                    },
                    1, "t.obj: no scene written",
                    [](const cScratch& s, const cProcessResult& r) {
                        EXPECT_NE(r.err.find("All materials need a texture"), std::string::npos) << r.err;
                        ExpectOnly(s, {"t.obj"});
                    }});
    rows.push_back({"import to an extension that names nothing import writes",
                    [](const cScratch& s) {
                        s.Write("t.obj", kTriangleObj);
                        return Y3d({"import", s.Path("t.obj"), "-o", s.Path("t.txt")});
                    },
                    1, "t.txt: y3d import writes no \".txt\" files; it writes .json (the model description) or a scene: ",
                    [](const cScratch& s, const cProcessResult& r) {
                        // The expected message stops at "a scene: ", where the list of extensions
                        // begins. Only .glb is looked for in it, so the list can change without
                        // breaking the row.
                        EXPECT_NE(r.err.find(".glb"), std::string::npos) << r.err;
                        ExpectOnly(s, {"t.obj"});
                    }});
    rows.push_back({"import to .y3d",
                    [](const cScratch& s) {
                        MakeShipY3d(s);
                        return Y3d({"import", s.Path("ship.y3d"), "-o", s.Path("again.y3d")});
                    },
                    1, "again.y3d: y3d import writes no model file; `y3d export` does",
                    [](const cScratch& s, const cProcessResult&) { ExpectOnly(s, {"ship.y3d"}); }});

    // Read errors.
    rows.push_back({"import of a model file that gives EIO (/proc/self/mem behind a link)",
                    [](const cScratch& s) {
                        // Opening /proc/self/mem works, but a read from its start fails with EIO
                        // because no memory is mapped there. The link gives it a .y3d name, and
                        // "self" is resolved by the process that opens it, here y3d.
                        fs::create_symlink("/proc/self/mem", s.Path("mem.y3d"));
                        return Y3d({"import", s.Path("mem.y3d"), "-o", s.Path("mem.json")});
                    },
                    1, "mem.y3d: cannot be read: Input/output error",
                    [](const cScratch& s, const cProcessResult&) { ExpectOnly(s, {"mem.y3d"}); }});
    // The same failing read without the .y3d extension, so import takes the input for something
    // other than a model file.
    rows.push_back({"import of /proc/self/mem itself, no .y3d extension",
                    [](const cScratch& s) { return Y3d({"import", "/proc/self/mem", "-o", s.Path("mem.json")}); },
                    1, "/proc/self/mem: cannot be read: Input/output error",
                    [](const cScratch& s, const cProcessResult&) { ExpectOnly(s, {}); }});
    return rows;
}

TEST(HostileOutput, EveryRowEndsWithItsStatusMessageAndFiles) {
    // With the signal ignored, a write to a pipe that nobody reads fails with EPIPE instead of
    // ending the test process.
    signal(SIGPIPE, SIG_IGN);
    for (const cRow& row : Rows()) {
        SCOPED_TRACE(row.name);
        // A fresh directory for each row, so files left by one cannot satisfy or spoil the next.
        const cScratch s("hostile-output");
        const cProcessResult r = row.run(s);
        // Checked apart from the exit code, so that a crash is told from an ordinary refusal.
        EXPECT_EQ(r.signal, 0) << r.err;
        EXPECT_EQ(r.exitCode, row.exit) << r.out << r.err;
        EXPECT_NE((r.out + r.err).find(row.message), std::string::npos) << r.out << r.err;
        if (row.after) row.after(s, r);
    }
}

// ---- The set of files saved together, failing at its moves.

std::function<void()> gBeforeMoves;
// Calls gBeforeMoves without testing it, and an empty std::function throws, so SaveTwo needs a
// callable even when nothing is to happen.
void BeforeMoves() { gBeforeMoves(); }

struct cSetDir {
    // The faults are global to the process. Clearing them here keeps them out of later tests even
    // if a test ends early.
    ~cSetDir() { SetSaveFaultsForTesting({}); }
    cScratch s{"save-set"};
};

// Saves a.bin and then a.gltf, with what at runs just before the moves.
bool SaveTwo(const cScratch& s, bool replace, std::function<void()> at, cSaveFileSet& set) {
    gBeforeMoves = std::move(at);
    cSaveFaults faults;
    faults.pauseBeforeMove = true;
    faults.pause = BeforeMoves;
    SetSaveFaultsForTesting(faults);
    // The .bin is added first and the .gltf last, so that trouble at a.gltf comes when a.bin has
    // already been dealt with and must be undone.
    set.Add(s.Path("a.bin"), "new bin");
    set.Add(s.Path("a.gltf"), "new gltf");
    const bool ok = set.Commit(replace);
    // Cleared as soon as Commit is done. The outcome stays in set, which the caller owns and asks
    // for Failure, FailedTarget or Written.
    SetSaveFaultsForTesting({});
    return ok;
}

TEST(SaveFileSet, AFileThatAppearsBeforeTheLastMoveTakesTheOthersAway) {
    cSetDir dir;
    cSaveFileSet set;
    // a.gltf is absent when the set is filled and appears only in the pause, so a check made
    // before that cannot catch it.
    EXPECT_FALSE(SaveTwo(dir.s, false, [&] { dir.s.Write("a.gltf", "theirs"); }, set));
    EXPECT_EQ(set.Failure(), cSaveFile::cFailure::kExists);
    EXPECT_EQ(set.FailedTarget(), dir.s.Path("a.gltf"));
    EXPECT_EQ(dir.s.Read("a.gltf"), "theirs");
    // a.bin was new, so undoing the save means removing it, not restoring anything.
    ExpectOnly(dir.s, {"a.gltf"});
}

TEST(SaveFileSet, AFifoThatAppearsBeforeTheLastMovePutsTheReplacedFilesBack) {
    cSetDir dir;
    // Unlike in the test above, a.bin has old content, so undoing the save must bring that back.
    dir.s.Write("a.bin", "old bin");
    cSaveFileSet set;
    EXPECT_FALSE(SaveTwo(dir.s, true, [&] { mkfifo(dir.s.Path("a.gltf").c_str(), 0644); }, set));
    // replace is true here, yet it covers regular files only; a FIFO still fails the whole set.
    EXPECT_EQ(set.Failure(), cSaveFile::cFailure::kNotRegular);
    EXPECT_EQ(dir.s.Read("a.bin"), "old bin");
    EXPECT_TRUE(IsFifo(dir.s, "a.gltf"));
    ExpectOnly(dir.s, {"a.bin", "a.gltf"});
}

TEST(SaveFileSet, WithReplaceEveryFileIsReplacedAndLinksStayLinks) {
    cSetDir dir;
    dir.s.Write("a.bin", "old bin");
    // real.gltf does not exist yet, so the save has to create it through the link.
    fs::create_symlink("real.gltf", dir.s.Path("a.gltf"));
    cSaveFileSet set;
    EXPECT_TRUE(SaveTwo(dir.s, true, [] {}, set));
    // Written gives the paths in the order they were added, and for the link its own name, not the
    // name of the file it leads to.
    EXPECT_EQ(set.Written(), (std::vector<std::string>{dir.s.Path("a.bin"), dir.s.Path("a.gltf")}));
    EXPECT_EQ(dir.s.Read("a.bin"), "new bin");
    EXPECT_TRUE(fs::is_symlink(dir.s.Path("a.gltf")));
    EXPECT_EQ(dir.s.Read("real.gltf"), "new gltf");
    ExpectOnly(dir.s, {"a.bin", "a.gltf", "real.gltf"});
}

}  // namespace
