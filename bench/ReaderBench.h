// The importer's reading of one file, timed two ways: y3d's own reader of
// its kind, and Assimp as the importer asks it (the same post-processing);
// each with the vertex join after it when the benchmark's argument is 1.
#ifndef Y3D_BENCH_READERBENCH_H
#define Y3D_BENCH_READERBENCH_H

#include <benchmark/benchmark.h>

#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <cstdint>
#include <memory>
#include <string>

#include "import/AssimpScene.h"
#include "import/SourceScene.h"
#include "import/VertexJoin.h"

namespace y3d::bench {

// read(path, declined) is the reader of ours: a cSourceScenePtr, or null with declined set.
template <typename Read>
void TimeOurReader(benchmark::State& state, const std::string& path, std::uint64_t bytes, Read read) {
    for (auto _ : state) {
        std::string declined;
        cSourceScenePtr scene = read(path, declined);
        if (scene == nullptr) {
            state.SkipWithError(declined.c_str());
            return;
        }
        if (state.range(0) != 0) JoinIdenticalVertices(*scene);
        benchmark::DoNotOptimize(scene->meshes[0]->mVertices);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["bytes"] = static_cast<double>(bytes);
}

// As import/ForeignModelAssimp.cpp asks Assimp, its scene taken into ours.
inline void TimeAssimp(benchmark::State& state, const std::string& path, std::uint64_t bytes) {
    for (auto _ : state) {
        Assimp::Importer importer;
        importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
        importer.SetPropertyFloat(AI_CONFIG_PP_GSN_MAX_SMOOTHING_ANGLE, 80.0f);
        importer.ReadFile(path, aiProcess_Triangulate | aiProcess_SortByPType | aiProcess_ValidateDataStructure |
                                    aiProcess_GenSmoothNormals | aiProcess_FlipUVs);
        std::unique_ptr<aiScene> read(importer.GetOrphanedScene());
        cSourceScene scene;
        std::string error;
        if (read == nullptr || !SourceSceneOf(*read, true, scene, error)) {
            state.SkipWithError("Assimp cannot read the file");
            return;
        }
        if (state.range(0) != 0) JoinIdenticalVertices(scene);
        benchmark::DoNotOptimize(scene.meshes[0]->mVertices);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["bytes"] = static_cast<double>(bytes);
}

}  // namespace y3d::bench

#endif
