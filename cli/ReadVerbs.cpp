// y3d dump and y3d check: reading .y3d files back with the file reader.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "cli/StandardStreams.h"
#include "cli/Verb.h"
#include "files/ReadFile.h"
#include "reader/Y3dReader.h"
#include "text/TerminalText.h"

namespace y3d {

namespace {

// The largest .y3d file read back: far beyond what the exporter writes for
// any real ship, and small enough to hold in memory.
constexpr std::uint64_t kMaxY3dFileSize = 1024u * 1024u * 1024u;

}  // namespace

bool ReadModelFileBytes(const std::string& path, std::vector<std::uint8_t>& bytes) {
    // Only a regular file, never waited on; a read that fails is said with
    // the system's reason, so that it never passes for a short file.
    cReadOptions options;
    options.maxBytes = kMaxY3dFileSize;
    const cReadResult read = ReadRegularFile(path, bytes, options);
    if (read.ok()) return true;
    if (read.status == eReadStatus::kTooLarge)
        PrintError(path + ": larger than " + std::to_string(kMaxY3dFileSize >> 20) + " MiB, more than a model file holds");
    else
        PrintError(path + ": " + read.text);
    return false;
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
    WriteOut(TerminalText(path) + ": " + result.message + "\n");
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
