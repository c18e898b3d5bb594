#include <gtest/gtest.h>

#include "TransientLib.h"
#include "TransientShaperProcessor.h"

#include <atomic>
#include <limits>
#include <complex>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

// Every allocation of this test program passes through here, so a test can count the ones
// made while the shaper runs.
namespace
{
std::atomic<long> allocations { 0 };
}

void* operator new (std::size_t size)
{
    ++allocations;
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (std::size_t size) { return operator new (size); }

namespace
{
// Kept out of line, so that the compiler does not pair a visible new with free.
[[gnu::noinline]] void release (void* p) noexcept { std::free (p); }
} // namespace

void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
void operator delete (void* p, std::size_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t) noexcept { release (p); }

namespace
{
std::vector<std::complex<float>> randomSpectrum (int n, std::mt19937& rng)
{
    std::normal_distribution<float> dist (0.0f, 0.05f);
    std::vector<std::complex<float>> s ((size_t) (n / 2 + 1));
    for (auto& c : s)
        c = { dist (rng), dist (rng) };
    return s;
}

// One frame through the shaper; returns the number of allocations it made.
long runFrame (TransientShaperProcessor& p, std::vector<std::complex<float>>& spectrum, std::vector<float>& frame)
{
    const long before = allocations.load();
    p.processFFT (&spectrum);
    p.processSamples (&frame);
    return allocations.load() - before;
}
} // namespace

TEST (TransientShaperAllocation, NothingGrowsAfterTheFirstFrameAtASize)
{
    std::mt19937 rng (17);
    TransientShaperProcessor p (44100.0f);
    p.setBoost (0.8f);

    // Inputs prepared up front: only the shaper's own work is counted.
    std::vector<std::vector<std::complex<float>>> spectra;
    for (int i = 0; i < 12; ++i)
        spectra.push_back (randomSpectrum (i % 3 == 2 ? 4096 : 2048, rng));
    spectra[5][7] = { std::numeric_limits<float>::quiet_NaN(), 0.0f };
    std::vector<float> frame2048 (2048, 0.1f), frame4096 (4096, 0.1f);

    auto frameFor = [&] (size_t i) -> std::vector<float>& { return i % 3 == 2 ? frame4096 : frame2048; };

    // The first frames at 2048 and at 4096 size the buffers.
    EXPECT_GT (runFrame (p, spectra[0], frame2048), 0);
    EXPECT_GT (runFrame (p, spectra[2], frame4096), 0);

    const auto* lib = p.transientLib.get();
    const auto* magnData = lib->magnHistogram.data();

    for (size_t i = 0; i < spectra.size(); ++i)
    {
        SCOPED_TRACE (i);
        p.setBoost (i % 2 == 0 ? 0.8f : 0.3f);
        p.setPhaseWeight (0.5f);
        EXPECT_EQ (runFrame (p, spectra[i], frameFor (i)), 0);
    }
    EXPECT_EQ (lib->magnHistogram.data(), magnData);
}
