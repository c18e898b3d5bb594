#pragma once

namespace denoiser_test
{
// Number of calls of the global operator new (and new[]) in this test executable so far.
long allocationCount();
} // namespace denoiser_test
