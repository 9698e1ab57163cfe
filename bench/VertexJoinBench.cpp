// How fast the importer joins equal vertices, for the 65,535-vertex ribbon as
// an OBJ import gives it: one vertex per corner (196,599 corners), with a
// normal and texture coordinates, three corners in four naming a vertex seen before.
#include <benchmark/benchmark.h>

#include <assimp/mesh.h>

#include <chrono>
#include <cmath>

#include "import/SourceScene.h"
#include "import/VertexJoin.h"

namespace {

// Triangle t takes ribbon points t, t+1 and t+2, so vertexCount points give vertexCount - 2
// triangles; a count below 2 would wrap the unsigned subtraction.
y3d::cSourceScenePtr Ribbon(unsigned vertexCount) {
    const unsigned triangles = vertexCount - 2;
    auto* mesh = new aiMesh;
    mesh->mNumVertices = 3 * triangles;
    // These arrays come from new[] because aiMesh's destructor frees them with delete[].
    mesh->mVertices = new aiVector3D[mesh->mNumVertices];
    mesh->mNormals = new aiVector3D[mesh->mNumVertices];
    mesh->mTextureCoords[0] = new aiVector3D[mesh->mNumVertices];
    mesh->mNumUVComponents[0] = 2;
    mesh->mNumFaces = triangles;
    mesh->mFaces = new aiFace[triangles];
    for (unsigned t = 0; t < triangles; ++t) {
        mesh->mFaces[t].mNumIndices = 3;
        mesh->mFaces[t].mIndices = new unsigned[3];
        for (unsigned k = 0; k < 3; ++k) {
            // i is the shared ribbon point, c the corner's own slot: point 1 fills slot 1 in
            // triangle 0 and slot 3 in triangle 1. Every attribute depends on i alone, so the
            // copies match exactly.
            const unsigned i = t + k, c = 3 * t + k;
            const float x = static_cast<float>(i / 2) * 0.01f, y = static_cast<float>(i % 2);
            mesh->mVertices[c] = aiVector3D(x, y, std::sin(x));
            // The surface z = sin(x) has the normal (-cos(x), 0, 1), scaled here to unit length.
            const float length = std::sqrt(1.0f + std::cos(x) * std::cos(x));
            mesh->mNormals[c] = aiVector3D(-std::cos(x) / length, 0.0f, 1.0f / length);
            mesh->mTextureCoords[0][c] = aiVector3D(x / 400.0f, y, 0.0f);
            mesh->mFaces[t].mIndices[k] = c;
        }
    }
    auto scene = std::make_unique<y3d::cSourceScene>();
    scene->Own(mesh);
    scene->meshes.push_back(mesh);
    return scene;
}

void BM_JoinIdenticalVertices(benchmark::State& state) {
    for (auto _ : state) {
        // The join changes the scene in place, so each pass needs a fresh ribbon with its
        // duplicates.
        y3d::cSourceScenePtr scene = Ribbon(65535);
        const auto start = std::chrono::steady_clock::now();
        y3d::JoinIdenticalVertices(*scene);
        const auto stop = std::chrono::steady_clock::now();
        if (scene->meshes[0]->mNumVertices != 65535) state.SkipWithError("the join kept the wrong count");
        scene.reset();
        state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
    }
}
// Manual time counts only the seconds given to SetIterationTime, leaving out building and freeing
// the ribbon.
BENCHMARK(BM_JoinIdenticalVertices)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
