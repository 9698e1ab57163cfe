// A large description has its arrays of rows cut out of the text that
// simdjson walks and read apart: whatever the text (strings that hold
// brackets, quotes or the rows' keys, rows that are no rows, faults in them
// or around them), it must load as the general walk loads it: the same
// verdict, the same message with line and column, the same values bit for
// bit, on any number of threads. The tests lower the size from which the
// rows are read apart, so that small texts take that way.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "model/ModelJson.h"

namespace {

constexpr unsigned kThreads[] = {1, 2, 3, 4, 8};

y3d::cModelLoadResult Load(const std::string& text, unsigned threads, std::size_t rowsApartBytes) {
    y3d::cModelLoadOptions options;
    options.threads = threads;
    options.rowsApartBytes = rowsApartBytes;
    return y3d::ParseModelDescription(text, "m.json", options);
}

// The text loaded with its rows read apart, on every number of threads,
// against the general walk (which reads every row itself). Returns the walk's.
y3d::cModelLoadResult ExpectSameAsTheWalk(const std::string& text, std::size_t rowsApartBytes = 0) {
    const y3d::cModelLoadResult walked = Load(text, 1, SIZE_MAX);
    const y3d::cModelWriteResult walkedText =
        walked.ok ? y3d::WriteModelDescription(walked.description) : y3d::cModelWriteResult{};
    for (const unsigned threads : kThreads) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        const y3d::cModelLoadResult apart = Load(text, threads, rowsApartBytes);
        EXPECT_EQ(apart.ok, walked.ok);
        EXPECT_EQ(apart.error, walked.error);
        if (apart.ok && walked.ok) {
            // The writer writes every value, each f32 in a form of its own bits.
            const y3d::cModelWriteResult apartText = y3d::WriteModelDescription(apart.description);
            EXPECT_TRUE(apartText.ok && walkedText.ok);
            EXPECT_EQ(apartText.text, walkedText.text);
        }
    }
    return walked;
}

const std::string kMesh = "{\"meshes\": [{\"name\": \"m\", ";
const std::string kRows = "\"vertices\": [[0, 0, 0, 0, 0], [1, 0, 0, 1, 0], [0, 1, 0, 0, 1]], "
                          "\"normals\": [[0, 0, 1]], \"triangles\": [[0, 1, 2, 0, 0, 0]]";

TEST(ModelJsonRowsApart, AnyTextLoadsAsTheWalkLoadsIt) {
    struct cCase {
        std::string text;
        std::string error;  // empty: it loads; else the end of its message
    };
    std::string manyRows = "[0, 0, 0, 0, 0]";
    for (int i = 0; i < 14; ++i) manyRows += ",\n" + manyRows;
    const std::vector<cCase> cases = {
        // Rows as writers lay them out: space, tabs, CR LF and new lines anywhere between tokens.
        {kMesh + kRows + "}]}", ""},
        {kMesh + "\"vertices\" :\n [ \r\n\t[ 0 ,0,\t0 , 0,0 ]\n ,\n[1,1,1,1,1]\r\n\t] ,\n\"normals\":[[0,0,1]]}]}\n", ""},
        {kMesh + "\"vertices\":[[0,0,0,0,0]],\"normals\":[[0,0,1]],\"triangles\":[[0,0,0,0,0,0]]}]}", ""},
        {kMesh + "\"vertices\": [], \"normals\": [ \n ], \"triangles\": [\t]}]}", ""},
        {"\xEF\xBB\xBF" + kMesh + kRows + "}]}", ""},
        {kMesh + kRows + "}, {\"name\": \"n\", " + kRows + "}]}", ""},
        // Unusual spellings that the rows' reader leaves to the walk.
        {kMesh + "\"vertices\": [[0, 0, 0, 0, 0]], \"triangles\": [[1e0, 0.0, -0, 0, 0, 0]]}]}",
         "triangles[0][0]: 1 names no vertex (the mesh has 1)"},
        {kMesh + "\"vertices\": [[0.1000000000000000055511151231257827, 1e-400, 0e9, 0, 0]]}]}", ""},
        // Strings holding brackets, braces, quotes and the rows' keys, before, among and after the rows.
        {"{\"materials\": [{\"name\": \"[[0]]}\", \"diffuseTexture\": \"]], \\\"vertices\\\": [\"}],\n\"meshes\": [{\"name\": \"m\", " +
             kRows + "}]}",
         ""},
        {kMesh + kRows + "}], \"bones\": [{\"name\": \"b\", \"comment\": \"x\\\"vertices\\\": [[1,2,3,4,5]] y\"}]}", ""},
        {kMesh + kRows + "}], \"bones\": [{\"name\": \"b\", \"comment\": \"\\\\\\\"normals\\\": [[0,0,1]]}\"}]}", ""},
        {kMesh + kRows + "}], \"bones\": [{\"name\": \"b\", \"comment\": \"\\\"triangles\\\":[[0,1,2,0,0,0]],\"}]}", ""},
        {"{\"meshes\": [{\"name\": \"a\\\\\", " + kRows + "}]}", ""},
        {"{\"meshes\": [{\"name\": \"vertices\", \"material\": -1, " + kRows + "}]}", ""},
        {"{\"meshes\": [{\"name\": \"\\\"vertices\\\": [[0,0,0,0,0]]\", " + kRows + "}]}", ""},
        {kMesh + "\"vert\\u0069ces\": [[0, 0, 0, 0, 0]]}]}", ""},
        // The rows' keys where no rows belong, or in a key that only ends like one.
        {kMesh + "\"x\\\"vertices\": [[0, 0, 0, 0, 0]]}]}", "unknown key (known: name, material, vertices, normals, triangles)"},
        {kMesh + kRows + "}], \"bones\": [{\"name\": \"b\", \"comment\": \"\\\"vertices\": [[0, 0, 0, 0, 0]]}]}",
         "invalid JSON: expected ',' or '}', found ':'"},
        {"{\"vertices\": [[0, 0, 0, 0, 0]]}", "vertices: unknown key (known: materials, meshes, bones)"},
        {"{\"materials\": [{\"name\": \"a\", \"normals\": [[0, 0, 1]]}]}",
         "materials[0].normals: unknown key (known: name, ambient, diffuse, specular, diffuseTexture)"},
        {kMesh + "\"vertices\": [[0, 0, 0, 0, 0]], \"vertices\": [[0, 0, 0, 0, 0]]}]}", "meshes[0].vertices: given twice"},
        {kMesh + kRows + "}], \"bones\": [{\"name\": \"b\", \"position\": [0, 0, 0], \"triangles\": []}]}",
         "bones[0].triangles: unknown key (known: name, parent, position, rotation, comment)"},
        // Rows that are no rows: nested, strings, objects, brackets that do not match.
        {kMesh + "\"vertices\": [[[0, 0, 0, 0, 0]]]}]}", "expected a number, found an array"},
        {kMesh + "\"vertices\": [[0, 0, 0, 0, 0], \"a]\", [0, 0, 0, 0, 0]]}]}", "expected an array of 5 numbers, found a string"},
        {kMesh + "\"vertices\": [[\"]\", 0, 0, 0, 0]]}]}", "expected a number, found a string"},
        {kMesh + "\"vertices\": [[0, 0, 0, 0, 0]], \"normals\": [[\"}\", 0, 1]]}]}", "expected a number, found a string"},
        {kMesh + "\"vertices\": [[0, 0, 0, 0, 0], {\"x\": 1}]}]}", "expected an array of 5 numbers, found an object"},
        {kMesh + "\"vertices\": [[0, 0, 0, 0, 0]]], \"normals\": []}]}", "invalid JSON: expected ',' or '}', found ']'"},
        {kMesh + "\"vertices\": [[0, 0, 0, 0, 0], \"normals\": [[0, 0, 1]]}]}", "expected an array of 5 numbers, found a string"},
        {kMesh + "\"vertices\": [[0, 0, 0, 0, 0]] \"normals\": []}]}", "invalid JSON: expected ',' or '}', found '\"'"},
        {kMesh + "\"vertices\": [0, 0, 0, 0, 0]}]}", "expected an array of 5 numbers, found a number"},
        {kMesh + "\"vertices\": 5}]}", "expected an array of vertices, found a number"},
        // Faults inside the rows, and after them.
        {kMesh + "\"vertices\": [[0, 0, 0, 0, 0],\n [0, 0, 1e39, 0, 0]]}]}", "vertices[1][2]: 1e39 is too large for f32"},
        {kMesh + "\"vertices\": [[0, 0, 0, 0, 0],\n [0, 0, 0]]}]}", "vertices[1]: 3 numbers, expected 5"},
        {kMesh + "\"vertices\": [[0, 0, 0, 0, 0, ]]}]}", "vertices[0]: more than 5 numbers"},
        {kMesh + "\"vertices\": [[0, 0, 0, 0, ]]}]}", "invalid JSON: expected a value, found ']'"},
        {kMesh + "\"vertices\": [[0 0, 0, 0, 0]]}]}", "invalid JSON: expected ',' or ']', found '0'"},
        {kMesh + "\"vertices\": [[0, 0, 0, 0, 0],]}]}", "invalid JSON: expected a value, found ']'"},
        {kMesh + "\"vertices\": [[0, 0, 0, 0, 01]]}]}", "invalid JSON: invalid number"},
        {kMesh + "\"vertices\": [[0, 0, 0, 0, -]]}]}", "invalid JSON: invalid number"},
        {kMesh + "\"normals\": [[0, 0, 1]], \"triangles\": [[0, 0, 0, 0, 0, 65536]]}]}", "65536 is above 65535"},
        {kMesh + "\"vertices\": [[0, 0, 0, 0, 0]], \"triangles\": [[0, 0, 1, 0, 0, 0]]}]}",
         "triangles[0][2]: 1 names no vertex (the mesh has 1)"},
        {kMesh + kRows + "}], \"bones\": [{\"name\": \"b\", \"parent\": \"b\", \"comment\": \"" + std::string(40, 'x') + "\"}, {\"name\": \"" + std::string(32, 'b') + "\"}]}",
         "bones[1].name: 32 bytes, at most 31"},
        {kMesh + kRows + "}], \"bones\": [{\"name\": \"\xff\"}]}", "invalid UTF-8 inside a string (save the file as UTF-8)"},
        {kMesh + kRows + "}]} [[0, 0, 0, 0, 0]]", "invalid JSON: text after the end of the model description"},
        {kMesh + "\"vertices\": [[0, 0, 0, 0, 0]]", "invalid JSON: unexpected end of text, expected ',' or '}'"},
        {kMesh + "\"vertices\": [[0, 0, 0, 0, 0]", "invalid JSON: unexpected end of text, expected ',' or ']'"},
        {kMesh + "\"vertices\": [[0, 0, 0, 0, 0]]}]", "invalid JSON: unexpected end of text, expected ',' or '}'"},
        {kMesh + "\"vertices\": [[0, 0, 0, 0, 0]], \"name\": \"again\"}]}", "meshes[0].name: given twice"},
        // The walk fails while other threads may still read rows it handed over.
        {kMesh + "\"vertices\": []][[0, 0\xc5!, 1]],\n  \"triangles\": [, 1]], [\n  [}},}0}]}",
         "invalid JSON: invalid UTF-8 (save the file as UTF-8)"},
        {kMesh + "\"vert\\u0069ces\": [" + manyRows + "], \"colour\": 1}]}",
         "meshes[0].colour: unknown key (known: name, material, vertices, normals, triangles)"},
    };
    for (const cCase& c : cases) {
        SCOPED_TRACE(c.text);
        const y3d::cModelLoadResult walked = ExpectSameAsTheWalk(c.text);
        if (c.error.empty()) {
            EXPECT_TRUE(walked.ok) << walked.error;
        } else {
            EXPECT_FALSE(walked.ok);
            EXPECT_TRUE(walked.error.size() >= c.error.size() &&
                        walked.error.compare(walked.error.size() - c.error.size(), c.error.size(), c.error) == 0)
                << walked.error;
        }
    }
}

// A string that reads like rows (its quotes escaped) keeps its text, and the
// real rows around it their values, in a text large enough to be read apart
// without lowering the size; and a fault in the rows after it is told at its
// line and column.
TEST(ModelJsonRowsApart, RowsInsideAStringStayText) {
    std::string rows;
    for (int i = 0; i < 40000; ++i) rows += std::string(i ? ",\n    " : "") + "[0.25, -1, 3.5e-3, 0.5, " + std::to_string(i) + "]";
    const std::string comment = "x\\\"vertices\\\": [[1, 2, 3, 4, 5]], \\\"normals\\\": [[0, 0, 1]]} y";
    const std::string text = "{\"bones\": [{\"name\": \"b\", \"comment\": \"" + comment + "\"}],\n\"meshes\": [{\"name\": \"m\",\n  \"vertices\": [\n    " +
                             rows + "\n  ]}]}\n";
    ASSERT_GT(text.size(), std::size_t{1} << 20);
    const y3d::cModelLoadResult walked = ExpectSameAsTheWalk(text, std::size_t{1} << 20);
    ASSERT_TRUE(walked.ok) << walked.error;
    ASSERT_TRUE(walked.description.bones.at(0).comment.has_value());
    EXPECT_EQ(*walked.description.bones[0].comment, "x\"vertices\": [[1, 2, 3, 4, 5]], \"normals\": [[0, 0, 1]]} y");
    EXPECT_EQ(walked.description.meshes.at(0).vertices.size(), 40000u);
    EXPECT_EQ(walked.description.meshes[0].vertices[39999][4], 39999.0f);

    std::string broken = text;
    const std::size_t at = broken.find("[0.25, -1, 3.5e-3, 0.5, 30000]");
    ASSERT_NE(at, std::string::npos);
    broken.replace(at, 5, "[\"0\",");
    const y3d::cModelLoadResult refused = ExpectSameAsTheWalk(broken, std::size_t{1} << 20);
    EXPECT_EQ(refused.error, "m.json: line 30004, column 6: meshes[0].vertices[30000][0]: expected a number, found a string");
}

}  // namespace
