// y3d formats: every kind of file the converter reads as a model.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "cli/Verb.h"
#include "import/AssimpPart.h"
#include "import/ForeignModel.h"

namespace y3d {

namespace {

// The whole list is refused when the importer part cannot be had: the reason goes out as an error
// and not even the .json line is printed, so a partial list never passes for a full one.
int ListFormats() {
    if (std::string why; AssimpPart(why) == nullptr) {
        PrintError("formats: " + AssimpPartMissing(why));
        return kExitFailed;
    }
    // Ten columns for the extension here; the lines below print the dot themselves and pad to
    // nine, so the names line up.
    std::printf("%-10s %s\n", ".json", "y3d model description");
    const std::vector<cForeignFormat> formats = ForeignFormats();
    for (const cForeignFormat& format : formats)
        std::printf(".%-9s %s\n", format.extension.c_str(), format.format.c_str());
    // Output may still sit in the buffer, so a failed write shows only at the flush.
    return std::fflush(stdout) == 0 ? kExitOk : kExitFailed;
}

}  // namespace

cVerbBody DeclareFormatsVerb(CLI::App& verb) {
    verb.description(
        "Lists every file extension that export, import and info read as a model:\n"
        "the model description (.json) and each format of the importer, with the\n"
        "format's name. The extension alone chooses the reader.");
    return [] { return ListFormats(); };
}

}  // namespace y3d
