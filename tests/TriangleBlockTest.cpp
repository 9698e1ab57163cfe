// A mesh's triangles in one block of indices are let go with the scene, as
// are faces each with their own indices and a block of one face; the
// sanitizer tree checks that each is freed once, with its own kind of delete.
#include <gtest/gtest.h>

#include <assimp/scene.h>

#include "import/SourceScene.h"
#include "import/TriangleBlock.h"

namespace {

aiMesh* Mesh(unsigned faces, bool block) {
    auto* mesh = new aiMesh;
    if (block) {
        y3d::MakeTriangleBlock(*mesh, faces);
    } else {
        mesh->mFaces = new aiFace[faces];
        mesh->mNumFaces = faces;
        for (unsigned f = 0; f < faces; ++f) {
            mesh->mFaces[f].mNumIndices = 3;
            mesh->mFaces[f].mIndices = new unsigned[3]{0, 1, 2};
        }
    }
    return mesh;
}

TEST(TriangleBlock, ScenesOfEitherKindAreLetGo) {
    y3d::cSourceScenePtr scene = std::make_unique<y3d::cSourceScene>();
    for (aiMesh* mesh : {Mesh(1000, true), Mesh(1, true), Mesh(7, false), Mesh(0, true)}) {
        scene->meshes.push_back(mesh);
        scene->Own(mesh);
    }
    const aiMesh& block = *scene->meshes[0];
    ASSERT_EQ(block.mNumFaces, 1000u);
    for (unsigned f = 0; f < block.mNumFaces; ++f) {
        ASSERT_EQ(block.mFaces[f].mNumIndices, 3u);
        ASSERT_EQ(block.mFaces[f].mIndices, block.mFaces[0].mIndices + 3 * f);
        ASSERT_EQ(block.mFaces[f].mIndices[2], 0u);
    }
    EXPECT_EQ(scene->meshes[3]->mFaces, nullptr);
    scene.reset();
    EXPECT_EQ(scene, nullptr);
}

}  // namespace
