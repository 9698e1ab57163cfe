// y3d dump and y3d check: reading .y3d files back with the file reader.
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <memory>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>
#include <filesystem>

#include "cli/CommandLine.h"
#include "cli/ModelLoading.h"
#include "cli/StandardStreams.h"
#include "cli/Verb.h"
#include "reader/Y3dReader.h"
#include "platform/Utf8Path.h"

namespace fs = std::filesystem;

namespace y3d {

namespace {

// The largest .y3d file read back: far beyond what the exporter writes for
// any real ship, and small enough to hold in memory.
constexpr std::uintmax_t kMaxY3dFileSize = 1024u * 1024u * 1024u;

}  // namespace

bool ReadModelFileBytes(const std::string& path, std::vector<std::uint8_t>& bytes) {
    std::string problem;
    if (!CheckModelFileReadable(path, problem)) {
        PrintError(problem);
        return false;
    }
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(PathFromUtf8(path), ec);
    if (ec || size > kMaxY3dFileSize) {
        PrintError(path + ": larger than " + std::to_string(kMaxY3dFileSize >> 20) + " MiB, more than a model file holds");
        return false;
    }
    std::ifstream in(PathFromUtf8(path), std::ios::binary);
    if (!in) {
        PrintError(path + ": cannot be read: " + std::generic_category().message(errno));
        return false;
    }
    bytes.resize(static_cast<std::size_t>(size));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    if (in.gcount() != static_cast<std::streamsize>(size)) {
        PrintError(path + ": cannot be read: it ended early");
        return false;
    }
    return true;
}

namespace {

int RunDumpVerb(const std::string& path, bool json) {
    std::vector<std::uint8_t> bytes;
    if (!ReadModelFileBytes(path, bytes)) return kExitFailed;
    const cY3dParseResult parsed = ParseY3d(bytes.data(), bytes.size());
    const std::string text = json ? DumpY3dJson(parsed.file) : DumpY3dText(parsed.file);
    WriteOut(text);
    if (!parsed.Ok()) {
        PrintError(path + ": " + parsed.message);
        return kExitFailed;
    }
    return kExitOk;
}

int RunCheckVerb(const std::string& path) {
    std::vector<std::uint8_t> bytes;
    if (!ReadModelFileBytes(path, bytes)) return kExitFailed;
    const cY3dCheckResult result = CheckY3d(bytes.data(), bytes.size());
    if (!result.valid) {
        PrintError(path + ": " + result.message);
        return kExitFailed;
    }
    WriteOut(path + ": " + result.message + "\n");
    return kExitOk;
}

}  // namespace

cVerbBody DeclareDumpVerb(CLI::App& verb) {
    auto path = std::make_shared<std::string>();
    auto json = std::make_shared<bool>(false);
    verb.description(
        "Prints the contents of a .y3d model file: the header, the material table,\n"
        "the node table as a tree (number, name, type, position) and, per mesh\n"
        "block, its format, counts, material and texture names and bounds.");
    verb.add_option("FILE", *path, "the .y3d file")->required();
    verb.add_flag("--json", *json, "the whole parsed file as JSON, every array included");
    verb.footer(
        "A damaged file is printed up to its first fault, which is then named with\n"
        "its byte offset (exit status 1).");
    return [path, json] { return RunDumpVerb(*path, *json); };
}

cVerbBody DeclareCheckVerb(CLI::App& verb) {
    auto path = std::make_shared<std::string>();
    verb.description(
        "Validates a .y3d model file: the header, every section and its fixed values,\n"
        "the node count against the records, unique node numbers, parents that\n"
        "exist, the trailer, and no bytes after it. Prints a one-line summary and\n"
        "exits 0 when the file is valid; otherwise names the first fault with its\n"
        "byte offset and exits 1.");
    verb.add_option("FILE", *path, "the .y3d file")->required();
    return [path] { return RunCheckVerb(*path); };
}

}  // namespace y3d
