// The verbs of y3d, in the order of the general help. A new verb is its
// Declare function (see cli/Verb.h) and one line here.
#include "cli/Verb.h"

namespace y3d {

// Ties each verb name to the function that declares it, in one constant table that Verbs() hands
// out as a read-only view. The functions are declared outside the unnamed namespace because their
// definitions lie in other source files, and the table keeps only their addresses, so nothing is
// declared on CLI11 until a caller invokes an entry's declare.
cVerbBody DeclareExportVerb(CLI::App& verb);
cVerbBody DeclareInfoVerb(CLI::App& verb);
cVerbBody DeclareImportVerb(CLI::App& verb);
cVerbBody DeclareDumpVerb(CLI::App& verb);
cVerbBody DeclareCheckVerb(CLI::App& verb);
cVerbBody DeclareViewVerb(CLI::App& verb);
cVerbBody DeclareFormatsVerb(CLI::App& verb);
cVerbBody DeclareHelpVerb(CLI::App& verb);
cVerbBody DeclareVersionVerb(CLI::App& verb);

namespace {

// Fields follow cVerb's order: name, synopsis, summary, declare. Export's synopsis holds one '\n',
// so it stands for two usage lines.
const cVerb kVerbs[] = {
    {"export", "MODEL [-o OUT] [--force]\nMODEL... -d OUTDIR [-j N] [--force]",
     "export a model (a .json model description or a common 3-D\nformat) to a .y3d file", DeclareExportVerb},
    {"info", "MODEL [--allow-loss] [--strict]", "show what an export would write, and warn about\neverything that would stop or surprise it",
     DeclareInfoVerb},
    {"import", "MODEL [-o OUT] [--force]", "write the model description of a 3-D file or a .y3d\nfile, or a .y3d file as glTF, OBJ, ...", DeclareImportVerb},
    {"dump", "FILE [--json]", "print the contents of a .y3d file", DeclareDumpVerb},
    {"check", "FILE", "validate a .y3d file", DeclareCheckVerb},
    {"view", "FILE -o PAGE.html [--force]", "a page that shows a .y3d file or a model in a browser",
     DeclareViewVerb},
    {"formats", "", "list every model file kind that y3d reads", DeclareFormatsVerb},
    {"help", "[COMMAND]", "help on one command", DeclareHelpVerb},
    {"version", "", "the version", DeclareVersionVerb},
};

}  // namespace

// The span stays valid for the whole run, since the table has static storage.
std::span<const cVerb> Verbs() { return kVerbs; }

}  // namespace y3d
