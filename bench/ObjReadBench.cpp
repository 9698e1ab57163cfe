// How fast an OBJ file becomes the importer's scene: our own reader against
// Assimp's, each with the importer's post-processing (Assimp's by its flags,
// ours built in) and then without and with the importer's vertex join.
//
// The file is the 65,535-vertex ribbon that bench/make_models.py writes as
// big.obj (with big.mtl): one vertex, texture coordinate and normal per
// line, floats in their shortest form, one triangle per line.
#include <benchmark/benchmark.h>

#include <assimp/scene.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/ReaderBench.h"
#include "import/ObjReader.h"

namespace {

std::string Shortest(float value) {
    char text[32];
    const auto r = std::to_chars(text, text + sizeof text, value);
    std::string out(text, r.ptr);
    if (out.find_first_of(".e") == std::string::npos) out += ".0";
    return out;
}

struct cFiles {
    std::string folder, obj;
    std::size_t bytes = 0;
    cFiles() {
        const char* dir = std::getenv("TMPDIR");
        folder = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/y3d-bench-obj-" + std::to_string(getpid());
        std::string mkdir = "mkdir -p '" + folder + "'";
        if (std::system(mkdir.c_str()) != 0) std::exit(1);
        obj = folder + "/big.obj";
        std::FILE* mtl = std::fopen((folder + "/big.mtl").c_str(), "wb");
        std::fputs("newmtl hull\nKa 0.2 0.2 0.2\nKd 0.8 0.8 0.8\nKs 0.0 0.0 0.0\nmap_Kd hull.tga\n", mtl);
        std::fclose(mtl);
        constexpr int kVertices = 65535;
        std::string text = "mtllib big.mtl\no big\n";
        std::string uv, normal;
        for (int i = 0; i < kVertices; ++i) {
            const float x = static_cast<float>(i / 2) * 0.01f;
            const float y = static_cast<float>(i % 2);
            text += "v " + Shortest(x) + " " + Shortest(y) + " " + Shortest(std::sin(x)) + "\n";
            uv += "vt " + Shortest(x / 400.0f) + " " + Shortest(1.0f - y) + "\n";
            const float length = std::sqrt(1.0f + std::cos(x) * std::cos(x));
            normal += "vn " + Shortest(-std::cos(x) / length) + " 0.0 " + Shortest(1.0f / length) + "\n";
        }
        text += uv + normal + "usemtl hull\n";
        for (int t = 0; t < (kVertices - 1) / 2; ++t) {
            const std::string a = std::to_string(2 * t + 1), b = std::to_string(2 * t + 2), c = std::to_string(2 * t + 3);
            text += "f " + a + "/" + a + "/" + a + " " + b + "/" + b + "/" + b + " " + c + "/" + c + "/" + c + "\n";
        }
        std::FILE* file = std::fopen(obj.c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
        bytes = text.size();
    }
    ~cFiles() {
        std::remove(obj.c_str());
        std::remove((folder + "/big.mtl").c_str());
        std::remove(folder.c_str());
    }
};

const cFiles& Files() {
    static const cFiles files;
    return files;
}

void BM_ObjOurs(benchmark::State& state) {
    y3d::bench::TimeOurReader(state, Files().obj, Files().bytes, y3d::ReadObjFile);
}

void BM_ObjAssimp(benchmark::State& state) { y3d::bench::TimeAssimp(state, Files().obj, Files().bytes); }

}  // namespace

// The argument: 1 with the vertex join after the reading.
BENCHMARK(BM_ObjOurs)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ObjAssimp)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
