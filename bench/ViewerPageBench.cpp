// Writing the viewer page (BuildViewerPage, what `y3d view` does between
// reading the file and saving the page): the time must grow with the meshes
// and the files beside the model, not with their product.
//
// Shapes: M mesh nodes, each with its own one-triangle mesh block, its own
// material and its own texture name, beside F files in the model's folder;
// the first F texture names have an image there (a few bytes each), the rest
// none. The folder is made once per shape, outside the timing.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "reader/Y3dReader.h"
#include "viewer/ViewerPage.h"

namespace {

namespace fs = std::filesystem;

y3d::cY3dFile ManyMeshes(int meshes) {
    y3d::cY3dFile file;
    for (int i = 0; i < meshes; ++i) {
        y3d::cY3dMaterial material;
        material.name = "hull" + std::to_string(i);
        material.diffuse = {0.8f, 0.8f, 0.8f};
        material.shading = 2;
        material.mode = 33;
        file.materials.push_back(material);
        y3d::cY3dNode node;
        node.name = "m_part" + std::to_string(i);
        node.number = static_cast<std::uint16_t>(i + 1);
        node.type = 1;
        node.values = {1, 0, 0, 0, 1, 0, 0, 0, 1, static_cast<float>(i % 256), static_cast<float>(i / 256), 0};
        node.mesh = i;
        file.nodes.push_back(node);
        y3d::cY3dMeshBlock block;
        block.format = 16;
        block.vertexCounts = {3, 3, 3};
        block.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        block.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
        block.uvs = {{0, 0}, {1, 0}, {0, 1}};
        block.triangleCount = 1;
        block.triangles = {{0, 1, 2}};
        block.materialName = material.name;
        block.diffuseTexture = "tex" + std::to_string(i);
        file.meshes.push_back(block);
    }
    return file;
}

void BM_ViewerPage(benchmark::State& state) {
    const int meshes = static_cast<int>(state.range(0));
    const int files = static_cast<int>(state.range(1));
    const y3d::cY3dFile file = ManyMeshes(meshes);
    char pattern[] = "/tmp/y3d-bench-viewer-XXXXXX";
    const fs::path folder = mkdtemp(pattern);
    for (int j = 0; j < files; ++j) std::ofstream(folder / ("tex" + std::to_string(j) + ".png")) << "PNG " << j;
    y3d::cViewerPageOptions options;
    options.title = "many.y3d";
    options.textureFolder = folder;
    std::size_t bytes = 0;
    for (auto _ : state) {
        const y3d::cViewerPage page = y3d::BuildViewerPage(file, options);
        bytes = page.html.size();
        benchmark::DoNotOptimize(page.html.data());
    }
    state.counters["page_MB"] = static_cast<double>(bytes) / 1e6;
    state.SetItemsProcessed(state.iterations() * meshes);
    fs::remove_all(folder);
}
BENCHMARK(BM_ViewerPage)
    ->ArgNames({"meshes", "files"})
    ->Args({1024, 0})
    ->Args({16000, 2000})
    ->Args({65535, 0})
    ->Args({65535, 2000})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

}  // namespace
BENCHMARK_MAIN();
