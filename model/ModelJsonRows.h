// The rows of a large model description (vertices, normals, triangles) read
// straight off the text, on several threads while the walk goes on.
//
// The reader takes only rows written plainly: an array of arrays of exactly
// N JSON numbers, JSON's white space between them; each number as the
// loader's walk reads it (an f32 through the nearest double, an index a run
// of digits up to 65535). Anything else (a fault, `1.0` as an index, a number
// beyond f32) is refused as a whole, and the caller reads the text the
// general way, which gives the value or the message with line and column.
// So the values are the walk's, bit for bit, and a fault's message is the
// first in the file's order whatever the threads.
#ifndef Y3D_MODEL_MODELJSONROWS_H
#define Y3D_MODEL_MODELJSONROWS_H

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

namespace y3d {

enum class eRows { kVertices, kNormals, kTriangles };

// One cut of an array of rows, and its rows once read.
struct cPiece {
    eRows kind;
    const char* begin;
    const char* end;
    bool leadingComma;  // the piece begins with the ',' after the row before it
    std::vector<std::array<float, 5>> vertices;
    std::vector<std::array<float, 3>> normals;
    std::vector<std::array<std::uint16_t, 6>> triangles;
    bool ok;
};

// Reads arrays of rows as they are added, on at most `threads` threads (this
// one among them, in Finish; 0: one per core; 1: here alone, in Finish, each
// array in one piece); with more, each array is cut into pieces of about a
// quarter of a MiB. The texts must stay until Finish.
class cRowsReader {
public:
    explicit cRowsReader(unsigned threads);
    ~cRowsReader();
    cRowsReader(const cRowsReader&) = delete;
    cRowsReader& operator=(const cRowsReader&) = delete;

    // An array's text from '[' to ']'; returns its number for Take.
    std::size_t Add(std::string_view text, eRows kind);

    // Waits for every piece, reading along. True when every text was plain
    // rows; then Take hands each array's rows over, once.
    bool Finish();
    void Take(std::size_t job, std::vector<std::array<float, 5>>& out);
    void Take(std::size_t job, std::vector<std::array<float, 3>>& out);
    void Take(std::size_t job, std::vector<std::array<std::uint16_t, 6>>& out);

private:
    void Work(bool helper);
    void Stop();

    unsigned threads_;
    std::deque<cPiece> pieces_;  // never moved once added: the helpers read them in place
    std::vector<std::size_t> firstPiece_;
    std::size_t next_ = 0;       // the next piece to read
    bool closed_ = false;
    bool refused_ = false;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::vector<std::thread> helpers_;
};

// Where the array of rows whose '[' is at `open` ends (just after its ']'),
// as far as a quick look can tell: the last ']' before the first '"' or '}'
// after `open`, with space and one ',' between them. nullptr when there is no
// such ']'. Whether the text between is rows, and so one array that ends
// there, is the reader's to find.
const char* RowsArrayEnd(const char* open, const char* limit);

}  // namespace y3d

#endif
