// Names that could act on a terminal (escape sequences, a bell, a title set
// by OSC, a carriage return, C1 controls, bytes that are not UTF-8), in every
// field of a model that carries text, through every verb that shows them:
// each byte that is not printable reaches standard output and standard error
// as \xNN, and the JSON outputs keep the exact text.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "Scratch.h"
#include "text/TerminalText.h"

namespace {

namespace fs = std::filesystem;
using namespace y3d::testing;

TEST(TerminalText, EachKindOfByteIsKeptOrEscaped) {
    const struct Case {
        std::string text;
        std::string terminal;  // TerminalText
        std::string quoted;    // QuoteText
    } cases[] = {
        {"hull", "hull", "\"hull\""},
        {"", "", "\"\""},
        {"say \"hi\" \\o/", "say \"hi\" \\o/", "\"say \\\"hi\\\" \\\\o/\""},
        {"\x1b[31mred", "\\x1B[31mred", "\"\\x1B[31mred\""},
        {"\x1b]0;title\x07", "\\x1B]0;title\\x07", "\"\\x1B]0;title\\x07\""},
        {"a\rb\nc\td", "a\\x0Db\\x0Ac\\x09d", "\"a\\x0Db\\x0Ac\\x09d\""},
        {std::string("n\0l", 3), "n\\x00l", "\"n\\x00l\""},
        {"del\x7f", "del\\x7F", "\"del\\x7F\""},
        // UTF-8 as it is: two, three and four bytes.
        {"K\xc3\xbchler \xe2\x82\xac \xf0\x9f\x9a\x80", "K\xc3\xbchler \xe2\x82\xac \xf0\x9f\x9a\x80",
         "\"K\xc3\xbchler \xe2\x82\xac \xf0\x9f\x9a\x80\""},
        // U+009B (CSI) and U+0085 are control characters, UTF-8 or not.
        {"\xc2\x9b" "2J", "\\xC2\\x9B2J", "\"\\xC2\\x9B2J\""},
        {"\xc2\x85", "\\xC2\\x85", "\"\\xC2\\x85\""},
        {"\xc2\xa0", "\xc2\xa0", "\"\xc2\xa0\""},  // U+00A0 is printable
        // Bytes that are no part of UTF-8: a lone 8-bit CSI, stray bytes,
        // overlong forms, a surrogate, past U+10FFFF, a cut sequence.
        {"\x9b" "2J", "\\x9B2J", "\"\\x9B2J\""},
        {"\x80\xff\xfe", "\\x80\\xFF\\xFE", "\"\\x80\\xFF\\xFE\""},
        {"\xc0\xaf", "\\xC0\\xAF", "\"\\xC0\\xAF\""},
        {"\xe0\x80\xaf", "\\xE0\\x80\\xAF", "\"\\xE0\\x80\\xAF\""},
        {"\xed\xa0\x80", "\\xED\\xA0\\x80", "\"\\xED\\xA0\\x80\""},
        {"\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80", "\"\\xF4\\x90\\x80\\x80\""},
        {"ab\xe2\x82", "ab\\xE2\\x82", "\"ab\\xE2\\x82\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.terminal);
        EXPECT_EQ(y3d::TerminalText(c.text), c.terminal);
        EXPECT_EQ(y3d::QuoteText(c.text), c.quoted);
    }
    EXPECT_EQ(y3d::TerminalLines("one\x1b[2J\ntwo\r\n"), "one\\x1B[2J\ntwo\\x0D\n");
}

TEST(TerminalText, JsonLiteralsGetDelAndC1AsEscapes) {
    const struct Case {
        std::string literal;
        std::string safe;
    } cases[] = {
        {"\"plain\"", "\"plain\""},
        {"\"\\u001b]0;t\\u0007\"", "\"\\u001b]0;t\\u0007\""},
        {"\"del\x7f\"", "\"del\\u007f\""},
        {"\"\xc2\x9b\xc2\x80\xc2\x9f\xc2\xa0\"", "\"\\u009b\\u0080\\u009f\xc2\xa0\""},
        {"\"K\xc3\xbchler\"", "\"K\xc3\xbchler\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(y3d::JsonTerminalSafe(c.literal), c.safe);
        // The same text to a JSON reader.
        EXPECT_EQ(nlohmann::json::parse(y3d::JsonTerminalSafe(c.literal)), nlohmann::json::parse(c.literal));
    }
}

// What a terminal would act on: a control character (but the line feed), DEL,
// a C1 control, or a byte that is no part of UTF-8. Decoded here on its own,
// not with the code under test. Empty when there is none.
std::string FirstUnsafeByte(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n' || (c >= 0x20 && c < 0x7f)) {
            ++i;
            continue;
        }
        const std::size_t length = c >= 0xf0 && c <= 0xf4 ? 4 : c >= 0xe0 && c <= 0xef ? 3 : c >= 0xc2 && c <= 0xdf ? 2 : 0;
        std::uint32_t code = length == 4 ? c & 7u : length == 3 ? c & 15u : c & 31u;
        bool ok = length > 0 && i + length <= text.size();
        for (std::size_t k = 1; ok && k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            ok = (next & 0xc0u) == 0x80u;
            code = (code << 6) | (next & 0x3fu);
        }
        ok = ok && code >= 0xa0 && !(code >= 0xd800 && code <= 0xdfff) && code <= 0x10ffff &&
             !(length == 3 && code < 0x800) && !(length == 4 && code < 0x10000);
        if (!ok) return "byte " + std::to_string(i) + " (" + std::to_string(c) + ") in: " + y3d::TerminalText(text);
        i += length;
    }
    return std::string();
}

class HostileNames : public cScratchTest {
protected:
    HostileNames() : cScratchTest("terminal") {}

    static std::string Replaced(std::string text, const std::string& from, const std::string& to) {
        for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
        return text;
    }
};

// ESC ] 0 ; T BEL (sets the window's title), CR, U+009B (CSI), then SOH STX:
// in the .y3d files made from it, SOH STX become 0x9B 0xFF (a lone 8-bit CSI
// and a byte that is never UTF-8).
const char kHostileJson[] = "\\u001b]0;T\\u0007\\r\\u009b\\u0001\\u0002";
const char kHostileBytes[] = "\x1b]0;T\x07\r\xc2\x9b\x01\x02";
const char kHostileShown[] = "\\x1B]0;T\\x07\\x0D\\xC2\\x9B";

TEST_F(HostileNames, NoControlByteReachesTheTerminalFromAnyVerb) {
    // The example ship with the hostile text in a material name, a texture,
    // a mesh and its node, an e_ node (and its repeated name) and the comment
    // of an s_ node, which also turns the terminal's text red.
    std::string ship = Read(std::string(Y3D_SOURCE_DIR) + "/examples/ship.json");
    ASSERT_NE(ship.find("hull"), std::string::npos);
    ship = Replaced(ship, "hull", std::string("h") + kHostileJson + "l");
    ship = Replaced(ship, "canopy", std::string("c") + kHostileJson + "y");
    ship = Replaced(ship, "e_smoke", std::string("e_s") + kHostileJson + "k");
    ship = Replaced(ship, "weapon=laser; arc=90", std::string("w\\u001b[31m") + kHostileJson + "p");
    Write("bad.json", ship);
    const cProcessResult made = Y3d({"export", "bad.json", "-o", "bad.y3d"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const std::string file = Read(Path("bad.y3d"));
    ASSERT_NE(file.find(kHostileBytes), std::string::npos);
    // Raw bytes that JSON cannot carry, patched into the file where SOH STX are.
    const std::string raw = Replaced(file, "\x01\x02", "\x9b\xff");
    Write("raw.y3d", raw);
    // A fault that names the e_ node: its repeated name differs from its name.
    std::string damaged = raw;
    const std::size_t repeated = damaged.rfind("\x9b\xffk");
    ASSERT_NE(repeated, std::string::npos);
    damaged[repeated + 2] = 'K';
    Write("damaged.y3d", damaged);
    // A 3-D file through the importer: an object and a material named so.
    Write("hostile.obj", "o m_h\x1b]0;T\x07x\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl q\x1b[31m\x9bz\nf 1 2 3\n");
    fs::create_directory(Path("models"));
    fs::copy_file(Path("bad.json"), Path("models/h\x1b]0;T\x07.json"));

    const struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string shown;  // in the output or the messages, escaped
    } cases[] = {
        {{"info", "bad.json"}, 0, std::string("\"h") + kHostileShown + "\\x01\\x02l\""},
        {{"export", "bad.json", "-o", "again.y3d"}, 0, std::string("bone \"h") + kHostileShown + "\\x01\\x02l0\""},
        {{"export", "-d", "batch", "bad.json", "models/h\x1b]0;T\x07.json"}, 0,
         "exported with warnings: models/h\\x1B]0;T\\x07.json"},
        {{"info", "hostile.obj"}, 1, "material \"q\\x1B[31m\\x9Bz\""},
        {{"import", "hostile.obj"}, 1, "mesh \"m_h\\x1B]0;T\\x07x\" has no texture coordinates"},
        {{"export", "hostile.obj", "-o", "obj.y3d"}, 1, "its material \"q\\x1B[31m\\x9Bz\" has no diffuse texture"},
        {{"check", "raw.y3d"}, 0, "valid: 3 materials, 14 nodes"},
        {{"check", "damaged.y3d"}, 1, std::string("repeated name is \"s") + kHostileShown + "\\x9B\\xFFK\""},
        {{"dump", "raw.y3d"}, 0, std::string("comment \"w\\x1B[31m") + kHostileShown + "\\x9B\\xFFp\""},
        {{"dump", "damaged.y3d"}, 0, std::string("repeated name \"s") + kHostileShown + "\\x9B\\xFFK\""},
        {{"dump", "--json", "raw.y3d"}, 0, "\\u001b]0;T\\u0007\\r\\u009b\xef\xbf\xbd\xef\xbf\xbd"},
        {{"import", "raw.y3d"}, 0, std::string("material \"h") + kHostileShown + "\\x9B\\xFFl!b\""},
        {{"import", "raw.y3d", "-o", "raw.json"}, 0, "wrote raw.json"},
        {{"import", "damaged.y3d", "-o", "damaged.json"}, 1, "repeated name is"},
        {{"view", "damaged.y3d", "-o", "damaged.html"}, 0, std::string("node 9 \"s") + kHostileShown},
    };
    for (const Case& c : cases) {
        std::string command;
        for (const std::string& arg : c.args) command += " " + arg;
        SCOPED_TRACE(y3d::TerminalText(command));
        const cProcessResult r = Y3d(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << y3d::TerminalText(r.err);
        EXPECT_EQ(FirstUnsafeByte(r.out), "");
        EXPECT_EQ(FirstUnsafeByte(r.err), "");
        EXPECT_TRUE(r.out.find(c.shown) != std::string::npos || r.err.find(c.shown) != std::string::npos)
            << y3d::TerminalText(c.shown) << "\n" << y3d::TerminalLines(r.out) << y3d::TerminalLines(r.err);
    }

    // The description keeps the exact text (each byte that is not UTF-8 as
    // U+FFFD), in JSON escapes that a terminal showing the file does not act on.
    const std::string description = Read(Path("raw.json"));
    EXPECT_EQ(FirstUnsafeByte(description), "");
    const nlohmann::json parsed = nlohmann::json::parse(description);
    EXPECT_EQ(parsed["materials"][0]["name"], "h\x1b]0;T\x07\r\xc2\x9b\xef\xbf\xbd\xef\xbf\xbdl!b");
    bool comment = false;
    for (const nlohmann::json& bone : parsed["bones"])
        if (bone.contains("comment")) comment = bone["comment"] == "w\x1b[31m\x1b]0;T\x07\r\xc2\x9b\xef\xbf\xbd\xef\xbf\xbdp";
    EXPECT_TRUE(comment) << description;
}

}  // namespace
