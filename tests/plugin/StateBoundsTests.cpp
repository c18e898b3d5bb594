// Hostile saved states must be read in memory bounded by their own size. This executable routes
// malloc, calloc, realloc and free through counters (on top of the C library's allocator), so a
// test can see the largest single request and the growth of live memory while a state is read.

#include "ProcessorTestSupport.h"
#include "state/SavedState.h"

#include <gtest/gtest.h>

#include "StateTestSupport.h"

#include <atomic>
#include <cstdlib>
#include <malloc.h>

// Counts heap traffic so that tests can check that reading hostile saved states stays within set
// memory limits. The C allocation functions are replaced by versions that forward to the __libc_
// entry points. Each replacement reports the size of every request, and every change in usable
// live bytes, to shared atomic counters. measure() resets the counters and enables tracking around
// one callable, then returns the largest single request and the peak growth of live memory.
// Nothing is recorded outside a measure() call. The tests give setStateInformation malformed
// trees, noise-profile texts and random bytes, and require each request to stay under 1 MB and
// growth to stay under 4 MB.
extern "C"
{
// The overrides below call these C library entry points instead of malloc and its siblings, which
// would otherwise call themselves.
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void __libc_free (void*);
}

namespace
{
// Gates every counter update. It is false except while measure() runs its callable, so allocations
// made by test setup and by the test framework are not counted.
std::atomic<bool> tracking { false };
// The largest size passed to any allocation call while tracking is on. It is the requested byte
// count, not the usable size.
std::atomic<size_t> largestRequest { 0 };
// The net change in usable live bytes since measure() reset it. Frees of blocks allocated before
// tracking began can push it below zero.
std::atomic<long long> liveGrowth { 0 };
// The highest value that liveGrowth reached. It starts at 0, so a run that only frees memory
// reports 0.
std::atomic<long long> peakGrowth { 0 };

// Raises largestRequest to n and never lowers it. When compare_exchange_weak fails, it reloads
// previous, and the loop ends once the swap succeeds or the stored value is already at least n.
void noteRequest (size_t n)
{
    if (! tracking.load (std::memory_order_relaxed))
        return;
    size_t previous = largestRequest.load();
    while (n > previous && ! largestRequest.compare_exchange_weak (previous, n)) {}
}

// Adds delta to liveGrowth and records the new running total in peakGrowth with the same loop that
// only raises the value. For example, +100, +50 and -120 give running totals of 100, 150 and 30,
// and a peak of 150.
void noteLive (long long delta)
{
    if (! tracking.load (std::memory_order_relaxed))
        return;
    const long long now = liveGrowth.fetch_add (delta) + delta;
    long long previous = peakGrowth.load();
    while (now > previous && ! peakGrowth.compare_exchange_weak (previous, now)) {}
}
} // namespace

extern "C" void* malloc (size_t n)
{
    noteRequest (n);
    void* p = __libc_malloc (n);
    // Live memory is counted in usable-size units, the same measure that free subtracts, so an
    // allocation and its release cancel exactly even when the allocator rounds sizes up.
    if (p != nullptr)
        noteLive ((long long) malloc_usable_size (p));
    return p;
}

extern "C" void* calloc (size_t count, size_t size)
{
    // The request is counted as the product of count and size.
    noteRequest (count * size);
    void* p = __libc_calloc (count, size);
    if (p != nullptr)
        noteLive ((long long) malloc_usable_size (p));
    return p;
}

extern "C" void* realloc (void* old, size_t n)
{
    noteRequest (n);
    // The old block's usable size is read before the call, because old may be released by it. The
    // live change is new minus old, so a shrinking realloc counts as negative.
    const long long before = old != nullptr ? (long long) malloc_usable_size (old) : 0;
    void* p = __libc_realloc (old, n);
    if (p != nullptr)
        noteLive ((long long) malloc_usable_size (p) - before);
    return p;
}

extern "C" void free (void* p)
{
    // The size is read before __libc_free releases the block, while it can still be queried.
    if (p != nullptr)
        noteLive (-(long long) malloc_usable_size (p));
    __libc_free (p);
}

namespace
{
struct Bounds
{
    size_t largest;
    long long peak;
};

// Resets every counter before tracking is switched on, so each measurement starts at zero.
// Tracking is switched off before the results are read.
template <typename Fn>
Bounds measure (Fn&& fn)
{
    largestRequest = 0;
    liveGrowth = 0;
    peakGrowth = 0;
    tracking = true;
    fn();
    tracking = false;
    return { largestRequest.load(), peakGrowth.load() };
}

using state_test::blockOfBytes;
using state_test::bytesOf;

// 1 << 20 bytes. The limits below are 1 and 4 of these.
constexpr size_t megabyte = 1 << 20;

class StateBoundsTest : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI init;
};
} // namespace

// Checks the counters themselves: an 8 MB vector must appear in both the largest request and the
// peak growth. Without this check, the bounded-memory tests could pass while measuring nothing.
TEST_F (StateBoundsTest, CountersSeeLargeRequests)
{
    const auto b = measure ([] {
        std::vector<char> v (8 * megabyte);
        v[1] = 1;
        ASSERT_EQ (v[1], 1);
    });
    EXPECT_GE (b.largest, 8 * megabyte);
    EXPECT_GE (b.peak, (long long) (8 * megabyte));
}

TEST_F (StateBoundsTest, HostileTreesAreReadInBoundedMemory)
{
    QXDenoiserAudioProcessor p;
    p.prepareToPlay (44100.0, 512);

    // Each block is a tree header that claims a huge count or length (see the trailing comments)
    // but is backed by only a few bytes.
    const std::vector<juce::MemoryBlock> hostile = {
        blockOfBytes ({ 'T', 0, 0, 4, 0xff, 0xff, 0xff, 0x7f }),                             // 2^31 children
        blockOfBytes ({ 'T', 0, 4, 0xff, 0xff, 0xff, 0x7f, 0 }),                             // 2^31 properties
        blockOfBytes ({ 'T', 0, 1, 1, 'p', 0, 4, 0xff, 0xff, 0xff, 0x7f, 8, 0 }),           // 2 GB binary value
        blockOfBytes ({ 'T', 0, 1, 1, 'p', 0, 1, 2, 7, 4, 0xff, 0xff, 0xff, 0x7f, 0 }),     // 2^31 array elements
    };

    for (const auto& bytes : hostile)
    {
        const auto b = measure ([&] { p.setStateInformation (bytes.getData(), (int) bytes.getSize()); });
        EXPECT_LT (b.largest, megabyte);
        EXPECT_LT (b.peak, (long long) (4 * megabyte));
    }
}

TEST_F (StateBoundsTest, HostileNoiseProfilesAreReadInBoundedMemory)
{
    QXDenoiserAudioProcessor p;
    p.prepareToPlay (44100.0, 512);
    auto tree = juce::ValueTree::readFromData (qxtest::saveState (p).getData(), qxtest::saveState (p).getSize());

    using P = SavedState;
    // Profile texts whose leading numbers are huge, negative or outside the int range, and encoded
    // blocks whose headers claim huge counts.
    const std::vector<juce::String> texts = {
        "2147483647.",
        "4294967295.AAAA",
        "99999999999999999999999.AAAA",
        "-1.AAAA",
        "-2147483648.",
        P::encodeBlockAsText (blockOfBytes ({ 0xff, 0xff, 0xff, 0x7f, 0, 0, 0, 0 })),              // 2^31 curves
        P::encodeBlockAsText (blockOfBytes ({ 1, 0, 0, 0, 0xff, 0xff, 0xff, 0x7f })),              // 2^31 values
        P::encodeBlockAsText (blockOfBytes ({ 2, 0, 0, 0, 0xff, 0xff, 0xff, 0x7f, 0xff, 0xff, 0xff, 0x7f })),
    };

    for (const auto& text : texts)
    {
        auto copy = tree.createCopy();
        copy.setProperty ("noiseProfile", text, nullptr);
        const auto bytes = bytesOf (copy);
        const auto b = measure ([&] { p.setStateInformation (bytes.getData(), (int) bytes.getSize()); });
        EXPECT_LT (b.largest, megabyte) << text;
        EXPECT_LT (b.peak, (long long) (4 * megabyte)) << text;
        // However the text was handled, every channel must still hold a 1025-bin noise profile.
        for (const auto* d : p.denoiserProcessors)
            EXPECT_EQ (d->noiseProfile.size(), 1025u);
    }
}

TEST_F (StateBoundsTest, RandomBytesAreReadInBoundedMemory)
{
    QXDenoiserAudioProcessor p;
    p.prepareToPlay (44100.0, 512);
    juce::Random random (77);

    size_t largest = 0;
    long long peak = 0;
    // The seed is fixed, so the same 3000 blocks of 1 to 4096 bytes are tried on every run.
    for (int trial = 0; trial < 3000; ++trial)
    {
        juce::MemoryBlock bytes ((size_t) (1 + random.nextInt (4096)));
        random.fillBitsRandomly (bytes.getData(), bytes.getSize());
        // Start most of them like a tree, so that the reader gets past the type.
        if (trial % 3 != 0)
        {
            auto* b = static_cast<uint8_t*> (bytes.getData());
            b[0] = 'P';
            // A one-byte block has no second byte to set.
            if (bytes.getSize() > 1)
                b[1] = 0;
        }
        const auto b = measure ([&] { p.setStateInformation (bytes.getData(), (int) bytes.getSize()); });
        // The maxima are kept across all trials and checked once, after the loop.
        largest = std::max (largest, b.largest);
        peak = std::max (peak, b.peak);
    }
    EXPECT_LT (largest, megabyte);
    EXPECT_LT (peak, (long long) (4 * megabyte));
}
