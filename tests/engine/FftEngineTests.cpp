// The transforms: FFTW plans made only while preparing (never by a transform or a change of
// overlap), every planner call serialised, the transforms' scaling, the caller's spectrum left
// untouched by the inverse, and no allocation at all once prepared, FFTW's own included.
//
// The planner entry points are routed through counting wrappers (see the linker options of this
// suite), and malloc and its relatives are replaced here to count the allocations of the thread
// that asks for it (FFTW allocates with malloc / posix_memalign, operator new ends in malloc).
#include <gtest/gtest.h>

#include "OverlapAdd.h"
#include "RealFft.h"

#include <atomic>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace
{
std::atomic<int> r2cPlans { 0 };
std::atomic<int> c2rPlans { 0 };
std::atomic<int> destroyedPlans { 0 };
std::atomic<int> plannersInside { 0 };
std::atomic<int> mostPlannersInside { 0 };

thread_local bool countingAllocations = false;
std::atomic<int> allocations { 0 };

void enterPlanner()
{
    const int inside = ++plannersInside;
    int most = mostPlannersInside.load();
    while (inside > most && ! mostPlannersInside.compare_exchange_weak (most, inside)) {}
    // Give another thread the chance to enter at the same time, should nothing keep it out.
    std::this_thread::yield();
}

void leavePlanner() { --plannersInside; }

void noteAllocation()
{
    if (countingAllocations)
        allocations.fetch_add (1, std::memory_order_relaxed);
}

// Counts the allocations made by this thread while alive.
struct CountAllocations
{
    CountAllocations()
    {
        allocations = 0;
        countingAllocations = true;
    }
    ~CountAllocations() { countingAllocations = false; }
    int count() const { return allocations.load(); }
};
} // namespace

extern "C"
{
void* __real_fftwf_plan_dft_r2c_1d (int, void*, void*, unsigned);
void* __real_fftwf_plan_dft_c2r_1d (int, void*, void*, unsigned);
void __real_fftwf_destroy_plan (void*);

void* __wrap_fftwf_plan_dft_r2c_1d (int n, void* in, void* out, unsigned flags)
{
    enterPlanner();
    ++r2cPlans;
    void* plan = __real_fftwf_plan_dft_r2c_1d (n, in, out, flags);
    leavePlanner();
    return plan;
}

void* __wrap_fftwf_plan_dft_c2r_1d (int n, void* in, void* out, unsigned flags)
{
    enterPlanner();
    ++c2rPlans;
    void* plan = __real_fftwf_plan_dft_c2r_1d (n, in, out, flags);
    leavePlanner();
    return plan;
}

void __wrap_fftwf_destroy_plan (void* plan)
{
    enterPlanner();
    ++destroyedPlans;
    __real_fftwf_destroy_plan (plan);
    leavePlanner();
}

#if defined(__GLIBC__) && ! defined(__SANITIZE_ADDRESS__) && ! defined(__SANITIZE_THREAD__)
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
        return 12; // ENOMEM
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
 #define QX_COUNTS_ALLOCATIONS 1
#else
 #define QX_COUNTS_ALLOCATIONS 0
#endif
}

namespace
{
std::vector<float> noise (int n, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> v ((size_t) n);
    for (auto& x : v)
        x = dist (rng);
    return v;
}

struct PlanCounts
{
    int r2c = r2cPlans.load(), c2r = c2rPlans.load(), destroyed = destroyedPlans.load();
};
} // namespace

TEST (FftEngine, TheCounterSeesMallocAndOperatorNew)
{
    if (! QX_COUNTS_ALLOCATIONS)
        GTEST_SKIP() << "allocations are not counted in this build";

    CountAllocations counter;
    std::vector<float> v (100);
    void* p = std::malloc (16);
    v[0] = p != nullptr ? 1.0f : 0.0f;
    std::free (p);
    EXPECT_EQ (counter.count(), 2);
}

// One forward and one inverse plan per size, made by prepare; the same size again plans
// nothing, another size replaces both plans.
TEST (FftEngine, PlansAreMadeOnlyByPrepareOnePairPerSize)
{
    const PlanCounts before;
    {
        RealFft fft;
        fft.prepare (2048);
        EXPECT_TRUE (fft.isPrepared());
        EXPECT_EQ (r2cPlans - before.r2c, 1);
        EXPECT_EQ (c2rPlans - before.c2r, 1);

        fft.prepare (2048);
        EXPECT_EQ (r2cPlans - before.r2c, 1) << "the same size is not planned again";
        EXPECT_EQ (destroyedPlans - before.destroyed, 0);

        fft.prepare (1024);
        EXPECT_EQ (fft.getSize(), 1024);
        EXPECT_EQ (r2cPlans - before.r2c, 2);
        EXPECT_EQ (c2rPlans - before.c2r, 2);
        EXPECT_EQ (destroyedPlans - before.destroyed, 2);

        fft.prepare (1000); // not a power of two: nothing is planned, nothing runs
        EXPECT_FALSE (fft.isPrepared());
        EXPECT_EQ (destroyedPlans - before.destroyed, 4);
        fft.prepare (512);
    }
    EXPECT_EQ (destroyedPlans - before.destroyed, 6) << "the destructor destroys both plans";
}

// Forward: the unscaled DFT with sign -1 in the exponent; inverse: scaled by 1 / n, so that it
// gives back what went in.
TEST (FftEngine, ForwardIsTheUnscaledTransformAndInverseScalesByOneOverN)
{
    for (int n : { 256, 2048, 8192 })
    {
        SCOPED_TRACE (n);
        RealFft fft;
        fft.prepare (n);

        std::vector<float> input ((size_t) n);
        for (int i = 0; i < n; ++i)
            input[(size_t) i] = (float) std::sin (2.0 * M_PI * 5.0 * i / n) + 0.25f + 0.5f * (float) std::cos (2.0 * M_PI * 9.0 * i / n);

        std::vector<std::complex<float>> spectrum ((size_t) (n / 2 + 1));
        fft.forward (input.data(), spectrum.data());
        EXPECT_NEAR (spectrum[0].real(), 0.25 * n, 1e-2 * n / 2048);
        EXPECT_NEAR (spectrum[5].imag(), -0.5 * n, 1e-2 * n / 2048); // sin -> -i n / 2
        EXPECT_NEAR (spectrum[5].real(), 0.0, 1e-2 * n / 2048);
        EXPECT_NEAR (spectrum[9].real(), 0.25 * n, 1e-2 * n / 2048); // 0.5 cos -> n / 4

        std::vector<float> back ((size_t) n);
        fft.inverse (spectrum.data(), back.data());
        for (int i = 0; i < n; ++i)
            ASSERT_NEAR (back[(size_t) i], input[(size_t) i], 1e-5);
    }
}

// The complex-to-real plan overwrites its input: the inverse must run on its own copy, so the
// caller's bins keep their bits and the same bins transform to the same samples every time.
TEST (FftEngine, InverseLeavesTheCallersSpectrumUntouched)
{
    const int n = 2048;
    RealFft fft;
    fft.prepare (n);

    const auto input = noise (n, 11);
    std::vector<std::complex<float>> spectrum ((size_t) (n / 2 + 1));
    fft.forward (input.data(), spectrum.data());
    const auto copy = spectrum;

    std::vector<float> first ((size_t) n), second ((size_t) n);
    fft.inverse (spectrum.data(), first.data());
    EXPECT_EQ (std::memcmp (spectrum.data(), copy.data(), copy.size() * sizeof (copy[0])), 0);

    fft.inverse (spectrum.data(), second.data());
    EXPECT_EQ (std::memcmp (first.data(), second.data(), first.size() * sizeof (float)), 0);

    // The forward transform leaves its input as it is too.
    const auto inputCopy = input;
    fft.forward (input.data(), spectrum.data());
    EXPECT_EQ (input, inputCopy);
}

// Once prepared, neither transform allocates, at any size.
TEST (FftEngine, TransformsAllocateNothing)
{
    if (! QX_COUNTS_ALLOCATIONS)
        GTEST_SKIP() << "allocations are not counted in this build";

    for (int n : { 512, 1024, 2048, 4096, 8192, 16384 })
    {
        SCOPED_TRACE (n);
        RealFft fft;
        fft.prepare (n);
        const auto input = noise (n, 12);
        std::vector<std::complex<float>> spectrum ((size_t) (n / 2 + 1));
        std::vector<float> output ((size_t) n);

        CountAllocations counter;
        for (int k = 0; k < 20; ++k)
        {
            fft.forward (input.data(), spectrum.data());
            fft.inverse (spectrum.data(), output.data());
        }
        EXPECT_EQ (counter.count(), 0);
    }
}

// The overlap-add engine plans at setFftSize only: frames and changes of overlap plan nothing,
// destroy nothing and allocate nothing.
TEST (FftEngine, OverlapAddPlansOnlyWhenPreparedAndRunsWithoutAllocating)
{
    const PlanCounts before;
    OverlapAdd ola (4);
    ola.setFftSize (2048);
    EXPECT_EQ (r2cPlans - before.r2c, 1);
    EXPECT_EQ (c2rPlans - before.c2r, 1);

    const auto input = noise (512 * 200, 13);
    std::vector<float> out (512);
    const PlanCounts prepared;
    int counted = 0;
    {
        CountAllocations counter;
        for (int b = 0; b < 200; ++b)
        {
            if (b % 20 == 10)
                ola.setOverlap (OverlapAdd::preparedOverlaps[(b / 20) % OverlapAdd::numPreparedOverlaps]);
            ola.feed (input.data() + 512 * b, 512);
            ola.getOutput (out.data(), 512);
        }
        counted = counter.count();
    }
    EXPECT_EQ (r2cPlans - prepared.r2c, 0);
    EXPECT_EQ (c2rPlans - prepared.c2r, 0);
    EXPECT_EQ (destroyedPlans - prepared.destroyed, 0);
    if (QX_COUNTS_ALLOCATIONS)
        EXPECT_EQ (counted, 0);
}

// Instances prepared on several threads at once (as hosts do): FFTW's planner is never entered
// by two threads at the same time, and every instance transforms correctly.
TEST (FftEngine, PlannerCallsAreSerialisedAcrossThreads)
{
    mostPlannersInside = 0;
    std::atomic<int> failures { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back ([t, &failures]
        {
            for (int round = 0; round < 20; ++round)
            {
                const int n = 256 << ((t + round) % 5);
                RealFft fft;
                fft.prepare (n);
                std::vector<float> x ((size_t) n, 0.0f);
                x[1] = 1.0f;
                std::vector<std::complex<float>> s ((size_t) (n / 2 + 1));
                fft.forward (x.data(), s.data());
                if (std::abs (std::abs (s[(size_t) n / 4]) - 1.0f) > 1e-5f)
                    ++failures;
            }
        });
    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ (failures.load(), 0);
    EXPECT_EQ (mostPlannersInside.load(), 1) << "two threads were inside FFTW's planner at once";
}
