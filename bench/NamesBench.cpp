// Claiming names that collide, as the importer does for the objects and nodes
// of a foreign file: the time per name must not grow with the names before.
//
// Shapes: names that share their first 127 bytes (the mesh name limit), so
// that all are cut to one name and numbered; one node name repeated; and
// distinct names whose numbered forms collide once cut for the suffix.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "export/FileFormat.h"
#include "import/Names.h"

namespace {

void BM_NamesSharingTheirFirst127Bytes(benchmark::State& state) {
    const std::string prefix(127, 'p');
    std::vector<std::string> wanted;
    for (int i = 0; i < state.range(0); ++i) wanted.push_back(prefix + std::to_string(i));
    for (auto _ : state) {
        y3d::cNameSet names(kMaxMeshNameBytes);
        std::vector<std::string> warnings;
        for (const std::string& w : wanted) benchmark::DoNotOptimize(names.Claim(w, "mesh name", warnings));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_NamesSharingTheirFirst127Bytes)->Arg(1000)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);

void BM_OneNodeNameRepeated(benchmark::State& state) {
    for (auto _ : state) {
        y3d::cNameSet names(kMaxBoneNameBytes);
        std::vector<std::string> warnings;
        for (int i = 0; i < state.range(0); ++i) benchmark::DoNotOptimize(names.Claim("m_node", "bone name", warnings, true));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_OneNodeNameRepeated)->Arg(1000)->Arg(10000)->Arg(60000)->Unit(benchmark::kMillisecond);

// 31-byte names, each twice, that differ only in their last two bytes: every
// numbered form is cut to the same stem.
void BM_DistinctNamesWhoseNumberedFormsCollide(benchmark::State& state) {
    const std::string prefix(29, 'q');
    std::vector<std::string> wanted;
    for (int i = 0; i < state.range(0); ++i) {
        const std::string name = prefix + static_cast<char>('A' + i % 26) + static_cast<char>('A' + i / 26 % 26);
        wanted.push_back(name);
        wanted.push_back(name);
    }
    for (auto _ : state) {
        y3d::cNameSet names(kMaxBoneNameBytes);
        std::vector<std::string> warnings;
        for (const std::string& w : wanted) benchmark::DoNotOptimize(names.Claim(w, "bone name", warnings, true));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long>(wanted.size()));
}
BENCHMARK(BM_DistinctNamesWhoseNumberedFormsCollide)->Arg(100)->Arg(676)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
