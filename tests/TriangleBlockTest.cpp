// A mesh of our readers holds its triangles in one block of the scene, a
// mesh of Assimp's its own faces; the scene reads either as a list of faces
// and lets both go (the sanitizer tree checks that each is freed once, with
// its own kind of delete).
#include <gtest/gtest.h>

#include <assimp/scene.h>

#include "import/SourceScene.h"
#include "import/TriangleBlock.h"

namespace {

TEST(TriangleBlock, ScenesOfEitherKindAreReadAndLetGo) {
    y3d::cSourceScenePtr scene = std::make_unique<y3d::cSourceScene>();
    for (const unsigned faces : {1000u, 1u, 0u}) {
        auto* mesh = new aiMesh;
        scene->Own(mesh);
        scene->meshes.push_back(mesh);
        unsigned* block = scene->AddTriangles(*mesh, faces);
        for (unsigned i = 0; i < 3 * faces; ++i) {
            EXPECT_EQ(block[i], 0u);
            block[i] = i;
        }
    }
    auto* assimp = new aiMesh;
    assimp->mFaces = new aiFace[7];
    assimp->mNumFaces = 7;
    for (unsigned f = 0; f < 7; ++f) {
        assimp->mFaces[f].mNumIndices = f == 6 ? 2 : 3;
        assimp->mFaces[f].mIndices = new unsigned[3]{f, f + 1, f + 2};
    }
    scene->Own(assimp);
    scene->meshes.push_back(assimp);

    const y3d::cFaceList block = scene->Faces(*scene->meshes[0]);
    ASSERT_EQ(block.count, 1000u);
    EXPECT_EQ(scene->meshes[0]->mFaces, nullptr);
    for (unsigned f = 0; f < block.count; ++f) {
        ASSERT_EQ(block.Size(f), 3u);
        ASSERT_EQ(block.Indices(f)[2], 3 * f + 2);
    }
    EXPECT_EQ(scene->Faces(*scene->meshes[1]).Indices(0)[1], 1u);
    EXPECT_TRUE(scene->Faces(*scene->meshes[2]).Missing());  // no triangles: nothing to read
    const y3d::cFaceList own = scene->Faces(*assimp);
    EXPECT_EQ(own.count, 7u);
    EXPECT_EQ(own.Size(6), 2u);
    EXPECT_EQ(own.Indices(4)[0], 4u);

    // A mesh that claims faces it does not have reads as missing them.
    aiMesh claims;
    claims.mNumFaces = 3;
    EXPECT_TRUE(scene->Faces(claims).Missing());
    scene.reset();
    EXPECT_EQ(scene, nullptr);
}

}  // namespace
