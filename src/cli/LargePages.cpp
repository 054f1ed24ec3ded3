#include "cli/LargePages.h"

// Any C library header defines __GLIBC__ when the library is glibc.
#include <cstdlib>

#if defined(__linux__) && defined(__GLIBC__)
#include <cstdint>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace kavetra::cli {

#if defined(__linux__) && defined(__GLIBC__)

void preferLargePages() {
    constexpr std::uintptr_t largePage = 2 << 20;
    // Address space only: pages are backed when first touched.
    constexpr int heapGrowth = 32 << 20;
    // Blocks up to this size (the store, an output) come from the heap rather than from mappings
    // of their own; it is glibc's largest allowed value.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TOP_PAD, heapGrowth);
    // Memory freed at the top stays for the next use instead of being faulted in again.
    mallopt(M_TRIM_THRESHOLD, 2 * heapGrowth);

    // Move the program break to one page short of a large-page boundary (the step is never
    // touched; glibc takes a break moved by others in its stride). The heap's next growth then
    // writes its chunk headers on that page, and the large pages after it are still untouched
    // when they are marked: a large page that had one small page touched would stay small.
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto current = reinterpret_cast<std::uintptr_t>(sbrk(0));
    const std::uintptr_t start = (current + page + largePage - 1) & ~(largePage - 1);
    if (sbrk(static_cast<intptr_t>(start - page - current)) == reinterpret_cast<void*>(-1)) {
        return;
    }
    // Grow the heap now, so that its new part can be marked before anything touches it. The
    // volatile keeps the compiler from dropping an allocation that is freed unused.
    void* volatile probe = std::malloc(largePage);
    std::free(probe);
    const auto end = reinterpret_cast<std::uintptr_t>(sbrk(0)) & ~(largePage - 1);
    if (end > start) {
        // Advice only: where the kernel says no, the heap keeps its small pages.
        madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
    }
}

#else

void preferLargePages() {}

#endif

} // namespace kavetra::cli
