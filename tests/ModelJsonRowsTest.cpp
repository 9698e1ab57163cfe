// A large description (over 1 MiB) has its rows read on several threads:
// the values are the walk's, bit for bit, whatever the way a number is
// written, and a fault's message is the first in the text's order, with its
// line and column, whatever the number of threads and wherever the pieces
// are cut.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "model/ModelJson.h"
#include "model/ModelJsonRows.h"

namespace {

// Every count here is held to one and the same expectation, so a result that shifts with the
// number of threads fails. 3 is there beside the powers of two so that the work is also shared out
// unevenly.
constexpr unsigned kThreads[] = {1, 2, 3, 4, 8};

// Floats are compared by their bits because == takes -0 and +0 for equal, and several number forms
// below differ in just that sign. memcpy is the well-defined way to read the bits of a float.
std::uint32_t Bits(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

// The size from which rows are read apart stays at its default, so the length of the text alone
// decides which way it is read. The name "big.json" opens each error message that
// FirstFaultInTheTextWins expects.
y3d::cModelLoadResult Load(const std::string& text, unsigned threads) {
    y3d::cModelLoadOptions options;
    options.threads = threads;
    return y3d::ParseModelDescription(text, "big.json", options);
}

// A text of one mesh whose rows are given, one per line.
struct cText {
    // Offsets in the three lists below index into this string, so nothing may be inserted before a
    // row once its offset is recorded.
    std::string text;
    std::vector<std::size_t> vertexAt, normalAt, triangleAt;  // where each row begins
};

// Rows are pasted in as given, unchecked, so a test can pass broken ones and still learn where
// they stand. The single material "hull" is needed for "material": 0 to name something. An empty
// list becomes an array with only white space inside.
cText MeshText(const std::vector<std::string>& vertices, const std::vector<std::string>& normals,
               const std::vector<std::string>& triangles) {
    cText t;
    t.text = "{\"materials\": [{\"name\": \"hull\"}],\n\"meshes\": [{\"name\": \"big\", \"material\": 0,\n";
    const auto rows = [&](const char* key, const std::vector<std::string>& list, std::vector<std::size_t>& at) {
        t.text += std::string("  \"") + key + "\": [";
        for (std::size_t i = 0; i < list.size(); ++i) {
            t.text += i == 0 ? "\n    " : ",\n    ";
            // Taken after the separator and before the row is appended, so the offset is that of
            // the row's own first character and not of the comma or the indent.
            at.push_back(t.text.size());
            t.text += list[i];
        }
        t.text += "\n  ]";
    };
    rows("vertices", vertices, t.vertexAt);
    t.text += ",\n";
    rows("normals", normals, t.normalAt);
    t.text += ",\n";
    rows("triangles", triangles, t.triangleAt);
    t.text += "\n}]}\n";
    return t;
}

std::string Where(const std::string& text, std::size_t at) {
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i < at; ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// Every way JSON writes a number, each loaded through the rows' reader of a
// large text and through the walk of a small one: the same bits.
TEST(ModelJsonRows, NumbersReadAsTheWalkReadsThem) {
    const std::vector<std::string> forms = {
        "0", "-0", "1", "-1.5", "1e5", "1E+5", "2.5e-3", "0.000001", "123456789012345678901234", "3.4028234e38",
        "-3.4028235e38", "1e-45", "1.4e-45", "7e-46", "0.1", "9007199254740993", "0.30000000000000004", "1e-400",
        "-1e-400", "4.9e-324", "2.2250738585072011e-308", "0.1000000000000000055511151231257827",
        "12345678.87654321", "1.00000001", "100000000000000000000000000000000000000", "5e-324", "0e999999",
        "0.0000000000000000000000000000000000001", "8388609.5", "16777217", "1.5e+0", "1E-0"};
    // Each of these is a whole number of at most 99, in plain and in unusual spellings. They must
    // stay below the number of vertices and normals in the small text (288), or the load would be
    // refused.
    const std::vector<std::string> indices = {"0", "7", "10", "99", "1.0", "1e1", "-0", "5E0", "0.0"};
    // Row i takes form i % 32 and index i % 9. As 32 and 9 share no factor, the pairs repeat only
    // after 288 rows, which is the length of the small text.
    const auto build = [&](std::size_t count) {
        std::vector<std::string> v, n, t;
        for (std::size_t i = 0; i < count; ++i) {
            const std::string& f = forms[i % forms.size()];
            // The uneven blanks and the tab are part of the test: white space may stand before and
            // after a comma inside a row.
            v.push_back("[" + f + ", " + forms[(i + 1) % forms.size()] + ",0,  " + f + " ,\t" + f + "]");
            // Strips a leading minus before adding one, so that "-1.5" does not become "--1.5",
            // which is no JSON number.
            n.push_back("[ " + f + " , -" + (f[0] == '-' ? f.substr(1) : f) + ", 1 ]");
            const std::string& x = indices[i % indices.size()];
            t.push_back("[" + x + ", 1, 2, " + x + ", 3, 99]");
        }
        return MeshText(v, n, t);
    };
    const cText small = build(forms.size() * indices.size());
    const cText big = build(forms.size() * indices.size() * 80);
    // These two checks keep the comparison meaningful: the small text has to stay under 1 MiB to
    // take the walk and the big one has to pass it to have its rows read on threads.
    ASSERT_LT(small.text.size(), 1u << 20);
    ASSERT_GT(big.text.size(), 1u << 20);
    const y3d::cModelLoadResult walked = Load(small.text, 1);
    ASSERT_TRUE(walked.ok) << walked.error;
    const y3d::cMeshDescription& w = walked.description.meshes[0];
    for (const unsigned threads : kThreads) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        const y3d::cModelLoadResult loaded = Load(big.text, threads);
        ASSERT_TRUE(loaded.ok) << loaded.error;
        const y3d::cMeshDescription& m = loaded.description.meshes[0];
        ASSERT_EQ(m.vertices.size(), big.vertexAt.size());
        ASSERT_EQ(m.normals.size(), big.normalAt.size());
        ASSERT_EQ(m.triangles.size(), big.triangleAt.size());
        for (std::size_t i = 0; i < m.vertices.size(); ++i) {
            // The big text repeats the small one's rows 80 times, so row 300 of the big one is row
            // 12 of the small one.
            const std::size_t s = i % w.vertices.size();
            for (std::size_t c = 0; c < 5; ++c) ASSERT_EQ(Bits(m.vertices[i][c]), Bits(w.vertices[s][c])) << i << " " << c;
            for (std::size_t c = 0; c < 3; ++c) ASSERT_EQ(Bits(m.normals[i][c]), Bits(w.normals[s][c])) << i << " " << c;
            ASSERT_EQ(m.triangles[i], w.triangles[s]) << i;
        }
    }
}

// The rows' reader itself, on many pieces: each number written plainly is
// taken, with the walk's bits; what it refuses (numbers beyond double's
// range, an index such as 1.0) it refuses as a whole, for the walk to read.
TEST(ModelJsonRows, ReaderTakesPlainNumbersWithTheWalksBits) {
    // A plainly written number has to be taken, while one marked false may go either way. If it is
    // taken after all, its bits are still checked below.
    struct cForm {
        std::string text;
        bool taken;  // false: it may be refused
    };
    const std::vector<cForm> forms = {
        {"0", true}, {"-0", true}, {"1", true}, {"-1.5", true}, {"1e5", true}, {"1E+5", true}, {"2.5e-3", true},
        {"0.000001", true}, {"123456789012345678901234", false}, {"3.4028234e38", true}, {"-3.4028235e38", true},
        {"1e-45", true}, {"7e-46", true}, {"0.1", true}, {"9007199254740993", true}, {"0.30000000000000004", true},
        {"0.1000000000000000055511151231257827", false}, {"12345678.87654321", true}, {"16777217", true},
        {"1.5e+0", true}, {"1E-0", true}, {"-0.70710677", true}, {"2.4999999e-05", true},
        {"1234567890123456789", true}, {"0.000000000000000000001234567890123456789", false},
        {"1e-400", false}, {"4.9e-324", false}, {"0e999999", false}};
    for (const cForm& form : forms) {
        SCOPED_TRACE(form.text);
        // The form stands in columns 0 and 2 as written and in column 4 with a minus, so both
        // signs of each number go through the reader.
        const std::string row = "[" + form.text + ", 0, " + form.text + ",1, -" + (form.text[0] == '-' ? form.text.substr(1) : form.text) + "]";
        // The reference comes from a text of one row, far below the size at which rows are read
        // apart, so the walk itself reads it.
        const y3d::cModelLoadResult walked = Load(MeshText({row}, {}, {}).text, 1);
        ASSERT_TRUE(walked.ok) << walked.error;
        std::string rows = "[";
        for (int i = 0; i < 40000; ++i) rows += (i ? ",\n " : "") + row;
        rows += "\n]";
        y3d::cRowsReader reader(4);
        const std::size_t job = reader.Add(rows, y3d::eRows::kVertices);
        // The order matters: Add gives the job, Finish tells whether the rows were taken, and only
        // after a true answer does Take fetch that job's rows.
        const bool taken = reader.Finish();
        if (form.taken) {
            EXPECT_TRUE(taken);
        }
        // A refusal leaves nothing to compare, and for a form marked false it is a proper outcome.
        if (!taken) continue;
        std::vector<std::array<float, 5>> out;
        reader.Take(job, out);
        ASSERT_EQ(out.size(), 40000u);
        for (const auto& r : out)
            for (std::size_t c = 0; c < 5; ++c) ASSERT_EQ(Bits(r[c]), Bits(walked.description.meshes[0].vertices[0][c]));
    }
    // Unlike the number forms above, the flag is exact here: 65535 must be taken, and 65536, "-0"
    // or "1.0" must be refused. "00" is no JSON number at all, so the reader has to turn it down
    // too.
    const std::vector<std::pair<std::string, bool>> indices = {
        {"0", true}, {"7", true}, {"65535", true}, {"1.0", false}, {"1e1", false}, {"-0", false}, {"00", false},
        {"65536", false}, {"-1", false}};
    for (const auto& [index, taken] : indices) {
        std::string rows = "[";
        for (int i = 0; i < 40000; ++i) rows += std::string(i ? "," : "") + "[" + index + ",1,2,3,4,5]";
        rows += "]";
        y3d::cRowsReader reader(3);
        const std::size_t job = reader.Add(rows, y3d::eRows::kTriangles);
        EXPECT_EQ(reader.Finish(), taken) << index;
        if (!taken) continue;
        std::vector<std::array<std::uint16_t, 6>> out;
        reader.Take(job, out);
        ASSERT_EQ(out.size(), 40000u);
        EXPECT_EQ(out[39999][0], std::stoi(index));
    }
}

// Random finite floats of every magnitude, written by the writer in their
// shortest form, come back bit for bit through the threads.
TEST(ModelJsonRows, WrittenDescriptionComesBack) {
    // The seed is fixed and mt19937's sequence is set by the standard, so a failing float turns up
    // again on the next run.
    std::mt19937 random(26);
    y3d::cModelDescription d;
    y3d::cMeshDescription mesh;
    mesh.name = "big";
    // Draws random bit patterns rather than random values, which spreads the floats over all
    // exponents, tiny ones included. Patterns of infinity and NaN (1 in 256) are drawn again, as
    // the writer refuses numbers that are not finite.
    const auto any = [&] {
        for (;;) {
            const std::uint32_t bits = static_cast<std::uint32_t>(random());
            float f;
            std::memcpy(&f, &bits, 4);
            if (std::isfinite(f)) return f;
        }
    };
    for (int i = 0; i < 40000; ++i) {
        mesh.vertices.push_back({any(), any(), any(), any(), any()});
        mesh.normals.push_back({any(), any(), any()});
    }
    for (int i = 0; i < 20000; ++i) {
        // Stays below 40000, the number of vertices and of normals, so every index names an item,
        // and it fits in 16 bits.
        const auto index = [&] { return static_cast<std::uint16_t>(random() % 40000); };
        mesh.triangles.push_back({index(), index(), index(), index(), index(), index()});
    }
    d.meshes.push_back(mesh);
    const y3d::cModelWriteResult written = y3d::WriteModelDescription(d);
    ASSERT_TRUE(written.ok) << written.error;
    ASSERT_GT(written.text.size(), 1u << 20);
    for (const unsigned threads : kThreads) {
        const y3d::cModelLoadResult loaded = Load(written.text, threads);
        ASSERT_TRUE(loaded.ok) << loaded.error;
        const y3d::cMeshDescription& m = loaded.description.meshes.at(0);
        ASSERT_EQ(m.vertices.size(), mesh.vertices.size());
        for (std::size_t i = 0; i < m.vertices.size(); ++i) {
            // Compared by bits since the random patterns can hold -0, which == would let pass as
            // +0.
            for (std::size_t c = 0; c < 5; ++c) ASSERT_EQ(Bits(m.vertices[i][c]), Bits(mesh.vertices[i][c]));
            for (std::size_t c = 0; c < 3; ++c) ASSERT_EQ(Bits(m.normals[i][c]), Bits(mesh.normals[i][c]));
        }
        ASSERT_EQ(m.triangles, mesh.triangles);
    }
}

// Faults in rows that different threads read: the message of the first in
// the text, at its line and column, however many threads read them.
TEST(ModelJsonRows, FirstFaultInTheTextWins) {
    constexpr std::size_t kRows = 30000;  // about 1.6 MB: several pieces per array
    // Replaces one row of one array. The text need not be a valid row, nor even a closed one.
    struct cEdit {
        int array;  // 0 vertices, 1 normals, 2 triangles
        std::size_t row;
        std::string text;
    };
    // The edits are listed in any order. The fault told must be the first in the text, where
    // vertices come before normals and normals before triangles, not the first in the list.
    struct cCase {
        std::vector<cEdit> edits;
        std::size_t first;   // the edit whose fault is told
        std::size_t column;  // where in its row the fault is
        std::string message;
    };
    const std::vector<cCase> cases = {
        {{{0, 29000, "[0, 0, 0, 0, 0, 0]"}, {0, 3, "[0, 0, 1e39, 0, 0]"}}, 1, 7,
         "meshes[0].vertices[3][2]: 1e39 is too large for f32"},
        {{{0, 20000, "[0, 0, 0, 0]"}, {0, 25000, "[0, 0, 1e39, 0, 0]"}}, 0, 0,
         "meshes[0].vertices[20000]: 4 numbers, expected 5"},
        {{{2, 100, "[0, 1.5, 0, 0, 0, 0]"}, {1, 29999, "[0, \"x\", 0]"}}, 1, 4,
         "meshes[0].normals[29999][1]: expected a number, found a string"},
        {{{2, 15000, "[0, 1, 65536, 0, 0, 0]"}, {2, 29000, "[0, 1.5, 0, 0, 0, 0]"}}, 0, 7,
         "meshes[0].triangles[15000][2]: 65536 is above 65535"},
        {{{1, 12345, "[0, 0, ]"}}, 0, 7, "invalid JSON: expected a value, found ']'"},
        {{{2, 29999, "[0, 1, 2, 2, 1, 0]"}, {2, 29998, "[0, 0, 0, 0, 0, 0"}, {0, 10, "[0, 0, 0, 0, 0]"}}, 0, 0,
         "meshes[0].triangles[29998]: more than 6 numbers"},
        {{{2, 5, "[0, 0, 31000, 0, 0, 0]"}}, 0, 7, "meshes[0].triangles[5][2]: 31000 names no vertex (the mesh has 30000)"},
        {{{0, 7, "[0, 0, 0, 0, 01]"}, {2, 8, "[0, 1.5, 0, 0, 0, 0]"}}, 0, 13, "invalid JSON: invalid number"},
    };
    std::vector<std::string> v(kRows, "[0.25, -1, 3.5e-3, 0.5, 1]"), n(kRows, "[0, 0.70710677, -0.70710677]"),
        t(kRows, "[0, 1, 2, 2, 1, 0]");
    for (const cCase& c : cases) {
        // Fresh copies of the good rows for each case, so that no edit carries over into the next
        // one.
        std::vector<std::string> rows[3] = {v, n, t};
        for (const cEdit& e : c.edits) rows[e.array][e.row] = e.text;
        const cText text = MeshText(rows[0], rows[1], rows[2]);
        ASSERT_GT(text.text.size(), 1u << 20);
        const cEdit& first = c.edits[c.first];
        const std::vector<std::size_t>& at = first.array == 0 ? text.vertexAt : first.array == 1 ? text.normalAt : text.triangleAt;
        // The place is worked out from the recorded offset, independently of the loader, and then
        // compared with the whole message and not just its end.
        const std::string expected = "big.json: " + Where(text.text, at[first.row] + c.column) + ": " + c.message;
        for (const unsigned threads : kThreads) {
            const y3d::cModelLoadResult loaded = Load(text.text, threads);
            EXPECT_FALSE(loaded.ok);
            EXPECT_EQ(loaded.error, expected) << "threads " << threads;
        }
    }
}

}  // namespace
