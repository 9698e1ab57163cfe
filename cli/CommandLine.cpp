/*
 * Takes the y3d program from its argument list to its exit code. RunCommandLine builds a CLI11
 * application with one subcommand for each entry of Verbs(); the entry's declare function
 * registers its options and hands back the callable that does the work. Parsing fills the values
 * those callables read, so a body runs only after the parse has succeeded and no argument is left
 * over. VerbHelp and GeneralHelp lay out the help in place of CLI11's own formatter. Usage errors
 * are reworded by UsageText or LeftOverText, and UsageError prints them with a pointer to the
 * help.
 */
#include "cli/CommandLine.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <system_error>

#include "cli/StandardStreams.h"
#include "export/SaveFile.h"
#include "cli/Verb.h"
#include "platform/Utf8Path.h"

#ifndef Y3D_VERSION
#define Y3D_VERSION "unknown"
#endif

namespace y3d {

namespace {

const char kAbout[] =
    "Turns 3-D models into Vantoral's .y3d model files, through the same exporter\n"
    "that runs as the modelling host's plug-in, and reads .y3d files back.";

// The widest first column of a help list; longer entries put their text on
// the next line.
constexpr std::size_t kMaxColumn = 28;

struct cHelpLine {
    std::string left;
    std::string text;
};

// Two columns, the text's own line breaks indented to its column; an entry
// with an empty left column is an empty line.
std::string HelpList(const std::vector<cHelpLine>& lines) {
    // The 4 is two spaces of indent plus a gap of at least two. Entries of up to 24 bytes widen
    // the column: with "-o, --output OUT" (16 bytes) as the longest of them, the column is 20.
    std::size_t column = 0;
    for (const cHelpLine& line : lines)
        if (line.left.size() + 4 <= kMaxColumn) column = std::max(column, line.left.size() + 4);
    std::string out;
    for (const cHelpLine& line : lines) {
        if (line.left.empty()) {
            out += "\n";
            continue;
        }
        out += "  " + line.left;
        // An entry that passes this test has at least two spaces of padding, so the unsigned
        // subtraction below cannot wrap. For 16 bytes in a column of 20 it gives 20 - 16 - 2 = 2.
        if (line.left.size() + 4 > column)
            out += "\n" + std::string(column, ' ');
        else
            out += std::string(column - line.left.size() - 2, ' ');
        for (char c : line.text) {
            out += c;
            if (c == '\n') out += std::string(column, ' ');
        }
        out += "\n";
    }
    return out;
}

// "-o, --output OUT", "    --json", "MODEL".
std::string OptionColumn(const CLI::Option& option) {
    if (option.get_positional()) return option.get_name();
    std::string names;
    for (const std::string& s : option.get_snames()) names += (names.empty() ? "-" : ", -") + s;
    // Four spaces stand in for a missing "-x, ", so that long names line up under each other.
    names = names.empty() ? "    " : names + ", ";
    bool first = true;
    for (const std::string& l : option.get_lnames()) {
        names += (first ? "--" : ", --") + l;
        first = false;
    }
    // A type size of 0 marks a flag, which takes no value and so shows none.
    if (option.get_type_size() != 0)
        names += " " + (option.get_option_text().empty() ? option.get_type_name() : option.get_option_text());
    return names;
}

// "-d DIR": the shortest name and the value.
std::string ShortForm(const CLI::Option& option) {
    // The option must have a short or a long name: for a purely positional one, front() would be
    // called on an empty list.
    std::string form = option.get_snames().empty() ? "--" + option.get_lnames().front() : "-" + option.get_snames().front();
    if (option.get_type_size() != 0 && !option.get_option_text().empty()) form += " " + option.get_option_text();
    return form;
}

std::string GeneralHelp() {
    std::vector<cHelpLine> lines;
    for (const cVerb& verb : Verbs()) lines.push_back({verb.name, verb.summary});
    return std::string("usage: y3d COMMAND [ARGS]\n\n") + kAbout + "\n\ncommands:\n" + HelpList(lines) +
           "\n"
           "  y3d COMMAND --help, or y3d help COMMAND: help on one command\n"
           "  y3d --version: the version\n"
           "\n"
           "Exit status: 0 done, 1 failed or refused, 2 usage error.\n";
}

// The help of one verb: its usage lines, description, arguments and options
// (one block per option group, the help flag last), footer.
std::string VerbHelp(const CLI::App& app, const cVerb& verb) {
    std::string out;
    std::istringstream synopsis(verb.synopsis);
    std::string line;
    bool first = true;
    // The "|| first" runs the body once even for an empty synopsis, so a verb without arguments
    // still gets its "usage: y3d NAME" line. Later synopsis lines are indented by the width of
    // "usage: ".
    while (std::getline(synopsis, line) || first) {
        out += std::string(first ? "usage: " : "       ") + "y3d " + verb.name + (line.empty() ? "" : " " + line) + "\n";
        first = false;
    }
    if (!app.get_description().empty()) out += "\n" + app.get_description() + "\n";

    // An option with an empty group is hidden by CLI11's convention and stays out of the help.
    std::vector<const CLI::Option*> options = app.get_options([](const CLI::Option* o) { return !o->get_group().empty(); });
    // Both partitions are stable, so the declared order survives within each part. The help flag
    // goes to the end first; moving the positionals to the front afterwards leaves it last.
    std::stable_partition(options.begin(), options.end(), [&app](const CLI::Option* o) { return o != app.get_help_ptr(); });
    std::stable_partition(options.begin(), options.end(), [](const CLI::Option* o) { return o->get_positional(); });
    std::vector<cHelpLine> lines;
    const std::string* group = nullptr;
    for (const CLI::Option* option : options) {
        if (option->get_description().empty()) continue;
        // Group names are compared by content, since each option holds its own string. The empty
        // line goes in only between two listed entries, so the list never starts with one.
        if (group && *group != option->get_group()) lines.push_back({});
        group = &option->get_group();
        lines.push_back({OptionColumn(*option), option->get_description()});
    }
    if (!lines.empty()) out += "\n" + HelpList(lines);
    if (!app.get_footer().empty()) out += "\n" + app.get_footer() + "\n";
    return out;
}

// Prints the help of the verb it is set on, or the general help.
class cHelpFormatter : public CLI::FormatterBase {
public:
    // Keeps the pointer and copies nothing, so the verb must outlive the formatter. Null selects
    // the general help.
    explicit cHelpFormatter(const cVerb* verb) : verb_(verb) {}
    std::string make_help(const CLI::App* app, std::string, CLI::AppFormatMode) const override {
        return verb_ ? VerbHelp(*app, *verb_) : GeneralHelp();
    }

private:
    const cVerb* verb_;
};

// The verb being run, or null.
CLI::App* Chosen(const CLI::App& app) {
    // RunCommandLine allows at most one subcommand, so the first parsed one is the only one.
    const std::vector<CLI::App*> chosen = app.get_subcommands();
    return chosen.empty() ? nullptr : chosen.front();
}

// A lone "-" counts as an ordinary argument; "-x" and "--name" count as options.
bool LooksLikeOption(const std::string& arg) { return arg.size() > 1 && arg[0] == '-'; }

// The name of option as the command line spelled it last ("-o" or "--output").
std::string TypedName(const CLI::Option& option, const std::vector<std::string>& args) {
    // Searches from the end, so the last spelling wins. A long name matches alone or before "=", a
    // short one also with its value attached, as in "-oFILE". An option that was not typed at all,
    // such as a missing required one, falls through to its declared name.
    for (auto a = args.rbegin(); a != args.rend(); ++a) {
        for (const std::string& l : option.get_lnames())
            if (*a == "--" + l || a->rfind("--" + l + "=", 0) == 0) return "--" + l;
        for (const std::string& s : option.get_snames())
            if (a->rfind("-" + s, 0) == 0) return "-" + s;
    }
    return option.get_name();
}

// Returns a phrase to append to an error, or nothing when Suggestion finds no near name. The quote
// string goes on both sides of the name: empty for options, an apostrophe for commands.
std::string DidYouMean(const std::string& typed, const std::vector<std::string>& candidates, const char* quote) {
    const std::string near = Suggestion(typed, candidates);
    return near.empty() ? std::string() : std::string(" (did you mean ") + quote + near + quote + "?)";
}

// Collects long names only: Suggestion ignores anything typed with fewer than three letters, so
// short names would add nothing.
std::vector<std::string> OptionNames(const CLI::App& app) {
    std::vector<std::string> names;
    for (const CLI::Option* option : app.get_options())
        for (const std::string& l : option->get_lnames()) names.push_back("--" + l);
    return names;
}

// CLI11's message for a usage error, in our words where they are clearer:
// options named as typed, what a validator asked for, a missing argument.
std::string UsageText(const CLI::ParseError& error, const CLI::App& app, const std::vector<std::string>& args) {
    const std::string text = error.what();
    // The message begins with the option's name, ended by a colon or a space, whichever comes
    // first: "--json excludes --output" gives "--json". When no option bears that name, CLI11's
    // text is passed on unchanged.
    const std::string name = text.substr(0, text.find_first_of(": "));
    const CLI::Option* option = app.get_option_no_throw(name);
    if (option == nullptr) return text;
    const std::string typed = TypedName(*option, args);
    // This error covers both too many and too few values; the number of times the option was
    // parsed tells them apart.
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error))
        return typed + (option->count() > 1 ? " is given more than once" : " needs a value");
    // The 2 skips the ": " after the name. The validators below therefore word their refusals to
    // follow a name: "--output: must not be empty" becomes "--output must not be empty".
    if (dynamic_cast<const CLI::ValidationError*>(&error) && text.size() > name.size() + 2)
        return typed + " " + text.substr(name.size() + 2);
    if (dynamic_cast<const CLI::RequiredError*>(&error) && option->get_positional()) return "no " + name + " given";
    // "A excludes B", "A requires B"
    const std::size_t last = text.rfind(' ');
    // In both remaining forms the second option is the last word of the message.
    const CLI::Option* other = app.get_option_no_throw(text.substr(last + 1));
    if (other == nullptr) return text;
    if (dynamic_cast<const CLI::ExcludesError*>(&error))
        return typed + " and " + TypedName(*other, args) + " exclude each other";
    if (dynamic_cast<const CLI::RequiresError*>(&error)) return typed + " needs " + ShortForm(*other);
    return text;
}

// What is left over after parsing: unknown options and arguments no
// declaration took. The text of the usage error, or empty.
std::string LeftOverText(const std::vector<std::string>& left, const CLI::App& app, bool isVerb) {
    // Reports the first offending argument and stops. The first "--" is skipped, and after it an
    // argument that begins with "-" is no longer taken for an option.
    bool afterDashes = false;
    for (const std::string& arg : left) {
        if (arg == "--" && !afterDashes) {
            afterDashes = true;
            continue;
        }
        if (!afterDashes && LooksLikeOption(arg)) {
            // Cuts off an attached value before the lookup. With --output declared,
            // "--outptu=ship" gives "unknown option --outptu (did you mean --output?)".
            const std::string name = arg.substr(0, arg.find('='));
            return "unknown option " + name + DidYouMean(name, OptionNames(app), "");
        }
        // What a verb leaves over is one argument too many; what the top level leaves over is a
        // word that named no command.
        if (isVerb) return "unexpected argument '" + arg + "'";
        std::vector<std::string> verbs;
        for (const cVerb& verb : Verbs()) verbs.push_back(verb.name);
        return "unknown command '" + arg + "'" + DidYouMean(arg, verbs, "'");
    }
    return std::string();
}

// Help and version on stdout; a failed write is reported once, when the
// command ends (FinishOutput), exit code 1.
int PrintOut(const std::string& text) { return WriteOut(text) ? kExitOk : kExitFailed; }

// d[i][j] is the cost of turning the first i bytes of a into the first j bytes of b; the first row
// and column are pure insertions and deletions.
std::size_t EditDistance(const std::string& a, const std::string& b) {
    // Levenshtein distance with a swap of two neighbours as one edit.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i)
        for (std::size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1])});
            // For "hlep" against "help" this applies at i = j = 3: d[1][1] + 1 = 1, where two
            // replacements would cost 2. The guard on i and j keeps the indexes from going below
            // zero.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

}  // namespace

void PrintError(const std::string& text) { WriteErr("y3d: " + text + "\n"); }

// With an empty verb the hint points to "y3d --help", otherwise to "y3d VERB --help". Returning
// the exit code lets callers report and leave in one statement.
int UsageError(const std::string& verb, const std::string& text) {
    PrintError((verb.empty() ? std::string() : verb + ": ") + text);
    std::fprintf(stderr, "Try 'y3d %s--help'.\n", verb.empty() ? "" : (verb + " ").c_str());
    return kExitUsage;
}

std::string NotRegularText(const std::string& out) {
    return out + ": not a regular file (a device, FIFO or socket); y3d replaces only regular files, "
                 "also with --force: choose another output file";
}

std::string SaveFailureText(const std::string& out, const cSaveFile& file, const char* what) {
    // The three named failures have a text of their own. Anything else falls to the general form,
    // which adds the system's reason only when an error number was recorded.
    switch (file.Failure()) {
        case cSaveFile::cFailure::kExists: return out + ": already exists; use --force to replace it";
        case cSaveFile::cFailure::kReadOnly: return out + " is read-only";
        case cSaveFile::cFailure::kNotRegular: return NotRegularText(out);
        default: break;
    }
    const int error = file.SystemError();
    return out + ": " + what + (error != 0 ? std::string(": ") + std::strerror(error) : std::string());
}

std::string OutputRefusal(const std::string& out, const std::string& model, const std::string& done) {
    std::error_code ec;
    // The overload with an error code does not throw. A path that does not exist yet is neither a
    // directory nor an existing file, so it passes with an empty text.
    const std::filesystem::file_status status = std::filesystem::status(PathFromUtf8(out), ec);
    if (std::filesystem::is_directory(status)) return out + ": is a directory";
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) return NotRegularText(out);
    // Compares the files themselves, not the spelling of their paths, so "./ship" and "ship" in
    // the same directory are recognised as one file.
    if (std::filesystem::exists(status) && std::filesystem::equivalent(PathFromUtf8(out), PathFromUtf8(model), ec))
        return out + ": is the model being " + done + "; choose another output file";
    return std::string();
}

// The whole text must be the number: "12x" stops before the end, while " 5" and "+5" do not start
// as a number, and a value too large for long gives an error. On failure out keeps its old value.
bool ParseWholeNumber(const std::string& text, long low, long high, long& out) {
    long value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || text.empty() || value < low || value > high) return false;
    out = value;
    return true;
}

// In a CLI11 validator an empty string means accepted and other text is the refusal. The empty
// description keeps the validator out of the type name that the help shows.
CLI::Validator NotEmpty() {
    return CLI::Validator([](std::string& value) { return value.empty() ? "must not be empty" : std::string(); },
                          std::string(), "NOT_EMPTY");
}

// The unit is placed straight before "from", so a non-empty one must end with a space: "of bytes "
// with 1 and 8 gives "needs a whole number of bytes from 1 to 8". The lambda copies its values
// because it outlives this call.
CLI::Validator WholeNumber(long low, long high, const std::string& unit) {
    const std::string refusal = "needs a whole number " + unit + "from " + std::to_string(low) + " to " + std::to_string(high);
    return CLI::Validator(
        [=](std::string& value) {
            long number = 0;
            return ParseWholeNumber(value, low, high, number) ? std::string() : refusal;
        },
        std::string(), "WHOLE_NUMBER");
}

// Three words a, b and c give "must be a, b or c". The comparison is exact, letter case included.
CLI::Validator OneOf(std::vector<std::string> words) {
    std::string refusal = "must be ";
    for (std::size_t i = 0; i < words.size(); ++i)
        refusal += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
    return CLI::Validator(
        [words, refusal](std::string& value) {
            return std::find(words.begin(), words.end(), value) != words.end() ? std::string() : refusal;
        },
        std::string(), "ONE_OF");
}

std::string Suggestion(const std::string& typed, const std::vector<std::string>& candidates) {
    // Leading dashes do not count as letters. For a text of dashes only, the search returns npos,
    // and the minimum turns that into zero letters.
    const std::size_t letters = typed.size() - std::min(typed.find_first_not_of('-'), typed.size());
    if (letters < 3) return std::string();
    const std::size_t allowed = letters >= 5 ? 2 : 1;
    std::string best;
    // Starting one above the limit makes the strict comparison below accept distances up to the
    // limit itself. On a tie the earlier candidate stays.
    std::size_t bestDistance = allowed + 1;
    std::size_t beginnings = 0;
    std::string beginning;
    for (const std::string& candidate : candidates) {
        // A name far longer than every candidate is nothing to compare.
        if (typed.size() > candidate.size() + allowed) continue;
        const std::size_t distance = EditDistance(typed, candidate);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = candidate;
        }
        // A typed beginning may be too far from the full name in edits, so it is counted
        // separately. It is used only when no near name was found and exactly one candidate starts
        // with it.
        if (candidate.rfind(typed, 0) == 0) {
            ++beginnings;
            beginning = candidate;
        }
    }
    if (!best.empty()) return best;
    return beginnings == 1 ? beginning : std::string();
}

cVerbBody DeclareHelpVerb(CLI::App& verb) {
    // CLI11 writes the argument into this string during the parse, long after this function has
    // returned. The shared pointer held by the returned callable keeps it alive until then.
    auto name = std::make_shared<std::string>();
    verb.description("Shows the help of COMMAND, as y3d COMMAND --help does; without COMMAND, the\ngeneral help.");
    verb.add_option("COMMAND", *name, "a command");
    const CLI::App* top = verb.get_parent();
    return [name, top] {
        if (name->empty()) {
            return PrintOut(GeneralHelp());
        }
        std::vector<std::string> names;
        for (const cVerb& v : Verbs()) {
            if (*name == v.name) {
                // The lookup relies on RunCommandLine having added a subcommand for each verb;
                // CLI11 throws for a name it does not know.
                return PrintOut(VerbHelp(*top->get_subcommand(v.name), v));
            }
            names.push_back(v.name);
        }
        return UsageError("help", "unknown command '" + *name + "'" + DidYouMean(*name, names, "'"));
    };
}

cVerbBody DeclareVersionVerb(CLI::App& verb) {
    verb.description("Prints the version of y3d, as y3d --version does.");
    return [] {
        return PrintOut(std::string("y3d ") + Y3D_VERSION + "\n");
    };
}

int RunCommandLine(int argc, char** argv) {
    // Leaves out the program name, and copes with an argc of 0.
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    // "--" before any command ends no command's options: as if none was given.
    if (args.empty() || args.front() == "--") {
        std::fputs(GeneralHelp().c_str(), stderr);
        return kExitUsage;
    }
    CLI::App app(kAbout, "y3d");
    app.formatter(std::make_shared<cHelpFormatter>(nullptr));
    app.set_help_flag("-h,--help", "this help");
    app.set_version_flag("--version", std::string("y3d ") + Y3D_VERSION, "the version");
    // Unknown options and arguments are left over rather than thrown, so
    // that the message can name them in our words and suggest what was meant.
    app.allow_extras();
    // Options are written -x and --name on every system. CLI11 would also
    // take "/name" for an option on Windows, and so a path that begins with
    // "/" (y3d.exe check /dir/ship.y3d) for an unknown one; here it is always
    // an argument. The commands inherit this from app.
    app.allow_windows_style_options(false);
    // Zero is allowed so that a missing command gets past the parser and is answered below with
    // the general help.
    app.require_subcommand(0, 1);
    std::vector<std::pair<CLI::App*, cVerbBody>> bodies;
    // A CLI11 subcommand copies the help flag and the handling of extras from its parent when it
    // is created, so the settings above must come before this loop.
    for (const cVerb& verb : Verbs()) {
        CLI::App* command = app.add_subcommand(verb.name, verb.summary);
        command->formatter(std::make_shared<cHelpFormatter>(&verb));
        bodies.emplace_back(command, verb.declare(*command));
    }

    // The help and version requests derive from ParseError, so their handlers must stand before
    // the general one.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        // "y3d frobnicate --help" is about a command that does not exist.
        if (const std::string text = LeftOverText(app.remaining(), app, false); !text.empty())
            return UsageError("", text);
        // CLI11 passes this call on to the parsed subcommand, if there is one, so the same line
        // prints a verb's help or the general help.
        return PrintOut(app.help());
    } catch (const CLI::CallForVersion& version) {
        return PrintOut(std::string(version.what()) + "\n");
    } catch (const CLI::ParseError& error) {
        // The option named in the error must be looked up in the application that declares it: the
        // chosen command, or the top level when none was reached.
        const CLI::App* command = Chosen(app);
        return UsageError(command ? command->get_name() : "", UsageText(error, command ? *command : app, args));
    }

    CLI::App* command = Chosen(app);
    // Must come before the test for a missing command; otherwise a mistyped command would bring up
    // the general help without being named.
    if (const std::string text = LeftOverText(app.remaining(), app, false); !text.empty()) return UsageError("", text);
    if (command == nullptr) {
        std::fputs(GeneralHelp().c_str(), stderr);
        return kExitUsage;
    }
    if (const std::string text = LeftOverText(command->remaining(), *command, true); !text.empty())
        return UsageError(command->get_name(), text);
    // The pointers in bodies came from add_subcommand, so comparing addresses finds the chosen
    // command's body.
    for (auto& [verb, body] : bodies)
        if (verb == command) return body();
    return kExitUsage;
}

}  // namespace y3d
