/*
 * Turns findings, conversions and the closing outcome into a report of JSON objects, one to a
 * line. A finding is classified by ReportEntryOf, which tries the rows of a fixed table against
 * its message and text and draws the quoted names out of the text; ReportLine then serializes the
 * entry and the Print functions write it out. No state is kept between lines. The classification
 * rests on the wording of messages composed elsewhere, so a reworded warning falls to another row
 * or to the code "other" unless the table changes with it.
 */
#include "cli/Report.h"

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

#include "cli/StandardStreams.h"
#include "export/ExportOutcome.h"

namespace y3d {

namespace {

bool Has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// How a finding is known, by the exporter's message or by what its text says,
// in the order tried: the first row that fits gives the code and the remedy.
struct cKind {
    // A row that gives both this and says fits only when both do; nullptr leaves that test out.
    const char* message;  // the exporter's message, or nullptr
    const char* says;     // a part of the text, or nullptr
    const char* code;
    // Empty where the row offers no remedy; the report line still carries the key.
    const char* remedy;
};

// Narrow rows must stand before wide ones. A finding with kMessageNeedTexture whose text holds
// "has no material" gets "no-material", and the bare row below it takes the rest as "no-texture".
// Likewise "the file cannot carry vertex colours" must come before "the file cannot carry", or it
// would be reported as "source-loss".
constexpr cKind kKinds[] = {
    {kMessageNothingToExport, nullptr, "nothing-to-export", "add-mesh"},
    {kMessageModelTooLarge, nullptr, "model-too-large", "split-model"},
    {kMessageNeedTexture, "has no material", "no-material", "give-material"},
    {kMessageNeedTexture, nullptr, "no-texture", "default-texture"},
    {kMessageMeshTooLarge, nullptr, "mesh-too-large", "split-mesh"},
    {kMessageNoMeshForNode, nullptr, "no-mesh-for-node", "name-mesh-node"},
    {nullptr, "is a \"joint\" bone", "joint-parent", "reparent-joint-children"},
    {nullptr, "lead back to itself", "parent-cycle", "break-parent-cycle"},
    {nullptr, "so the file would hold none of it", "meshes-left-out", "game-tree"},
    {nullptr, "node name is cut to", "name-cut", "shorten-name"},
    {nullptr, "its name is cut to", "name-cut", "shorten-name"},
    {nullptr, "becomes the default material", "default-material-name", "rename-material"},
    {nullptr, "fits none of the tree's passes", "outside-passes", "reparent-under-pass"},
    {nullptr, "is a plain node: the prefixes", "upper-case-prefix", "lower-case-prefix"},
    {nullptr, "its comment is cut", "comment-cut", "shorten-comment"},
    {nullptr, "the comment of node", "comment-cut", "shorten-comment"},
    {nullptr, " is carried by ", "shared-mesh", "single-user-mesh"},
    {nullptr, "has a scale of", "scale-left-out", "apply-scale"},
    {nullptr, "has a shear", "shear-left-out", "apply-scale"},
    {nullptr, "rotation that cannot be taken apart", "rotation-left-out", "apply-rotation"},
    {nullptr, "has no texture coordinates", "no-uv", "unwrap"},
    {nullptr, "texture coordinates that are not finite", "bad-uv", "unwrap"},
    {nullptr, "without a usable normal", "bad-normals", "fix-normals"},
    {nullptr, "faces that are no triangles", "not-triangles", ""},
    {nullptr, "has no triangles", "no-triangles", "remove-empty-mesh"},
    {nullptr, "; it is split into", "mesh-split", ""},
    {nullptr, "is a joint (its name holds", "joint-node", "rename-joint"},
    {nullptr, "the exporter writes no geometry for it", "mesh-outside-tree", "game-tree"},
    {nullptr, "no node is an m_ node", "no-mesh-node", "game-tree"},
    {nullptr, "is not unique; it is now", "name-renamed", "unique-name"},
    {nullptr, "is not a safe file name; its texture file is named", "texture-renamed", ""},
    {nullptr, "is longer than", "name-cut", "shorten-name"},
    {nullptr, "colour that is not finite", "bad-colour", ""},
    {nullptr, "embedded texture", "embedded-texture", ""},
    {nullptr, "has its texture embedded in the file", "embedded-texture", ""},
    {nullptr, "is no image y3d knows", "unknown-image", "save-image-png"},
    {nullptr, "is not copied (", "texture-not-copied", "find-image"},
    {nullptr, "has no diffuse texture to name its layer after", "layer-without-texture", "default-texture"},
    {nullptr, "with another material whose layer", "layer-clash", ""},
    {nullptr, "would take the place of a file this command reads or writes", "texture-renamed", ""},
    {nullptr, "the file cannot mark a material double-sided", "double-sided", "backface-culling"},
    {nullptr, "the file cannot carry vertex colours", "vertex-colours", "bake-colours"},
    {nullptr, "the file cannot carry skins or joints", "skin", "apply-pose"},
    {nullptr, "the file carries the diffuse texture only", "map-left-out", ""},
    {nullptr, "the file cannot carry", "source-loss", ""},
    {nullptr, "the file holds triangles only", "source-loss", ""},
    {nullptr, "the file carries one set", "source-loss", ""},
};

// The words before a quoted name that say what the name is, longest first
// where one begins another.
struct cItemWord {
    // Ends with the space before the quote, since the quote has to follow these words directly.
    const char* words;
    const char* kind;
};

constexpr cItemWord kItemWords[] = {
    {"mesh node ", "node"}, {"mesh name ", "mesh"},         {"node name ", "node"},
    {"material name ", "material"}, {"texture name ", "texture"}, {"mesh ", "mesh"},
    {"material ", "material"},      {"bone ", "node"},         {"node ", "node"},
};

// The value 0 to 15 of a hex digit in either case, or -1, which lets ReadQuoted test both digits
// before it combines them.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The name quoted at text[at] (its opening quote), unescaped: "..." as the
// converter quotes (\" \\ \xNN), '...' as the importer does (no escapes).
bool ReadQuoted(const std::string& text, std::size_t at, std::string& name) {
    // The caller has checked that at is inside the text and on a quote; that same character must
    // close the name.
    const char quote = text[at];
    name.clear();
    for (std::size_t i = at + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == quote) return true;
        if (quote == '"' && c == '\\' && i + 1 < text.size()) {
            const char next = text[i + 1];
            // Both digits must be there and valid: \x41 gives 4 * 16 + 1 = 65, the byte "A". The
            // index moves on by 3 to the last digit, and the loop steps past it.
            if (next == 'x' && i + 3 < text.size() && HexDigit(text[i + 2]) >= 0 && HexDigit(text[i + 3]) >= 0) {
                name.push_back(static_cast<char>(HexDigit(text[i + 2]) * 16 + HexDigit(text[i + 3])));
                i += 3;
            } else {
                // An escaped quote or backslash is taken literally and so cannot end the name. A
                // malformed \x also lands here and leaves a plain "x".
                name.push_back(next);
                ++i;
            }
            continue;
        }
        name.push_back(c);
    }
    // The text ended before the closing quote; name holds a partial result that the caller drops.
    return false;
}

}  // namespace

std::vector<cReportItem> ReportItemsOf(const std::string& text) {
    // Each "WORDS \"NAME\"" or "WORDS 'NAME'" that starts the text or follows a space.
    std::vector<cReportItem> items;
    for (std::size_t at = 0; at < text.size(); ++at) {
        // Only the start of a word counts, so the "mesh " inside "submesh " names no item.
        if (at > 0 && text[at - 1] != ' ') continue;
        for (const cItemWord& word : kItemWords) {
            const std::string_view words = word.words;
            if (text.compare(at, words.size(), words) != 0) continue;
            const std::size_t quote = at + words.size();
            if (quote >= text.size() || (text[quote] != '"' && text[quote] != '\'')) continue;
            std::string name;
            // An unclosed quote gives no item; the scan goes on with the next word and position.
            if (!ReadQuoted(text, quote, name)) continue;
            items.push_back({word.kind, name});
            // Moves on to the closing quote, so that words inside a name are not taken for further
            // items. In mesh "a" the quote is at 5, the scan restarts at 6, stops at 7, and the
            // outer loop goes on at 8. A backslash in a double-quoted name skips two characters,
            // as ReadQuoted does, so an escaped quote does not stop it early.
            at = quote + 1;
            while (at < text.size() && text[at] != text[quote]) at += text[at] == '\\' && text[quote] == '"' ? 2 : 1;
            break;
        }
    }
    return items;
}

cReportEntry ReportEntryOf(const cFinding& finding, bool strict) {
    cReportEntry entry;
    // With strict, a finding that is no stop is reported as an error too.
    entry.severity = finding.stop || strict ? "error" : "warning";
    entry.text = finding.text;
    entry.message = finding.message;
    entry.remedyText = finding.remedy;
    entry.items = ReportItemsOf(finding.text);
    // The first name in the text is the main item; without any, item keeps its default.
    if (!entry.items.empty()) entry.item = entry.items.front();
    // Stays when no row of the table fits.
    entry.code = "other";
    for (const cKind& kind : kKinds) {
        if (kind.message != nullptr && finding.message != kind.message) continue;
        if (kind.says != nullptr && !Has(finding.text, kind.says)) continue;
        // A row without either test would otherwise fit every finding.
        if (kind.message == nullptr && kind.says == nullptr) continue;
        entry.code = kind.code;
        entry.remedy = kind.remedy;
        break;
    }
    // Meshes left out are a stop or, with the loss allowed, a warning.
    if (finding.loss) {
        // Set after the table search, so that the loss mark overrides whatever row the wording
        // matched.
        entry.code = "meshes-left-out";
        entry.remedy = "game-tree";
    }
    return entry;
}

// Makes one line without its newline: dump with indent -1 adds no line breaks and escapes those
// inside strings. Without the replace handler, a name that is not valid UTF-8 would make dump
// throw.
std::string ReportLine(const cReportEntry& entry) {
    // The ordered kind keeps the keys in the order they are set here.
    nlohmann::ordered_json line;
    line["code"] = entry.code;
    line["severity"] = entry.severity;
    line["item"] = {{"kind", entry.item.kind}, {"name", entry.item.name}};
    // The full list appears only when there are several names, and it repeats the first one,
    // already given as "item".
    if (entry.items.size() > 1) {
        nlohmann::ordered_json all = nlohmann::ordered_json::array();
        for (const cReportItem& item : entry.items) all.push_back({{"kind", item.kind}, {"name", item.name}});
        line["items"] = all;
    }
    line["remedy"] = entry.remedy;
    line["text"] = entry.text;
    // From here on the keys are optional: they are left out when empty or false, while those above
    // are always present.
    if (!entry.message.empty()) line["message"] = entry.message;
    if (!entry.remedyText.empty()) line["remedyText"] = entry.remedyText;
    if (!entry.path.empty()) line["path"] = entry.path;
    if (entry.end) line["end"] = true;
    // Names are bytes as typed: what is no valid UTF-8 becomes U+FFFD.
    return line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void PrintReportFindings(const std::vector<cFinding>& findings, bool strict) {
    for (const cFinding& finding : findings) WriteOut(ReportLine(ReportEntryOf(finding, strict)) + "\n");
}

// Conversions skip the table: they have a fixed code, are information even in a strict run, and
// carry no items.
void PrintReportConversions(const std::vector<std::string>& conversions) {
    for (const std::string& conversion : conversions) {
        cReportEntry entry;
        entry.code = "converted";
        entry.severity = "info";
        entry.text = conversion;
        WriteOut(ReportLine(entry) + "\n");
    }
}

void PrintReportEnd(const std::string& code, const std::string& text, const std::string& path) {
    cReportEntry entry;
    entry.code = code;
    // Every outcome but "written" is an error. This is settled before the code may change below,
    // so "nothing-to-export" stays one.
    entry.severity = code == "written" ? "info" : "error";
    entry.text = text;
    entry.path = path;
    // Marks the closing line, which tells a reader of the report that nothing was cut off.
    entry.end = true;
    // A scene without a mesh to export, as the importer says it.
    if (code == "load-failed" && (Has(text, "the file holds an incomplete scene") ||
                                  Has(text, "the file holds no meshes with triangles")))
        entry.code = "nothing-to-export";
    WriteOut(ReportLine(entry) + "\n");
}

}  // namespace y3d
