// Texts shown to a person, on a terminal or in a message box.
//
// A name read from a file may hold any bytes: an escape sequence could set
// the terminal's title or colours, a carriage return could hide what came
// before it. Every name a message or a dump shows goes through QuoteText or
// TerminalText, and every line written to standard error through
// TerminalLines, so that no control character reaches the terminal as it is.
//
// Kept as they are: printable ASCII and valid UTF-8 (no overlong form, no
// surrogate, nothing past U+10FFFF). Written as a backslash, x and two
// upper-case hex digits per byte: the control characters of ASCII (0x00 to
// 0x1F and 0x7F), the control characters U+0080 to U+009F (both bytes of
// their UTF-8 form: a terminal may take U+009B for the start of a command),
// and every byte that is no part of valid UTF-8.
#ifndef Y3D_TEXT_TERMINALTEXT_H
#define Y3D_TEXT_TERMINALTEXT_H

#include <cstddef>
#include <string>
#include <string_view>

namespace y3d {

// The text with its control characters and stray bytes escaped.
std::string TerminalText(std::string_view text);

// As TerminalText, but each line feed is kept: for messages of several lines.
std::string TerminalLines(std::string_view text);

// The text in double quotes, escaped as TerminalText does, and a quote or a
// backslash with a backslash before it: "r\x0A\xFFt", "say \"hi\"".
std::string QuoteText(std::string_view text);

// The length of the valid UTF-8 sequence of two to four bytes at text[i], or 0.
std::size_t Utf8SequenceAt(std::string_view text, std::size_t i);

// A text as a JSON string literal (the output of a JSON serializer, which
// escapes the control characters of ASCII) with DEL and U+0080 to U+009F
// written as \u escapes too: the same text to a JSON reader, and nothing a
// terminal acts on when the JSON is shown.
std::string JsonTerminalSafe(std::string literal);

// "1 mesh", "3 meshes".
std::string CountOf(std::size_t count, const char* one, const char* many);

}  // namespace y3d

#endif
