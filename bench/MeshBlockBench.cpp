// The mesh block against the write limit.
//
// For V = 1,024 to 65,535 vertices (T = V / 2 triangles) and both mesh
// formats, WriteMeshBlock runs through the one buffered writer, once into a
// sink that keeps nothing (the block's own cost) and once into a file (the
// export's path). In the same run the write limit for the same number of
// bytes: a memcpy, and a write of them to a file (the page cache). After the
// table come the ratios the speed goals are stated in.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "export/Output.h"
#include "export/Writers.h"
#include "host/ModelBuilder.h"
#include "math/Matrix.h"

namespace {

// PrintRatios looks up 4,096 and 65,535 by value, so these two must stay in the list. 65,535 also
// keeps each vertex index within the 16 bits of a triangle corner.
constexpr int kVertexCounts[] = {1024, 4096, 16384, 65535};

// A ribbon of V vertices and V / 2 triangles that together use every vertex:
// triangle t has the corners 2t, 2t + 1, 2t + 2. Every vertex has a normal of
// its own, and its first corner names it.
struct cBenchModel {
    msModel* model = nullptr;
    msMesh* mesh = nullptr;
    // Stays 0 until ModelFor has measured the block; MakeModel does not set it.
    std::size_t blockBytes = 0;
};

// The caller takes over the model, which main frees at the end. The bump flag changes nothing but
// the material's name; the geometry is the same for both formats.
cBenchModel MakeModel(int vertexCount, bool bump) {
    cBenchModel m;
    m.model = y3d::host::NewModel();
    const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    y3d::host::AddMaterial(m.model, bump ? "hull!b" : "hull", grey, grey, grey, "textures\\hull.tga");
    const int mesh = y3d::host::AddMesh(m.model, "hull", 0);
    for (int i = 0; i < vertexCount; ++i) {
        // Vertices come in pairs with the same x, one at y = 0 and one at y = 1: vertex 5 has x =
        // 0.02 and y = 1.
        const float x = static_cast<float>(i / 2) * 0.01f;
        const float y = static_cast<float>(i % 2);
        const float z = std::sin(x);
        y3d::host::AddVertex(m.model, mesh, x, y, z, x / 400.0f, y);
        // The surface is z = sin(x), so (-cos(x), 0, 1) is perpendicular to it, and this length
        // scales it to 1. At x = 0 the normal is about (-0.707, 0, 0.707).
        const float length = std::sqrt(1.0f + std::cos(x) * std::cos(x));
        y3d::host::AddNormal(m.model, mesh, -std::cos(x) / length, 0.0f, 1.0f / length);
    }
    const int triangleCount = vertexCount / 2;
    for (int t = 0; t < triangleCount; ++t) {
        const auto first = static_cast<std::uint16_t>(2 * t);
        const std::uint16_t corners[3] = {first, static_cast<std::uint16_t>(first + 1),
                                          static_cast<std::uint16_t>(first + 2)};
        // Normals were added one per vertex in the same order, so the same indices serve for both.
        y3d::host::AddTriangle(m.model, mesh, corners, corners);
    }
    m.mesh = msModel_GetMeshAt(m.model, mesh);
    return m;
}

// Takes the bytes without copying them, so that a run through it times the block and the buffering
// alone. ModelFor also uses it to count a block's bytes.
class cDiscardSink : public cByteSink {
public:
    bool Write(const std::uint8_t* data, std::size_t size) override {
        benchmark::DoNotOptimize(data);
        bytes += size;
        return true;
    }
    // Adds up over all writes and is not reset, so it equals one block's size only after a single
    // block.
    std::size_t bytes = 0;
};

// A scratch file that every run starts empty, as a new file would be.
class cScratchFile : public cByteSink {
public:
    cScratchFile() {
        const char* dir = std::getenv("TMPDIR");
        std::string path = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/y3d-bench-XXXXXX";
        // mkstemp writes the chosen name into its argument, so it needs a writable,
        // null-terminated copy.
        std::vector<char> name(path.begin(), path.end());
        name.push_back('\0');
        fd_ = mkstemp(name.data());
        if (fd_ < 0) {
            std::perror("y3d_bench: scratch file");
            std::exit(1);
        }
        // The name goes at once, but the file lives until the descriptor is closed, so nothing is
        // left behind even if the run is aborted.
        unlink(name.data());
    }
    ~cScratchFile() override { close(fd_); }
    void Restart() {
        // Both calls are needed: truncating does not move the file position, and a write at the
        // old position would leave a hole before it.
        if (ftruncate(fd_, 0) != 0 || lseek(fd_, 0, SEEK_SET) != 0) std::abort();
    }
    bool Write(const std::uint8_t* data, std::size_t size) override {
        // write may take fewer bytes than asked, so the rest is offered again until none is left.
        while (size > 0) {
            const ssize_t n = ::write(fd_, data, size);
            if (n <= 0) return false;
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }

private:
    int fd_ = -1;
};

// The models shared by all benchmarks, keyed by vertex count and bump flag. main frees them from
// here.
std::map<std::pair<int, bool>, cBenchModel>& Models() {
    static std::map<std::pair<int, bool>, cBenchModel> models;
    return models;
}

// Builds the model on first request and writes one block into a counter to learn its size. The
// benchmarks use that size for their own matrix too. The reference stays valid as more models are
// added, since a std::map does not move its elements.
const cBenchModel& ModelFor(int vertexCount, bool bump) {
    auto& models = Models();
    auto it = models.find({vertexCount, bump});
    if (it == models.end()) {
        cBenchModel m = MakeModel(vertexCount, bump);
        cDiscardSink counter;
        auto out = std::make_unique<cOutput>(counter);
        WriteMeshBlock(m.model, m.mesh, *out, cMatrix4());
        // Finish has to come before the count is read, or bytes still in the buffer would be
        // missing from it.
        out->Finish();
        m.blockBytes = counter.bytes;
        it = models.emplace(std::make_pair(vertexCount, bump), m).first;
    }
    return it->second;
}

cMatrix4 NodeMatrix() {
    // A node turned and moved, as a mesh node under a bone is.
    cMatrix4 matrix;
    const float angles[3] = {0.3f, -1.1f, 0.7f};
    AnglesToMatrix(angles, matrix);
    matrix.m[12] = 1.5f;
    matrix.m[13] = -2.0f;
    matrix.m[14] = 0.25f;
    return matrix;
}

void BM_MeshBlock(benchmark::State& state) {
    // Format 18 selects the bump material, 16 the plain one.
    const cBenchModel& m = ModelFor(static_cast<int>(state.range(0)), state.range(1) == 18);
    const cMatrix4 matrix = NodeMatrix();
    cDiscardSink sink;
    auto out = std::make_unique<cOutput>(sink);
    for (auto _ : state) {
        WriteMeshBlock(m.model, m.mesh, *out, matrix);
        // Finishing inside the loop charges each iteration for passing on its last buffered bytes.
        out->Finish();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * m.blockBytes));
    state.counters["bytes"] = static_cast<double>(m.blockBytes);
}

void BM_MeshBlockToFile(benchmark::State& state) {
    const cBenchModel& m = ModelFor(static_cast<int>(state.range(0)), state.range(1) == 18);
    const cMatrix4 matrix = NodeMatrix();
    cScratchFile file;
    for (auto _ : state) {
        // The restart is timed here and in BM_FileWrite alike, so the ratio of the two compares
        // equal work around the writing.
        file.Restart();
        cOutput out(file);
        WriteMeshBlock(m.model, m.mesh, out, matrix);
        if (!out.Finish()) state.SkipWithError("write failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * m.blockBytes));
}

// Copies as many bytes as the block of the same size and format has, as the memory half of the
// write limit.
void BM_Memcpy(benchmark::State& state) {
    const std::size_t bytes = ModelFor(static_cast<int>(state.range(0)), state.range(1) == 18).blockBytes;
    std::vector<std::uint8_t> from(bytes, 0x5a), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        // Together with the line above, this makes the compiler treat the copy as used; otherwise
        // it could drop the memcpy.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// The file half of the write limit: the same number of bytes handed over in one Write, with no
// cOutput between.
void BM_FileWrite(benchmark::State& state) {
    const std::size_t bytes = ModelFor(static_cast<int>(state.range(0)), state.range(1) == 18).blockBytes;
    std::vector<std::uint8_t> from(bytes, 0x5a);
    cScratchFile file;
    for (auto _ : state) {
        file.Restart();
        if (!file.Write(from.data(), bytes)) state.SkipWithError("write failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void Sizes(benchmark::internal::Benchmark* b) {
    for (int format : {16, 18})
        for (int v : kVertexCounts) b->Args({v, format});
    // These names become part of each run's name, as in BM_Memcpy/V:1024/format:16, which
    // cRecorder::Of rebuilds to find a time. Change both together.
    b->ArgNames({"V", "format"});
}

BENCHMARK(BM_MeshBlock)->Apply(Sizes);
BENCHMARK(BM_MeshBlockToFile)->Apply(Sizes);
BENCHMARK(BM_Memcpy)->Apply(Sizes);
BENCHMARK(BM_FileWrite)->Apply(Sizes);

// Keeps every run's time per iteration beside the usual table.
class cRecorder : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // With repetitions, the median of them.
        for (const Run& run : runs) {
            // A failed run leaves no entry, so main finds too few times and prints no ratios.
            if (run.error_occurred) continue;
            // The reported time is per iteration in the run's own unit; dividing by units per
            // second gives seconds: 2,500 ns / 1e9 = 0.0000025 s.
            const double time = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            if (run.run_type == Run::RT_Iteration && run.iterations > 0 && !median.count(run.run_name.str()))
                seconds[run.run_name.str()] = time;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                // The run name carries no aggregate suffix, so the median replaces the single
                // repetition's time under the same key. The set then stops later plain runs from
                // overwriting it.
                seconds[run.run_name.str()] = time;
                median.insert(run.run_name.str());
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double Of(const std::string& name, int v, int format) const {
        auto it = seconds.find(name + "/V:" + std::to_string(v) + "/format:" + std::to_string(format));
        // NAN carries through the arithmetic, so a missing time shows as nan instead of a
        // believable ratio.
        return it == seconds.end() ? NAN : it->second;
    }
    std::map<std::string, double> seconds;
    std::set<std::string> median;
};

void PrintRatios(const cRecorder& r) {
    std::printf("\nGoal: a block at the limits (V = 65,535) in at most 2x the write limit for its bytes\n");
    for (int format : {16, 18}) {
        const int v = 65535;
        // The limit is one copy plus one file write. With 1 ms and 3 ms it is 4 ms, and a block
        // that reaches the file in 6 ms prints as 1.50x, within the goal.
        const double limit = r.Of("BM_Memcpy", v, format) + r.Of("BM_FileWrite", v, format);
        const std::size_t bytes = ModelFor(v, format == 18).blockBytes;
        std::printf("  format %d, %zu bytes: write limit %.3f ms; block to a file %.3f ms = %.2fx, "
                    "block alone %.3f ms = %.2fx\n",
                    format, bytes, 1e3 * limit, 1e3 * r.Of("BM_MeshBlockToFile", v, format),
                    r.Of("BM_MeshBlockToFile", v, format) / limit, 1e3 * r.Of("BM_MeshBlock", v, format),
                    r.Of("BM_MeshBlock", v, format) / limit);
    }
    std::printf("Goal: time per vertex at V = 65,535 at most 1.5x that at V = 4,096\n");
    for (int format : {16, 18}) {
        for (const char* name : {"BM_MeshBlock", "BM_MeshBlockToFile"}) {
            // Dividing by the vertex count makes the sizes comparable: linear work gives about
            // 1.00x, though the big mesh has some 16 times the vertices.
            const double big = r.Of(name, 65535, format) / 65535.0;
            const double small = r.Of(name, 4096, format) / 4096.0;
            std::printf("  format %d, %-18s %.2f ns per vertex at 65,535, %.2f ns at 4,096: %.2fx\n", format, name,
                        1e9 * big, 1e9 * small, big / small);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    cRecorder recorder;
    benchmark::RunSpecifiedBenchmarks(&recorder);
    // Four benchmarks, two formats and four sizes make 32 times. A filter on the command line
    // leaves fewer, and the ratios are then skipped.
    if (recorder.seconds.size() == 4 * 2 * std::size(kVertexCounts)) PrintRatios(recorder);
    benchmark::Shutdown();
    // Comes after PrintRatios, which still asks ModelFor for block sizes.
    for (auto& [key, m] : Models()) y3d::host::FreeModel(m.model);
    return 0;
}
