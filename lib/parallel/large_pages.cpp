#include "parallel/parallel.hpp"

#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

constexpr std::size_t LARGE_PAGE = std::size_t{2} << 20;

}  // namespace

#if defined(__linux__)

// A mapping of its own, rounded up to whole large pages and placed on a
// large page's boundary (the mapping asked one page larger, its ends cut
// off), so that every page of it can be a large one. madvise only asks:
// where the system says no, the pages stay small.
void* allocate_large(std::size_t bytes) {
    if (bytes < LARGE_PAGE) return ::operator new(bytes);
    const std::size_t rounded = (bytes + LARGE_PAGE - 1) / LARGE_PAGE * LARGE_PAGE;
    void* const mapped =
        mmap(nullptr, rounded + LARGE_PAGE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + LARGE_PAGE - 1) / LARGE_PAGE * LARGE_PAGE;
    if (aligned > start) munmap(mapped, aligned - start);
    const std::uintptr_t end = start + rounded + LARGE_PAGE;
    if (end > aligned + rounded) munmap(reinterpret_cast<void*>(aligned + rounded), end - (aligned + rounded));
    madvise(reinterpret_cast<void*>(aligned), rounded, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
}

void free_large(void* storage, std::size_t bytes) noexcept {
    if (bytes < LARGE_PAGE) {
        ::operator delete(storage);
        return;
    }
    munmap(storage, (bytes + LARGE_PAGE - 1) / LARGE_PAGE * LARGE_PAGE);
}

#else

void* allocate_large(std::size_t bytes) { return ::operator new(bytes); }
void free_large(void* storage, std::size_t) noexcept { ::operator delete(storage); }

#endif
