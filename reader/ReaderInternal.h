// What the parser, the checks and the dumps share inside the reader.
#ifndef Y3D_READER_READERINTERNAL_H
#define Y3D_READER_READERINTERNAL_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "reader/Y3dReader.h"

namespace y3d::reader {

// The first fault in file order among those offered: the lowest offset wins,
// and of two at the same offset the one offered first.
struct cFaultNote {
    bool set = false;
    cY3dFault fault = cY3dFault::kNone;
    std::size_t offset = 0;
    std::string what;

    void Offer(cY3dFault f, std::size_t at, std::string text) {
        if (set && at >= offset) return;
        set = true;
        fault = f;
        offset = at;
        what = std::move(text);
    }
};

// "<fault name> at byte N (0xN): what".
std::string FaultMessage(cY3dFault fault, std::size_t offset, const std::string& what);

// The parse behind ParseY3d. With checks, every value that the layout fixes is
// compared as it is read, and the first that differs is offered to checks;
// those faults do not stop the parse.
cY3dParseResult Parse(const std::uint8_t* data, std::size_t size, cFaultNote* checks);

// The shortest text that reads back to the same f32 ("nan", "inf", "-0").
std::string FloatText(float value);

// Texts in double quotes, escaped for a terminal: y3d::QuoteText of
// text/TerminalText.h.
using y3d::QuoteText;

// "node 15 \"hull\"".
std::string NodeLabel(std::uint16_t number, const std::string& name);

}  // namespace y3d::reader

#endif
