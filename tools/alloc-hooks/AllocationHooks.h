#pragma once

#include <cstddef>

// An executable that compiles AllocationHooks.cpp has its allocator replaced: the global operator
// new and delete (every form) always, and malloc and its relatives where
// qxAllocationHooksReplaceMalloc() says so (glibc without a sanitizer; a sanitizer owns malloc, and
// operator new and delete then count and forward to it).

// Defined by that executable: called on the allocating thread for every allocation (with its size)
// and every release of a non-null pointer (bytes 0). It must not allocate.
void qxNoteAllocation (std::size_t bytes, bool isRelease);

bool qxAllocationHooksReplaceMalloc();
