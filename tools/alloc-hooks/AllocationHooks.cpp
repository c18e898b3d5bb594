// The replaced allocator of an executable that counts its allocations: the global operator new
// and delete in every form and, on glibc without a sanitizer, malloc, calloc, realloc, free and
// the aligned allocators through glibc's own entry points (JUCE's HeapBlock and FFTW allocate
// with malloc). Every allocation and release is reported to qxNoteAllocation.
#include "AllocationHooks.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <new>

// Under a sanitizer the sanitizer owns malloc; operator new then counts and forwards to it.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define QX_HOOKS_MALLOC 0
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  // The second test catches compilers that report a sanitizer only through __has_feature.
  #define QX_HOOKS_MALLOC 0
 #endif
#endif
#ifndef QX_HOOKS_MALLOC
 #if defined(__GLIBC__)
  // glibc exports __libc_malloc and its relatives, which the replacements below forward to.
  #define QX_HOOKS_MALLOC 1
 #else
  // Elsewhere only operator new and delete are replaced, and they forward to the C library's
  // malloc.
  #define QX_HOOKS_MALLOC 0
 #endif
#endif

// Tells the executable whether malloc-family calls are counted as well as operator new and delete.
bool qxAllocationHooksReplaceMalloc() { return QX_HOOKS_MALLOC != 0; }

#if QX_HOOKS_MALLOC
extern "C"
{
// These glibc entry points allocate without going back through the replaced malloc and free, so
// forwarding to them cannot recurse into the hooks.
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);
void __libc_free (void*);

void* malloc (size_t n)
{
    qxNoteAllocation (n, false);
    return __libc_malloc (n);
}

void* calloc (size_t count, size_t n)
{
    qxNoteAllocation (count * n, false);
    return __libc_calloc (count, n);
}

void* realloc (void* p, size_t n)
{
    // A realloc counts as one allocation of the new size; no release is reported for the old
    // block.
    qxNoteAllocation (n, false);
    return __libc_realloc (p, n);
}

void free (void* p)
{
    // Freeing a null pointer reports nothing, as countedDelete does.
    if (p != nullptr)
        qxNoteAllocation (0, true);
    __libc_free (p);
}

int posix_memalign (void** result, size_t alignment, size_t n)
{
    // The call is counted before the alignment check, so a request refused with EINVAL still
    // counts; an alignment of 4 on a 64-bit system is refused, and *result is left untouched on
    // any failure.
    qxNoteAllocation (n, false);
    if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void* p = __libc_memalign (alignment, n);
    if (p == nullptr)
        return ENOMEM;
    *result = p;
    return 0;
}

void* aligned_alloc (size_t alignment, size_t n)
{
    qxNoteAllocation (n, false);
    return __libc_memalign (alignment, n);
}

void* memalign (size_t alignment, size_t n)
{
    qxNoteAllocation (n, false);
    return __libc_memalign (alignment, n);
}
}

namespace
{
// A zero-byte request becomes 1 byte, or alignment bytes when aligned, so operator new of 0 still
// returns a distinct non-null pointer.
void* rawAllocate (size_t n) { return __libc_malloc (n == 0 ? 1 : n); }
void* rawAllocateAligned (size_t n, size_t alignment) { return __libc_memalign (alignment, n == 0 ? alignment : n); }
void rawRelease (void* p) { __libc_free (p); }
} // namespace
#else
namespace
{
void* rawAllocate (size_t n) { return std::malloc (n == 0 ? 1 : n); }
void* rawAllocateAligned (size_t n, size_t alignment)
{
    void* p = nullptr;
    // posix_memalign refuses alignments below the pointer size, so an align_val_t of 4 is raised
    // to 8 on a 64-bit system.
    return posix_memalign (&p, std::max (alignment, sizeof (void*)), n == 0 ? alignment : n) == 0 ? p : nullptr;
}
void rawRelease (void* p) { std::free (p); }
} // namespace
#endif

namespace
{
// The request is counted before allocating, so a failing one still counts; the throwing forms
// raise bad_alloc, while the nothrow forms below return null.
void* countedNew (size_t n)
{
    qxNoteAllocation (n, false);
    if (void* p = rawAllocate (n))
        return p;
    throw std::bad_alloc();
}

void* countedNewAligned (size_t n, std::align_val_t alignment)
{
    qxNoteAllocation (n, false);
    if (void* p = rawAllocateAligned (n, (size_t) alignment))
        return p;
    throw std::bad_alloc();
}

// Only non-null pointers are reported, so releases pair with allocations; every delete form ends
// here whatever size or alignment it is given, because rawRelease frees plain and aligned blocks
// alike.
void countedDelete (void* p) noexcept
{
    if (p == nullptr)
        return;
    qxNoteAllocation (0, true);
    rawRelease (p);
}
} // namespace

void* operator new (size_t n) { return countedNew (n); }
void* operator new[] (size_t n) { return countedNew (n); }
void* operator new (size_t n, const std::nothrow_t&) noexcept
{
    qxNoteAllocation (n, false);
    return rawAllocate (n);
}
void* operator new[] (size_t n, const std::nothrow_t&) noexcept
{
    qxNoteAllocation (n, false);
    return rawAllocate (n);
}
void* operator new (size_t n, std::align_val_t a) { return countedNewAligned (n, a); }
void* operator new[] (size_t n, std::align_val_t a) { return countedNewAligned (n, a); }
void* operator new (size_t n, std::align_val_t a, const std::nothrow_t&) noexcept
{
    qxNoteAllocation (n, false);
    return rawAllocateAligned (n, (size_t) a);
}
void* operator new[] (size_t n, std::align_val_t a, const std::nothrow_t&) noexcept
{
    qxNoteAllocation (n, false);
    return rawAllocateAligned (n, (size_t) a);
}

void operator delete (void* p) noexcept { countedDelete (p); }
void operator delete[] (void* p) noexcept { countedDelete (p); }
void operator delete (void* p, size_t) noexcept { countedDelete (p); }
void operator delete[] (void* p, size_t) noexcept { countedDelete (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { countedDelete (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { countedDelete (p); }
void operator delete (void* p, std::align_val_t) noexcept { countedDelete (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { countedDelete (p); }
void operator delete (void* p, size_t, std::align_val_t) noexcept { countedDelete (p); }
void operator delete[] (void* p, size_t, std::align_val_t) noexcept { countedDelete (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { countedDelete (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { countedDelete (p); }
