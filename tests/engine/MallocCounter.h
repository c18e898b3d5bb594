#pragma once

namespace engine_test
{
// Whether this build counts allocations (glibc, no sanitizer owning malloc).
bool countsAllocations();

// Counts every allocation (malloc, calloc, realloc, posix_memalign, memalign, aligned_alloc, and
// so operator new and FFTW's allocations) made by the constructing thread while alive.
class CountAllocations
{
public:
    CountAllocations();
    ~CountAllocations();
    int count() const;
};
} // namespace engine_test
