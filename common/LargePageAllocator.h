// An allocator for the large tables a reader writes once into fresh memory:
// a block of a megabyte or more is aligned to a large page (2 MiB) and the
// system is asked to back it with large pages, since faulting small pages in
// one by one costs more than filling them. Only a hint: where the system has
// no large pages on request the block is plain memory. Smaller blocks come
// from the heap as with std::allocator.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>
#include <sys/mman.h>

template <class T>
struct LargePageAllocator {
    using value_type = T;
    static constexpr size_t kLargePage = size_t(2) << 20;

    LargePageAllocator() = default;
    template <class U>
    LargePageAllocator(const LargePageAllocator<U>&) noexcept
    {
    }

    T* allocate(size_t n)
    {
        if (n > size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
        const size_t bytes = n * sizeof(T);
        void* p = nullptr;
        if (bytes < kLargePage / 2) {
            p = std::malloc(bytes ? bytes : 1);
            if (!p) throw std::bad_alloc();
            return static_cast<T*>(p);
        }
        if (::posix_memalign(&p, kLargePage, bytes) != 0) throw std::bad_alloc();
        // The block starts on a page; whole pages only.
        ::madvise(p, bytes & ~size_t(4095), MADV_HUGEPAGE);
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t) noexcept { std::free(p); }

    friend bool operator==(const LargePageAllocator&, const LargePageAllocator&) { return true; }
    friend bool operator!=(const LargePageAllocator&, const LargePageAllocator&) { return false; }
};
