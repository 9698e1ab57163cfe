#include "cli/CommandLine.h"

namespace y3d {

int RunDumpVerb(const std::vector<std::string>&) { return UsageError("dump", "not available yet"); }
int RunCheckVerb(const std::vector<std::string>&) { return UsageError("check", "not available yet"); }
int RunInfoVerb(const std::vector<std::string>&) { return UsageError("info", "not available yet"); }
int RunImportVerb(const std::vector<std::string>&) { return UsageError("import", "not available yet"); }

}  // namespace y3d
