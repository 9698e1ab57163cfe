// Numbers of 20 digits or more load as their nearest value wherever they
// stand (a vertex, a normal, a colour, a bone's place), in a small text and
// in a large one whose rows are read apart: some of them the JSON parser
// alone reads wrong (0.95000000000000000000 as 0.0277).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/JsonText.h"
#include "model/ModelJson.h"

namespace {

// Builds model descriptions around one long number and checks that parsing gives back exactly the
// expected float. Each text and value pair is placed in a generated description, once with a
// single row and once with 40000, and the loaded fields are compared without tolerance. A second
// test checks directly which texts count as having many digits.
struct cCase {
    const char* text;
    double value;
};

constexpr cCase kCases[] = {
    {"0.95000000000000000000", 0.95},
    {"0.1000000000000000055511151231257827", 0.1},
    {"-0.50000000000000000000000", -0.5},
    {"12.500000000000000000001", 12.5},
    {"0.00000000000000000000000001e26", 1.0},
    {"123456789012345678901234", 123456789012345678901234.0},
    {"0.7071067811865475244008443621", 0.7071067811865475244008443621},
};

// The number goes into columns 0 and 3 of each vertex and column 1 of each normal, so the checks
// must read those same places. All triangle indices are 0, which stays valid even with one row.
std::string Description(const std::string& number, std::size_t rows) {
    std::string vertices, normals, triangles;
    for (std::size_t i = 0; i < rows; ++i) {
        const char* comma = i == 0 ? "" : ",\n";
        vertices += comma + ("[" + number + ", 0, 0, " + number + ", 0]");
        normals += comma + ("[0, " + number + ", 0]");
        // The explicit std::string is needed because two plain character pointers cannot be added.
        triangles += comma + std::string("[0, 0, 0, 0, 0, 0]");
    }
    return "{\"materials\": [{\"name\": \"hull\", \"diffuse\": [" + number + ", 0, 0, 1]}],\n"
           "\"meshes\": [{\"name\": \"m\", \"material\": 0,\n\"vertices\": [" + vertices + "],\n\"normals\": [" +
           normals + "],\n\"triangles\": [" + triangles + "]}],\n"
           "\"bones\": [{\"name\": \"m_hull\", \"position\": [" + number + ", 0, 0]}]}\n";
}

TEST(JsonLongNumber, ManyDigitsLoadAsTheirNearestValue) {
    for (const cCase& c : kCases) {
        SCOPED_TRACE(c.text);
        const float expected = static_cast<float>(c.value);
        for (const std::size_t rows : {std::size_t{1}, std::size_t{40000}}) {
            SCOPED_TRACE(rows);
            const std::string text = Description(c.text, rows);
            // Keeps the two sizes on opposite sides of 1 MiB: with a 22-character number a row
            // takes about 111 bytes, so 40000 rows give about 4.4 MB.
            ASSERT_EQ(rows > 1, text.size() > (1u << 20));
            const y3d::cModelLoadResult loaded = y3d::ParseModelDescription(text, "long.json");
            ASSERT_TRUE(loaded.ok) << loaded.error;
            const y3d::cMeshDescription& mesh = loaded.description.meshes[0];
            EXPECT_EQ(mesh.vertices.front()[0], expected);
            EXPECT_EQ(mesh.vertices.back()[3], expected);
            EXPECT_EQ(mesh.normals.back()[1], expected);
            EXPECT_EQ(loaded.description.materials[0].diffuse[0], expected);
            EXPECT_EQ(loaded.description.bones[0].position[0], expected);
        }
    }
}

TEST(JsonLongNumber, OnlyNumbersOfTwentyDigitsAreReadAgain) {
    struct cRow {
        const char* text;
        bool many;
    };
    // Digits before and after the point count together, a leading zero included:
    // 0.123456789012345678 has 19, one digit more makes 20. Exponent digits do not count, text
    // after the number is ignored, and a quoted string or a number starting with 00 is refused.
    constexpr cRow kRows[] = {
        {"1234567890123456789", false},        {"12345678901234567890", true},
        {"0.123456789012345678", false},       {"0.1234567890123456789", true},
        {"-1.2345678901234567890e-5", true},   {"1.5e100000000000000000", false},
        {"0.95000000000000000000 ,", true},    {"\"0.95000000000000000000\"", false},
        {"1e400000000000000000000", false},    {"00.000000000000000000001", false},
    };
    for (const cRow& row : kRows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(y3d::json_text::HasManyDigits(row.text), row.many);
        double value = 0;
        EXPECT_EQ(y3d::json_text::ReadManyDigitNumber(row.text, value), row.many);
    }
    // Beyond double's range: left to the parser, which refuses it.
    double value = 0;
    EXPECT_FALSE(y3d::json_text::ReadManyDigitNumber("1234567890123456789012e400", value));
}

}  // namespace
