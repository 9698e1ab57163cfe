// How fast a .glb file becomes the importer's scene: our own reader against
// Assimp's, each with the importer's post-processing (Assimp's by its flags,
// ours built in) and then without and with the importer's vertex join.
//
// The file is the grid of bench/handover.py's write_glb with 708 quads a
// side: 502,681 vertices with positions, normals and texture coordinates,
// 1,002,528 triangles of u32 indices, in one primitive.
#include <benchmark/benchmark.h>

#include <assimp/scene.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/ReaderBench.h"
#include "import/GltfReader.h"

namespace {

// Shifts the value out low byte first, the order GLB prescribes, whatever the machine's own order:
// 2 becomes 02 00 00 00.
void Put32(std::string& out, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<char>(v >> (8 * k)));
}

template <typename T>
void Append(std::string& out, const std::vector<T>& values) {
    // Copies the elements as they lie in memory, so T must be plain data, and the machine must be
    // little-endian for the result to match glTF's byte order.
    out.append(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
}

// Owns the scratch folder and the .glb in it: the constructor builds and writes the file, the
// destructor deletes both. The size kept in bytes is that of the whole file, headers included.
struct cFile {
    std::string folder, glb;
    std::size_t bytes = 0;
    cFile() {
        const char* dir = std::getenv("TMPDIR");
        // The process id keeps two runs at the same time out of each other's folder.
        folder = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/y3d-bench-gltf-" + std::to_string(getpid());
        std::string mkdir = "mkdir -p '" + folder + "'";
        if (std::system(mkdir.c_str()) != 0) std::exit(1);
        glb = folder + "/grid.glb";
        // 708 quads need 709 vertices a side, and 709 * 709 = 502,681.
        constexpr int kQuads = 708, kSide = kQuads + 1;
        std::vector<float> positions, normals, uvs;
        for (int j = 0; j < kSide; ++j)
            for (int i = 0; i < kSide; ++i) {
                const float u = static_cast<float>(i) / kQuads, v = static_cast<float>(j) / kQuads;
                positions.insert(positions.end(), {u, 0.0f, v});
                normals.insert(normals.end(), {0.0f, 1.0f, 0.0f});
                uvs.insert(uvs.end(), {u, v});
            }
        std::vector<std::uint32_t> indices;
        for (int j = 0; j < kQuads; ++j)
            for (int i = 0; i < kQuads; ++i) {
                // Vertex a is at row j, column i, and a + n is the one below it in the next row.
                // The first quad gives 0, 709, 1 and 1, 709, 710; both triangles wind so that they
                // face +Y, as the normals do.
                const std::uint32_t a = static_cast<std::uint32_t>(j * kSide + i), n = kSide;
                indices.insert(indices.end(), {a, a + n, a + 1, a + 1, a + n, a + n + 1});
            }
        std::string bin;
        std::vector<std::size_t> offsets;
        // The order here is tied to the JSON: block k becomes buffer view k and accessor k. All
        // the blocks hold 4-byte values, so each offset is a multiple of 4 without padding.
        for (int k = 0; k < 4; ++k) {
            offsets.push_back(bin.size());
            if (k == 0) Append(bin, positions);
            if (k == 1) Append(bin, normals);
            if (k == 2) Append(bin, uvs);
            if (k == 3) Append(bin, indices);
        }
        // A fifth offset marks the end, so that the length of view k is offsets[k + 1] -
        // offsets[k] for the last view too.
        offsets.push_back(bin.size());
        const std::string count = std::to_string(kSide * kSide);
        std::string json = "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[0]}],"
                           "\"nodes\":[{\"mesh\":0,\"name\":\"grid\"}],\"meshes\":[{\"name\":\"grid\",\"primitives\":[{"
                           "\"attributes\":{\"POSITION\":0,\"NORMAL\":1,\"TEXCOORD_0\":2},\"indices\":3}]}],"
                           "\"buffers\":[{\"byteLength\":" + std::to_string(bin.size()) + "}],\"bufferViews\":[";
        for (int k = 0; k < 4; ++k)
            json += std::string(k ? "," : "") + "{\"buffer\":0,\"byteOffset\":" + std::to_string(offsets[k]) +
                    ",\"byteLength\":" + std::to_string(offsets[k + 1] - offsets[k]) + "}";
        json += "],\"accessors\":[{\"bufferView\":0,\"componentType\":5126,\"count\":" + count + ",\"type\":\"VEC3\"},"
                "{\"bufferView\":1,\"componentType\":5126,\"count\":" + count + ",\"type\":\"VEC3\"},"
                "{\"bufferView\":2,\"componentType\":5126,\"count\":" + count + ",\"type\":\"VEC2\"},"
                "{\"bufferView\":3,\"componentType\":5125,\"count\":" + std::to_string(indices.size()) + ",\"type\":\"SCALAR\"}]}";
        while (json.size() % 4 != 0) json.push_back(' ');
        std::string out = "glTF";
        Put32(out, 2);
        // The total counts the 12-byte file header and an 8-byte header before each of the two
        // chunks. The JSON has to be padded by now, since its size goes in here and in its chunk
        // header.
        Put32(out, static_cast<std::uint32_t>(12 + 8 + json.size() + 8 + bin.size()));
        Put32(out, static_cast<std::uint32_t>(json.size()));
        Put32(out, 0x4E4F534A);
        out += json;
        Put32(out, static_cast<std::uint32_t>(bin.size()));
        Put32(out, 0x004E4942);
        out += bin;
        std::FILE* file = std::fopen(glb.c_str(), "wb");
        std::fwrite(out.data(), 1, out.size(), file);
        std::fclose(file);
        bytes = out.size();
    }
    // The file goes first, because remove deletes a folder only when it is empty.
    ~cFile() {
        std::remove(glb.c_str());
        std::remove(folder.c_str());
    }
};

// The first call writes the file and later calls reuse it. The benchmarks call this for their
// arguments, so the writing is over before the timing function is entered.
const cFile& File() {
    static const cFile file;
    return file;
}

void BM_GltfOurs(benchmark::State& state) {
    y3d::bench::TimeOurReader(state, File().glb, File().bytes, y3d::ReadGltfFile);
}

void BM_GltfAssimp(benchmark::State& state) { y3d::bench::TimeAssimp(state, File().glb, File().bytes); }

}  // namespace

// The argument: 1 with the vertex join after the reading.
BENCHMARK(BM_GltfOurs)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GltfAssimp)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
