// The diagnosis behind `y3d info` and `y3d export` on the shapes that once
// took it quadratic time: a 65,535-bone chain, a 65,535-bone cycle of parents,
// and 40,000 mesh nodes whose mesh does not exist (each looked up in a
// different letter case). Each must take time linear in the bones.
#include <benchmark/benchmark.h>

#include <string>

#include "cli/Diagnosis.h"
#include "host/ModelBuilder.h"
#include "model/ModelDescription.h"

namespace {

y3d::cModelDescription WithOneMesh() {
    y3d::cModelDescription model;
    y3d::cMaterialDescription material;
    material.name = "hull";
    material.diffuseTexture = "hull.tga";
    model.materials.push_back(material);
    y3d::cMeshDescription mesh;
    mesh.name = "hull";
    mesh.material = 0;
    model.meshes.push_back(mesh);
    return model;
}

y3d::cModelDescription Chain(int bones) {
    y3d::cModelDescription model = WithOneMesh();
    for (int i = 0; i < bones; ++i) {
        y3d::cBoneDescription bone;
        bone.name = "b" + std::to_string(i);
        bone.parent = i > 0 ? "b" + std::to_string(i - 1) : "";
        model.bones.push_back(bone);
    }
    return model;
}

y3d::cModelDescription Cycle(int bones) {
    y3d::cModelDescription model = Chain(bones);
    model.bones[0].parent = model.bones.back().name;
    return model;
}

y3d::cModelDescription MeshNodesWithoutMesh(int nodes) {
    y3d::cModelDescription model = WithOneMesh();
    model.bones.push_back({"scene root", "", {}, {}, {}});
    for (int i = 0; i < nodes; ++i) model.bones.push_back({"m_Hull" + std::to_string(i), "lod0", {}, {}, {}});
    return model;
}

void Diagnose(benchmark::State& state, const y3d::cModelDescription& description) {
    msModel* model = y3d::BuildHostModel(description);
    std::size_t findings = 0;
    for (auto _ : state) {
        const std::vector<y3d::cFinding> found = y3d::DiagnoseModel(model, {});
        findings = found.size();
        benchmark::DoNotOptimize(findings);
    }
    state.counters["findings"] = static_cast<double>(findings);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * msModel_GetBoneCount(model));
    y3d::host::FreeModel(model);
}

void BM_Chain(benchmark::State& state) { Diagnose(state, Chain(static_cast<int>(state.range(0)))); }
void BM_Cycle(benchmark::State& state) { Diagnose(state, Cycle(static_cast<int>(state.range(0)))); }
void BM_MeshNodesWithoutMesh(benchmark::State& state) {
    Diagnose(state, MeshNodesWithoutMesh(static_cast<int>(state.range(0))));
}

// Two sizes each: the time per bone stays the same when the work is linear.
BENCHMARK(BM_Chain)->Arg(16383)->Arg(65535)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cycle)->Arg(16383)->Arg(65535)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeshNodesWithoutMesh)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
