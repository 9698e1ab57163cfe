// Fuzz target: the reader of a large description's rows against the walk.
// The input is the text of an array of vertices. When the rows' reader takes
// it (on one thread and on three, cut into pieces of whatever bytes), the
// walk must take the same text as a mesh's vertices and give the same bits;
// nothing may crash, leak or hang either way. Then the input, as a mesh's
// vertices and as a whole description, is loaded with its rows read apart
// (cut out of the text the walk reads) on one thread and on three: the
// verdict, the message and every value must be the general walk's.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "model/ModelJson.h"
#include "model/ModelJsonRows.h"

namespace {

void LoadsAsTheWalk(const std::string& text) {
    y3d::cModelLoadOptions walk;
    walk.threads = 1;
    walk.rowsApartBytes = SIZE_MAX;
    const y3d::cModelLoadResult walked = y3d::ParseModelDescription(text, "fuzz.json", walk);
    const y3d::cModelWriteResult written =
        walked.ok ? y3d::WriteModelDescription(walked.description) : y3d::cModelWriteResult{};
    for (const unsigned threads : {1u, 3u}) {
        y3d::cModelLoadOptions apart;
        apart.threads = threads;
        apart.rowsApartBytes = 0;
        const y3d::cModelLoadResult loaded = y3d::ParseModelDescription(text, "fuzz.json", apart);
        if (loaded.ok != walked.ok || loaded.error != walked.error) std::abort();
        if (loaded.ok && y3d::WriteModelDescription(loaded.description).text != written.text) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string mesh = "{\"meshes\": [{\"name\": \"m\", \"vertices\": " + text + "}]}";
    LoadsAsTheWalk(mesh);
    LoadsAsTheWalk(text);
    std::vector<std::array<float, 5>> rows[2];
    bool taken[2] = {false, false};
    const unsigned threads[2] = {1, 3};
    for (int i = 0; i < 2; ++i) {
        y3d::cRowsReader reader(threads[i]);
        const std::size_t job = reader.Add(text, y3d::eRows::kVertices);
        taken[i] = reader.Finish();
        if (taken[i]) reader.Take(job, rows[i]);
    }
    if (taken[0] != taken[1]) std::abort();
    if (!taken[0]) return 0;
    if (rows[0].size() != rows[1].size() ||
        (!rows[0].empty() && std::memcmp(rows[0].data(), rows[1].data(), rows[0].size() * sizeof rows[0][0]) != 0))
        std::abort();
    y3d::cModelLoadOptions walk;
    walk.threads = 1;
    const y3d::cModelLoadResult loaded = y3d::ParseModelDescription(mesh, "fuzz.json", walk);
    if (!loaded.ok) std::abort();
    const auto& walked = loaded.description.meshes.at(0).vertices;
    if (walked.size() != rows[0].size() ||
        (!walked.empty() && std::memcmp(walked.data(), rows[0].data(), walked.size() * sizeof walked[0]) != 0))
        std::abort();
    return 0;
}
