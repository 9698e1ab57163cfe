// The importer child's hand-over of its answer: sealed shared memory, its
// size on the pipe, read in place by the parent; and every way a child can
// get the hand-over wrong, each refused with a clear reason and no child
// left behind.
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "import/CompactForm.h"
#include "import/ImporterProcess.h"
#include "process/BulkHeap.h"

namespace y3d {
namespace {

// Runs work in a child process and checks what reaches the parent: the answer's bytes, the text of
// a failure, and that no child remains. RunInChildProcess takes a function that returns its answer
// or writes it to a sink; RunHandOverInChildProcess gives the raw memory and pipe descriptors, so
// a lambda can act as a faulty child. A raw hand-over has an order: write the bytes to memory, add
// all four seals, then send the eight-byte size down the pipe. The child check covers the whole
// test process, so a child left by one test would show in the next.
constexpr unsigned kSeals = F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL;

// A short write counts as failure and is not retried; an error's -1 differs from the size as well.
bool Write(int fd, const std::string& bytes) {
    return write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

// Least significant byte first: 8192 (0x2000) becomes 00 20 and six zero bytes. The string carries
// its length, so Write sends the zeros too.
std::string SizeBytes(std::uint64_t size) {
    std::string bytes(8, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(size & 0xFF);
        size >>= 8;
    }
    return bytes;
}

// With WNOHANG, waitpid gives 0 while a child still runs and a pid for one that has just ended;
// both count as a child left. ECHILD tells "no children" from other errors. A finished child found
// here is reaped by the call, so a later call can give true.
bool NoChildLeft() {
    errno = 0;
    return waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

// Asks the running kernel, with sealing allowed, since headers that declare the call do not prove
// that the kernel has it.
bool HaveSealedMemory() {
    const int fd = memfd_create("y3d-probe", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return false;
    close(fd);
    return true;
}

TEST(HandOver, AnswerComesInSealedMemoryReadInPlace) {
    if (!HaveSealedMemory()) GTEST_SKIP() << "no memfd_create here";
    const std::string expected(3000000, 'q');
    // The answer outlives the run because it holds the bytes being read; Clear comes before the
    // child check.
    cChildAnswer answer;
    std::string failure;
    ASSERT_TRUE(RunInChildProcess([&] { return expected; }, cProcessLimits{}, answer, failure)) << failure;
    EXPECT_TRUE(answer.Mapped());
    EXPECT_EQ(answer.Bytes(), expected);
    answer.Clear();
    EXPECT_TRUE(answer.Bytes().empty());
    EXPECT_TRUE(NoChildLeft());

    // An empty answer crosses too (the decoder names it).
    ASSERT_TRUE(RunInChildProcess([] { return std::string(); }, cProcessLimits{}, answer, failure)) << failure;
    EXPECT_TRUE(answer.Bytes().empty());
    answer.Clear();
    EXPECT_TRUE(NoChildLeft());
}

// While it waits, the parent faults in its heap's free room ahead of the
// answer: the heap's live blocks keep their bytes, the answer comes whole.
TEST(HandOver, FaultingTheHeapAheadWhileWaitingLeavesWhatItHolds) {
    // Comes before the blocks are made, so that they are allocated from the heap as prepared.
    PrepareHeapForBulkWork();
    std::vector<std::vector<std::uint8_t>> blocks(64);
    // 64 blocks of 256 KiB, 16 MiB in all. The fill values differ from block to block and none is
    // zero (block 2 holds 75), so a page swapped with another block's or replaced by a zeroed one
    // would show.
    for (std::size_t i = 0; i < blocks.size(); ++i) blocks[i].assign(std::size_t{256} << 10, static_cast<std::uint8_t>(i * 37 + 1));
    // Swapping with a temporary gives the storage back, where clear() would keep the capacity. The
    // 32 odd blocks leave 8 MiB of gaps between live neighbours.
    for (std::size_t i = 1; i < blocks.size(); i += 2) std::vector<std::uint8_t>().swap(blocks[i]);  // free room between
    cProcessLimits limits;
    limits.faultAheadBytes = std::size_t{64} << 20;
    const std::string expected(std::size_t{3} << 20, 'a');
    cChildAnswer answer;
    std::string failure;
    // The child sleeps for 100 ms before answering, so that the parent has a wait in which to
    // fault pages in.
    ASSERT_TRUE(RunInChildProcess([&] { usleep(100000); return expected; }, limits, answer, failure)) << failure;
    EXPECT_EQ(answer.Bytes(), expected);
    // Only the even blocks are still alive; the odd ones are empty by now.
    for (std::size_t i = 0; i < blocks.size(); i += 2)
        EXPECT_EQ(std::count(blocks[i].begin(), blocks[i].end(), static_cast<std::uint8_t>(i * 37 + 1)),
                  static_cast<std::ptrdiff_t>(blocks[i].size()))
            << "block " << i;
    answer.Clear();
    EXPECT_TRUE(NoChildLeft());
}

// Bytes that differ from place to place, so that an answer read from the
// wrong offset shows.
std::string Pattern(std::size_t size) {
    std::string bytes(size, '\0');
    // i * 131 alone repeats every 256 bytes, which would make all pages alike. Adding the page
    // number sets them apart: offset 0 holds 0 and offset 4096 holds 1. The whole repeats after
    // 256 pages, 1 MiB.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + (i >> 12)) & 0xFF);
    return bytes;
}

// Waits in the child until the parent has readied at least bytes of the
// memory (it grows the memfd while it waits); false after two seconds.
bool AwaitReadied(int memory, std::size_t bytes) {
    for (int i = 0; i < 2000; ++i) {
        struct stat info {};
        if (fstat(memory, &info) != 0) return false;
        // The descriptor refers to the same memory the parent grows, so the new length shows here
        // without any message between the two.
        if (static_cast<std::size_t>(info.st_size) >= bytes) return true;
        usleep(1000);
    }
    return false;
}

// A large answer's memory is readied by the parent while the child works:
// the answer comes whole whether it is smaller than what was readied, larger,
// or comes before anything was; a size that is not what the memory holds is
// still refused.
TEST(HandOver, MemoryReadiedWhileTheChildWorksHoldsTheAnswer) {
    if (!HaveSealedMemory()) GTEST_SKIP() << "no memfd_create here";
    constexpr std::size_t kMiB = std::size_t{1} << 20;
    const struct {
        const char* what;
        // expected is passed as faultAheadBytes, awaited is the length the child waits to see (0
        // for no wait), and size is what it writes. The odd 5 and 3 bytes make answers that end
        // inside a page.
        std::size_t expected, awaited, size;
    } cases[] = {
        {"smaller than readied", 12 * kMiB, 12 * kMiB, 3 * kMiB + 5},
        {"larger than readied", 9 * kMiB, 9 * kMiB, 14 * kMiB + 3},
        {"before anything was readied", 12 * kMiB, 0, 10 * kMiB},
    };
    for (const auto& c : cases) {
        const std::string expected = Pattern(c.size);
        cProcessLimits limits;
        limits.faultAheadBytes = c.expected;
        cChildAnswer answer;
        std::string failure;
        const auto handOver = [&](int memory, int pipe) {
            // 8 stands for a wait that ran out, 9 for a failed write, seal or send.
            if (c.awaited > 0 && !AwaitReadied(memory, c.awaited)) return 8;
            // The write seal is refused with EBUSY while a writable shared mapping of the memory
            // exists, so this step also needs the parent to keep none after readying it.
            if (!Write(memory, expected) || fcntl(memory, F_ADD_SEALS, kSeals) != 0) return 9;
            // In the first case the memory is 12 MiB long but 3 MiB + 5 is announced, and that is
            // accepted: the surplus is what the parent readied.
            return Write(pipe, SizeBytes(expected.size())) ? 0 : 9;
        };
        ASSERT_TRUE(RunHandOverInChildProcess(handOver, limits, answer, failure)) << c.what << ": " << failure;
        // Compared inside EXPECT_TRUE, so that a mismatch does not print megabytes of pattern.
        EXPECT_TRUE(answer.Bytes() == expected) << c.what;
        answer.Clear();
        EXPECT_TRUE(NoChildLeft()) << c.what;
    }

    cProcessLimits limits;
    limits.faultAheadBytes = 9 * kMiB;
    // Longer than the two seconds AwaitReadied may take, so a wait that fails ends by itself
    // before the time limit does.
    limits.timeoutSeconds = 5;
    cChildAnswer answer;
    std::string failure;
    EXPECT_FALSE(RunHandOverInChildProcess(
        [](int memory, int pipe) {
            if (!AwaitReadied(memory, 9 * kMiB)) return 8;
            // Writing 4096 bytes at the start does not change the length, which stays at the
            // readied 9 MiB (9437184). The 10 MiB announced (10485760) is more than that, hence
            // the two numbers in the message.
            if (!Write(memory, std::string(4096, 'h')) || fcntl(memory, F_ADD_SEALS, kSeals) != 0) return 9;
            return Write(pipe, SizeBytes(10 * kMiB)) ? 0 : 9;
        },
        limits, answer, failure));
    EXPECT_EQ(failure, "it announced an answer of 10485760 bytes and handed over 9437184");
    EXPECT_TRUE(NoChildLeft());
}

// Let go of, a large answer is unmapped and its child ended on a thread of
// their own: the bytes are gone at once, the child soon after.
TEST(HandOver, AnswerLetGoEndsItsChild) {
    if (!HaveSealedMemory()) GTEST_SKIP() << "no memfd_create here";
    // One answer of many pages and one smaller than a page: both children have to end.
    for (const std::size_t size : {std::size_t{20} << 20, std::size_t{4000}}) {
        const std::string expected = Pattern(size);
        cChildAnswer answer;
        std::string failure;
        ASSERT_TRUE(RunHandOverInChildProcess(
            [&](int memory, int pipe) {
                if (!Write(memory, expected) || fcntl(memory, F_ADD_SEALS, kSeals) != 0) return 9;
                if (!Write(pipe, SizeBytes(expected.size()))) return 9;
                for (;;) pause();  // lingers: only the parent ends it
            },
            cProcessLimits{}, answer, failure))
            << failure;
        EXPECT_TRUE(answer.Bytes() == expected);
        answer.LetGo();
        EXPECT_TRUE(answer.Bytes().empty());
        // The first look may still find the child, as it is ended on another thread; the loop then
        // polls at 1 ms steps for about two seconds.
        bool ended = NoChildLeft();
        for (int i = 0; i < 2000 && !ended; ++i) {
            usleep(1000);
            ended = NoChildLeft();
        }
        EXPECT_TRUE(ended) << size;
    }
}

// An answer written in pieces as it is made comes as one, through either
// road; one over the limit is refused by its size, and one that also
// returns bytes fails.
TEST(HandOver, AnswerWrittenInPiecesComesWhole) {
    const std::string expected = std::string(3000000, 'a') + std::string(70000, 'b') + "end";
    const auto inPieces = [&](cAnswerSink& sink) {
        sink.Write(expected.data(), 3000000);
        // The last 70003 bytes go as 70 pieces of 1000 and one of 3, which std::min cuts to what
        // is left.
        for (std::size_t at = 3000000; at < expected.size(); at += 1000)
            sink.Write(expected.data() + at, std::min<std::size_t>(1000, expected.size() - at));
        // Empty, because the whole answer has already gone to the sink.
        return std::string();
    };
    for (const bool shared : {true, false}) {
        // Only the shared round is left out here, so the pipe is still tested on a system without
        // sealed memory.
        if (shared && !HaveSealedMemory()) continue;
        cProcessLimits limits;
        limits.sharedMemory = shared;
        cChildAnswer answer;
        std::string failure;
        ASSERT_TRUE(RunInChildProcess(inPieces, limits, answer, failure)) << failure;
        EXPECT_EQ(answer.Mapped(), shared);
        EXPECT_EQ(answer.Bytes(), expected);
        answer.Clear();
        EXPECT_TRUE(NoChildLeft());

        // Exactly the first piece's length: that piece fits by itself, and the refusal has to come
        // from the total once the later pieces are added.
        limits.maxAnswerBytes = 3000000;
        EXPECT_FALSE(RunInChildProcess(inPieces, limits, answer, failure));
        EXPECT_EQ(failure, "its answer was larger than 3000000 bytes");
        EXPECT_TRUE(NoChildLeft());

        // Back to the default, so that the next refusal cannot come from the size.
        limits.maxAnswerBytes = cProcessLimits{}.maxAnswerBytes;
        const auto both = [](cAnswerSink& sink) {
            sink.Write("half", 4);
            return std::string("more");
        };
        EXPECT_FALSE(RunInChildProcess(both, limits, answer, failure));
        EXPECT_EQ(failure, "it could not hand over its answer");
        EXPECT_TRUE(NoChildLeft());
    }
}

TEST(HandOver, ThroughThePipeWhenAsked) {
    cProcessLimits limits;
    limits.sharedMemory = false;
    const std::string expected(2500000, 'p');
    cChildAnswer answer;
    std::string failure;
    ASSERT_TRUE(RunInChildProcess([&] { return expected; }, limits, answer, failure)) << failure;
    EXPECT_FALSE(answer.Mapped());
    EXPECT_EQ(answer.Bytes(), expected);
    EXPECT_TRUE(NoChildLeft());  // through the pipe, the child's exit is waited for
    limits.maxAnswerBytes = 1000;
    EXPECT_FALSE(RunInChildProcess([] { return std::string(5000, 'x'); }, limits, answer, failure));
    EXPECT_EQ(failure, "its answer was larger than 1000 bytes");
}

// A system without memfd_create: the call fails with ENOSYS (a seccomp filter
// in a process of the test's own), and the answer comes through the pipe.
TEST(HandOver, WithoutMemfdTheAnswerComesThroughThePipe) {
    // A seccomp filter cannot be taken off again and is inherited by children. In a process of its
    // own it reaches the importer child but not the other tests.
    const pid_t tester = fork();
    ASSERT_GE(tester, 0);
    if (tester == 0) {
        // Loads the system call's number and compares it: on a match the jump goes on to the
        // ENOSYS return, otherwise it skips one instruction to the allow.
        sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_memfd_create, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
        // An unprivileged process may install a filter only after no_new_privs is set, so the
        // order matters.
        if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
            _exit(10);
        // Proves the filter works before the real run, so that 11 means a filter without effect,
        // and 12 or 13 a failed fallback.
        if (memfd_create("y3d-probe", MFD_ALLOW_SEALING) != -1 || errno != ENOSYS) _exit(11);
        const std::string expected(2000000, 'n');
        cChildAnswer answer;
        std::string failure;
        if (!RunInChildProcess([&] { return expected; }, cProcessLimits{}, answer, failure)) _exit(12);
        if (answer.Mapped() || answer.Bytes() != expected) _exit(13);
        answer.Clear();
        // The result travels as the exit status, since a failed expectation in this process would
        // not be counted in the test runner. _exit also skips the exit handlers and buffered
        // output copied by fork.
        _exit(NoChildLeft() ? 0 : 14);
    }
    int status = 0;
    // Reaps the tester by its pid, which also keeps it from showing up in a later NoChildLeft.
    ASSERT_EQ(waitpid(tester, &status, 0), tester);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(HandOver, ChildThatLingersAfterHandingOverIsEnded) {
    if (!HaveSealedMemory()) GTEST_SKIP() << "no memfd_create here";
    cChildAnswer answer;
    std::string failure;
    ASSERT_TRUE(RunHandOverInChildProcess(
        [](int memory, int pipe) {
            // The child never exits by itself, so the run can succeed only on the size from the
            // pipe, not on the child's end.
            if (!Write(memory, "done") || fcntl(memory, F_ADD_SEALS, kSeals) != 0 || !Write(pipe, SizeBytes(4))) return 9;
            for (;;) pause();
        },
        cProcessLimits{}, answer, failure))
        << failure;
    EXPECT_EQ(answer.Bytes(), "done");
    answer.Clear();
    EXPECT_TRUE(NoChildLeft());
}

TEST(HandOver, WrongHandOversAreRefused) {
    if (!HaveSealedMemory()) GTEST_SKIP() << "no memfd_create here";
    const struct {
        const char* what;
        // A plain function pointer, so the lambdas below can capture nothing.
        int (*handOver)(int memory, int pipe);
        // 0 keeps the default limit.
        std::size_t maxBytes;
        const char* failure;
    } cases[] = {
        {"dies after writing half its answer",
         [](int memory, int) {
             if (!Write(memory, std::string(4096, 'h'))) return 9;
             raise(SIGKILL);
             return 0;
         },
         0, "it was killed by signal 9 (Killed)"},
        {"announces more than it wrote",
         [](int memory, int pipe) {
             // Reading 8192 bytes from a mapping of 4096 would touch pages past the memory's end
             // and raise SIGBUS in the parent, so the sizes have to be compared first.
             if (!Write(memory, std::string(4096, 'h')) || fcntl(memory, F_ADD_SEALS, kSeals) != 0) return 9;
             return Write(pipe, SizeBytes(8192)) ? 0 : 9;
         },
         0, "it announced an answer of 8192 bytes and handed over 4096"},
        {"announces less than it wrote",
         [](int memory, int pipe) {
             if (!Write(memory, std::string(4096, 'h')) || fcntl(memory, F_ADD_SEALS, kSeals) != 0) return 9;
             return Write(pipe, SizeBytes(10)) ? 0 : 9;
         },
         0, "it announced an answer of 10 bytes and handed over 4096"},
        {"leaves its memory unsealed",
         [](int memory, int pipe) { return Write(memory, "abcd") && Write(pipe, SizeBytes(4)) ? 0 : 9; }, 0,
         "it handed over its answer in memory that was not sealed"},
        {"seals against writes only",
         [](int memory, int pipe) {
             // With the write seal alone the memory can still be shrunk, which would take pages
             // away from under a parent reading in place.
             if (!Write(memory, "abcd") || fcntl(memory, F_ADD_SEALS, F_SEAL_WRITE) != 0) return 9;
             return Write(pipe, SizeBytes(4)) ? 0 : 9;
         },
         0, "it handed over its answer in memory that was not sealed"},
        {"announces beyond the limit",
         [](int memory, int pipe) {
             // 1 << 40 is 1 TiB against a default limit of 1 GiB. The memory holds only 4 bytes,
             // yet the message names the limit, so the limit is judged before the sizes are
             // compared.
             if (!Write(memory, "abcd") || fcntl(memory, F_ADD_SEALS, kSeals) != 0) return 9;
             return Write(pipe, SizeBytes(std::uint64_t{1} << 40)) ? 0 : 9;
         },
         0, "its answer was larger than 1073741824 bytes"},
        {"announces over a small limit", [](int memory, int pipe) {
             // Size and seals are right here, which leaves the limit of 1000 as the only ground
             // for refusal.
             if (!Write(memory, std::string(2000, 's')) || fcntl(memory, F_ADD_SEALS, kSeals) != 0) return 9;
             return Write(pipe, SizeBytes(2000)) ? 0 : 9;
         },
         1000, "its answer was larger than 1000 bytes"},
        {"sends half its size and exits", [](int, int pipe) { return Write(pipe, "\x04\0\0\0") ? 0 : 9; }, 0,
         "it could not hand over its answer"},
        {"crashes after half its size",
         [](int, int pipe) {
             Write(pipe, "\x04\0\0\0");
             raise(SIGABRT);
             return 0;
         },
         0, "it crashed with signal 6 (Aborted)"},
        {"exits without a word", [](int, int) { return 0; }, 0, "it could not hand over its answer"},
        {"hangs after writing half", [](int memory, int) {
             // No size ever reaches the pipe and the child does not exit, so only the time limit
             // can end the run.
             Write(memory, std::string(4096, 'h'));
             for (;;) pause();
             return 0;
         },
         0, "it took longer than 1 s"},
    };
    for (const auto& c : cases) {
        cProcessLimits limits;
        // Keeps the hanging case short, and is the "1 s" in its expected message.
        limits.timeoutSeconds = 1;
        if (c.maxBytes != 0) limits.maxAnswerBytes = c.maxBytes;
        cChildAnswer answer;
        std::string failure;
        EXPECT_FALSE(RunHandOverInChildProcess(c.handOver, limits, answer, failure)) << c.what;
        EXPECT_EQ(failure, c.failure) << c.what;
        EXPECT_TRUE(answer.Bytes().empty()) << c.what;
        // There is no Clear before this check: a refused run must have ended and reaped its child
        // by the time it returns, even one that would pause for ever.
        EXPECT_TRUE(NoChildLeft()) << c.what;
    }
}

}  // namespace
}  // namespace y3d
