// One look at a host model before it is exported: every reason the export
// would stop, lose part of the model, or surprise the modder, each with the
// item it names and what to do about it. `info` prints the findings, `export`
// prints the warnings before writing and refuses on a stop, and a batch
// prints each model's findings under its name.
//
// Where the exporter itself would stop with one of its messages ("All
// materials need a texture", ...), the finding carries that message
// unchanged; the converter shows the message, then the lines naming the items
// and the remedy. Beyond what the exporter stops for, the converter refuses
// what would give a file that `y3d check` refuses (a node under a "joint"
// bone, parents in a cycle) and what would leave meshes out of the file.
//
// The work is linear in the model: every lookup goes through a map built once.
#ifndef Y3D_CLI_DIAGNOSIS_H
#define Y3D_CLI_DIAGNOSIS_H

#include <string>
#include <vector>

#include "host/msModelLib.h"
#include "text/TerminalText.h"  // TerminalText, for the lines of findings

namespace y3d {

struct cFinding {
    bool stop = false;    // the export must not go on
    bool loss = false;    // a stop because meshes would be left out; --allow-loss lets it pass
    std::string message;  // the exporter's own text for it, unchanged; empty when it has none
    std::string text;     // the finding, naming its item
    std::string remedy;   // what to do about it; may be empty
    std::string kind;     // findings of one kind are shown together; empty: by message and remedy
};

struct cDiagnosisOptions {
    bool allowLoss = false;  // meshes left out are a warning, not a stop
    // Materials whose texture is embedded in the 3-D file and was not written
    // out: a refusal for want of a texture says so on their lines.
    std::vector<std::string> embeddedTextureMaterials;
};

// Every finding about the model, in the order of the model's sections.
std::vector<cFinding> DiagnoseModel(msModel* model, const cDiagnosisOptions& options);

// Warnings of the import (each a sentence naming its item) as findings; the
// warnings that differ only in the names and numbers they quote are of one
// kind.
void AddImportWarnings(const std::vector<std::string>& warnings, std::vector<cFinding>& findings);

// Whether any finding stops the export; with strict, any finding at all.
bool FindingsStop(const std::vector<cFinding>& findings, bool strict);

// The findings as lines to show. Findings of the same kind, message and
// remedy form a group; the groups that stop come first, the others follow,
// each in the order of its first finding: the message
// first when there is one (the exporter's text as it is, after stopPrefix),
// then a line per finding naming its item (indented under a message, else
// after stopPrefix or warningPrefix), then "  remedy: ..." once. With strict,
// warnings count as stops. With maxPerGroup above 0, a group shows at most
// that many findings and then how many more of its kind it holds.
std::vector<std::string> FindingLines(const std::vector<cFinding>& findings, bool strict, const std::string& stopPrefix,
                                      const std::string& warningPrefix, std::size_t maxPerGroup = 0);

// A name in double quotes, escaped as the dumps of .y3d files escape it.
std::string QuotedName(const std::string& name);

}  // namespace y3d

#endif
