// A verb of the y3d command line, declared on CLI11: its name, its help and
// its options in one place, and the body that runs once they are parsed.
//
// A new verb is a Declare function beside its body and one line in the table
// of cli/Verbs.cpp. The Declare function sets the verb's description and
// footer, adds its arguments and options with their help texts, binds them to
// state that the returned body owns, and returns the body:
//
//     cVerbBody DeclareCheckVerb(CLI::App& verb) {
//         auto file = std::make_shared<std::string>();
//         verb.description("Validates a .y3d model file ...");
//         verb.add_option("FILE", *file, "the .y3d file")->required();
//         return [file] { return CheckFile(*file); };
//     }
//
// Usage errors (unknown or repeated options, missing values, failed
// validators) are reported by the command line before the body runs, as
// "y3d: VERB: TEXT" and exit code 2. Validators say what the value must be
// ("must be ..."), as the messages read "-j must be a whole number ...".
#ifndef Y3D_CLI_VERB_H
#define Y3D_CLI_VERB_H

#include <functional>
#include <span>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace y3d {

// What a verb does once its command line has been parsed: its exit code.
using cVerbBody = std::function<int()>;

struct cVerb {
    const char* name;
    // The usage lines of its help, each after "y3d NAME ", separated by '\n'.
    const char* synopsis;
    // Its line (or lines, separated by '\n') in the general help's list.
    const char* summary;
    cVerbBody (*declare)(CLI::App& verb);
};

// Every verb, in the order of the general help.
std::span<const cVerb> Verbs();

// Validators that word their refusal as today's messages do.
CLI::Validator NotEmpty();
// A whole number in [low, high], unit (e.g. "of seconds ") named in the refusal.
CLI::Validator WholeNumber(long low, long high, const std::string& unit = std::string());
// One of the words, e.g. "must be auto, nodes or flat".
CLI::Validator OneOf(std::vector<std::string> words);

// A whole number in [low, high]; false when the text is not one.
bool ParseWholeNumber(const std::string& text, long low, long high, long& out);

// The nearest of candidates to typed, when it is near enough to be what was
// meant (a typing slip or an unambiguous beginning); empty otherwise.
std::string Suggestion(const std::string& typed, const std::vector<std::string>& candidates);

}  // namespace y3d

#endif
