#include "apps/decode/LargePages.h"

// Any C library header defines __GLIBC__ when the library is glibc.
#include <cstdlib>

#if defined(__linux__) && defined(__GLIBC__)
#include <cstddef>
#include <cstdint>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace kavetra::cli {

#if defined(__linux__) && defined(__GLIBC__)

void preferLargePages() {
    constexpr std::uintptr_t largePage = 2 << 20;
    // Blocks below this size (the store, an output) come from the heap rather than from
    // mappings of their own; it is glibc's largest allowed value.
    constexpr std::size_t mappingThreshold = 32 << 20;
    // The heap grows by this much at a time. Address space only: pages are backed when touched.
    constexpr std::size_t heapGrowth = 32 << 20;
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(mappingThreshold));
    mallopt(M_TOP_PAD, static_cast<int>(heapGrowth));
    // Memory freed at the top stays for the next use instead of being faulted in again.
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(4 * heapGrowth));

    // Move the program break to one page short of a large-page boundary (the step is never
    // touched; glibc takes a break moved by others in its stride). A large page that has one
    // small page touched stays small, so nothing may touch the new part of the heap before it is
    // marked: the heap's growth writes its first chunk header on that one page.
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto current = reinterpret_cast<std::uintptr_t>(sbrk(0));
    const std::uintptr_t start = (current + page + largePage - 1) & ~(largePage - 1);
    if (sbrk(static_cast<intptr_t>(start - page - current)) == reinterpret_cast<void*>(-1)) {
        return;
    }
    // Grow the heap now by a block that is freed at once. Allocating it writes the header of the
    // free rest just past its end, so only the heap below that is marked. The volatile keeps the
    // compiler from dropping an allocation that is freed unused.
    constexpr std::size_t probeSize = mappingThreshold - largePage;
    void* volatile probe = std::malloc(probeSize);
    if (probe == nullptr) {
        return;
    }
    const auto probeStart = reinterpret_cast<std::uintptr_t>(probe);
    const std::uintptr_t probeEnd = probeStart + probeSize;
    std::free(probe);
    // Only when the block came from the heap's new part: an allocator of its own (a sanitizer's)
    // or a mapping puts it elsewhere, and the range would then span whatever lies in between.
    if (probeStart < start - page || probeStart >= start) {
        return;
    }
    const std::uintptr_t end = probeEnd & ~(largePage - 1);
    if (end > start) {
        // Advice only: where the kernel says no, the heap keeps its small pages.
        madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
    }
}

#else

void preferLargePages() {}

#endif

} // namespace kavetra::cli
