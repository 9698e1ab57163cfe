#include "import/ImporterProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <new>

#include "process/ChildProcess.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#define Y3D_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define Y3D_ADDRESS_SANITIZER 1
#endif
#endif

namespace y3d {
namespace {

// Exit codes of the child beside 0.
constexpr int kExitThrew = 70;
constexpr int kExitWriteFailed = 71;
constexpr int kExitOutOfMemory = 72;

using cClock = std::chrono::steady_clock;

void SetLimit(int resource, rlim_t soft, rlim_t hard) {
    rlimit limit{};
    limit.rlim_cur = soft;
    limit.rlim_max = hard;
    setrlimit(resource, &limit);
}

void RedirectToNull(int fd, int flags) {
    const int null = open("/dev/null", flags);
    if (null < 0) return;
    dup2(null, fd);
    if (null != fd) close(null);
}

bool WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The child is short-lived and allocates much: a parser's buffers, grown
// and freed many times over. Freed memory stays in the heap for reuse
// instead of going back to the system and being faulted in again, and the
// heap's first stretch is backed by huge pages where the system lets a
// process ask for them: one page fault per 2 MiB instead of per 4 KiB. Under
// a tight memory limit the heap grows as it needs, no more: a large step
// could fail where the allocation itself would fit.
void PrepareHeapForBulkWork(unsigned memoryMiB) {
#if defined(__GLIBC__) && !defined(Y3D_ADDRESS_SANITIZER)
    if (memoryMiB < 1024) return;
    constexpr int kPad = 64 << 20;
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_TOP_PAD, kPad);
#if defined(MADV_HUGEPAGE)
    void* probe = std::malloc(std::size_t{16} << 20);  // grows the heap by this and the pad
    if (probe != nullptr) {
        constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
        const std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(probe) + kHuge - 1) & ~(kHuge - 1);
        const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(sbrk(0)) & ~(kHuge - 1);
        if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
        std::free(probe);
    }
#endif
#else
    (void)memoryMiB;
#endif
}

[[noreturn]] void RunChild(const std::function<std::string()>& work, const cProcessLimits& limits, int out) {
    SetLimit(RLIMIT_CORE, 0, 0);
#ifndef Y3D_ADDRESS_SANITIZER
    const rlim_t bytes = static_cast<rlim_t>(limits.memoryMiB) << 20;
    SetLimit(RLIMIT_AS, bytes, bytes);
#endif
    const rlim_t cpu = static_cast<rlim_t>(limits.timeoutSeconds) + 1;
    SetLimit(RLIMIT_CPU, cpu, cpu + 1);
    RedirectToNull(STDIN_FILENO, O_RDONLY);
    RedirectToNull(STDOUT_FILENO, O_WRONLY);
#ifndef Y3D_ADDRESS_SANITIZER
    // Sanitizer reports stay visible, and with Y3D_DEBUG set the importer's debug lines.
    if (std::getenv("Y3D_DEBUG") == nullptr) RedirectToNull(STDERR_FILENO, O_WRONLY);
#endif
    PrepareHeapForBulkWork(limits.memoryMiB);
    int code = 0;
    try {
        if (!WriteAll(out, work())) code = kExitWriteFailed;
    } catch (const std::bad_alloc&) {
        code = kExitOutOfMemory;
    } catch (...) {
        code = kExitThrew;
    }
    // _exit: no atexit handlers and no flushing of stdio buffers copied from the parent.
    _exit(code);
}

std::string Seconds(unsigned seconds) { return std::to_string(seconds) + " s"; }

std::string DescribeStatus(int status, const cProcessLimits& limits) {
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        if (signal == SIGXCPU) return "it used more than " + Seconds(limits.timeoutSeconds) + " of processor time";
        const char* name = strsignal(signal);
        const std::string number = std::to_string(signal) + (name != nullptr ? std::string(" (") + name + ")" : "");
        if (signal == SIGKILL) return "it was killed by signal " + number;
        return "it crashed with signal " + number;
    }
    if (WIFEXITED(status)) {
        const int code = WEXITSTATUS(status);
        if (code == kExitOutOfMemory)
            return "it ran out of memory; the limit is " + std::to_string(limits.memoryMiB) + " MiB";
        if (code == kExitThrew) return "it ended with an unexpected exception";
        if (code == kExitWriteFailed) return "it could not hand over its answer";
        return "it exited with status " + std::to_string(code);
    }
    return "it ended in an unknown way";
}

int MillisecondsLeft(cClock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - cClock::now()).count();
    if (left <= 0) return 0;
    return left > 1000 ? 1000 : static_cast<int>(left);
}

// The child running now, for a signal handler that must end it.
std::atomic<pid_t> gRunningChild{0};

}  // namespace

void KillChildProcess() {
    const pid_t pid = gRunningChild.exchange(0);
    if (pid > 0) kill(pid, SIGKILL);
}

bool RunInChildProcess(const std::function<std::string()>& work, const cProcessLimits& limits, std::string& answer,
                       std::string& failure) {
    answer.clear();
    failure.clear();
    cChild child;
    int error = 0;
    // A 1 MiB pipe: the answer crosses in fewer turns between the two processes.
    // It dies with this process (SIGKILL: it has nothing to clean up).
    if (!StartChild([&](int out) -> int { RunChild(work, limits, out); }, child, error, 1 << 20, SIGKILL)) {
        failure = std::string("it could not be started (") + std::strerror(error) + ")";
        return false;
    }
    gRunningChild.store(child.pid);
    struct cForget {
        ~cForget() { gRunningChild.store(0); }
    } forget;

    const auto deadline = cClock::now() + std::chrono::seconds(limits.timeoutSeconds);
    const std::string late = "it took longer than " + Seconds(limits.timeoutSeconds);
    // The answer is read straight into its string, which grows by doubling.
    constexpr std::size_t kMinimumRoom = std::size_t{1} << 20;
    std::size_t used = 0;
    for (;;) {
        if (cClock::now() >= deadline) {
            CloseOutput(child);
            gRunningChild.store(0);
            KillAndReap(child);
            failure = late;
            return false;
        }
        if (WaitForOutput({&child}, MillisecondsLeft(deadline)).empty()) continue;
        // Never more than one byte beyond the limit: enough to see it passed.
        if (answer.size() - used < kMinimumRoom)
            answer.resize(std::min(std::max(2 * answer.size(), used + kMinimumRoom), limits.maxAnswerBytes + 1));
        const long n = ReadOutput(child, answer.data() + used, answer.size() - used);
        if (n < 0) continue;
        if (n == 0) break;
        if (static_cast<std::size_t>(n) > limits.maxAnswerBytes - used) {
            CloseOutput(child);
            gRunningChild.store(0);
            KillAndReap(child);
            answer.clear();
            failure = "its answer was larger than " + std::to_string(limits.maxAnswerBytes) + " bytes";
            return false;
        }
        used += static_cast<std::size_t>(n);
    }
    answer.resize(used);
    CloseOutput(child);

    // The pipe is closed; the child is on its way out. Wait for it, but no
    // longer than the deadline.
    int status = 0;
    bool waitFailed = false;
    gRunningChild.store(0);  // from here on it may be reaped: never signal its number again
    if (!ReapBefore(child, deadline, status, waitFailed)) {
        answer.clear();
        if (waitFailed) {
            failure = "it could not be waited for";
            return false;
        }
        KillAndReap(child);
        failure = late;
        return false;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    answer.clear();
    failure = DescribeStatus(status, limits);
    return false;
}

}  // namespace y3d
