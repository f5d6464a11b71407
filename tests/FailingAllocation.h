#pragma once

// Makes one allocation fail on demand, as when memory runs out at exactly
// that moment: operator new throws std::bad_alloc, and malloc, calloc and
// realloc return null for blocks of 4 KiB or more, which Qt's containers
// turn into std::bad_alloc. (Qt does not check every small block it asks
// for, so those are left to succeed; a machine out of memory fails the
// large ones first.) Included by exactly one file of a test program, which
// then replaces the allocation functions for the whole process (not under
// the address sanitizer, which has its own).
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

extern "C" void *__libc_malloc(size_t size);
extern "C" void *__libc_calloc(size_t count, size_t size);
extern "C" void *__libc_realloc(void *old, size_t size);

namespace FailingAllocation {

inline std::atomic<long> countdown{ 0 };
inline std::atomic<bool> struck{ false };
// Whether operator new counts for small blocks too. The editor's text
// component allocates small blocks with it inside functions that may not
// throw, where a failure ends the program whoever catches it; window tests
// leave those out.
inline std::atomic<bool> countNew{ true };

#if defined(__SANITIZE_ADDRESS__)
constexpr bool available = false;
#else
constexpr bool available = true;
#endif

// The nth allocation from now fails; the others succeed.
inline void failNth(long n, bool withNew = true)
{
    struck = false;
    countNew = withNew;
    countdown = n;
}

// Stops counting; whether the failure came.
inline bool disarm()
{
    countdown = 0;
    return struck;
}

inline bool failsNow()
{
    if (countdown.load(std::memory_order_relaxed) <= 0)
        return false;
    if (countdown.fetch_sub(1) != 1)
        return false;
    struck = true;
    return true;
}

} // namespace FailingAllocation

#if !defined(__SANITIZE_ADDRESS__)
namespace FailingAllocation {
constexpr size_t largeBlock = 4096;
}

extern "C" void *malloc(size_t size)
{
    return size >= FailingAllocation::largeBlock && FailingAllocation::failsNow()
            ? nullptr
            : __libc_malloc(size);
}

extern "C" void *calloc(size_t count, size_t size)
{
    return count * size >= FailingAllocation::largeBlock && FailingAllocation::failsNow()
            ? nullptr
            : __libc_calloc(count, size);
}

extern "C" void *realloc(void *old, size_t size)
{
    return size >= FailingAllocation::largeBlock && FailingAllocation::failsNow()
            ? nullptr
            : __libc_realloc(old, size);
}

void *operator new(std::size_t size)
{
    void *block = (FailingAllocation::countNew || size >= FailingAllocation::largeBlock)
                    && FailingAllocation::failsNow()
            ? nullptr
            : __libc_malloc(size ? size : 1);
    if (!block)
        throw std::bad_alloc();
    return block;
}

void *operator new[](std::size_t size)
{
    return operator new(size);
}

void operator delete(void *block) noexcept
{
    std::free(block);
}

void operator delete[](void *block) noexcept
{
    std::free(block);
}

void operator delete(void *block, std::size_t) noexcept
{
    std::free(block);
}

void operator delete[](void *block, std::size_t) noexcept
{
    std::free(block);
}
#endif
