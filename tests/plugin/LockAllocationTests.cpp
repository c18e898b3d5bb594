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
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <utility>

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

    // Before any preparation the curves wait for it, and a save gives them back. No audio block
    // reads pending curves: neither needs the callback lock, and neither allocates under it.
    QXDenoiserAudioProcessor fresh;
    for (const auto& [what, action] : { std::pair<const char*, std::function<void()>> { "restore before preparation", [&] { restoreState (fresh, state); } },
                                        { "save before preparation", [&] { EXPECT_EQ (saveState (fresh), state); } } })
    {
        const auto r = whileHolding (callbackLockOf (fresh), action);
        EXPECT_EQ (r.counts.allocations, 0) << what << "\n" << r.stacks;
        EXPECT_EQ (r.counts.releases, 0) << what << "\n" << r.stacks;
    }
    EXPECT_TRUE (fresh.pendingNoiseCurvesValid);
    ASSERT_EQ (fresh.pendingNoiseCurves.size(), 2u);
    EXPECT_TRUE (sameBits (fresh.pendingNoiseCurves[0], learnt[0]));
}

// Saving measures the engine under the callback lock and the engine mutex, makes its storage with
// neither held, and copies under both again. Between the two stretches the audio thread's first
// learnt frame gives a restored curve of another length (the bin count), and a whole preparation
// runs there (another rate and channel count): the save sees that the engine changed its shape,
// starts again, and copies the profile held after the preparation, whole; nothing is allocated
// or freed under the lock.
TEST_F (LockAllocationTest, SavingStartsAgainWhenAPreparationRunsBetweenItsStretches)
{
    QXDenoiserAudioProcessor source;
    source.prepareToPlay (44100.0, 512);
    learnNoise (source, 12);
    source.denoiserProcessors[0]->nativeNoiseCurve.resize (600); // shorter than the bin count
    const auto restored = nativeCurves (source);

    QXDenoiserAudioProcessor p;
    p.prepareToPlay (44100.0, 512);
    restoreState (p, saveState (source));
    ASSERT_TRUE (sameBits (p.denoiserProcessors[0]->nativeNoiseCurve, restored[0]));
    const auto learntFrame = p.denoiserProcessors[0]->noiseProfile; // 1025 values

    struct Between
    {
        QXDenoiserAudioProcessor* processor = nullptr;
        std::thread preparation;
        std::atomic<bool> prepared { false };
    } between;
    between.processor = &p;
    afterWatchedReleaseContext = &between;
    afterWatchedRelease = [] (void* context) {
        auto& b = *static_cast<Between*> (context);
        afterWatchedRelease = nullptr; // once, after the measurement
        auto* d = b.processor->denoiserProcessors[0];
        d->nativeNoiseCurve = d->noiseProfile; // what a learnt frame does
        // Another thread prepares, and is waited for: the save finds the preparation done.
        b.preparation = std::thread ([&b] {
            setChannels (*b.processor, 1);
            b.processor->prepareToPlay (96000.0, 512);
            b.prepared = true;
        });
        b.preparation.join();
    };
    juce::MemoryBlock state;
    const auto saving = whileHolding (callbackLockOf (p), [&] { state = saveState (p); });
    afterWatchedRelease = nullptr;
    ASSERT_TRUE (between.prepared.load()) << "the preparation did not run between the stretches";
    expectNothingUnderLock (saving, "save around a preparation");
    EXPECT_GE (saving.acquisitions, 3) << "measured, found the engine changed, measured again and copied";

    // The preparation kept channel 0's curve (the learnt frame) and dropped channel 1: the save
    // holds that one curve, whole.
    ASSERT_EQ (p.denoiserProcessors.size(), 1u);
    EXPECT_TRUE (sameBits (p.denoiserProcessors[0]->nativeNoiseCurve, learntFrame));
    QXDenoiserAudioProcessor reader;
    reader.prepareToPlay (44100.0, 512);
    restoreState (reader, state);
    EXPECT_TRUE (sameBits (reader.denoiserProcessors[0]->nativeNoiseCurve, learntFrame)) << "the curve as learnt, whole";
    EXPECT_TRUE (reader.denoiserProcessors[1]->nativeNoiseCurve.empty()) << "a curve the mono engine no longer holds";
}

// A plug-in client may prepare under the callback lock (offline rendering switched). When it
// takes that lock between a restore's two stretches, the restore waits for the lock with nothing
// held, so the preparation goes through; the restore then finds the engine changed, measures the
// new one and gives it the curves, still without allocating or freeing anything under the lock.
TEST_F (LockAllocationTest, RestoringLetsAPreparationUnderTheCallbackLockGoFirst)
{
    QXDenoiserAudioProcessor source;
    source.prepareToPlay (44100.0, 512);
    learnNoise (source, 12);
    const auto learnt = nativeCurves (source);
    const auto state = saveState (source);

    QXDenoiserAudioProcessor p;
    setChannels (p, 1);
    p.prepareToPlay (96000.0, 512);

    struct Between
    {
        QXDenoiserAudioProcessor* processor = nullptr;
        std::thread client;
        std::atomic<bool> holdsTheLock { false };
    } between;
    between.processor = &p;

    auto restoring = std::async (std::launch::async, [&] {
        afterWatchedReleaseContext = &between;
        afterWatchedRelease = [] (void* context) {
            auto& b = *static_cast<Between*> (context);
            afterWatchedRelease = nullptr; // once, after the measurement
            b.client = std::thread ([&b] {
                // This thread stands for the plug-in client: what it does under the lock is not
                // the restore's, so it is not counted.
                watchedDepth = 1 << 20;
                setChannels (*b.processor, 2);
                const juce::ScopedLock lock (b.processor->getCallbackLock());
                b.holdsTheLock = true;
                b.processor->prepareToPlay (48000.0, 512);
            });
            // The restore goes on once the client holds the lock: its next stretch then comes
            // after the whole preparation.
            while (! b.holdsTheLock.load())
                std::this_thread::yield();
        };
        auto r = whileHolding (callbackLockOf (p), [&] { restoreState (p, state); });
        afterWatchedRelease = nullptr;
        return r;
    });
    if (restoring.wait_for (std::chrono::seconds (30)) != std::future_status::ready)
    {
        ADD_FAILURE() << "the restore and the preparation under the callback lock wait for each other";
        std::_Exit (1);
    }
    const auto r = restoring.get();
    between.client.join();
    expectNothingUnderLock (r, "restore while a preparation under the callback lock waits");
    EXPECT_GE (r.acquisitions, 3) << "measured, let the preparation go, measured again and swapped";

    ASSERT_EQ (p.denoiserProcessors.size(), 2u);
    for (size_t c = 0; c < 2; ++c)
    {
        EXPECT_TRUE (sameBits (p.denoiserProcessors[c]->nativeNoiseCurve, learnt[c])) << c;
        EXPECT_TRUE (sameBits (p.denoiserProcessors[c]->noiseProfile, learnt[c])) << c;
    }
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
