#include <cstring>

#include "export/Writers.h"

void WriteNodeRecord(cOutput& file, const char* name, std::uint16_t number, std::uint16_t type,
                     std::uint16_t parent, const float values[12]) {
    file.PutCountedString(name);
    file.PutU16(number);
    file.PutU16(0);
    file.PutU16(type);
    file.PutU16(parent);
    file.PutU16(0);
    for (int i = 0; i < 12; ++i) file.PutF32(values[i]);
}
