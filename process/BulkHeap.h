// The heap of a process about to do bulk work: the importer's child, and
// y3d itself before it loads a large description.
//
// Such a process allocates much in a short life: a parser's buffers, rows
// read in pieces and joined, grown and freed many times over. Freed memory
// stays in the heap for reuse instead of going back to the system and being
// faulted in again, allocations up to 32 MiB come from the heap rather than
// from mappings of their own, and the heap's first stretch is backed by huge
// pages where the system lets a process ask for them: one page fault per
// 2 MiB instead of one per 4 KiB, which on a virtual machine costs more than
// the copy into the page. The heap grows by 256 MiB of address space at
// once for that. A policy for the whole process, set once (a child
// forked after it has it too); a process under a tight memory limit should
// not ask for it: its heap would grow in large steps that could fail where
// the allocation itself would fit.
#ifndef Y3D_PROCESS_BULKHEAP_H
#define Y3D_PROCESS_BULKHEAP_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace y3d {

// Below this memory limit (MiB) a process keeps the ordinary heap.
constexpr unsigned kBulkHeapMemoryMiB = 1024;

inline void PrepareHeapForBulkWork() {
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
    static bool prepared = false;
    if (prepared) return;
    prepared = true;
    constexpr int kPad = 64 << 20;
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
#if defined(MADV_HUGEPAGE)
    // The stretch in huge pages: room for the whole work of a large import
    // (a 1M-triangle file wants about 180 MiB), so that memory taken late
    // is not faulted in 4 KiB at a time. Only address space until touched.
    constexpr int kStretch = 256 << 20;
    constexpr int kProbe = 16 << 20;
    mallopt(M_TOP_PAD, kStretch - kProbe);
    void* probe = std::malloc(kProbe);  // grows the heap by this and the pad
    if (probe != nullptr) {
        constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
        const std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(probe) + kHuge - 1) & ~(kHuge - 1);
        const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(sbrk(0)) & ~(kHuge - 1);
        if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
        std::free(probe);
    }
#endif
    mallopt(M_TOP_PAD, kPad);
#endif
}

// Faults in up to `bytes` of the heap's free room at its top, the next
// `step` bytes of it at each call, as zeroed pages: what a first touch would
// give, without touching what the heap holds. For a process that waits for
// another's work and then fills about that much fresh memory: the waiting
// pays for the faults. False once the room is faulted in, or where the
// system cannot do it.
class cHeapFaultAhead {
public:
    explicit cHeapFaultAhead(std::size_t bytes) {
#if defined(__GLIBC__) && defined(MADV_POPULATE_WRITE) && !defined(__SANITIZE_ADDRESS__)
        if (bytes == 0) return;
        constexpr std::uintptr_t kPage = 4096;
        const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(sbrk(0)) & ~(kPage - 1);
        const std::uintptr_t room = mallinfo2().keepcost;  // the free room at the heap's top
        next_ = (end - room + kPage - 1) & ~(kPage - 1);
        end_ = next_ + std::min<std::uintptr_t>(bytes, end > next_ ? end - next_ : 0);
#else
        (void)bytes;
#endif
    }

    bool Step(std::size_t step = std::size_t{512} << 10) {
#if defined(__GLIBC__) && defined(MADV_POPULATE_WRITE) && !defined(__SANITIZE_ADDRESS__)
        if (next_ >= end_) return false;
        const std::uintptr_t size = std::min<std::uintptr_t>(step, end_ - next_);
        if (madvise(reinterpret_cast<void*>(next_), size, MADV_POPULATE_WRITE) != 0) end_ = next_;
        next_ += size;
        return next_ < end_;
#else
        (void)step;
        return false;
#endif
    }

private:
    std::uintptr_t next_ = 0;
    std::uintptr_t end_ = 0;
};

}  // namespace y3d

#endif
