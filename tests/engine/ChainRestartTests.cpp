// Restarts of one channel's chain (overlap-add, denoiser, transient shaper), driven the way the
// plug-in drives it: a change of "quality" in the audio callback and a second preparation. Either
// way the chain must go on exactly as a freshly prepared one given the same noise curve and fed
// the same samples from the restart on (bit for bit, whatever block length), and the change of
// quality must allocate nothing at all.
#include <gtest/gtest.h>

#include "DenoiserProcessor.h"
#include "MallocCounter.h"
#include "OverlapAdd.h"
#include "TransientShaperProcessor.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr float sampleRate = 48000.0f;

int overlapOf (int quality)
{
    static const int overlaps[] = { 4, 8, 16, 32 };
    return overlaps[quality];
}

struct Settings
{
    bool learn = false;
    bool soft = false;
    float residual = 0.5f;
    float boost = 0.5f;
};

// One channel's engine set, built and prepared as the plug-in's preparation does it.
struct EngineChain
{
    EngineChain (int fftSize, int quality, const std::vector<float>* curve = nullptr)
        : denoiser (fftSize, overlapOf (quality)), shaper (sampleRate), overlapAdd (overlapOf (quality))
    {
        overlapAdd.setFftSize (fftSize);
        overlapAdd.addProcessor (&denoiser);
        overlapAdd.addProcessor (&shaper);
        if (curve != nullptr)
            denoiser.setNativeNoiseCurve (*curve);
        prepare (fftSize, quality);
    }

    // What every preparation does to an existing engine set.
    void prepare (int fftSize, int quality)
    {
        overlapAdd.setFftSize (fftSize);
        overlapAdd.setOverlap (overlapOf (quality));
        denoiser.reconfigure (fftSize, overlapOf (quality));
    }

    // What the audio callback does when "quality" changed.
    void switchQuality (int quality)
    {
        denoiser.reconfigure (denoiser.fftSize, overlapOf (quality));
        overlapAdd.setOverlap (overlapOf (quality));
    }

    void process (float* samples, int numSamples, const Settings& s)
    {
        denoiser.setThreshold (0.5f);
        denoiser.setResNoiseThreshold (s.residual);
        denoiser.setLearning (s.learn);
        denoiser.setSoftDenoise (s.soft);
        denoiser.setRatio (1.0f);
        denoiser.setNoiseOnly (false);
        shaper.setPhaseWeight (0.5f);
        shaper.setBoost (s.boost);
        overlapAdd.feed (samples, numSamples);
        overlapAdd.getOutput (samples, numSamples);
    }

    // The latency the plug-in reports for this engine set.
    int latency (bool soft) const
    {
        return overlapAdd.getFftSize() + (soft ? denoiser.wienerSoftMasking->getLatencySamples() : (2 * denoiser.fftSize) / denoiser.overlap);
    }

    DenoiserProcessor denoiser;
    TransientShaperProcessor shaper;
    OverlapAdd overlapAdd;
};

// A noise floor with tones and clicks on top, from a fixed seed, at a level. At a low level the
// transient shaper's phase evidence outweighs its level evidence, so the phases it keeps from
// frame to frame show in the output.
struct Signal
{
    explicit Signal (double levelToUse = 1.0) : level (levelToUse) {}

    float next()
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        const double n = (double) (state >> 40) / (double) (1u << 23) - 1.0;
        const double u = (double) t++;
        double v = 0.05 * n + 0.3 * std::sin (2.0 * M_PI * 440.0 * u / sampleRate);
        if ((int64_t) u % 9600 < 240)
            v += 0.8 * std::exp (-(double) ((int64_t) u % 9600) / 40.0) * n;
        return (float) (v * level);
    }

    double level;
    uint64_t state = 0x9E3779B97F4A7C15ull;
    int64_t t = 0;
};

std::vector<float> samples (Signal& signal, int n)
{
    std::vector<float> v ((size_t) n);
    for (auto& s : v)
        s = signal.next();
    return v;
}

// Runs the blocks through the chain and returns the output.
std::vector<float> run (EngineChain& chain, const std::vector<float>& input, int blockSize, const Settings& s)
{
    std::vector<float> out (input);
    for (size_t pos = 0; pos < out.size(); pos += (size_t) blockSize)
    {
        const int n = (int) std::min ((size_t) blockSize, out.size() - pos);
        chain.process (out.data() + pos, n, s);
    }
    return out;
}

bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}

// Learns the noise for a while, then denoises, so that every history and the profile are in use.
void warmUp (EngineChain& chain, Signal& signal, int blockSize, const Settings& s)
{
    Settings learning = s;
    learning.learn = true;
    run (chain, samples (signal, 30 * blockSize), blockSize, learning);
    run (chain, samples (signal, 30 * blockSize), blockSize, s);
}
} // namespace

// Every ordered pair of qualities, both denoising paths, hop-aligned and unaligned blocks: the
// finished samples queued at the change still come out first, each on its own sample; after them
// the switched chain gives the bits of a chain freshly prepared at the new quality (whose first
// fftSize samples are zeros), reports the same latency, and the change allocates nothing (nor do
// the frames after it).
TEST (ChainRestart, QualityChangeActsAsAFreshPreparationAndAllocatesNothing)
{
    const juce::ScopedNoDenormals noDenormals;
    const int fftSize = 2048;

    for (int blockSize : { 512, 441 })
        for (bool soft : { false, true })
            for (int from = 0; from < 4; ++from)
                for (int to = 0; to < 4; ++to)
                {
                    if (from == to)
                        continue;
                    const double level = blockSize == 441 ? 1e-5 : 1.0;
                    SCOPED_TRACE ("quality " + std::to_string (from) + " to " + std::to_string (to) + (soft ? ", soft" : ", residual")
                                  + ", blocks of " + std::to_string (blockSize) + ", level " + std::to_string (level));
                    Settings s;
                    s.soft = soft;

                    EngineChain switched (fftSize, from);
                    Signal signal (level);
                    warmUp (switched, signal, blockSize, s);

                    const auto input = samples (signal, 40 * blockSize);
                    std::vector<float> out (input);
                    const int queued = switched.overlapAdd.getNumQueued();
                    ASSERT_LT (queued, fftSize);
                    std::vector<float> queuedSamples ((size_t) queued);
                    switched.overlapAdd.outputQueue.read (queuedSamples.data(), queued);

                    int allocations = 0;
                    {
                        engine_test::CountAllocations counter;
                        switched.switchQuality (to);
                        for (size_t pos = 0; pos < out.size(); pos += (size_t) blockSize)
                            switched.process (out.data() + pos, blockSize, s);
                        allocations = counter.count();
                    }
                    EXPECT_EQ (allocations, 0);

                    EngineChain fresh (fftSize, to, &switched.denoiser.nativeNoiseCurve);
                    auto expected = run (fresh, input, blockSize, s);
                    std::copy (queuedSamples.begin(), queuedSamples.end(), expected.begin());
                    EXPECT_TRUE (sameBits (out, expected));
                    if (blockSize % 512 != 0)
                        EXPECT_GT (queued, 0) << "the unaligned case leaves samples queued";
                    EXPECT_EQ (switched.latency (soft), fresh.latency (soft));
                }
}

// A second preparation starts the stream from silence: nothing of the earlier stream comes out
// (queued samples, buffered input, partial sums, histories, the transient shaper's phases), at the
// same FFT size or a new one, hop-aligned or not.
TEST (ChainRestart, PreparingAgainActsAsAFreshPreparation)
{
    const juce::ScopedNoDenormals noDenormals;
    struct Step
    {
        int fftSize, quality;
    };
    const struct
    {
        Step first, second;
    } cases[] = { { { 2048, 0 }, { 2048, 0 } }, { { 2048, 3 }, { 2048, 1 } }, { { 1024, 0 }, { 2048, 2 } }, { { 4096, 1 }, { 2048, 0 } } };

    for (const auto& c : cases)
        for (int blockSize : { 512, 441, 100 })
            for (bool soft : { false, true })
                for (double level : { 1.0, 1e-5 })
            {
                SCOPED_TRACE (std::to_string (c.first.fftSize) + "/" + std::to_string (c.first.quality) + " then " + std::to_string (c.second.fftSize)
                              + "/" + std::to_string (c.second.quality) + (soft ? ", soft" : ", residual") + ", blocks of " + std::to_string (blockSize)
                              + ", level " + std::to_string (level));
                Settings s;
                s.soft = soft;

                EngineChain chain (c.first.fftSize, c.first.quality);
                Signal signal (level);
                warmUp (chain, signal, blockSize, s);

                chain.prepare (c.second.fftSize, c.second.quality);
                const auto input = samples (signal, 40 * blockSize);
                const auto out = run (chain, input, blockSize, s);

                EngineChain fresh (c.second.fftSize, c.second.quality, &chain.denoiser.nativeNoiseCurve);
                EXPECT_TRUE (sameBits (out, run (fresh, input, blockSize, s)));
            }
}
