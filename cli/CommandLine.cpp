#include "cli/CommandLine.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "cli/Options.h"

#ifndef Y3D_VERSION
#define Y3D_VERSION "unknown"
#endif

namespace y3d {

namespace {

const char kUsage[] =
    "usage: y3d COMMAND [ARGS]\n"
    "\n"
    "Turns 3-D models into Vantoral's .y3d model files, through the same exporter\n"
    "that runs as the modelling host's plug-in, and reads .y3d files back.\n"
    "\n"
    "commands:\n"
    "  export MODEL -o OUT     export a model (a .json model description or a\n"
    "                          common 3-D format) to a .y3d file\n"
    "  info MODEL              show what an export would write, and warn about\n"
    "                          everything that would stop or surprise it\n"
    "  import MODEL -o JSON    write the model description of a 3-D file\n"
    "  dump FILE [--json]      print the contents of a .y3d file\n"
    "  check FILE              validate a .y3d file\n"
    "\n"
    "  y3d COMMAND --help      help on one command\n"
    "  y3d --version           the version\n"
    "\n"
    "Exit status: 0 done, 1 failed or refused, 2 usage error.\n";

}  // namespace

void PrintError(const std::string& text) {
    std::fprintf(stderr, "y3d: %s\n", text.c_str());
    std::fflush(stderr);
}

int UsageError(const std::string& verb, const std::string& text) {
    PrintError((verb.empty() ? std::string() : verb + ": ") + text);
    std::fprintf(stderr, "Try 'y3d %s--help'.\n", verb.empty() ? "" : (verb + " ").c_str());
    return kExitUsage;
}

std::string OutputRefusal(const std::string& out, const std::string& model, const std::string& done) {
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(out, ec);
    if (std::filesystem::is_directory(status)) return out + ": is a directory";
    if (std::filesystem::exists(status) && std::filesystem::equivalent(out, model, ec))
        return out + ": is the model being " + done + "; choose another output file";
    return std::string();
}

bool ParseWholeNumber(const std::string& text, long low, long high, long& out) {
    long value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || text.empty() || value < low || value > high) return false;
    out = value;
    return true;
}

int RunCommandLine(int argc, char** argv) {
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (args.empty()) {
        std::fputs(kUsage, stderr);
        return kExitUsage;
    }
    const std::string verb = args[0];
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (verb == "--help" || verb == "-h" || verb == "help") {
        std::fputs(kUsage, stdout);
        return kExitOk;
    }
    if (verb == "--version") {
        std::printf("y3d %s\n", Y3D_VERSION);
        return kExitOk;
    }
    if (verb == "export") return RunExportVerb(rest);
    if (verb == "dump") return RunDumpVerb(rest);
    if (verb == "check") return RunCheckVerb(rest);
    if (verb == "info") return RunInfoVerb(rest);
    if (verb == "import") return RunImportVerb(rest);
    return UsageError("", "unknown command '" + verb + "'");
}

}  // namespace y3d
