// The findings of an export as data, for a tool that shows them in its own
// words (the Blender add-on): `y3d export --report json` prints one JSON
// object per line on standard output, besides the usual messages on standard
// error:
//
//     {"code":"no-texture","severity":"error","item":{"kind":"material","name":"paint"},
//      "remedy":"default-texture","text":"mesh \"hull\": its material \"paint\" has no ...",
//      "message":"All materials need a texture","remedyText":"name a texture file ..."}
//
// code names the kind of finding, remedy what to do about it (empty when
// nothing is to be done); both are stable words a tool can map to its own
// instructions. item is the first item the finding names (items all of
// them, when it names several): kind "mesh",
// "material", "node", "texture" or "" and its name as typed. The last line of
// an export is its end, marked "end": true: code "written" (with "path"), or a failure with its
// text ("nothing-to-export", "load-failed", "not-written").
#ifndef Y3D_CLI_REPORT_H
#define Y3D_CLI_REPORT_H

#include <string>
#include <vector>

#include "cli/Diagnosis.h"

namespace y3d {

struct cReportItem {
    std::string kind;  // "mesh", "material", "node", "texture", or empty
    std::string name;
};

struct cReportEntry {
    std::string code;
    std::string severity;  // "error", "warning" or "info"
    cReportItem item;                // the first of items, or none
    std::vector<cReportItem> items;  // every item the text names ("items" when more than one)
    std::string remedy;
    std::string text;
    std::string message;
    std::string remedyText;
    std::string path;
    bool end = false;  // the line that tells how the export ended ("end": true)
};

// The items that text names, in order ("mesh \"hull\": its material
// \"paint\" ...", "node 'gun' ...", "the comment of node 'gun' ..."), unescaped.
std::vector<cReportItem> ReportItemsOf(const std::string& text);

// A finding as an entry: its code and remedy code from what it says.
cReportEntry ReportEntryOf(const cFinding& finding, bool strict);

// The entry as one line of JSON, without the line break.
std::string ReportLine(const cReportEntry& entry);

// Prints every finding as a line on standard output.
void PrintReportFindings(const std::vector<cFinding>& findings, bool strict);

// Prints each conversion the import made (a value the file holds otherwise
// than the source did) as an entry of code "converted", severity "info".
void PrintReportConversions(const std::vector<std::string>& conversions);

// Prints how the export ended: code "written" with path, or a failure with
// its text (a failure to load that means an empty scene is
// "nothing-to-export").
void PrintReportEnd(const std::string& code, const std::string& text, const std::string& path = std::string());

}  // namespace y3d

#endif
