// Replaces malloc and its relatives in the test executable, through glibc's own entry points, to
// count the allocations of one thread. Kept in a file of its own so that no other translation
// unit inlines the pairing of an allocation and its release.
#include "MallocCounter.h"

#include <atomic>
#include <cerrno>
#include <cstddef>

namespace
{
thread_local bool countingAllocations = false;
std::atomic<int> allocations { 0 };

void noteAllocation()
{
    if (countingAllocations)
        allocations.fetch_add (1, std::memory_order_relaxed);
}
} // namespace

// Under a sanitizer the sanitizer owns malloc: nothing is replaced, nothing is counted.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define QX_SANITIZED 1
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  #define QX_SANITIZED 1
 #endif
#endif

#if defined(__GLIBC__) && ! defined(QX_SANITIZED)
 #define QX_COUNTS_ALLOCATIONS 1
extern "C"
{
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);

void* malloc (size_t n)
{
    noteAllocation();
    return __libc_malloc (n);
}

void* calloc (size_t count, size_t n)
{
    noteAllocation();
    return __libc_calloc (count, n);
}

void* realloc (void* p, size_t n)
{
    noteAllocation();
    return __libc_realloc (p, n);
}

int posix_memalign (void** result, size_t alignment, size_t n)
{
    noteAllocation();
    void* p = __libc_memalign (alignment, n);
    if (p == nullptr)
        return ENOMEM;
    *result = p;
    return 0;
}

void* memalign (size_t alignment, size_t n)
{
    noteAllocation();
    return __libc_memalign (alignment, n);
}

void* aligned_alloc (size_t alignment, size_t n)
{
    noteAllocation();
    return __libc_memalign (alignment, n);
}
}
#else
 #define QX_COUNTS_ALLOCATIONS 0
#endif

namespace engine_test
{
bool countsAllocations() { return QX_COUNTS_ALLOCATIONS != 0; }

CountAllocations::CountAllocations()
{
    allocations = 0;
    countingAllocations = true;
}

CountAllocations::~CountAllocations() { countingAllocations = false; }

int CountAllocations::count() const { return allocations.load(); }
} // namespace engine_test
