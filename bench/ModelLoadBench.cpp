// How fast a model description loads, in bytes of JSON text per second.
//
// The text is the one `y3d import` and the generator in bench/ write for the
// 65,535-vertex ribbon: one vertex, normal or triangle per line, floats in
// their shortest form. It is loaded from memory (the parser alone) and from a
// file (as `y3d export big.json` does). Beside them, the least a program on
// the same parser does with the same text: the mesh's numbers read into
// vectors, nothing checked, no message kept: the loader's floor.
#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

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

// The argument: the most threads the loader may use (0: as many as the machine has).
void BM_ParseModelDescription(benchmark::State& state) {
    const std::string& text = Text();
    y3d::cModelLoadOptions options;
    options.threads = static_cast<unsigned>(state.range(0));
    for (auto _ : state) {
        y3d::cModelLoadResult loaded = y3d::ParseModelDescription(text, "big.json", options);
        if (!loaded.ok) state.SkipWithError(loaded.error.c_str());
        benchmark::DoNotOptimize(loaded.description.meshes.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ParseModelDescription)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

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
    y3d::cModelLoadOptions options;
    options.threads = static_cast<unsigned>(state.range(0));
    for (auto _ : state) {
        y3d::cModelLoadResult loaded = y3d::LoadModelDescription(path, options);
        if (!loaded.ok) state.SkipWithError(loaded.error.c_str());
        benchmark::DoNotOptimize(loaded.description.meshes.data());
    }
    std::remove(path.c_str());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LoadModelDescriptionFile)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// simdjson On-Demand alone: every number of every mesh read, as the loader
// reads them (f32 through double, indices as whole numbers), with no check.
void BM_SimdjsonNumbersOnly(benchmark::State& state) {
    const simdjson::padded_string text(Text());
    simdjson::ondemand::parser parser;
    for (auto _ : state) {
        std::vector<std::array<float, 5>> vertices;
        std::vector<std::array<float, 3>> normals;
        std::vector<std::array<std::uint16_t, 6>> triangles;
        simdjson::ondemand::document doc;
        if (parser.iterate(text).get(doc) != simdjson::SUCCESS) {
            state.SkipWithError("the text does not parse");
            return;
        }
        const auto rows = [](simdjson::ondemand::value value, auto& out, auto number) {
            for (auto row : value.get_array()) {
                auto& o = out.emplace_back();
                std::size_t i = 0;
                for (auto element : row.get_array())
                    if (i < o.size()) o[i++] = number(element);
            }
        };
        const auto f32 = [](auto& element) { return static_cast<float>(double(element.get_double())); };
        const auto index = [](auto& element) { return static_cast<std::uint16_t>(std::uint64_t(element.get_uint64())); };
        for (auto mesh : doc["meshes"]) {
            for (auto field : mesh.get_object()) {
                const std::string_view key = field.unescaped_key();
                if (key == "vertices") rows(field.value(), vertices, f32);
                else if (key == "normals") rows(field.value(), normals, f32);
                else if (key == "triangles") rows(field.value(), triangles, index);
            }
        }
        benchmark::DoNotOptimize(vertices.data());
        benchmark::DoNotOptimize(normals.data());
        benchmark::DoNotOptimize(triangles.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Text().size()));
}
BENCHMARK(BM_SimdjsonNumbersOnly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
