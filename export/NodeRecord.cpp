/*
 * Appends one node record to the output: a counted name, five u16 fields and twelve floats.
 */
#include <cstring>

#include "export/Writers.h"

void WriteNodeRecord(cOutput& out, const char* name, std::uint16_t number, std::uint16_t type,
                     std::uint16_t parent, const float values[12]) {
    // The record takes 60 bytes plus the name, which must not be null because strlen measures it.
    out.PutCountedString(name);
    out.PutU16(number);
    out.PutU16(0);
    out.PutU16(type);
    out.PutU16(parent);
    out.PutU16(0);
    for (int i = 0; i < 12; ++i) out.PutF32(values[i]);
}
