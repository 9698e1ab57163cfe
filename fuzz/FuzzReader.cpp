// Fuzz target: the .y3d reader behind `y3d dump` and `y3d check`. Any bytes
// are parsed, checked and dumped as text and as JSON; nothing may crash, leak,
// hang or allocate far beyond the input's size (tools/fuzz.sh caps single
// allocations), the JSON dump must be valid JSON, and a file that checks as
// valid must parse without a fault.
#include <cstdint>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "reader/Y3dReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const y3d::cY3dParseResult parsed = y3d::ParseY3d(data, size);
    const y3d::cY3dCheckResult checked = y3d::CheckY3d(data, size);
    if (checked.valid && !parsed.Ok()) std::abort();
    if (parsed.Ok() != parsed.message.empty()) std::abort();
    if (!checked.valid && checked.message.empty()) std::abort();

    const std::string text = y3d::DumpY3dText(parsed.file);
    const std::string json = y3d::DumpY3dJson(parsed.file);
    if (!nlohmann::json::accept(json)) std::abort();
    return 0;
}
