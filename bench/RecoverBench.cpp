// The way back (`y3d import FILE.y3d` to a model description) on the files
// that cost it most: plain nodes named "m..." in an order no pass order
// gives (each such name could steer its children's pass), and meshes whose
// positions no host value gives (a file of another tool), where the search
// for exact values runs until its budget is spent. Every case must take
// time linear in the file: the goal is a 65,535-vertex foreign mesh in
// under 2 s.
#include <benchmark/benchmark.h>

#include <map>
#include <vector>

#include "RecoverFiles.h"
#include "recover/RecoverModel.h"

namespace {

using namespace y3d::testing;

const std::vector<std::uint8_t>& ShuffledMNodes(std::size_t count) {
    static std::map<std::size_t, std::vector<std::uint8_t>> files;
    auto& bytes = files[count];
    if (bytes.empty()) bytes = ShuffledRecords(ModelFileOf(MNodeModel(count)));
    return bytes;
}

const std::vector<std::uint8_t>& ForeignMesh(std::size_t vertices) {
    static std::map<std::size_t, std::vector<std::uint8_t>> files;
    auto& bytes = files[vertices];
    if (bytes.empty()) bytes = ForeignMeshFile(vertices);
    return bytes;
}

void Recover(benchmark::State& state, const std::vector<std::uint8_t>& bytes) {
    for (auto _ : state) {
        const y3d::cRecoverResult r = y3d::RecoverModel(bytes.data(), bytes.size());
        benchmark::DoNotOptimize(r.description.bones.size());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<long>(bytes.size()));
}

void BM_RecoverShuffledMNodes(benchmark::State& state) {
    Recover(state, ShuffledMNodes(static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_RecoverShuffledMNodes)->Arg(4000)->Arg(8000)->Arg(65534)->Unit(benchmark::kMillisecond);

void BM_RecoverForeignVertices(benchmark::State& state) {
    Recover(state, ForeignMesh(static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_RecoverForeignVertices)->Arg(4096)->Arg(65535)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
