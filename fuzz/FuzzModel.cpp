// Fuzz target: the model description loader. Any text is loaded; nothing may
// crash, leak, hang or allocate far beyond the text's size. A description
// that loads is also filled into the stand-in host, and written back as JSON:
// that text must load again and write the very same text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/ModelBuilder.h"
#include "model/ModelJson.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const y3d::cModelLoadResult loaded = y3d::ParseModelDescription(text, "fuzz.json");
    if (!loaded.ok) {
        if (loaded.error.rfind("fuzz.json", 0) != 0) std::abort();  // every message names the file
        return 0;
    }
    msModel* model = y3d::BuildHostModel(loaded.description);
    if (model == nullptr) std::abort();
    y3d::host::FreeModel(model);

    const y3d::cModelWriteResult written = y3d::WriteModelDescription(loaded.description);
    if (!written.ok) std::abort();
    const y3d::cModelLoadResult again = y3d::ParseModelDescription(written.text, "again.json");
    if (!again.ok) std::abort();
    const y3d::cModelWriteResult rewritten = y3d::WriteModelDescription(again.description);
    if (!rewritten.ok || rewritten.text != written.text) std::abort();
    return 0;
}
