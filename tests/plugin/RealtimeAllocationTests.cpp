// Real-time safety of the audio callback: after a few warm-up blocks, processBlock must neither
// allocate nor free memory, on every quality, on the residual and the soft-mask path, learning or
// not, with the transient boost on, mono and stereo; nor when a feature is used for the first
// time, when learning, soft denoise or bypass are switched, or "quality" changes between any two
// settings. Every allocation of the audio thread counts, the FFT library's included.
//
// The global operator new and delete (every form) are replaced here, and so are malloc, calloc,
// realloc, free and the aligned allocators (through glibc's own entry points), because JUCE's
// HeapBlock and FFTW allocate with malloc. Only the calling thread counts, and only while
// AllocationCounter is active, so the framework's timer and message threads never show up. The
// first allocations of a counted stretch are recorded with their call stacks and printed when a
// test fails or when a test reports them.
#include "PluginProcessor.h"

#include "AllocationHooks.h"

#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <map>
#include <new>
#include <sstream>
#include <string>
#include <vector>

namespace
{
constexpr int maxSites = 16;
constexpr int maxFrames = 24;

// One distinct call stack that allocated or released, with the number of times it did.
struct Site
{
    void* frames[maxFrames];
    int depth = 0;
    size_t bytes = 0;
    bool isRelease = false;
    int count = 0;
};

thread_local bool counting = false;
thread_local bool insideHook = false;
std::atomic<int> allocationCount { 0 };
std::atomic<int> releaseCount { 0 };
// Written only by the one thread that counts.
int siteCount = 0;
Site sites[maxSites];

} // namespace

// Every allocation and release of the executable comes here (see AllocationHooks.h).
void qxNoteAllocation (size_t bytes, bool isRelease)
{
    if (! counting || insideHook)
        return;

    insideHook = true;
    (isRelease ? releaseCount : allocationCount).fetch_add (1);

    void* frames[maxFrames];
    const int depth = backtrace (frames, maxFrames);

    bool known = false;
    for (int k = 0; k < siteCount && ! known; ++k)
        if (sites[k].depth == depth && sites[k].isRelease == isRelease
            && std::memcmp (sites[k].frames, frames, sizeof (void*) * (size_t) depth) == 0)
        {
            ++sites[k].count;
            known = true;
        }

    if (! known && siteCount < maxSites)
    {
        Site& site = sites[siteCount++];
        std::memcpy (site.frames, frames, sizeof frames);
        site.depth = depth;
        site.bytes = bytes;
        site.isRelease = isRelease;
        site.count = 1;
    }
    insideHook = false;
}

namespace
{
// Counts the allocations and releases of the calling thread while it is alive.
class AllocationCounter
{
public:
    AllocationCounter()
    {
        allocationCount = 0;
        releaseCount = 0;
        siteCount = 0;
        counting = true;
    }

    ~AllocationCounter() { counting = false; }

    void stop() { counting = false; }

    static int allocations() { return allocationCount.load(); }
    static int releases() { return releaseCount.load(); }
    // Allocations and releases together.
    static int total() { return allocationCount.load() + releaseCount.load(); }

    // The recorded call stacks, one frame a line, inlined frames included. The plug-in's code is
    // built with hidden symbols, so the frames are named by addr2line (binutils) from the
    // object's debug and symbol tables; frames it cannot name keep their raw address.
    static std::string describe()
    {
        const bool wasCounting = counting;
        counting = false;

        std::ostringstream text;
        text << allocationCount.load() << " allocation(s), " << releaseCount.load() << " release(s)";
        for (int k = 0; k < siteCount; ++k)
        {
            text << "\n  #" << k << ": " << sites[k].count << " x " << (sites[k].isRelease ? "release" : "allocation");
            if (! sites[k].isRelease)
                text << " of " << sites[k].bytes << " bytes";
            // Frames 0 and 1 are note() and the allocator itself.
            for (int f = 2; f < sites[k].depth && f < 14; ++f)
            {
                const std::string frame = symbolise (sites[k].frames[f]);
                text << "\n      " << frame;
                if (frame.find ("TestBody") != std::string::npos)
                    break;
            }
        }

        counting = wasCounting;
        return text.str();
    }

private:
    static std::string symbolise (void* address)
    {
        static std::map<void*, std::string> known;
        auto& name = known[address];
        if (name.empty())
            name = lookUp (address);
        return name;
    }

    static std::string lookUp (void* address)
    {
        Dl_info info {};
        if (dladdr (address, &info) == 0 || info.dli_fname == nullptr)
            return "?";

        // Return addresses point after the call: look up the byte before.
        const auto offset = (uintptr_t) address - (uintptr_t) info.dli_fbase - 1;
        const std::string object = info.dli_fname;
        std::ostringstream command;
        command << "addr2line -f -C -i -e '" << object << "' 0x" << std::hex << offset << " 2>/dev/null";

        std::string names;
        if (FILE* pipe = popen (command.str().c_str(), "r"))
        {
            char line[1024];
            bool isName = true;
            while (std::fgets (line, sizeof line, pipe) != nullptr)
            {
                std::string entry (line);
                while (! entry.empty() && (entry.back() == '\n' || entry.back() == '\r'))
                    entry.pop_back();
                if (isName && entry != "??")
                    names += (names.empty() ? "" : " <- inlined in ") + entry;
                isName = ! isName;
            }
            pclose (pipe);
        }

        if (! names.empty())
            return names;
        if (info.dli_sname != nullptr)
        {
            int status = 0;
            char* name = abi::__cxa_demangle (info.dli_sname, nullptr, nullptr, &status);
            std::string result = status == 0 && name != nullptr ? name : info.dli_sname;
            std::free (name);
            return result + " [" + object + "]";
        }
        std::ostringstream raw;
        raw << object << " +0x" << std::hex << offset;
        return raw.str();
    }
};

// backtrace loads the unwinder on its first call, which allocates: do that once up front.
const bool unwinderLoaded = []
{
    void* frames[4];
    return backtrace (frames, 4) >= 0;
}();

// Seeded noise floor plus tones and decaying bursts (something to keep, and attacks to boost).
class TestSignal
{
public:
    explicit TestSignal (uint64_t seed) : state (seed * 0x9E3779B97F4A7C15ull + 1) {}

    void fill (juce::AudioBuffer<float>& buffer, bool withSignal)
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i, ++t)
        {
            const double seconds = (double) t / 48000.0;
            for (int c = 0; c < buffer.getNumChannels(); ++c)
            {
                double x = 0.05 * nextNoise();
                if (withSignal)
                {
                    const double sinceBurst = std::fmod (seconds, 0.25);
                    x += 0.2 * std::sin (6.283185307179586 * (440.0 + 3.0 * c) * seconds)
                         + 0.5 * std::exp (-sinceBurst * 200.0) * std::sin (6.283185307179586 * 3000.0 * sinceBurst);
                }
                buffer.setSample (c, i, (float) x);
            }
        }
    }

private:
    double nextNoise()
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return (double) (state >> 11) / (double) (1ull << 53) * 2.0 - 1.0;
    }

    uint64_t state;
    int64_t t = 0;
};

// One prepared processor with a block buffer and its test signal.
class Rig
{
public:
    Rig (int channels, int blockSize) : signal (17), numSamples (blockSize)
    {
        const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        layoutAccepted = processor.setBusesLayout (layout);
        buffer.setSize (channels, blockSize);
    }

    void prepare()
    {
        processor.setRateAndBufferSizeDetails (48000.0, numSamples);
        processor.prepareToPlay (48000.0, numSamples);
    }

    // Plain parameter value: percent, 0 or 1, or the "quality" index.
    bool set (const juce::String& id, float plainValue)
    {
        for (auto* p : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
                if (ranged->paramID == id)
                {
                    ranged->setValueNotifyingHost (ranged->convertTo0to1 (plainValue));
                    return true;
                }
        return false;
    }

    // Runs `blocks` blocks (bypassed ones through processBlockBypassed); only the callbacks are
    // counted when a counter is active.
    void run (int blocks, bool withSignal = true, bool bypassed = false)
    {
        for (int b = 0; b < blocks; ++b)
        {
            const bool wasCounting = counting;
            counting = false;
            signal.fill (buffer, withSignal);
            counting = wasCounting;
            if (bypassed)
                processor.processBlockBypassed (buffer, midi);
            else
                processor.processBlock (buffer, midi);
        }
    }

    juce::ScopedJuceInitialiser_GUI juceInit;
    QXDenoiserAudioProcessor processor;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    TestSignal signal;
    int numSamples;
    bool layoutAccepted = false;
};

struct Case
{
    int quality;      // 1 .. 4
    float residual;   // percent
    bool soft;
    bool learn;
    int channels;
};

std::string caseName (const Case& c)
{
    std::string s = "Quality" + std::to_string (c.quality);
    s += c.soft ? "Soft" : (c.residual > 0.0f ? "Residual" + std::to_string ((int) c.residual) : "Residual0");
    s += c.learn ? "Learning" : "Denoising";
    s += c.channels == 1 ? "Mono" : "Stereo";
    return s;
}

void PrintTo (const Case& c, std::ostream* os) { *os << caseName (c); }

void* volatile allocationSink = nullptr;

// The hooks themselves: every kind of allocation is seen while counting, and nothing after.
TEST (AllocationCounter, SeesEveryAllocatorOnlyWhileCounting)
{
    std::vector<void*> keep;
    {
        AllocationCounter counter;
        auto* object = new int (3);
        auto* array = new float[16];
        auto* aligned = new (std::align_val_t (64)) double (1.0);
        void* block = std::malloc (32);
        std::vector<float> vector (100);
        // Published, so that the compiler cannot leave out any of the pairs.
        allocationSink = object;
        allocationSink = array;
        allocationSink = aligned;
        allocationSink = block;
        allocationSink = vector.data();
        delete object;
        delete[] array;
        ::operator delete (aligned, std::align_val_t (64));
        std::free (block);
        counter.stop();

        EXPECT_EQ (AllocationCounter::allocations(), qxAllocationHooksReplaceMalloc() ? 5 : 4) << AllocationCounter::describe();
        EXPECT_EQ (AllocationCounter::releases(), qxAllocationHooksReplaceMalloc() ? 4 : 3) << AllocationCounter::describe();
        keep.push_back (std::malloc (8));
        EXPECT_EQ (AllocationCounter::allocations(), qxAllocationHooksReplaceMalloc() ? 5 : 4);
    }
    std::free (keep[0]);
}

// Stereo runs blocks of 512 samples (a whole number of hops at every quality); mono runs blocks
// of 441, which cut frames at changing positions inside the block.
int blockSizeFor (const Case& c) { return c.channels == 1 ? 441 : 512; }

// Prepares the rig for the case: profile learnt from noise unless the case keeps learning, then
// warm-up blocks so that every history, queue and work buffer has reached its steady size.
void setUpAndWarm (Rig& rig, const Case& c)
{
    ASSERT_TRUE (rig.layoutAccepted);
    ASSERT_TRUE (rig.set ("quality", (float) (c.quality - 1)));
    ASSERT_TRUE (rig.set ("residualNoise", c.residual));
    ASSERT_TRUE (rig.set ("softDenoiseParamID", c.soft ? 1.0f : 0.0f));
    ASSERT_TRUE (rig.set ("transientBoost", 50.0f));
    ASSERT_TRUE (rig.set ("threshold", 50.0f));
    ASSERT_TRUE (rig.set ("ratio", 100.0f));
    ASSERT_TRUE (rig.set ("learnModeParamID", 1.0f));
    rig.prepare();

    rig.run (30, false);
    if (! c.learn)
    {
        ASSERT_TRUE (rig.set ("learnModeParamID", 0.0f));
    }
    rig.run (30);
}

class SteadyStateAllocation : public ::testing::TestWithParam<Case> {};

TEST_P (SteadyStateAllocation, ProcessBlockAllocatesNothingAfterWarmUp)
{
    const Case c = GetParam();
    Rig rig (c.channels, blockSizeFor (c));
    setUpAndWarm (rig, c);
    if (HasFatalFailure())
        return;

    AllocationCounter counter;
    rig.run (40);
    counter.stop();

    EXPECT_EQ (AllocationCounter::total(), 0) << AllocationCounter::describe();
}

std::vector<Case> allCases()
{
    std::vector<Case> cases;
    for (int quality = 1; quality <= 4; ++quality)
        for (int path = 0; path < 3; ++path)
            for (bool learn : { false, true })
                for (int channels : { 1, 2 })
                    cases.push_back ({ quality, path == 1 ? 50.0f : 0.0f, path == 2, learn, channels });
    return cases;
}

std::string testName (const ::testing::TestParamInfo<Case>& param) { return caseName (param.param); }

INSTANTIATE_TEST_SUITE_P (EveryPath, SteadyStateAllocation, ::testing::ValuesIn (allCases()), testName);

// Parameter changes in the middle of a stream: a change of "quality" restarts the engine in the
// block that sees it; switching soft denoise, the residual threshold, learning or the boost
// restarts nothing. None of them may allocate, in the block that sees the change or after it.
struct Change
{
    const char* name;
    const char* id;
    float from, to;
};

struct ChangeResult
{
    int changeBlockAllocations = 0;
    std::string changeBlockSites;
    int laterAllocations = 0;
    std::string laterSites;
};

// Flips the parameter, then counts the first `settleBlocks` blocks (the block that sees the change
// included) and the `blocksAfter` blocks after those separately.
ChangeResult measureChange (Rig& rig, const Change& change, int settleBlocks, int blocksAfter)
{
    ChangeResult result;
    rig.set (change.id, change.to);
    {
        AllocationCounter counter;
        rig.run (settleBlocks);
        counter.stop();
        result.changeBlockAllocations = AllocationCounter::total();
        result.changeBlockSites = AllocationCounter::describe();
    }
    {
        AllocationCounter counter;
        rig.run (blocksAfter);
        counter.stop();
        result.laterAllocations = AllocationCounter::total();
        result.laterSites = AllocationCounter::describe();
    }
    return result;
}

// Every ordered pair of quality settings, on the residual and the soft-mask path, stereo blocks
// of 512 and mono blocks of 441: the restart and the first frames after it (the first frame
// comes fftSize samples after the change, within 8 blocks) allocate nothing, nor does anything
// after them.
TEST (MidStreamAllocation, EveryQualityChangeAllocatesNothing)
{
    for (int channels : { 2, 1 })
        for (bool soft : { false, true })
            for (int from = 1; from <= 4; ++from)
                for (int to = 1; to <= 4; ++to)
                {
                    if (from == to)
                        continue;
                    const std::string name = "quality " + std::to_string (from) + " to " + std::to_string (to);
                    SCOPED_TRACE (name + (soft ? ", soft mask" : ", residual path") + (channels == 1 ? ", mono" : ", stereo"));
                    const Case c { from, soft ? 0.0f : 50.0f, soft, false, channels };
                    Rig rig (channels, blockSizeFor (c));
                    setUpAndWarm (rig, c);
                    if (HasFatalFailure())
                        return;

                    const Change change { name.c_str(), "quality", (float) (from - 1), (float) (to - 1) };
                    const auto r = measureChange (rig, change, 8, 20);
                    EXPECT_EQ (r.changeBlockAllocations, 0) << r.changeBlockSites;
                    EXPECT_EQ (r.laterAllocations, 0) << r.laterSites;

                    // And back again, in the middle of the new stream.
                    const Change back { name.c_str(), "quality", (float) (to - 1), (float) (from - 1) };
                    const auto b = measureChange (rig, back, 1, 8);
                    EXPECT_EQ (b.changeBlockAllocations, 0) << b.changeBlockSites;
                    EXPECT_EQ (b.laterAllocations, 0) << b.laterSites;
                }
}

// Each switch is flipped from a stream prepared with every feature off, so that its first use
// is counted too (learning switched on empties the profile, the first learnt frame stores the
// curve, the residual stage and the transient boost size their work buffers): nothing may
// allocate, neither the first time nor in a second round.
TEST (MidStreamAllocation, FirstUseAndEverySwitchAllocateNothing)
{
    const Change changes[] = {
        { "learning on", "learnModeParamID", 0.0f, 1.0f },
        { "learning off", "learnModeParamID", 1.0f, 0.0f },
        { "residual 0 to 50", "residualNoise", 0.0f, 50.0f },
        { "boost 0 to 50", "transientBoost", 0.0f, 50.0f },
        { "soft denoise on", "softDenoiseParamID", 0.0f, 1.0f },
        { "soft denoise off", "softDenoiseParamID", 1.0f, 0.0f },
        { "residual 50 to 0", "residualNoise", 50.0f, 0.0f },
        { "boost 50 to 0", "transientBoost", 50.0f, 0.0f },
        { "noise only on", "noiseOnlyParamID", 0.0f, 1.0f },
        { "noise only off", "noiseOnlyParamID", 1.0f, 0.0f },
    };

    for (int quality : { 1, 4 })
        for (int channels : { 2, 1 })
        {
            SCOPED_TRACE ("quality " + std::to_string (quality) + (channels == 1 ? ", mono" : ", stereo"));
            Rig rig (channels, channels == 1 ? 441 : 512);
            ASSERT_TRUE (rig.layoutAccepted);
            ASSERT_TRUE (rig.set ("quality", (float) (quality - 1)));
            ASSERT_TRUE (rig.set ("residualNoise", 0.0f));
            ASSERT_TRUE (rig.set ("softDenoiseParamID", 0.0f));
            ASSERT_TRUE (rig.set ("transientBoost", 0.0f));
            ASSERT_TRUE (rig.set ("learnModeParamID", 0.0f));
            ASSERT_TRUE (rig.set ("noiseOnlyParamID", 0.0f));
            rig.prepare();
            rig.run (30);

            for (int round = 0; round < 2; ++round)
                for (const auto& change : changes)
                {
                    SCOPED_TRACE (std::string (change.name) + (round == 0 ? ", first time" : ", second time"));
                    const auto r = measureChange (rig, change, 1, 12);
                    EXPECT_EQ (r.changeBlockAllocations, 0) << r.changeBlockSites;
                    EXPECT_EQ (r.laterAllocations, 0) << r.laterSites;
                }
        }
}

// The host's bypass runs only the delay lines; going in and out of it mid-stream must stay clean.
TEST (MidStreamAllocation, BypassAndReturnAllocateNothing)
{
    for (const Case c : { Case { 1, 0.0f, false, false, 2 }, Case { 4, 0.0f, true, false, 2 }, Case { 2, 50.0f, false, false, 1 } })
    {
        SCOPED_TRACE (caseName (c));
        Rig rig (c.channels, blockSizeFor (c));
        setUpAndWarm (rig, c);
        if (HasFatalFailure())
            return;

        AllocationCounter counter;
        rig.run (20, true, true);
        rig.run (20);
        counter.stop();
        EXPECT_EQ (AllocationCounter::total(), 0) << AllocationCounter::describe();
    }
}

// From the very first block after a preparation (no warm-up): blocks of the largest length the
// host announced, lengths that grow and shrink from call to call up to it, and blocks longer than
// announced (processed in pieces), at the rates where the announced lengths are largest against
// the FFT size. Every feature is on, so each stage's storage is in use from the start.
TEST (BlockLengthAllocation, LargestAnnouncedAndVaryingLengthsAllocateNothingFromTheFirstBlock)
{
    const struct
    {
        double rate;
        int announced;
    } cases[] = { { 48000.0, 32768 }, { 8000.0, 16384 }, { 192000.0, 65536 }, { 44100.0, 441 } };

    for (const auto& c : cases)
        for (int quality : { 1, 4 })
        {
            SCOPED_TRACE (std::to_string ((int) c.rate) + " Hz, announced " + std::to_string (c.announced) + ", quality " + std::to_string (quality));
            Rig rig (2, c.announced);
            ASSERT_TRUE (rig.layoutAccepted);
            ASSERT_TRUE (rig.set ("quality", (float) (quality - 1)));
            ASSERT_TRUE (rig.set ("residualNoise", 50.0f));
            ASSERT_TRUE (rig.set ("transientBoost", 50.0f));
            rig.processor.setRateAndBufferSizeDetails (c.rate, c.announced);
            rig.processor.prepareToPlay (c.rate, c.announced);

            // Storage for every block is made here; the blocks below only refer to it.
            const int longest = 3 * c.announced;
            std::vector<float> storage[2] = { std::vector<float> ((size_t) longest), std::vector<float> ((size_t) longest) };
            float* channels[2] = { storage[0].data(), storage[1].data() };
            uint64_t seed = 0x2545F4914F6CDD1Dull;
            auto lengthUpTo = [&seed] (int most) {
                seed ^= seed << 13;
                seed ^= seed >> 7;
                seed ^= seed << 17;
                return 1 + (int) (seed % (uint64_t) most);
            };
            auto block = [&] (int n) {
                for (auto& v : storage)
                    for (int i = 0; i < n; ++i)
                        v[(size_t) i] = 0.1f * (float) std::sin (0.01 * i) + 0.01f * (float) ((i * 7919) % 13 - 6);
                juce::AudioBuffer<float> view (channels, 2, n);
                rig.processor.processBlock (view, rig.midi);
            };

            {
                AllocationCounter counter;
                for (int b = 0; b < 8; ++b)
                    block (c.announced);
                for (int b = 0; b < 60; ++b)
                    block (lengthUpTo (c.announced));
                counter.stop();
                EXPECT_EQ (AllocationCounter::total(), 0) << AllocationCounter::describe();
            }

            // Soft denoise and learning switched on in the middle, then a block longer than announced.
            rig.set ("softDenoiseParamID", 1.0f);
            rig.set ("learnModeParamID", 1.0f);
            {
                AllocationCounter counter;
                for (int b = 0; b < 20; ++b)
                    block (lengthUpTo (c.announced));
                block (longest);
                block (c.announced);
                counter.stop();
                EXPECT_EQ (AllocationCounter::total(), 0) << AllocationCounter::describe();
            }
        }
}
} // namespace
