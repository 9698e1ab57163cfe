// The conventions as tables (export/FileFormat.h), the one walk of parent
// cycles, the double-precision transform, and the one test of a .y3d file
// that view, import and info share.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Scratch.h"
#include "export/BonePlan.h"
#include "export/FileFormat.h"
#include "math/Transform.h"
#include "reader/ParentGraph.h"
#include "reader/Y3dReader.h"

namespace {

namespace fs = std::filesystem;
using namespace y3d;
using namespace y3d::testing;

// Most tests in this file call the library directly and hold its tables against values written out
// here; the last one runs the program and follows the same tables into an HTML page. This one
// checks that code and prefix each lead back to the one entry they came from. A failed insert into
// either set means two kinds share a code or a letter, which would make that lookup ambiguous.
TEST(NodeKinds, EachKindIsFoundByItsCodeAndItsPrefix) {
    std::set<std::uint16_t> codes;
    std::set<char> prefixes;
    for (const cNodeKind& kind : kNodeKinds) {
        SCOPED_TRACE(kind.name);
        EXPECT_TRUE(codes.insert(kind.code).second);
        EXPECT_TRUE(prefixes.insert(kind.prefix).second);
        // Compares addresses: the lookup must return the table's own entry, not a copy. The loop
        // variable has to be a reference for this to hold.
        EXPECT_EQ(NodeKindOf(kind.code), &kind);
        EXPECT_EQ(NodeTypeOfName(std::string(1, kind.prefix) + "_x"), kind.code);
        EXPECT_TRUE(IsTypePrefixLetter(kind.prefix));
        // Only lower case gives the kind.
        EXPECT_EQ(NodeTypeOfName(std::string(1, static_cast<char>(kind.prefix - 'a' + 'A')) + "_x"), kNodePlain);
    }
    // 2 lies in a gap between the known codes 0, 1, 3, 11 and 12, so it stands for any code the
    // table lacks: a null pointer, but a printable name.
    EXPECT_EQ(NodeKindOf(2), nullptr);
    EXPECT_STREQ(NodeKindName(2), "unknown");
    EXPECT_EQ(NodeTypeCodesText(), "0, 1, 3, 11 or 12");
    // The 22 letters left when e, l, m and s are taken out of the alphabet, with h moved to the
    // front. A new prefix letter in the table changes this text.
    EXPECT_EQ(PlainPrefixLetters(), "habcdfgijknopqrtuvwxyz");
    EXPECT_EQ(TypedBoneName(kNodeHardpoint, "gun"), "s_gun");
    EXPECT_EQ(TypedBoneName(kNodeMesh, "hull"), "m_hull");
    // A plain node has no prefixed name to offer, so the result is empty rather than "root".
    EXPECT_EQ(TypedBoneName(kNodePlain, "root"), "");
}

// The table also asks about the unknown code 2, which must give kNothing like a plain node.
TEST(NodeKinds, WhatFollowsEachRecord) {
    const struct {
        std::uint16_t code;
        eNodeFollows follows;
    } cases[] = {{kNodePlain, eNodeFollows::kNothing},        {kNodeMesh, eNodeFollows::kMeshBlock},
                 {kNodeHardpoint, eNodeFollows::kComment},    {kNodeLight, eNodeFollows::kNothing},
                 {kNodeEffect, eNodeFollows::kRepeatedName},  {2, eNodeFollows::kNothing}};
    for (const auto& c : cases) EXPECT_EQ(NodeFollows(c.code), c.follows) << c.code;
    EXPECT_EQ(kNodeRecordMinSize, 60u);
    EXPECT_EQ(kNodeRecordFieldsAfterName, 58u);
}

// The names are compared as a whole list, so a pass that is added, dropped or moved fails here.
// There are six names, and the final pass has the next number, 7.
TEST(BonePasses, TheOrderOfThePasses) {
    std::vector<std::string> names;
    for (const cBonePass& pass : kBonePasses) names.push_back(pass.name);
    EXPECT_EQ(names, (std::vector<std::string>{"lights", "damage", "hardpoints", "under m nodes", "meshes and hull0",
                                               "top"}));
    EXPECT_EQ(kFinalPass, 7);
    // The examples mark the borders of the rule: "DAMAGE" counts in upper case, but "M_hull"
    // doesn't, "mast" counts without an underscore, and "lightsx" shows that a longer word is no
    // match for "lights".
    for (const char* name : {"lights", "DAMAGE", "hardpoints", "m_hull", "mast"}) EXPECT_TRUE(NameSteersChildren(name)) << name;
    for (const char* name : {"", "lod0", "hull0", "lightsx", "M_hull"}) EXPECT_FALSE(NameSteersChildren(name)) << name;
}

// A cycle is listed from the node where the walk first enters it. With parents {1, 2, 3, 1} the
// walk goes from 0 to 1, 2, 3 and back to 1, so the cycle is {1, 2, 3}, and 0, which merely leads
// into it, is left out.
TEST(ParentGraph, EveryCycleOnceFromWhereTheWalkMeetsIt) {
    constexpr std::size_t N = kNoParent;
    const struct {
        const char* what;
        // Entry i holds the index of node i's parent, or N for a node without one.
        std::vector<std::size_t> parentOf;
        std::vector<std::vector<std::size_t>> cycles;
    } cases[] = {
        {"a tree", {N, 0, 0, 1}, {}},
        {"its own parent", {0, N}, {{0}}},
        {"two", {1, 0}, {{0, 1}}},
        {"entered from below", {1, 2, 3, 1}, {{1, 2, 3}}},
        {"two cycles", {1, 0, N, 4, 3, 3}, {{0, 1}, {3, 4}}},
        {"a chain under a cycle", {2, 0, 3, 2}, {{2, 3}}},
    };
    for (const auto& c : cases) {
        std::vector<std::vector<std::size_t>> found;
        // A span doesn't own its elements, so each cycle is copied before the callback returns.
        ForEachParentCycle(c.parentOf, [&](std::span<const std::size_t> cycle) {
            found.emplace_back(cycle.begin(), cycle.end());
        });
        EXPECT_EQ(found, c.cycles) << c.what;
    }
}

// A determinant of 1 shows that the transform neither scales nor mirrors, which a rigid inverse
// depends on. The tolerance of 1e-12 is far finer than float can hold, so a step done in single
// precision would fail.
TEST(Transform, TheRigidInverseUndoesTheRigidTransform) {
    const cTransform t = cTransform::Rigid({1.5f, -2.0f, 3.25f}, {0.3, -1.1, 2.4});
    EXPECT_NEAR(t.Determinant3(), 1.0, 1e-12);
    const cTransform back = t.RigidInverse() * t;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(back.m[r][c], r == c ? 1.0 : 0.0, 1e-12) << r << c;
    const std::array<double, 3> p = t.Point(0, 0, 0);
    // An exact comparison works because 1.5, -2 and 3.25 have exact binary forms, and the origin
    // is moved by the translation alone.
    EXPECT_EQ(p, (std::array<double, 3>{1.5, -2.0, 3.25}));
    EXPECT_TRUE(cTransform::Identity().IsIdentity());
}

// A .y3d file under another name is read as one by every verb that reads
// both kinds; a file named .y3d is one whatever it holds (its read says
// what is wrong), any other by its magic.
TEST(Y3dFile, ARenamedFileIsReadAsOneByEveryVerb) {
    const cScratch folder("conventions");
    ASSERT_EQ(folder.Y3d({"export", std::string(Y3D_SOURCE_DIR) + "/examples/ship.json", "-o", "ship.y3d"}).exitCode, 0);
    // The same bytes under an extension that says nothing, so only the content can identify the
    // file.
    fs::copy_file(folder.Path("ship.y3d"), folder.Path("ship.model"));
    // Opening the stream creates the file, and the temporary is destroyed at the end of the
    // statement, which closes it before anyone reads it.
    std::ofstream(folder.Path("empty.y3d")) << "";
    std::ofstream(folder.Path("text.json")) << "{}";
    EXPECT_TRUE(IsY3dFile(folder.Path("ship.model")));
    EXPECT_TRUE(IsY3dFile(folder.Path("empty.y3d")));
    EXPECT_FALSE(IsY3dFile(folder.Path("text.json")));

    const std::vector<std::vector<std::string>> runs = {
        {"view", "ship.model", "-o", "ship.html"}, {"info", "ship.model"}, {"import", "ship.model", "-o", "back.json"}};
    for (const auto& args : runs) {
        const cProcessResult r = folder.Y3d(args);
        EXPECT_EQ(r.exitCode, 0) << args[0] << ": " << r.err;
    }
    std::ifstream in(folder.Path("ship.html"));
    // The extra parentheses around the first iterator keep the compiler from reading this line as
    // a function declaration.
    const std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(html.find("ship.model, "), std::string::npos);  // the file itself, not an export of it

    // The page carries the conventions its script shows the nodes by.
    const std::string open = "<script type=\"application/json\" id=\"model-data\">";
    const std::size_t start = html.find(open) + open.size();
    // The data ends at the first closing script tag after its start, so parsing also fails if the
    // embedded JSON itself contains that tag.
    const nlohmann::json data = nlohmann::json::parse(html.substr(start, html.find("</script>", start) - start));
    // An ASSERT, because the next line reads element 2, and indexing a const JSON array past its
    // end is undefined.
    ASSERT_EQ(data["conventions"]["nodeKinds"].size(), std::size(kNodeKinds));
    EXPECT_EQ(data["conventions"]["nodeKinds"][2]["label"], "hardpoint");
    EXPECT_EQ(data["conventions"]["passes"].size(), static_cast<std::size_t>(kBonePassCount));
    EXPECT_EQ(data["conventions"]["defaultTree"].size(), static_cast<std::size_t>(kDefaultNodeCount));
}

}  // namespace
