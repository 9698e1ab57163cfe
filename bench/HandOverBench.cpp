// How long the importer child's answer takes to reach the parent: through
// the pipe (the parent reads it into a string and waits for the child's
// exit) against sealed shared memory (the parent maps it and goes on). The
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
#include <string>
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
    const std::string prepared = y3d::ImportInThisProcess(request);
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
    const auto work = [&]() -> std::string {
        std::string answer = std::move(copy);
        *done = cClock::now();
        return answer;
    };

    cFigures pipe, memory;
    for (int round = 0; round <= rounds; ++round) {
        for (const bool shared : {false, true}) {
            y3d::cProcessLimits limits;
            limits.sharedMemory = shared;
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
            cFigures& f = shared ? memory : pipe;
            f.handOver.push_back(Ms(held - *done));
            f.withDecoding.push_back(Ms(decoded - *done));
        }
    }
    std::printf("answer of \"%s\": %.1f MB, %d rounds\n", argv[1], prepared.size() / 1e6, rounds);
    Print("pipe", pipe.handOver, "hand-over");
    Print("memfd", memory.handOver, "hand-over");
    Print("pipe", pipe.withDecoding, "hand-over and decoding");
    Print("memfd", memory.withDecoding, "hand-over and decoding");
    return 0;
}
