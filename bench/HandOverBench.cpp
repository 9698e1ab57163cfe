// How long the importer child's answer takes to reach the parent: through
// the pipe (the parent reads it into a string and waits for the child's
// exit) against sealed shared memory (the parent maps it and goes on), and
// shared memory that the parent readies while the child works, as an export
// does: there the child first takes as long as the import took here. The
// answer is the real one of the model file given: imported once here, then
// handed over by a child in each round.
//
//     y3d_bench_handover MODEL_FILE [ROUNDS]
//
// Per way: min and median of the hand-over (from the moment the child's
// work returns until the parent holds the bytes), and of the hand-over with
// the decoding of the answer.
#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "import/CompactForm.h"
#include "import/ImporterProcess.h"

namespace {

using cClock = std::chrono::steady_clock;

double Ms(cClock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct cFigures {
    std::vector<double> handOver, withDecoding;
};

void Print(const char* way, std::vector<double> values, const char* what) {
    std::sort(values.begin(), values.end());
    std::printf("%-7s %-24s min %8.2f ms  median %8.2f ms\n", way, what, values.front(), values[values.size() / 2]);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: y3d_bench_handover MODEL_FILE [ROUNDS]\n");
        return 2;
    }
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 11;
    y3d::cImporterRequest request;
    request.path = argv[1];
    const auto importing = cClock::now();
    const std::string prepared = y3d::ImportInThisProcess(request);
    const cClock::duration importTime = cClock::now() - importing;
    std::error_code sizeError;
    const std::size_t fileSize = static_cast<std::size_t>(std::filesystem::file_size(argv[1], sizeError));
    {
        y3d::cImportResult result;
        std::string detail;
        if (!y3d::DecodeImportResult(prepared, result, detail) || result.status != y3d::cImportResult::kImported) {
            std::fprintf(stderr, "\"%s\" did not import: %s %s\n", argv[1], detail.c_str(), result.reason.c_str());
            return 1;
        }
    }
    // The child notes when its work is done in memory that both processes see.
    auto* done = static_cast<cClock::time_point*>(
        mmap(nullptr, sizeof(cClock::time_point), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    if (done == MAP_FAILED) return 1;
    std::string copy = prepared;  // the child moves this out as its answer
    bool working = false;         // the child first works as long as the import
    const auto work = [&]() -> std::string {
        if (working) std::this_thread::sleep_for(importTime);
        std::string answer = std::move(copy);
        *done = cClock::now();
        return answer;
    };

    enum cWay { kPipe, kMemory, kReadied };
    cFigures figures[3];
    for (int round = 0; round <= rounds; ++round) {
        for (const cWay way : {kPipe, kMemory, kReadied}) {
            y3d::cProcessLimits limits;
            limits.sharedMemory = way != kPipe;
            // As the export sets it: a binary file's answer is about its size.
            if (way == kReadied) limits.faultAheadBytes = fileSize;
            working = way == kReadied;
            y3d::cChildAnswer answer;
            std::string failure;
            if (!y3d::RunInChildProcess(work, limits, answer, failure)) {
                std::fprintf(stderr, "the hand-over failed: %s\n", failure.c_str());
                return 1;
            }
            const auto held = cClock::now();
            y3d::cImportResult result;
            std::string detail;
            if (!y3d::DecodeImportResult(answer.Bytes(), result, detail)) {
                std::fprintf(stderr, "the answer did not decode: %s\n", detail.c_str());
                return 1;
            }
            const auto decoded = cClock::now();
            if (round == 0) continue;  // a round to warm up, not counted
            cFigures& f = figures[way];
            f.handOver.push_back(Ms(held - *done));
            f.withDecoding.push_back(Ms(decoded - *done));
        }
    }
    std::printf("answer of \"%s\": %.1f MB, imported in %.1f ms, %d rounds\n", argv[1], prepared.size() / 1e6,
                Ms(importTime), rounds);
    const char* names[] = {"pipe", "memfd", "ready"};
    for (const cWay way : {kPipe, kMemory, kReadied}) Print(names[way], figures[way].handOver, "hand-over");
    for (const cWay way : {kPipe, kMemory, kReadied})
        Print(names[way], figures[way].withDecoding, "hand-over and decoding");
    return 0;
}
