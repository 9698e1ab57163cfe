// What modders will feed y3d, one table: every row runs the built y3d binary
// on a hostile input and expects its exit status and a clear message. No row
// may crash, hang (each run is killed after 60 s), need much memory (outside
// the sanitizer build each run has 512 MiB of address space), leave a
// temporary file, or replace a file it was not asked to.
//
// Rows whose verb or loader this build does not have yet are skipped, and the
// test says which.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "ExportHarness.h"
#include "Scratch.h"

#include "reader/Y3dReader.h"

namespace {

using namespace y3d::testing;
namespace fs = std::filesystem;
namespace host = y3d::host;

// What a row needs of y3d: nothing special, loading model descriptions, or
// the verbs that read .y3d files.
enum class cNeeds { kNothing, kLoading, kCheck, kDump };

// Rows() fills this by position in braces, so the order of the fields matters. The last two have
// defaults and may be left out.
struct cRow {
    std::string name;
    // Compared with what Probe() found; a row whose need is not met is listed as skipped, not
    // failed.
    cNeeds needs;
    // Prepares the scratch directory; returns y3d's arguments.
    std::function<std::vector<std::string>(const cScratch&)> setup;
    int exit;
    // A part of the text is enough: the test searches for it in stdout followed by stderr.
    std::string message;  // in stdout or stderr
    bool needsNonRoot = false;  // permissions do not hold for root
    // Further checks on the directory afterwards.
    std::function<void(const cScratch&)> after = nullptr;
};

// The minus zero row replaces the first vertex by searching for its exact text, so a change of
// spacing or numbers there makes that search fail and the replace throw.
const char kSmallModel[] =
    "{\"materials\": [{\"name\": \"hull\", \"diffuseTexture\": \"hull.tga\"}],\n"
    " \"meshes\": [{\"name\": \"hull\", \"material\": 0,\n"
    "   \"vertices\": [[0, 0, 0, 0, 0], [1, 0, 0, 1, 0], [0, 1, 0, 0, 1]],\n"
    "   \"normals\": [[0, 0, 1]], \"triangles\": [[0, 1, 2, 0, 0, 0]]}]}\n";

// A model with a node tree: root, a mesh node and a light under it.
void FillTreeModel(msModel* model) {
    // The second array holds 1, 2, 3, three different values, not three ones.
    const float zero[3] = {0, 0, 0}, one[3] = {1, 2, 3};
    AddTriangleMesh(model, "hull", AddTexturedMaterial(model, "hull"));
    // The third argument names the parent, and each parent is added before its child: root, then
    // m_hull, then l_nav. The row "check: a valid file" expects the counts that follow from this
    // model (1 material, 3 nodes, 1 mesh block), so a change here must be made there too.
    host::AddBone(model, "root", "", zero, zero, nullptr);
    host::AddBone(model, "m_hull", "root", one, zero, nullptr);
    host::AddBone(model, "l_nav", "m_hull", one, one, nullptr);
}

// Exports the tree model afresh on each call, so a caller can damage its copy freely. A failed
// export is recorded as a test failure but does not stop the caller, which goes on with whatever
// bytes came back.
std::vector<std::uint8_t> ValidFile() {
    cModel model;
    FillTreeModel(model);
    bool ok = false;
    std::vector<std::uint8_t> bytes = ExportToBytes(model, &ok);
    EXPECT_TRUE(ok);
    return bytes;
}

// Writes the low byte first: 0x0102 becomes 02 01. It overwrites in place and never changes the
// length, so offsets taken before a call still hold after it. An offset beyond the end makes at()
// throw instead of writing outside the buffer.
void PutU16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t value) {
    bytes.at(at) = static_cast<std::uint8_t>(value);
    bytes.at(at + 1) = static_cast<std::uint8_t>(value >> 8);
}

// The parsed valid file, for the offsets of its fields.
y3d::cY3dFile Parsed(const std::vector<std::uint8_t>& bytes) {
    // Must be given the bytes before they are damaged: a file that does not parse fails the
    // expectation here, and its offsets would mean nothing.
    const y3d::cY3dParseResult r = y3d::ParseY3d(bytes.data(), bytes.size());
    EXPECT_TRUE(r.Ok()) << r.message;
    return r.file;
}
// The name's length is part of the sum, so the distance differs from node to node. For a record at
// byte 100 named "root" the result is 100 + 2 + 4 + 6 = 112; for "m_hull" it would be 114.
std::size_t ParentOffset(const y3d::cY3dNode& node) { return node.offset + 2 + node.name.size() + 6; }

// No file but the ones named stands in the directory (no temporary file left).
std::function<void(const cScratch&)> OnlyFiles(std::vector<std::string> names) {
    // The names are captured by value because the check runs long after OnlyFiles() has returned.
    return [names](const cScratch& s) {
        std::vector<std::string> found;
        // Looks at the top level only: a folder counts as one name, and what lies in it is not
        // seen.
        for (const auto& entry : fs::directory_iterator(s.Dir())) found.push_back(entry.path().filename().string());
        // A directory is listed in no particular order, so both lists are sorted before they are
        // compared.
        std::sort(found.begin(), found.end());
        std::vector<std::string> expected = names;
        std::sort(expected.begin(), expected.end());
        // Equality works both ways: an extra file fails the row, and so does an input that y3d
        // removed.
        EXPECT_EQ(found, expected);
    };
}

// Setups are only stored here and run later, one row at a time, in the order the rows were added.
std::vector<cRow> Rows() {
    std::vector<cRow> rows;
    // For exports that must be refused: out.y3d is not among the files allowed afterwards, so a
    // row that expects a written file cannot use this helper.
    auto exportRow = [&rows](std::string name, std::string file, std::string content, int exit, std::string message) {
        rows.push_back({name, cNeeds::kLoading,
                        [file, content](const cScratch& s) {
                            s.Write(file, content);
                            return std::vector<std::string>{"export", s.Path(file), "-o", s.Path("out.y3d")};
                        },
                        exit, message, false, OnlyFiles({file})});
    };

    // ---- MODEL: what the loader is given. ----
    exportRow("empty model", "empty.json", "", 1, "empty.json: empty");
    {
        std::string garbage;
        // 151 is odd, so each stretch of 256 bytes holds every byte value once, in the same order
        // on every run. The first byte is 0x80, which can start neither JSON nor a UTF-8
        // character, hence the expected column 1.
        for (int i = 0; i < 4096; ++i) garbage += static_cast<char>((i * 151 + 0x80) & 0xff);
        exportRow("binary garbage", "garbage.json", garbage, 1, "garbage.json: line 1, column 1: invalid JSON");
    }
    // The bytes ff and fe occur nowhere in valid UTF-8.
    exportRow("invalid UTF-8 in a name", "utf8.json", "{\"materials\": [{\"name\": \"hull\xff\xfe\"}]}", 1,
              "invalid UTF-8");
    // The outermost bracket is already wrong, so the refusal must come at column 1. A parser that
    // first recursed through all 100,000 levels could run out of stack.
    exportRow("JSON nested 100,000 deep at the top", "deep.json",
              std::string(100000, '[') + std::string(100000, ']'), 1, "deep.json: line 1, column 1: top level: expected an object");
    // Column 41 is the third bracket. The text before the brackets is 38 characters long; the
    // bracket at 39 opens the vertex list, the one at 40 the first vertex, and the one at 41
    // stands where that vertex's first number belongs.
    exportRow("JSON nested 100,000 deep inside a mesh", "deep-mesh.json",
              "{\"meshes\": [{\"name\": \"a\", \"vertices\": " + std::string(100000, '[') +
                  std::string(100000, ']') + "}]}",
              1, "deep-mesh.json: line 1, column 41: meshes[0].vertices[0][0]: expected a number, found an array");
    // 1e400 is beyond even a double, so it cannot be held as a finite value on the way to f32; the
    // message still has to quote it as it was written.
    exportRow("a number beyond f32", "huge-number.json",
              "{\"meshes\": [{\"name\": \"a\", \"vertices\": [[1e400, 0, 0, 0, 0]]}]}", 1,
              "meshes[0].vertices[0][0]: 1e400 is too large for f32");
    exportRow("an index beyond u16", "index.json",
              "{\"meshes\": [{\"name\": \"a\", \"material\": 65536}]}", 1, "above 65535");
    {
        // More meshes or bones than the file's u16 counts hold: refused, never
        // written with cut counts. At the limit: written.
        auto many = [](const std::string& key, int n, const std::string& item) {
            // Builds a model whose list "key" holds n copies of item. In each copy the first #
            // becomes the index and the first % the index before it, or "none" for the first copy.
            // With "b#" and "b%", copy 0 is b0 with the parent "bnone", which no bone is called,
            // and copy 2 is b2 with the parent b1.
            std::string text = "{\"materials\": [{\"name\": \"m\", \"diffuseTexture\": \"t.tga\"}],";
            // A list of bones gets one small mesh to go with it. For "meshes" this part is left
            // out, as the key would otherwise stand in the object twice.
            if (key != "meshes")
                text += " \"meshes\": [{\"name\": \"hull\", \"material\": 0, \"vertices\": [[0, 0, 0, 0, 0]],"
                        " \"normals\": [[0, 0, 1]], \"triangles\": [[0, 0, 0, 0, 0, 0]]}],";
            text += " \"" + key + "\": [";
            for (int i = 0; i < n; ++i) {
                std::string one = item;
                const std::size_t at = one.find('#');
                if (at != std::string::npos) one.replace(at, 1, std::to_string(i));
                const std::size_t before = one.find('%');
                if (before != std::string::npos) one.replace(before, 1, i ? std::to_string(i - 1) : "none");
                text += (i ? "," : "") + one;
            }
            return text + "]}";
        };
        // 65,535 is the highest u16, so 65,536 nodes are one too many. As the row's name counts
        // them, 14 nodes come on top of the 65,522 meshes.
        exportRow("65,522 meshes without bones: 65,536 nodes", "meshes.json",
                  many("meshes", 65522, "{\"name\": \"a\", \"material\": 0}"), 1, "Model too large to export");
        exportRow("65,536 bones", "bones.json", many("bones", 65536, "{\"name\": \"b#\"}"), 1,
                  "Model too large to export");
        // The highest count that fits, and the deepest tree too: the last bone has 65,534
        // ancestors, so code that recurses once per level, or walks to the root from every bone,
        // shows up here. It is not an exportRow because out.y3d must be there afterwards.
        rows.push_back({"65,535 bones in one chain", cNeeds::kLoading,
                        [many](const cScratch& s) {
                            s.Write("chain.json", many("bones", 65535, "{\"name\": \"b#\", \"parent\": \"b%\"}"));
                            // Its one mesh has no mesh node: let the loss pass.
                            return std::vector<std::string>{"export", s.Path("chain.json"), "-o", s.Path("out.y3d"),
                                                            "--allow-loss"};
                        },
                        0, "wrote", false, OnlyFiles({"chain.json", "out.y3d"})});
    }
    rows.push_back({"minus zero is a number like any other", cNeeds::kLoading,
                    [](const cScratch& s) {
                        std::string text = kSmallModel;
                        // 16 is the length of the text searched for, both opening brackets
                        // included; the replacement brings its own two.
                        text.replace(text.find("[[0, 0, 0, 0, 0]"), 16, "[[-0, -0.0, -0e5, 0, 0]");
                        s.Write("minus0.json", text);
                        return std::vector<std::string>{"export", s.Path("minus0.json"), "-o", s.Path("out.y3d")};
                    },
                    0, "wrote", false, OnlyFiles({"minus0.json", "out.y3d"})});
    rows.push_back({"a 300 MB model description", cNeeds::kLoading,
                    [](const cScratch& s) {
                        // Sparse: refused by its size, before a byte is read.
                        const std::string path = s.Path("huge.json");
                        // resize_file() needs a file that exists, so an empty one is created and
                        // closed first.
                        std::ofstream(path).close();
                        // 300 * 1024 * 1024 = 314572800, the size the message must name; the limit
                        // beside it, 268435456, is 256 MiB.
                        fs::resize_file(path, 300u * 1024 * 1024);
                        return std::vector<std::string>{"export", path, "-o", s.Path("out.y3d")};
                    },
                    1, "huge.json: 314572800 bytes, at most 268435456", false, OnlyFiles({"huge.json"})});
    rows.push_back({"MODEL is a directory", cNeeds::kLoading,
                    [](const cScratch& s) {
                        fs::create_directory(s.Path("dir.json"));
                        return std::vector<std::string>{"export", s.Path("dir.json"), "-o", s.Path("out.y3d")};
                    },
                    1, "dir.json: is a directory", false, OnlyFiles({"dir.json"})});
    rows.push_back({"MODEL is a FIFO (never opened: it would block)", cNeeds::kLoading,
                    [](const cScratch& s) {
                        // Nothing ever opens the other end, so a y3d that opened the FIFO for
                        // reading would wait until the time limit killed it.
                        EXPECT_EQ(mkfifo(s.Path("fifo.json").c_str(), 0600), 0);
                        return std::vector<std::string>{"export", s.Path("fifo.json"), "-o", s.Path("out.y3d")};
                    },
                    1, "fifo.json: not a regular file", false, OnlyFiles({"fifo.json"})});
    // The true near the end marks the row as one for ordinary users: root could read the file in
    // spite of its permissions.
    rows.push_back({"MODEL is unreadable", cNeeds::kLoading,
                    [](const cScratch& s) {
                        s.Write("secret.json", kSmallModel);
                        fs::permissions(s.Path("secret.json"), fs::perms::none);
                        return std::vector<std::string>{"export", s.Path("secret.json"), "-o", s.Path("out.y3d")};
                    },
                    1, "secret.json: cannot be read: Permission denied", true, OnlyFiles({"secret.json"})});
    rows.push_back({"MODEL does not exist", cNeeds::kLoading,
                    [](const cScratch& s) {
                        return std::vector<std::string>{"export", s.Path("missing.json"), "-o", s.Path("out.y3d")};
                    },
                    1, "missing.json: no such file", false, OnlyFiles({})});

    // ---- OUT: where the file would go. ----
    auto outRow = [&rows](std::string name, std::function<std::string(const cScratch&)> out,
                          std::vector<std::string> extra, std::string message, bool nonRoot,
                          std::vector<std::string> left) {
        rows.push_back({name, cNeeds::kLoading,
                        [out, extra](const cScratch& s) {
                            // Written before out(s) is called, so that an OUT can be made from a
                            // model that already exists, as the link row does.
                            s.Write("model.json", kSmallModel);
                            std::vector<std::string> args = {"export", s.Path("model.json"), "-o", out(s)};
                            args.insert(args.end(), extra.begin(), extra.end());
                            return args;
                        },
                        1, message, nonRoot, OnlyFiles(left)});
    };
    // A folder at OUT is where the file goes, named after the model; --force
    // never replaces the folder itself.
    rows.push_back({"OUT is a directory", cNeeds::kLoading,
                    [](const cScratch& s) {
                        s.Write("model.json", kSmallModel);
                        fs::create_directory(s.Path("target.y3d"));
                        return std::vector<std::string>{"export", s.Path("model.json"), "-o", s.Path("target.y3d"),
                                                        "--force"};
                    },
                    0, "target.y3d/model.y3d", false, [](const cScratch& s) {
                        // OnlyFiles() would not look inside the folder, so this row has a check of
                        // its own: the folder is still a folder, and the new file stands in it.
                        EXPECT_TRUE(fs::is_directory(s.Path("target.y3d")));
                        EXPECT_TRUE(fs::is_regular_file(s.Path("target.y3d/model.y3d")));
                    }});
    // The folder must not be created on the way either: only model.json may be there afterwards.
    outRow("OUT in a folder that does not exist", [](const cScratch& s) { return s.Path("nowhere/out.y3d"); }, {},
           "no such folder", false, {"model.json"});
    outRow("OUT in a read-only folder",
           [](const cScratch& s) {
               fs::create_directory(s.Path("locked"));
               // Read and execute without write: the folder can be entered and listed, but no file
               // can be created in it. Root is not held back by this, so the row is skipped for
               // root.
               fs::permissions(s.Path("locked"), fs::perms::owner_read | fs::perms::owner_exec);
               return s.Path("locked/out.y3d");
           },
           {}, "locked/out.y3d: cannot create the file there", true, {"model.json", "locked"});
    // --force gives leave to replace an existing file, so the refusal has to come from comparing
    // OUT with MODEL.
    outRow("OUT is MODEL itself, even with --force", [](const cScratch& s) { return s.Path("model.json"); },
           {"--force"}, "is the model being exported", false, {"model.json"});
    outRow("OUT is a link to MODEL",
           [](const cScratch& s) {
               // The two paths differ as text but lead to the same file, so comparing the strings
               // alone would miss it.
               fs::create_symlink(s.Path("model.json"), s.Path("link.y3d"));
               return s.Path("link.y3d");
           },
           {"--force"}, "is the model being exported", false, {"model.json", "link.y3d"});
    outRow("OUT exists, no --force and no terminal", [](const cScratch& s) {
               s.Write("old.y3d", "old");
               return s.Path("old.y3d");
           },
           {}, "already exists; use --force", false, {"model.json", "old.y3d"});

    // ---- .y3d files for check and dump. ----
    // verb: the verb, then its options; the file goes after the verb.
    auto fileRow = [&rows](std::string name, cNeeds needs, std::vector<std::string> verb,
                           std::function<std::vector<std::uint8_t>()> make, int exit, std::string message) {
        // make() runs during the row's setup, not while the table is built. Afterwards only in.y3d
        // may be there, since neither check nor dump has a file to write.
        rows.push_back({name, needs,
                        [verb, make](const cScratch& s) {
                            s.Write("in.y3d", make());
                            std::vector<std::string> args = verb;
                            // Puts the file right after the verb: {"dump", "--json"} becomes dump
                            // in.y3d --json. The verb list must therefore not be empty.
                            args.insert(args.begin() + 1, s.Path("in.y3d"));
                            return args;
                        },
                        exit, message, false, OnlyFiles({"in.y3d"})});
    };
    fileRow("check: an empty file", cNeeds::kCheck, {"check"}, [] { return std::vector<std::uint8_t>{}; }, 1,
            "at byte 0");
    fileRow("check: binary garbage", cNeeds::kCheck, {"check"},
            [] {
                std::vector<std::uint8_t> b(4096);
                for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 151 + 7);
                return b;
            },
            1, "bad header at byte 0");
    fileRow("check: a valid file", cNeeds::kCheck, {"check"}, ValidFile, 0, "valid: 1 material, 3 nodes, 1 mesh block");
    fileRow("check: trailing bytes", cNeeds::kCheck, {"check"},
            [] {
                std::vector<std::uint8_t> b = ValidFile();
                b.push_back(0);
                return b;
            },
            1, "trailing bytes");
    fileRow("check: a material count of 65,535 in a small file", cNeeds::kCheck, {"check"},
            [] {
                std::vector<std::uint8_t> b = ValidFile();
                // Byte 14 is a fixed place for the material count. The node count has no such
                // constant and is found through Parsed().
                PutU16(b, 14, 0xffff);
                return b;
            },
            1, "truncated");
    fileRow("dump: a material count of 65,535 in a small file", cNeeds::kDump, {"dump"},
            [] {
                std::vector<std::uint8_t> b = ValidFile();
                PutU16(b, 14, 0xffff);
                return b;
            },
            1, "truncated");
    fileRow("check: a node count of 65,535 in a small file", cNeeds::kCheck, {"check"},
            [] {
                std::vector<std::uint8_t> b = ValidFile();
                // The offset is read from the intact bytes before they are changed. Unlike the
                // material count, this one is expected to be compared with the three records
                // present, not to end in "truncated".
                PutU16(b, Parsed(b).nodeCountOffset, 0xffff);
                return b;
            },
            1, "node count is 65535, but the table holds 3 records");
    for (const char* verb : {"check", "dump"}) {
        fileRow(std::string(verb) + ": a mesh block promising 65,535 vertices", verb[0] == 'c' ? cNeeds::kCheck : cNeeds::kDump,
                {verb},
                [] {
                    std::vector<std::uint8_t> b = ValidFile();
                    // All three vertex counts, so that the first fault is the missing bytes.
                    const std::size_t counts = Parsed(b).meshes.at(0).offset + 6;
                    // Writes at 6, 8 and 10 bytes from the start of the mesh block.
                    for (std::size_t k = 0; k < 3; ++k) PutU16(b, counts + 2 * k, 0xffff);
                    return b;
                },
                1, "truncated");
    }
    auto selfParent = [] {
        std::vector<std::uint8_t> b = ValidFile();
        const y3d::cY3dNode node = Parsed(b).nodes.at(0);
        // A parent is stored as a node's number, not as its index in the parsed list, so the
        // number is what goes in here.
        PutU16(b, ParentOffset(node), node.number);
        return b;
    };
    auto cycle = [] {
        std::vector<std::uint8_t> b = ValidFile();
        // Parsed once, before the first change; the offsets stay right because the writes keep the
        // length. With three nodes, 0 points to 1, 1 to 2, and the remainder brings 2 back to 0.
        const y3d::cY3dFile f = Parsed(b);
        // Every node's parent is the next one's number: one cycle through all.
        for (std::size_t i = 0; i < f.nodes.size(); ++i)
            PutU16(b, ParentOffset(f.nodes[i]), f.nodes[(i + 1) % f.nodes.size()].number);
        return b;
    };
    fileRow("check: a node whose parent is itself", cNeeds::kCheck, {"check"}, selfParent, 1, "its own parent");
    // The same bytes that check refuses: dump marks the bad parent and still ends with 0, so that
    // a damaged file can be looked at.
    fileRow("dump: a node whose parent is itself", cNeeds::kDump, {"dump"}, selfParent, 0, "[its own parent]");
    fileRow("check: a cycle of parents", cNeeds::kCheck, {"check"}, cycle, 1, "its parents lead back to it");
    fileRow("dump: a cycle of parents", cNeeds::kDump, {"dump"}, cycle, 0, "cycle of parents");
    // Following the parents without noticing the cycle would never end, and the time limit would
    // fail the row.
    fileRow("dump --json: a cycle of parents", cNeeds::kDump, {"dump", "--json"}, cycle, 0, "\"parent\"");
    rows.push_back({"check: a .y3d of 1.5 GB", cNeeds::kCheck,
                    [](const cScratch& s) {
                        // Sparse: refused by its size, before a byte is read.
                        std::ofstream(s.Path("huge.y3d")).close();
                        // 1536 MiB is above the limit of 1024 MiB and three times the address
                        // space a run gets outside the sanitizer build, so reading the file whole
                        // could not work there.
                        fs::resize_file(s.Path("huge.y3d"), 1536u * 1024 * 1024);
                        return std::vector<std::string>{"check", s.Path("huge.y3d")};
                    },
                    1, "huge.y3d: larger than 1024 MiB", false, OnlyFiles({"huge.y3d"})});
    rows.push_back({"dump: FILE is a FIFO (never opened: it would block)", cNeeds::kDump,
                    [](const cScratch& s) {
                        EXPECT_EQ(mkfifo(s.Path("fifo.y3d").c_str(), 0600), 0);
                        return std::vector<std::string>{"dump", s.Path("fifo.y3d")};
                    },
                    1, "fifo.y3d: not a regular file", false, OnlyFiles({"fifo.y3d"})});
    rows.push_back({"check: FILE is a directory", cNeeds::kCheck,
                    [](const cScratch& s) {
                        fs::create_directory(s.Path("dir.y3d"));
                        return std::vector<std::string>{"check", s.Path("dir.y3d")};
                    },
                    1, "dir.y3d: is a directory", false, OnlyFiles({"dir.y3d"})});
    // Every truncation of a valid file is refused, at a byte inside it. The
    // sanitizer build, where each run costs ten times as much, takes the
    // first and last 32 cuts and every fifth between them (the reader's own
    // tests cut at every byte in process there too).
    const std::size_t size = ValidFile().size();
    // Stops one short of the full size: the uncut file is valid and has its own row above.
    for (std::size_t n = 0; n < size; ++n) {
#if defined(__SANITIZE_ADDRESS__)
        // Adding 32 to n, not taking it from size, avoids wrapping below zero for a short file.
        // With a size of 200, the cuts 0 to 31 and 168 to 199 all stay, and between them 35, 40
        // and so on up to 165.
        if (n >= 32 && n + 32 < size && n % 5 != 0) continue;
#endif
        // The summary of skipped rows recognises the cuts by the start of this name, so the two
        // texts must change together.
        fileRow("check: the valid file cut to " + std::to_string(n) + " bytes", cNeeds::kCheck, {"check"},
                [n] {
                    std::vector<std::uint8_t> b = ValidFile();
                    b.resize(n);
                    return b;
                },
                1, "at byte ");
    }
    return rows;
}

// The effective user counts, as it is the one file permissions are checked against.
bool RunsAsRoot() { return geteuid() == 0; }

// Runs y3d with a time limit and, outside the sanitizer build, a limit on
// its address space.
cProcessResult RunY3d(const std::vector<std::string>& args) {
    // The shell takes Y3dPath() as $0 and the arguments as "$@", so paths with spaces or quotes
    // need no escaping. ulimit counts in KiB: 524288 is 512 MiB, and if it cannot be set, && keeps
    // y3d from running without it. AddressSanitizer reserves far more address space than that for
    // its own use, so its build has no such limit. KILL cannot be caught, so even a stuck process
    // ends.
    std::vector<std::string> all = {"-c",
#if defined(__SANITIZE_ADDRESS__)
                                    "exec timeout -s KILL 60 \"$0\" \"$@\"",
#else
                                    "ulimit -v 524288 && exec timeout -s KILL 60 \"$0\" \"$@\"",
#endif
                                    Y3dPath()};
    all.insert(all.end(), args.begin(), args.end());
    return RunProcess("/bin/sh", all);
}

// Which needs this build of y3d meets.
struct cAvailable {
    bool loading = false, check = false, dump = false;
    bool Meets(cNeeds needs) const {
        switch (needs) {
            case cNeeds::kNothing: return true;
            case cNeeds::kLoading: return loading;
            case cNeeds::kCheck: return check;
            case cNeeds::kDump: return dump;
        }
        // Reached only by a value that is none of the four. As the switch has no default, a
        // compiler can warn when a new need is not handled.
        return false;
    }
};

// Goes by the message alone and ignores the exit status: a feature that is there but broken counts
// as available, so its rows fail and are not quietly skipped.
cAvailable Probe(const cScratch& s) {
    cAvailable a;
    s.Write("probe.json", kSmallModel);
    cProcessResult r = RunY3d({"export", s.Path("probe.json"), "-o", s.Path("probe.y3d")});
    a.loading = (r.out + r.err).find("cannot read this kind of model yet") == std::string::npos;
    // Replaces whatever the export above left with known good bytes, so that check and dump can be
    // tried even when loading is not there.
    s.Write("probe.y3d", ValidFile());
    r = RunY3d({"check", s.Path("probe.y3d")});
    a.check = (r.out + r.err).find("not available yet") == std::string::npos;
    r = RunY3d({"dump", s.Path("probe.y3d")});
    a.dump = (r.out + r.err).find("not available yet") == std::string::npos;
    return a;
}

TEST(HostileInput, EveryRowEndsWithItsStatusAndMessage) {
    const cAvailable available = Probe(cScratch("hostile"));
    std::vector<std::string> skipped;
    for (const cRow& row : Rows()) {
        if (!available.Meets(row.needs)) {
            skipped.push_back(row.name + " (the feature it needs has not landed)");
            continue;
        }
        if (row.needsNonRoot && RunsAsRoot()) {
            skipped.push_back(row.name + " (running as root, whom permissions do not stop)");
            continue;
        }
        SCOPED_TRACE(row.name);
        // A new directory for each row, because OnlyFiles() would count anything an earlier row
        // left behind.
        const cScratch scratch("hostile");
        const std::vector<std::string> args = row.setup(scratch);
        const cProcessResult r = RunY3d(args);
        const std::string said = r.out + r.err;
        // These checks do not end the test, so a failing row reports its status, message and
        // leftovers together before the loop stops.
        EXPECT_EQ(r.exitCode, row.exit) << said.substr(0, 2000);
        EXPECT_NE(said.find(row.message), std::string::npos)
            << "expected \"" << row.message << "\" in:\n" << said.substr(0, 2000);
        // The status may not be enough: a sanitizer report can end with 1, which many rows expect,
        // and an undefined behaviour report may let the run go on to its normal end.
        for (const char* report : {"Sanitizer", "runtime error:", "terminate called"})
            EXPECT_EQ(r.err.find(report), std::string::npos) << r.err.substr(0, 4000);
        // Tested first because calling an empty std::function throws.
        if (row.after) row.after(scratch);
        // Asks about the whole test, so a failure during the probe or while building the table
        // also stops the loop after the first row that runs.
        if (HasFailure()) break;  // one failing row at a time
    }
    if (!skipped.empty()) {
        std::string list;
        std::size_t cuts = 0;
        for (const std::string& s : skipped) {
            // The first skipped cut is listed by name and the others are only counted. The counter
            // moves only for names with this prefix, since && stops before it for all others.
            if (s.rfind("check: the valid file cut to", 0) == 0 && cuts++ > 0) continue;
            list += "\n  " + s;
        }
        // Less one for the cut already listed: 210 skipped cuts give one name and "and 209 more
        // cuts".
        if (cuts > 1) list += "\n  (and " + std::to_string(cuts - 1) + " more cuts)";
        std::cout << "rows skipped:" << list << "\n";
        // Puts the number in the test's report, every skipped cut included; the test itself still
        // counts as run.
        RecordProperty("skipped_rows", static_cast<int>(skipped.size()));
    }
}

}  // namespace
