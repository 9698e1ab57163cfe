#include "import/ImporterProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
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
#include <string>
#include <system_error>
#include <thread>

#include "import/CompactForm.h"
#include "process/BulkHeap.h"
#include "process/ChildProcess.h"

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
constexpr int kExitFileCut = 73;

using cClock = std::chrono::steady_clock;

// An answer this large is worth the work done beside the export's own (its
// memory readied while the child works, let go of on a thread of its own).
// Below it that work costs more than it saves: both processes fault in
// fresh memory at the same time, and a thread takes a while to start.
constexpr std::size_t kLargeAnswerBytes = std::size_t{8} << 20;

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

bool WriteAll(int fd, const char* data, std::size_t size) {
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

[[noreturn]] void RunChild(const std::function<int(int memory, int pipe)>& handOver, const cProcessLimits& limits,
                           int memory, int out) {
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
    // A file read through a mapping (cWholeFile) that another program cuts
    // short meanwhile faults its reader with SIGBUS: said as what it is.
    signal(SIGBUS, [](int) { _exit(kExitFileCut); });
    if (limits.memoryMiB >= kBulkHeapMemoryMiB) PrepareHeapForBulkWork();
    // _exit: no atexit handlers and no flushing of stdio buffers copied from the parent.
    _exit(handOver(memory, out));
}

constexpr unsigned kAllSeals = F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL;

// The answer's size as the parent reads it: 8 little-endian bytes.
std::string SizeBytes(std::uint64_t value) {
    std::string size(8, '\0');
    for (char& c : size) {
        c = static_cast<char>(value & 0xFF);
        value >>= 8;
    }
    return size;
}

// The child's side of the hand-over, the answer written in pieces (as it is
// encoded, or whole): into the memfd, sealed at the end against writes,
// shrinking and growing, then its size on the pipe; where there is no memfd,
// through the pipe as it is. An answer over the limit is only counted, then
// announced: the parent refuses it by its size.
class cHandOverSink final : public cAnswerSink {
public:
    cHandOverSink(int memory, int pipe, std::size_t maxBytes) : memory_(memory), pipe_(pipe), maxBytes_(maxBytes) {}

    void Write(const char* data, std::size_t size) override {
        used_ = true;
        if (failed_) return;
        if (memory_ >= 0 && size > maxBytes_ - std::min(total_, maxBytes_)) over_ = true;
        total_ += size;
        if (!over_ && !WriteAll(memory_ >= 0 ? memory_ : pipe_, data, size)) failed_ = true;
    }
    bool Used() const { return used_; }
    // The memory sealed and the answer's size announced; through the pipe
    // there is nothing more to do.
    bool Finish() const {
        if (failed_) return false;
        if (memory_ < 0) return true;
        if (!over_ && fcntl(memory_, F_ADD_SEALS, kAllSeals) != 0) return false;
        const std::string size = SizeBytes(total_);
        return WriteAll(pipe_, size.data(), size.size());
    }

private:
    int memory_, pipe_;
    std::size_t maxBytes_;
    std::size_t total_ = 0;
    bool used_ = false, over_ = false, failed_ = false;
};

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
        if (code == kExitFileCut) return "the file was cut short while it was read; try again once it is saved whole";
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

void cChildAnswer::Clear() { Release(false); }

void cChildAnswer::LetGo() {
    // A smaller answer's unmapping costs less than starting the thread.
    Release(mapped_ != nullptr && mappedLength_ >= kLargeAnswerBytes);
}

void cChildAnswer::Release(bool alongside) {
    const char* mapped = mapped_;
    const std::size_t length = mappedLength_;
    const pid_t child = child_;
    mapped_ = nullptr;
    mappedSize_ = mappedLength_ = 0;
    child_ = -1;
    read_.clear();
    if (child > 0) {
        // It has handed over its answer; whatever it still does is of no use.
        pid_t running = child;
        gRunningChild.compare_exchange_strong(running, 0);
    }
    // System calls only: nothing of this process's state is touched.
    const auto release = [mapped, length, child] {
        if (mapped != nullptr) munmap(const_cast<char*>(mapped), length);
        cChild ended;
        ended.pid = child;
        KillAndReap(ended);
    };
    if (alongside) {
        try {
            std::thread(release).detach();
            return;
        } catch (const std::system_error&) {
        }
    }
    release();
}

namespace {

// Why a child ended without handing over its answer, once it has ended;
// never later than the deadline.
std::string WhyNoAnswer(cChild& child, const cProcessLimits& limits, cClock::time_point deadline, bool exitedIsFine,
                        bool& fine) {
    int status = 0;
    bool waitFailed = false;
    fine = false;
    gRunningChild.store(0);  // from here on it may be reaped: never signal its number again
    if (!ReapBefore(child, deadline, status, waitFailed)) {
        if (waitFailed) return "it could not be waited for";
        KillAndReap(child);
        return "it took longer than " + Seconds(limits.timeoutSeconds);
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        fine = exitedIsFine;
        return exitedIsFine ? "" : "it could not hand over its answer";
    }
    return DescribeStatus(status, limits);
}

// The memory the answer will be written into, readied by the parent while it
// waits: the memfd grown a step at a time towards the answer's expected
// size, and those pages mapped into a read-only view of it. Each fresh page
// costs the system more here than the copy into it; readied, the child's
// writes land in pages that are there, and the answer, once sealed, is
// already mapped. The view is of a read-only descriptor of the memory, so it
// cannot become writable and the child's seal against writes is not
// refused for it.
class cAnswerMemoryAhead {
public:
    cAnswerMemoryAhead(int memory, std::size_t bytes) : memory_(memory) {
        if (bytes < kLargeAnswerBytes) return;
        const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        const std::string self = "/proc/self/fd/" + std::to_string(memory);
        readOnly_ = open(self.c_str(), O_RDONLY | O_CLOEXEC);
        if (readOnly_ < 0) return;
        // No more than a large import's answer: an estimate far off (a file
        // of images the answer leaves out) readies no more than that.
        constexpr std::size_t kMostBytes = std::size_t{256} << 20;
        const std::size_t length = (std::min(bytes, kMostBytes) + page - 1) / page * page;
        void* view = mmap(nullptr, length, PROT_READ, MAP_SHARED, readOnly_, 0);
        if (view == MAP_FAILED) return;
        view_ = static_cast<char*>(view);
        length_ = length;
    }
    ~cAnswerMemoryAhead() {
        if (view_ != nullptr) munmap(view_, length_);
        if (readOnly_ >= 0) close(readOnly_);
    }
    cAnswerMemoryAhead(const cAnswerMemoryAhead&) = delete;
    cAnswerMemoryAhead& operator=(const cAnswerMemoryAhead&) = delete;

    // Readies the next step of the memory; false once it is all readied, or
    // when the system refuses (the child has sealed it, say): then it is
    // not called again.
    bool Step(std::size_t step = std::size_t{512} << 10) {
        if (view_ == nullptr || grown_ >= length_) return false;
        const std::size_t size = std::min(step, length_ - grown_);
        if (fallocate(memory_, 0, static_cast<off_t>(grown_), static_cast<off_t>(size)) != 0) return false;
        grown_ += size;
        return madvise(view_ + grown_ - size, size, MADV_POPULATE_READ) == 0 && grown_ < length_;
    }
    // How far the memory was grown: its size once sealed is this or the
    // answer's, whichever is larger.
    std::size_t Grown() const { return grown_; }
    // The view, when it holds size bytes: the caller unmaps it (length).
    const char* Take(std::size_t size, std::size_t& length) {
        if (view_ == nullptr || size > length_) return nullptr;
        char* view = view_;
        view_ = nullptr;
        length = length_;
        return view;
    }

private:
    int memory_;
    int readOnly_ = -1;
    char* view_ = nullptr;
    std::size_t length_ = 0, grown_ = 0;
};

// The parent's side of the hand-over in memory: the size from the pipe, then
// the sealed memory of exactly that size (or of the size the parent grew it
// to, when that is larger), mapped read-only.
bool ReceiveInMemory(cChild& child, int memory, const cProcessLimits& limits, cClock::time_point deadline,
                     const char*& mapped, std::size_t& mappedSize, std::size_t& mappedLength, std::string& failure) {
    struct cCloseMemory {
        int fd;
        ~cCloseMemory() { close(fd); }
    } closeMemory{memory};
    const auto refuse = [&](std::string why) {
        CloseOutput(child);
        gRunningChild.store(0);
        KillAndReap(child);
        failure = std::move(why);
        return false;
    };
    unsigned char size[8] = {};
    std::size_t got = 0;
    // While nothing has come, the heap is faulted in and the answer's
    // memory readied, a step of each at a time.
    cHeapFaultAhead ahead(limits.faultAheadBytes);
    cAnswerMemoryAhead memoryAhead(memory, limits.faultAheadBytes);
    bool faulting = limits.faultAheadBytes > 0, readying = faulting;
    // The new child may have been put on this processor: a parent that went
    // straight to work would keep it from starting until the system moves
    // one of them. Waiting a moment first lets it start here at once.
    bool started = !faulting;
    while (got < sizeof size) {
        if (cClock::now() >= deadline) return refuse("it took longer than " + Seconds(limits.timeoutSeconds));
        const int wait = !started ? 1 : faulting || readying ? 0 : MillisecondsLeft(deadline);
        started = true;
        if (WaitForOutput({&child}, wait).empty()) {
            faulting = faulting && ahead.Step();
            readying = readying && memoryAhead.Step();
            continue;
        }
        const long n = ReadOutput(child, reinterpret_cast<char*>(size) + got, sizeof size - got);
        if (n < 0) continue;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    CloseOutput(child);
    if (got < sizeof size) {
        bool fine = false;
        failure = WhyNoAnswer(child, limits, deadline, false, fine);
        return false;
    }
    std::uint64_t announced = 0;
    for (std::size_t i = sizeof size; i-- > 0;) announced = (announced << 8) | size[i];
    if (announced > limits.maxAnswerBytes)
        return refuse("its answer was larger than " + std::to_string(limits.maxAnswerBytes) + " bytes");
    // Sealed, the memory can change no more, whatever the child does next.
    const int seals = fcntl(memory, F_GET_SEALS);
    if (seals < 0 || (static_cast<unsigned>(seals) & kAllSeals) != kAllSeals)
        return refuse("it handed over its answer in memory that was not sealed");
    struct stat info {};
    if (fstat(memory, &info) != 0) return refuse(std::string("its answer could not be read (") + std::strerror(errno) + ")");
    // Grown ahead, the memory is that large or the answer's size.
    const std::uint64_t held = std::max<std::uint64_t>(announced, memoryAhead.Grown());
    if (static_cast<std::uint64_t>(info.st_size) != held)
        return refuse("it announced an answer of " + std::to_string(announced) + " bytes and handed over " +
                      std::to_string(info.st_size));
    if (announced == 0) return true;
    if (const char* view = memoryAhead.Take(announced, mappedLength); view != nullptr) {
        mapped = view;
        mappedSize = announced;
        // The pages not readied in time, at once.
        if (announced > memoryAhead.Grown())
            madvise(const_cast<char*>(view) + memoryAhead.Grown(), announced - memoryAhead.Grown(), MADV_POPULATE_READ);
        return true;
    }
    // Mapped with its pages at once: one call instead of a fault per page.
    void* view = mmap(nullptr, announced, PROT_READ, MAP_SHARED | MAP_POPULATE, memory, 0);
    if (view == MAP_FAILED)
        return refuse(std::string("its answer could not be mapped (") + std::strerror(errno) + ")");
    mapped = static_cast<const char*>(view);
    mappedSize = mappedLength = announced;
    return true;
}

// The parent's side of the hand-over through the pipe: the bytes until the
// pipe's end, then the child's normal exit.
bool ReceiveThroughPipe(cChild& child, const cProcessLimits& limits, cClock::time_point deadline, std::string& answer,
                        std::string& failure) {
    const std::string late = "it took longer than " + Seconds(limits.timeoutSeconds);
    // The answer is read straight into its string, which grows by doubling.
    constexpr std::size_t kMinimumRoom = std::size_t{1} << 20;
    std::size_t used = 0;
    for (;;) {
        if (cClock::now() >= deadline) {
            CloseOutput(child);
            gRunningChild.store(0);
            KillAndReap(child);
            answer.clear();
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
    bool fine = false;
    failure = WhyNoAnswer(child, limits, deadline, true, fine);
    if (!fine) answer.clear();
    return fine;
}

}  // namespace

bool RunHandOverInChildProcess(const std::function<int(int memory, int pipe)>& handOver, const cProcessLimits& limits,
                               cChildAnswer& answer, std::string& failure) {
    answer.Clear();
    failure.clear();
    // The memory is made here, before the fork, so the child has it without
    // passing it over; a system without memfd_create (ENOSYS) or without
    // seals hands over through the pipe.
    const int memory = limits.sharedMemory ? memfd_create("y3d-answer", MFD_CLOEXEC | MFD_ALLOW_SEALING) : -1;
    cChild child;
    int error = 0;
    // Through the pipe, a 1 MiB pipe: the answer crosses in fewer turns
    // between the two processes. The child dies with this process (SIGKILL:
    // it has nothing to clean up).
    if (!StartChild([&](int out) -> int { RunChild(handOver, limits, memory, out); }, child, error,
                    memory < 0 ? 1 << 20 : 0, SIGKILL)) {
        if (memory >= 0) close(memory);
        failure = std::string("it could not be started (") + std::strerror(error) + ")";
        return false;
    }
    gRunningChild.store(child.pid);
    const auto deadline = cClock::now() + std::chrono::seconds(limits.timeoutSeconds);
    if (memory < 0) {
        const bool handed = ReceiveThroughPipe(child, limits, deadline, answer.read_, failure);
        gRunningChild.store(0);
        return handed;
    }
    if (!ReceiveInMemory(child, memory, limits, deadline, answer.mapped_, answer.mappedSize_, answer.mappedLength_,
                         failure)) {
        gRunningChild.store(0);
        return false;
    }
    // Handed over: the child's exit is not waited for here (cChildAnswer).
    answer.child_ = child.pid;
    return true;
}

bool RunInChildProcess(const std::function<std::string(cAnswerSink& sink)>& work, const cProcessLimits& limits,
                       cChildAnswer& answer, std::string& failure) {
    const std::size_t maxBytes = limits.maxAnswerBytes;
    return RunHandOverInChildProcess(
        [&work, maxBytes](int memory, int pipe) -> int {
            try {
                cHandOverSink sink(memory, pipe, maxBytes);
                const std::string bytes = work(sink);
                if (sink.Used() && !bytes.empty()) return kExitWriteFailed;  // written twice
                if (!sink.Used()) sink.Write(bytes.data(), bytes.size());
                return sink.Finish() ? 0 : kExitWriteFailed;
            } catch (const std::bad_alloc&) {
                return kExitOutOfMemory;
            } catch (...) {
                return kExitThrew;
            }
        },
        limits, answer, failure);
}

bool RunInChildProcess(const std::function<std::string()>& work, const cProcessLimits& limits, cChildAnswer& answer,
                       std::string& failure) {
    return RunInChildProcess([&work](cAnswerSink&) { return work(); }, limits, answer, failure);
}

bool RunInChildProcess(const std::function<std::string()>& work, const cProcessLimits& limits, std::string& answer,
                       std::string& failure) {
    cChildAnswer held;
    const bool handed = RunInChildProcess(work, limits, held, failure);
    answer.assign(handed ? held.Bytes() : std::string_view());
    return handed;
}

bool RunImporterProcess(const cImporterRequest& request, const cProcessLimits& limits, std::string& answer,
                        std::string& failure) {
    return RunInChildProcess([&] { return ImportInThisProcess(request); }, limits, answer, failure);
}

bool RunImporterProcess(const cImporterRequest& request, const cProcessLimits& limits, cChildAnswer& answer,
                        std::string& failure) {
    return RunInChildProcess(
        [&](cAnswerSink& sink) {
            cImporterRequest streamed = request;
            streamed.sink = &sink;
            return ImportInThisProcess(streamed);
        },
        limits, answer, failure);
}

}  // namespace y3d
