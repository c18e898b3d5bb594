// Nothing is allocated or freed while the processor holds a lock the audio callback takes: the
// callback lock (saving and restoring the state) and the display hand-off's mutex (the editor's
// copy of the spectra, preparation). The executable counts every allocation and release of the
// thread that holds the watched lock, from its acquisition to its release: the C library's
// pthread_mutex_lock, pthread_mutex_trylock and pthread_mutex_unlock are wrapped at link time (both locks are pthread
// mutexes underneath) and the allocator is replaced (the offline host's counting allocator).

#include "ProcessorTestSupport.h"

#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <string>

using namespace qxtest;

namespace
{
std::atomic<const void*> watchedMutex { nullptr };
thread_local int watchedDepth = 0;
thread_local int watchedAcquisitions = 0;
// Called on this thread right after each release of the watched lock (outside it): stands for
// another thread that changes the engine between two of the processor's locked stretches.
thread_local void (*afterWatchedRelease) (void*) = nullptr;
thread_local void* afterWatchedReleaseContext = nullptr;
} // namespace

extern "C"
{
int __real_pthread_mutex_lock (pthread_mutex_t*);
int __real_pthread_mutex_trylock (pthread_mutex_t*);
int __real_pthread_mutex_unlock (pthread_mutex_t*);

namespace
{
void acquired (pthread_mutex_t* m)
{
    if (m == watchedMutex.load() && watchedDepth++ == 0)
    {
        ++watchedAcquisitions;
        qxalloc::begin();
    }
}
} // namespace

int __wrap_pthread_mutex_lock (pthread_mutex_t* m)
{
    const int result = __real_pthread_mutex_lock (m);
    if (result == 0)
        acquired (m);
    return result;
}

int __wrap_pthread_mutex_trylock (pthread_mutex_t* m)
{
    const int result = __real_pthread_mutex_trylock (m);
    if (result == 0)
        acquired (m);
    return result;
}

int __wrap_pthread_mutex_unlock (pthread_mutex_t* m)
{
    const bool released = m == watchedMutex.load() && watchedDepth > 0 && --watchedDepth == 0;
    if (released)
        qxalloc::end();
    const int result = __real_pthread_mutex_unlock (m);
    if (released && afterWatchedRelease != nullptr)
        afterWatchedRelease (afterWatchedReleaseContext);
    return result;
}
}

namespace
{
// Counts, on this thread, what is allocated and freed while `mutex` is held during `action`.
struct UnderLock
{
    int acquisitions = 0;
    qxalloc::Counts counts;
    std::string stacks;
};

template <typename Action>
UnderLock whileHolding (const void* mutex, Action&& action)
{
    qxalloc::reset();
    watchedAcquisitions = 0;
    watchedMutex = mutex;
    action();
    watchedMutex = nullptr;
    UnderLock result { watchedAcquisitions, qxalloc::counts(), {} };
    if (result.counts.allocations + result.counts.releases > 0)
        result.stacks = qxalloc::describe ("/", "QXDenoiserAudioProcessor::", 6);
    return result;
}

const void* callbackLockOf (QXDenoiserAudioProcessor& p) { return &p.getCallbackLock(); }
const void* displayMutexOf (QXDenoiserAudioProcessor& p) { return p.displayMutex.native_handle(); }

void expectNothingUnderLock (const UnderLock& r, const char* what)
{
    EXPECT_GT (r.acquisitions, 0) << what << ": the lock was never taken";
    EXPECT_EQ (r.counts.allocations, 0) << what << "\n" << r.stacks;
    EXPECT_EQ (r.counts.releases, 0) << what << "\n" << r.stacks;
}

class LockAllocationTest : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
};
} // namespace

// The counter sees an allocation made while the watched lock is held, and nothing else.
TEST_F (LockAllocationTest, CounterSeesOnlyWhatHappensUnderTheWatchedLock)
{
    juce::CriticalSection watched, other;
    auto r = whileHolding (&watched, [&]
    {
        std::vector<float> outside (10);
        {
            const juce::ScopedLock l (other);
            std::vector<float> underOther (10);
        }
        const juce::ScopedLock l (watched);
        {
            const juce::ScopedLock again (watched); // recursive: still one stretch
        }
        std::vector<float> under (10);
    });
    EXPECT_EQ (r.acquisitions, 1);
    EXPECT_EQ (r.counts.allocations, 1);
    EXPECT_EQ (r.counts.releases, 1);
}

TEST_F (LockAllocationTest, SavingAndRestoringOnlyCopyOrSwapUnderTheCallbackLock)
{
    QXDenoiserAudioProcessor p;
    p.prepareToPlay (44100.0, 512);
    learnNoise (p, 12);
    const auto learnt = nativeCurves (p);

    juce::MemoryBlock state;
    expectNothingUnderLock (whileHolding (callbackLockOf (p), [&] { state = saveState (p); }), "save");

    // A stereo state into the prepared stereo engine, a mono one, and one made at another rate
    // (its curves are fitted to this engine's bins).
    QXDenoiserAudioProcessor mono;
    setChannels (mono, 1);
    mono.prepareToPlay (96000.0, 512);
    learnNoise (mono, 12, 512, 5);
    const auto monoState = saveState (mono);

    for (const juce::MemoryBlock* restored : std::initializer_list<const juce::MemoryBlock*> { &state, &monoState })
    {
        p.denoiserProcessors[0]->setNativeNoiseCurve ({});
        expectNothingUnderLock (whileHolding (callbackLockOf (p), [&] { restoreState (p, *restored); }), "restore");
    }
    EXPECT_TRUE (sameBits (p.denoiserProcessors[0]->nativeNoiseCurve, mono.denoiserProcessors[0]->nativeNoiseCurve));
    EXPECT_TRUE (sameBits (p.denoiserProcessors[1]->nativeNoiseCurve, learnt[1]));
    EXPECT_EQ (p.denoiserProcessors[0]->noiseProfile.size(), 1025u);

    // Before any preparation the curves wait for it.
    QXDenoiserAudioProcessor fresh;
    expectNothingUnderLock (whileHolding (callbackLockOf (fresh), [&] { restoreState (fresh, state); }), "restore before preparation");
    EXPECT_TRUE (fresh.pendingNoiseCurvesValid);
    ASSERT_EQ (fresh.pendingNoiseCurves.size(), 2u);
    EXPECT_TRUE (sameBits (fresh.pendingNoiseCurves[0], learnt[0]));
}

// Saving and restoring measure the engine under the lock, make their storage outside it and copy
// or swap under it again. Here the engine changes shape between every two locked stretches, so
// every retry fails and the last resort runs: still nothing allocated or freed under the lock.
// Saving then keeps what fits; restoring leaves the curves for the next preparation.
TEST_F (LockAllocationTest, SavingAndRestoringAllocateNothingUnderTheLockWhenTheEngineKeepsChanging)
{
    QXDenoiserAudioProcessor p;
    p.prepareToPlay (44100.0, 512);
    learnNoise (p, 12);
    const auto learnt = nativeCurves (p);

    // The learnt curve grows after every locked stretch, so the storage made for it never fits.
    afterWatchedReleaseContext = &p;
    afterWatchedRelease = [] (void* context) {
        auto& curve = static_cast<QXDenoiserAudioProcessor*> (context)->denoiserProcessors[0]->nativeNoiseCurve;
        curve.resize (curve.size() + 1, 0.0f);
    };
    juce::MemoryBlock state;
    const auto saving = whileHolding (callbackLockOf (p), [&] { state = saveState (p); });
    afterWatchedRelease = nullptr;
    expectNothingUnderLock (saving, "save while the curve keeps growing");
    EXPECT_GE (saving.acquisitions, 8) << "every retry ran";

    // What was saved still restores: the second channel's curve whole, the first one's learnt values.
    QXDenoiserAudioProcessor reader;
    reader.prepareToPlay (44100.0, 512);
    restoreState (reader, state);
    EXPECT_TRUE (sameBits (reader.denoiserProcessors[1]->nativeNoiseCurve, learnt[1]));
    const auto& first = reader.denoiserProcessors[0]->nativeNoiseCurve;
    ASSERT_GE (first.size(), learnt[0].size());
    EXPECT_TRUE (sameBits (std::vector<float> (first.begin(), first.begin() + (std::ptrdiff_t) learnt[0].size()), learnt[0]));

    // The engine's bin count changes after every locked stretch (a host preparing at other rates).
    afterWatchedReleaseContext = &p;
    afterWatchedRelease = [] (void* context) {
        auto* d = static_cast<QXDenoiserAudioProcessor*> (context)->denoiserProcessors[0];
        d->reconfigure (d->fftSize == 2048 ? 1024 : 2048, d->overlap);
    };
    const auto restoring = whileHolding (callbackLockOf (p), [&] { restoreState (p, state); });
    afterWatchedRelease = nullptr;
    expectNothingUnderLock (restoring, "restore while the engine keeps changing");
    EXPECT_TRUE (p.pendingNoiseCurvesValid) << "the curves wait for the next preparation";

    p.prepareToPlay (44100.0, 512);
    EXPECT_FALSE (p.pendingNoiseCurvesValid);
    EXPECT_TRUE (sameBits (p.denoiserProcessors[1]->nativeNoiseCurve, learnt[1]));
}

TEST_F (LockAllocationTest, EditorCopyAndPreparationAllocateNothingUnderTheDisplayMutex)
{
    QXDenoiserAudioProcessor p;
    expectNothingUnderLock (whileHolding (displayMutexOf (p), [&] { p.prepareToPlay (44100.0, 512); }), "first preparation");
    expectNothingUnderLock (whileHolding (displayMutexOf (p), [&] { p.prepareToPlay (192000.0, 512); }), "preparation at a larger size");
    p.prepareToPlay (48000.0, 512);
    learnNoise (p, 12);

    // The editor's copy as it reserves it, and one with too little room: it gets room outside.
    for (size_t room : { (size_t) QXDenoiserAudioProcessor::largestDisplayBins, (size_t) 8 })
    {
        QXDenoiserAudioProcessor::DisplaySpectra copy;
        copy.reserve (room);
        bool taken = false;
        expectNothingUnderLock (whileHolding (displayMutexOf (p), [&] { taken = p.takeDisplayData (copy); }), "editor's copy");
        EXPECT_TRUE (taken) << room;
        EXPECT_EQ (copy.signal, p.denoiserProcessors[0]->lastInputMagns);

        // The callback hands the next spectra over.
        juce::AudioBuffer<float> buffer (2, 512);
        juce::Random random (3);
        juce::MidiBuffer midi;
        fillNoise (buffer, random, 0.1f);
        expectNothingUnderLock (whileHolding (displayMutexOf (p), [&] { p.processBlock (buffer, midi); }), "hand-off");
    }
}
