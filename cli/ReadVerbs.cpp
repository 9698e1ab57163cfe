// y3d dump and y3d check: reading .y3d files back with the file reader.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>
#include <filesystem>

#include "cli/CommandLine.h"
#include "cli/Options.h"
#include "reader/Y3dReader.h"

namespace fs = std::filesystem;

namespace y3d {

namespace {

// The largest .y3d file read back: far beyond what the exporter writes for
// any real ship, and small enough to hold in memory.
constexpr std::uintmax_t kMaxY3dFileSize = 1024u * 1024u * 1024u;

bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (!fs::exists(status)) {
        PrintError(path + ": no such file");
        return false;
    }
    if (!fs::is_regular_file(status)) {
        PrintError(path + (fs::is_directory(status) ? ": is a directory" : ": not a regular file"));
        return false;
    }
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec || size > kMaxY3dFileSize) {
        PrintError(path + ": larger than " + std::to_string(kMaxY3dFileSize >> 20) + " MiB, more than a model file holds");
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        PrintError(path + ": cannot be read");
        return false;
    }
    bytes.resize(static_cast<std::size_t>(size));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    if (in.gcount() != static_cast<std::streamsize>(size)) {
        PrintError(path + ": cannot be read");
        return false;
    }
    return true;
}

}  // namespace

int RunDumpVerb(const std::vector<std::string>& args) {
    cOptions options({"--json", "--help", "-h"}, {});
    std::string error;
    if (!options.Parse(args, error)) return UsageError("dump", error);
    if (options.Has("--help") || options.Has("-h")) {
        std::printf(
            "usage: y3d dump FILE [--json]\n"
            "\n"
            "Prints the contents of a .y3d model file: the header, the material table,\n"
            "the node table as a tree (number, name, type, position) and, per mesh\n"
            "block, its format, counts, material and texture names and bounds.\n"
            "\n"
            "      --json   the whole parsed file as JSON, every array included\n"
            "\n"
            "A damaged file is printed up to its first fault, which is then named with\n"
            "its byte offset (exit status 1).\n");
        return kExitOk;
    }
    if (options.Positional().size() != 1) return UsageError("dump", "give exactly one FILE");
    const std::string& path = options.Positional()[0];
    std::vector<std::uint8_t> bytes;
    if (!ReadWholeFile(path, bytes)) return kExitFailed;
    const cY3dParseResult parsed = ParseY3d(bytes.data(), bytes.size());
    const std::string text = options.Has("--json") ? DumpY3dJson(parsed.file) : DumpY3dText(parsed.file);
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (!parsed.Ok()) {
        PrintError(path + ": " + parsed.message);
        return kExitFailed;
    }
    return kExitOk;
}

int RunCheckVerb(const std::vector<std::string>& args) {
    cOptions options({"--help", "-h"}, {});
    std::string error;
    if (!options.Parse(args, error)) return UsageError("check", error);
    if (options.Has("--help") || options.Has("-h")) {
        std::printf(
            "usage: y3d check FILE\n"
            "\n"
            "Validates a .y3d model file: the header, every section and its fixed values,\n"
            "the node count against the records, unique node numbers, parents that\n"
            "exist, the trailer, and no bytes after it. Prints a one-line summary and\n"
            "exits 0 when the file is valid; otherwise names the first fault with its\n"
            "byte offset and exits 1.\n");
        return kExitOk;
    }
    if (options.Positional().size() != 1) return UsageError("check", "give exactly one FILE");
    const std::string& path = options.Positional()[0];
    std::vector<std::uint8_t> bytes;
    if (!ReadWholeFile(path, bytes)) return kExitFailed;
    const cY3dCheckResult result = CheckY3d(bytes.data(), bytes.size());
    if (!result.valid) {
        PrintError(path + ": " + result.message);
        return kExitFailed;
    }
    std::printf("%s: %s\n", path.c_str(), result.message.c_str());
    return kExitOk;
}


}  // namespace y3d
