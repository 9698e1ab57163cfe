// The command line itself: usage errors, help, version, suggestions, "--",
// repeated and empty options; each with its exit code and message.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "Scratch.h"
#include "cli/Verb.h"

namespace {

namespace fs = std::filesystem;
using namespace y3d::testing;

// Two kinds of test follow: some run the program and compare its exit code, streams and files, and
// the last calls the suggestion function directly. This is the good model for the runs, so that a
// refusal can be blamed on the command line rather than on the model. The unnamed namespace keeps
// it apart from the kShip of other test files.
const char kShip[] = R"({
  "materials": [{"name": "hull", "diffuseTexture": "hull.tga"}],
  "meshes": [{"name": "hull", "material": 0,
              "vertices": [[0, 0, 0, 0, 0], [1, 0, 0, 1, 0], [0, 1, 0, 0, 1]],
              "normals": [[0, 0, 1]],
              "triangles": [[0, 1, 2, 0, 0, 0]]}]
})";

class CommandLine : public cScratchTest {
protected:
    CommandLine() : cScratchTest("command-line") {}
    // Runs before each test of the fixture, so each starts with both models in place.
    void SetUp() override {
        Write("ship.json", kShip);
        // A name with a leading dash reads as an option unless "--" comes before it, which is what
        // the "-ship.json" case relies on.
        Write("-ship.json", kShip);
    }
};

// Small differences between the cases are deliberate. An empty value given as its own argument
// "must not be empty", while "--output=" counts as no value and "needs a value". The message
// repeats the spelling that was typed, -o or --output, yet both count as one option when it is
// repeated. Messages that end in a newline also fix where the line ends.
TEST_F(CommandLine, EachCommandLineGivesItsExitCodeAndMessage) {
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string message;  // in stderr, or in stdout when the exit code is 0
    } cases[] = {
        // Suggestions for a slip of the keyboard, none for a stranger.
        {{"exprot", "ship.json"}, 2, "y3d: unknown command 'exprot' (did you mean 'export'?)\nTry 'y3d --help'.\n"},
        {{"frobnicate"}, 2, "y3d: unknown command 'frobnicate'\nTry 'y3d --help'.\n"},
        {{"frobnicate", "--help"}, 2, "y3d: unknown command 'frobnicate'\n"},
        {{"--frobnicate"}, 2, "y3d: unknown option --frobnicate\nTry 'y3d --help'.\n"},
        {{"export", "ship.json", "-o", "out.y3d", "--forse"}, 2,
         "y3d: export: unknown option --forse (did you mean --force?)\nTry 'y3d export --help'.\n"},
        {{"export", "ship.json", "-o", "out.y3d", "--quie"}, 2, "unknown option --quie (did you mean --quiet?)"},
        {{"export", "ship.json", "-o", "out.y3d", "--tre=flat"}, 2, "unknown option --tre (did you mean --tree?)"},
        {{"dump", "ship.y3d", "--jsn"}, 2, "y3d: dump: unknown option --jsn (did you mean --json?)"},
        {{"help", "exprot"}, 2, "y3d: help: unknown command 'exprot' (did you mean 'export'?)"},
        // Values: missing, empty, repeated, out of range.
        {{"export", "ship.json", "-o"}, 2, "y3d: export: -o needs a value\n"},
        {{"export", "ship.json", "--output"}, 2, "y3d: export: --output needs a value\n"},
        {{"export", "ship.json", "-o", ""}, 2, "y3d: export: -o must not be empty\n"},
        {{"import", "ship.json", "--output", ""}, 2, "y3d: import: --output must not be empty\n"},
        {{"import", "ship.json", "--output="}, 2, "y3d: import: --output needs a value\n"},
        {{"export", "ship.json", "-d", ""}, 2, "y3d: export: -d must not be empty\n"},
        {{"export", "ship.json", "-o", "out.y3d", "-o", "other.y3d"}, 2, "y3d: export: -o is given more than once\n"},
        {{"export", "ship.json", "--output", "out.y3d", "-o", "other.y3d"}, 2, "-o is given more than once"},
        {{"export", "ship.json", "-o", "out.y3d", "-d", "dir"}, 2, "y3d: export: -o and -d exclude each other\n"},
        {{"export", "ship.json", "-o", "out.y3d", "-j", "2"}, 2, "y3d: export: -j needs -d OUTDIR\n"},
        {{"export", "ship.json", "-d", "dir", "-j", "0"}, 2, "-j needs a whole number from 1 to 1024"},
        {{"export", "ship.json", "-d", "dir", "--jobs=two"}, 2, "--jobs needs a whole number from 1 to 1024"},
        {{"info", "ship.json", "--tree", "deep"}, 2, "y3d: info: --tree must be auto, nodes, flat or game\n"},
        {{"info", "ship.json", "--import-timeout", "0"}, 2, "--import-timeout needs a whole number of seconds from 1 to 86400"},
        // Arguments: missing, one too many, after "--".
        {{"export"}, 2, "y3d: export: no MODEL given\nTry 'y3d export --help'.\n"},
        {{"check"}, 2, "y3d: check: no FILE given\n"},
        {{"info", "ship.json", "other.json"}, 2, "y3d: info: unexpected argument 'other.json'\n"},
        {{"export", "--"}, 2, "y3d: export: no MODEL given\n"},
        {{"export", "-o", "out.y3d", "--", "-ship.json"}, 0, "wrote out.y3d"},
        {{"check", "--", "--json"}, 1, "y3d: --json: no such file\n"},
        {{"dump", "--", "a.y3d", "-b.y3d"}, 2, "y3d: dump: unexpected argument '-b.y3d'\n"},
        // Help and version.
        {{"help"}, 0, "usage: y3d COMMAND [ARGS]"},
        {{"--help"}, 0, "usage: y3d COMMAND [ARGS]"},
        {{}, 2, "usage: y3d COMMAND [ARGS]"},
        {{"--", "export"}, 2, "usage: y3d COMMAND [ARGS]"},
        {{"help", "export"}, 0, "usage: y3d export MODEL [-o OUT] [--force]\n"},
        {{"export", "-h"}, 0, "  -o, --output OUT"},
        {{"help", "help"}, 0, "usage: y3d help [COMMAND]"},
        {{"help", "export", "check"}, 2, "y3d: help: unexpected argument 'check'"},
        {{"version"}, 0, "y3d 1."},
        {{"--version"}, 0, "y3d 1."},
    };
    for (const Case& c : cases) {
        std::string command;
        // Quotes around each argument keep an empty one visible in a failure message, as in
        // 'export' 'ship.json' '-o' ''.
        for (const std::string& a : c.args) command += " '" + a + "'";
        const cProcessResult r = Y3d(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << command << "\n" << r.err << r.out;
        // Looks at one stream only, so the right text on the wrong stream fails. Both strings
        // belong to r, which lives to the end of the round, so the reference stays valid.
        const std::string& shown = c.exitCode == 0 ? r.out : r.err;
        EXPECT_NE(shown.find(c.message), std::string::npos) << command << "\n" << r.err << r.out;
        // After a usage error stdout must stay empty, so that a program reading it doesn't take
        // the message for a result.
        if (c.exitCode == 2) {
            EXPECT_TRUE(r.out.empty()) << command << "\n" << r.out;
        }
        // Only the one export that runs writes a file.
        EXPECT_EQ(fs::exists(Dir() + "/out.y3d"), c.message.rfind("wrote", 0) == 0) << command;
        // Clears the way for the next case, which would otherwise find the file and fail. Removing
        // a file that doesn't exist is no error, so the call needs no condition. The check above
        // takes an expected message that begins with "wrote" as the sign that a file is due.
        fs::remove(Dir() + "/out.y3d");
        // Several refused cases name "dir" as the output folder. Refusing must come before the
        // folder is created.
        EXPECT_FALSE(fs::exists(Dir() + "/dir")) << command;
    }
}

// The loop goes over the program's own verb table, so a new verb is tested without a change here.
// In the general help a verb is looked for as a line start, two spaces, the name and a space,
// which keeps a mention in running text or a longer name from passing for the entry.
TEST_F(CommandLine, HelpOfAVerbIsTheSameEitherWayAndFitsATerminal) {
    for (const y3d::cVerb& verb : y3d::Verbs()) {
        // Adds the verb's name to any failure inside this round.
        SCOPED_TRACE(verb.name);
        const cProcessResult asked = Y3d({"help", verb.name});
        const cProcessResult flag = Y3d({verb.name, "--help"});
        EXPECT_EQ(asked.exitCode, 0);
        EXPECT_EQ(flag.exitCode, 0);
        EXPECT_EQ(asked.out, flag.out);
        EXPECT_EQ(asked.out.rfind(std::string("usage: y3d ") + verb.name, 0), 0u) << asked.out;
        // The general help lists it.
        EXPECT_NE(Y3d({"help"}).out.find(std::string("\n  ") + verb.name + " "), std::string::npos);
        std::istringstream lines(asked.out);
        // size() counts bytes, so a character outside ASCII takes up more than one of the 80.
        for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
    }
    EXPECT_EQ(Y3d({"version"}).out, Y3d({"--version"}).out);
}

// A near miss is matched by small slips, such as "exprot" for "export", or by a beginning that
// fits one candidate. Length matters too: "in" begins only "info" in this list but is still too
// short, while "ver" is enough for "version".
TEST(Suggestion, NearNamesAndUnambiguousBeginnings) {
    // Fixed lists rather than the real verb table, so a new verb can't change what counts as
    // unambiguous here.
    const std::vector<std::string> verbs = {"export", "info", "import", "dump", "check", "help", "version"};
    const std::vector<std::string> options = {"--output", "--force", "--directory", "--jobs", "--quiet", "--tree"};
    const struct {
        std::string typed;
        // Refers to one of the two vectors above instead of copying it, so those must be declared
        // before the table and outlive it.
        const std::vector<std::string>& candidates;
        // Empty when nothing should be suggested.
        std::string expected;
    } cases[] = {
        {"exprot", verbs, "export"},   // two letters swapped
        {"expor", verbs, "export"},    // one left out
        {"imprt", verbs, "import"},
        {"chekc", verbs, "check"},
        {"ver", verbs, "version"},     // a beginning of one name only
        {"i", verbs, ""},              // too short to guess
        {"in", verbs, ""},
        {"frobnicate", verbs, ""},
        {"--forse", options, "--force"},
        {"-force", options, "--force"},
        {"--dir", options, "--directory"},
        {"--outptu", options, "--output"},
        {"--frobnicate", options, ""},
        {"-x", options, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(y3d::Suggestion(c.typed, c.candidates), c.expected) << c.typed;
}

}  // namespace
