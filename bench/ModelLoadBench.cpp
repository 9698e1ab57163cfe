// How fast a model description loads, in bytes of JSON text per second.
//
// The text is the one `y3d import` and the generator in bench/ write for the
// 65,535-vertex ribbon: one vertex, normal or triangle per line, floats in
// their shortest form. It is loaded from memory (the parser alone) and from a
// file (as `y3d export big.json` does).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "model/ModelJson.h"

namespace {

std::string RibbonText(int vertexCount) {
    y3d::cModelDescription d;
    y3d::cMaterialDescription material;
    material.name = "hull";
    material.ambient = {0.2f, 0.2f, 0.2f, 1.0f};
    material.diffuse = {0.8f, 0.8f, 0.8f, 1.0f};
    material.specular = {0.0f, 0.0f, 0.0f, 1.0f};
    material.diffuseTexture = "hull.tga";
    d.materials.push_back(material);
    y3d::cMeshDescription mesh;
    mesh.name = "big";
    mesh.material = 0;
    for (int i = 0; i < vertexCount; ++i) {
        const float x = static_cast<float>(i / 2) * 0.01f;
        const float y = static_cast<float>(i % 2);
        mesh.vertices.push_back({x, y, std::sin(x), x / 400.0f, y});
        const float length = std::sqrt(1.0f + std::cos(x) * std::cos(x));
        mesh.normals.push_back({-std::cos(x) / length, 0.0f, 1.0f / length});
    }
    for (int t = 0; t < vertexCount / 2; ++t) {
        const auto a = static_cast<std::uint16_t>(2 * t);
        const auto b = static_cast<std::uint16_t>(a + 1);
        const auto c = static_cast<std::uint16_t>(a + 2);
        mesh.triangles.push_back({a, b, c, a, b, c});
    }
    d.meshes.push_back(std::move(mesh));
    y3d::cModelWriteResult written = y3d::WriteModelDescription(d);
    if (!written.ok) {
        std::fprintf(stderr, "y3d_bench_load: %s\n", written.error.c_str());
        std::exit(1);
    }
    return written.text;
}

const std::string& Text() {
    static const std::string text = RibbonText(65535);
    return text;
}

void BM_ParseModelDescription(benchmark::State& state) {
    const std::string& text = Text();
    for (auto _ : state) {
        y3d::cModelLoadResult loaded = y3d::ParseModelDescription(text, "big.json");
        if (!loaded.ok) state.SkipWithError(loaded.error.c_str());
        benchmark::DoNotOptimize(loaded.description.meshes.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ParseModelDescription)->Unit(benchmark::kMillisecond);

void BM_LoadModelDescriptionFile(benchmark::State& state) {
    const std::string& text = Text();
    const char* dir = std::getenv("TMPDIR");
    const std::string path = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/y3d-bench-" +
                             std::to_string(getpid()) + ".json";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || std::fwrite(text.data(), 1, text.size(), file) != text.size() || std::fclose(file) != 0) {
        state.SkipWithError("cannot write the description file");
        return;
    }
    for (auto _ : state) {
        y3d::cModelLoadResult loaded = y3d::LoadModelDescription(path);
        if (!loaded.ok) state.SkipWithError(loaded.error.c_str());
        benchmark::DoNotOptimize(loaded.description.meshes.data());
    }
    std::remove(path.c_str());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LoadModelDescriptionFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
