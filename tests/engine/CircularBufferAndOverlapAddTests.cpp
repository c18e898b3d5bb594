#include <gtest/gtest.h>

#include "OverlapAdd.h"

#include <cmath>
#include <cstring>
#include <random>
#include <string>

namespace
{
// Counts the frames it sees and changes nothing.
struct CountingProcessor : OverlapAddProcessor
{
    void processFFT (std::vector<std::complex<float>>* s) override
    {
        ++spectra;
        bins = (int) s->size();
    }
    void processSamples (std::vector<float>* f) override
    {
        ++frames;
        frameLength = (int) f->size();
    }
    int spectra = 0, frames = 0, bins = 0, frameLength = 0;
};

std::vector<float> noise (int n, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> v ((size_t) n);
    for (auto& x : v)
        x = dist (rng);
    return v;
}

struct Chain
{
    Chain (int fftSize, int overlap) : ola (overlap)
    {
        ola.setFftSize (fftSize);
        ola.addProcessor (&counter);
    }

    // Feeds `input` in blocks of `blockSize` and returns the concatenated output.
    std::vector<float> run (const std::vector<float>& input, int blockSize)
    {
        std::vector<float> out;
        for (size_t pos = 0; pos < input.size(); pos += (size_t) blockSize)
        {
            const int n = (int) std::min ((size_t) blockSize, input.size() - pos);
            ola.feed (input.data() + pos, n);
            const auto block = ola.getOutput (n);
            out.insert (out.end(), block.begin(), block.end());
        }
        return out;
    }

    OverlapAdd ola;
    CountingProcessor counter;
};

// Least-squares gain of y against x over [from, to).
double gainOf (const std::vector<float>& y, const std::vector<float>& x, size_t from, size_t to, size_t delay)
{
    double xy = 0.0, xx = 0.0;
    for (size_t t = from; t < to; ++t)
    {
        xy += (double) y[t] * x[t - delay];
        xx += (double) x[t - delay] * x[t - delay];
    }
    return xy / xx;
}
} // namespace

TEST (CircularBuffer, WrapsAndCountsModuloTheRing)
{
    CircularBuffer<float> ring;
    ring.clear();
    EXPECT_EQ (ring.getSize(), 262144);
    EXPECT_EQ (ring.getNumAvailable(), 0);

    ring.readIndex = ring.writeIndex = 262140;
    const float in[8] = { 1, 2, 3, 4, 5, 6, 7, 8 };
    ring.write (in, 8);
    EXPECT_EQ (ring.writeIndex, 4);
    EXPECT_EQ (ring.getNumAvailable(), 8);
    EXPECT_EQ (ring.data[0], 5.0f);

    float out[8] = {};
    ring.read (out, 8);
    EXPECT_EQ (ring.readIndex, 262140) << "read does not move the read position";
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (out[i], in[i]);
}

TEST (OverlapAdd, WindowsAreHannNormalisedByTheLargestOverlapSum)
{
    OverlapAdd ola (4);
    ola.setFftSize (2048);
    ASSERT_EQ (ola.analysisWindow.size(), 2048u);
    EXPECT_EQ (ola.analysisWindow[0], 0.0f);
    EXPECT_EQ (ola.analysisWindow[2047], 0.0f);
    const double hann1000 = 0.5 * (1.0 - std::cos (2.0 * M_PI * 1000.0 / 2047.0));
    EXPECT_NEAR (ola.analysisWindow[1000] / hann1000, 0.500192, 1e-6);
    EXPECT_EQ (ola.analysisWindow, ola.synthesisWindow);
    EXPECT_EQ (ola.spectrum.size(), 1025u);
    EXPECT_EQ (ola.getHopSize(), 512);
}

TEST (OverlapAdd, FramesAreCutOnlyWithMoreThanFftSizeBuffered)
{
    Chain c (2048, 4);
    c.ola.feed (std::vector<float> (2048, 0.5f));
    EXPECT_EQ (c.counter.frames, 0);
    c.ola.feed (std::vector<float> (1, 0.5f));
    EXPECT_EQ (c.counter.frames, 1);
    EXPECT_EQ (c.counter.spectra, 1);
    EXPECT_EQ (c.counter.bins, 1025);
    EXPECT_EQ (c.counter.frameLength, 2048);

    // A block of 0 samples cuts nothing and gives an empty block.
    c.ola.feed (std::vector<float>());
    EXPECT_EQ (c.counter.frames, 1);
    EXPECT_TRUE (c.ola.getOutput (0).empty());
}

TEST (OverlapAdd, AlignedBlocksComeOutExactlyFftSizeLateWithGainNearOne)
{
    const auto input = noise (48000, 1);
    Chain c (2048, 4);
    const auto out = c.run (input, 512);

    for (size_t t = 0; t < 2048; ++t)
        ASSERT_EQ (out[t], 0.0f) << "the first four blocks are zeros";
    EXPECT_NE (out[2049], 0.0f) << "input sample 0 meets the window's zero, sample 1 does not";

    const double g = gainOf (out, input, 4096, out.size(), 2048);
    for (size_t t = 4096; t < out.size(); ++t)
        ASSERT_NEAR (out[t], g * input[t - 2048], 2e-3) << t;
    EXPECT_GT (g, 0.9895);
    EXPECT_LT (g, 0.9915);
}

TEST (OverlapAdd, GainOfAnUnchangedChainAcrossSizesAndOverlaps)
{
    const auto input = noise (40000, 2);
    for (int fftSize : { 1024, 2048, 4096 })
        for (int overlap : { 4, 8, 16, 32 })
        {
            Chain c (fftSize, overlap);
            const auto out = c.run (input, fftSize / overlap);
            const double g = gainOf (out, input, (size_t) (2 * fftSize), out.size(), (size_t) fftSize);
            EXPECT_GT (g, 0.9900) << fftSize << "/" << overlap;
            EXPECT_LT (g, 0.9911) << fftSize << "/" << overlap;
            if (fftSize == 2048 && overlap == 8)
                EXPECT_NEAR (g, 0.9904, 1e-4);
        }
}

TEST (OverlapAdd, OneLargeBlockQueuesEveryFinishedFrame)
{
    const auto input = noise (4096, 3);
    Chain c (2048, 4);
    c.ola.feed (input);
    EXPECT_EQ (c.counter.frames, 4);
    EXPECT_EQ (c.ola.inputBuffer.getNumAvailable(), 2048);

    const auto out = c.ola.getOutput (4096);
    for (int i = 0; i < 2048; ++i)
        ASSERT_EQ (out[(size_t) i], 0.0f);

    // The finished samples are the same as those of a stream of 512-sample blocks.
    Chain ref (2048, 4);
    const auto refOut = ref.run (input, 512);
    for (int i = 0; i < 2048; ++i)
        ASSERT_EQ (out[(size_t) (2048 + i)], refOut[(size_t) (2048 + i)]);
}

// Block lengths the host may pass: constant ones that are not multiples of the hop, one sample,
// longer than the frame, and lengths that change from call to call. Whatever the schedule, the
// output is that of hop-aligned blocks bit for bit: fftSize zeros, then every processed sample
// exactly fftSize samples after its input, none dropped, repeated or replaced by a zero.
TEST (OverlapAdd, EveryBlockScheduleGivesTheAlignedOutputExactlyFftSizeLate)
{
    const auto input = noise (120000, 4);
    const struct
    {
        const char* name;
        std::vector<int> lengths; // repeated until the input is used up; empty: seeded 1 .. 8192
    } schedules[] = { { "1", { 1 } },       { "37", { 37 } },     { "100", { 100 } },  { "441", { 441 } },
                      { "1000", { 1000 } }, { "2049", { 2049 } }, { "4096", { 4096 } }, { "8192", { 8192 } },
                      { "1, 1500, 7, 2048, 513", { 1, 1500, 7, 2048, 513 } }, { "seeded 1 .. 8192", {} } };

    for (int overlap : { 4, 32 })
    {
        Chain aligned (2048, overlap);
        const auto expected = aligned.run (input, 2048 / overlap);
        for (size_t t = 0; t < 2048; ++t)
            ASSERT_EQ (expected[t], 0.0f);

        for (const auto& schedule : schedules)
        {
            SCOPED_TRACE (std::string ("overlap ") + std::to_string (overlap) + ", blocks of " + schedule.name);
            std::mt19937 rng (11);
            std::uniform_int_distribution<int> length (1, 8192);
            Chain c (2048, overlap);
            std::vector<float> out;
            for (size_t pos = 0, k = 0; pos < input.size(); ++k)
            {
                const int wanted = schedule.lengths.empty() ? length (rng) : schedule.lengths[k % schedule.lengths.size()];
                const int n = (int) std::min ((size_t) wanted, input.size() - pos);
                c.ola.feed (input.data() + pos, n);
                const auto block = c.ola.getOutput (n);
                out.insert (out.end(), block.begin(), block.end());
                pos += (size_t) n;
                // Between blocks no more than fftSize samples wait: the queue never grows.
                ASSERT_LE (c.ola.getNumQueued(), 2048);
            }
            ASSERT_EQ (out.size(), expected.size());
            EXPECT_EQ (std::memcmp (out.data(), expected.data(), out.size() * sizeof (float)), 0);
        }
    }
}

TEST (OverlapAdd, BlocksLongerThanTheRingAreFedInPieces)
{
    const int n = 300000;
    const auto input = noise (n, 5);
    Chain ref (2048, 4);
    const auto refOut = ref.run (input, 512);

    Chain c (2048, 4);
    c.ola.feed (input);
    const auto out = c.ola.getOutput (n);
    for (int i = 0; i < n; i += 97)
        ASSERT_EQ (out[(size_t) i], refOut[(size_t) i]) << i;
    EXPECT_EQ (c.counter.frames, (n - 2048 - 1) / 512 + 1) << "frames are cut while more than fftSize samples remain";
}

TEST (OverlapAdd, SetOverlapMidStreamLosesOneFrameLengthThenKeepsTheDelay)
{
    const auto input = noise (40 * 512, 6);
    Chain c (2048, 4);
    std::vector<float> out;
    for (int b = 0; b < 40; ++b)
    {
        if (b == 12)
            c.ola.setOverlap (8);
        c.ola.feed (input.data() + b * 512, 512);
        const auto block = c.ola.getOutput (512);
        out.insert (out.end(), block.begin(), block.end());
    }

    for (size_t t = 12 * 512; t < 16 * 512; ++t)
        ASSERT_EQ (out[t], 0.0f) << "2048 zeros after the change";
    EXPECT_NE (out[16 * 512 + 1], 0.0f);

    const double g = gainOf (out, input, 20 * 512, out.size(), 2048);
    EXPECT_NEAR (g, 0.9904, 2e-4);
    for (size_t t = 20 * 512; t < out.size(); ++t)
        ASSERT_NEAR (out[t], g * input[t - 2048], 2e-3);
}

// A preparation (setFftSize) drops everything the earlier stream left, the queued samples
// included: the output is that of a fresh engine. A change of overlap keeps the queued samples,
// which come out first, each on its own sample; after them the output is that of a fresh engine
// at the new overlap. Both also with blocks that leave samples queued.
TEST (OverlapAdd, RestartsGiveTheOutputOfAFreshEngine)
{
    const auto input = noise (60 * 441, 7);
    for (bool viaFftSize : { true, false })
        for (int overlap : { 4, 8, 16, 32 })
        {
            SCOPED_TRACE ((viaFftSize ? "setFftSize, overlap " : "setOverlap to ") + std::to_string (overlap));
            Chain c (2048, viaFftSize ? overlap : (overlap == 4 ? 32 : 4));
            const std::vector<float> before (input.begin(), input.begin() + 23 * 441);
            c.run (before, 441);
            const int queued = c.ola.getNumQueued();
            ASSERT_GT (queued, 0) << "the case needs samples left in the queue";
            std::vector<float> queuedSamples ((size_t) queued);
            c.ola.outputQueue.read (queuedSamples.data(), queued);

            if (viaFftSize)
                c.ola.setFftSize (2048);
            else
                c.ola.setOverlap (overlap);

            const std::vector<float> after (input.begin() + 23 * 441, input.end());
            Chain fresh (2048, overlap);
            auto expected = fresh.run (after, 441);
            if (! viaFftSize)
                std::copy (queuedSamples.begin(), queuedSamples.end(), expected.begin());
            const auto out = c.run (after, 441);
            ASSERT_EQ (out.size(), expected.size());
            EXPECT_EQ (std::memcmp (out.data(), expected.data(), out.size() * sizeof (float)), 0);

            // The queued samples are the ones a chain never restarted gives at those positions.
            if (! viaFftSize)
            {
                Chain unchanged (2048, overlap == 4 ? 32 : 4);
                const auto whole = unchanged.run (input, 441);
                for (int i = 0; i < queued; ++i)
                    ASSERT_EQ (out[(size_t) i], whole[23 * 441 + (size_t) i]) << i;
            }
        }
}

// A caller that feeds more than it takes before a change of overlap (blocks fed twice before
// their output is taken, or only part of a block taken) and takes the rest later: the queued
// samples still come out first, each on its own sample, zeros stand in for the input that had
// not reached the queue, and the new stream comes out exactly fftSize samples after its input,
// as from a fresh engine at the new overlap. Bit for bit, whatever was queued.
TEST (OverlapAdd, SetOverlapKeepsTheExactDelayForACallerThatFedAhead)
{
    const struct
    {
        const char* name;
        int fftSize, fromOverlap, toOverlap;
        std::vector<int> fedAhead; // fed after the last block taken, before the change
        int takenAhead;            // of those, taken before the change
    } cases[] = {
        { "two blocks of 2620 fed before taking", 2048, 4, 32, { 2620, 2620 }, 0 },
        { "a block of 5000 fed, 1000 of it taken", 2048, 32, 4, { 5000 }, 1000 },
        { "one hop fed ahead", 2048, 8, 16, { 256 }, 0 },
        { "three blocks of 441 fed, one taken", 4096, 16, 8, { 441, 441, 441 }, 441 },
        { "nothing fed ahead", 2048, 4, 8, {}, 0 },
    };

    const auto input = noise (80000, 8);
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.name);
        Chain c (k.fftSize, k.fromOverlap);
        size_t pos = 0;
        c.run (std::vector<float> (input.begin(), input.begin() + 20 * 441), 441);
        pos += 20 * 441;
        int fedAhead = 0;
        for (int n : k.fedAhead)
        {
            c.ola.feed (input.data() + pos, n);
            pos += (size_t) n;
            fedAhead += n;
        }
        c.ola.getOutput (k.takenAhead);
        const int ahead = fedAhead - k.takenAhead; // fed and not yet taken

        const int queued = c.ola.getNumQueued();
        std::vector<float> queuedSamples ((size_t) queued);
        c.ola.outputQueue.read (queuedSamples.data(), queued);
        c.ola.setOverlap (k.toOverlap);

        const std::vector<float> after (input.begin() + (std::ptrdiff_t) pos, input.end());
        auto out = c.run (after, 441);
        const auto rest = c.ola.getOutput (ahead);
        out.insert (out.end(), rest.begin(), rest.end());

        // From the first sample not yet taken: the queued samples, zeros, and then a fresh
        // engine's output (its fftSize leading zeros included) shifted by what was fed ahead.
        Chain fresh (k.fftSize, k.toOverlap);
        const auto freshOut = fresh.run (after, 441);
        std::vector<float> expected (after.size() + (size_t) ahead, 0.0f);
        for (size_t i = (size_t) ahead; i < expected.size(); ++i)
            expected[i] = freshOut[i - (size_t) ahead];
        ASSERT_LE ((size_t) queued, (size_t) (ahead + k.fftSize));
        std::copy (queuedSamples.begin(), queuedSamples.end(), expected.begin());

        ASSERT_EQ (out.size(), expected.size());
        EXPECT_EQ (std::memcmp (out.data(), expected.data(), out.size() * sizeof (float)), 0);
    }
}
