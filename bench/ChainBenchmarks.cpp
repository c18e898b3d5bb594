// One channel's full frame chain, OverlapAdd -> DenoiserProcessor -> TransientShaperProcessor,
// set up and driven the way the plug-in processor drives it: prepared with setFftSize, setOverlap
// and reconfigure, every setting written before each block (threshold and residual threshold,
// learning, soft denoise, ratio, noise only, then phase weight and boost), denormals flushed.
// Before the timed blocks a profile is learnt from one second of noise, unless the case learns.
#include "BenchCommon.h"
#include "TestSignal.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <stddef.h>
#include <vector>

#include "DenoiserProcessor.h"
#include "OverlapAdd.h"
#include "TransientShaperProcessor.h"

namespace qxbench
{
namespace
{
struct ChainCase
{
    const char* path;
    float residual;   // fraction
    bool soft;
    bool learn;
    float boost;      // fraction
};

struct Chain
{
    explicit Chain (int overlap)
        : denoiser (fftSize, overlap), shaper ((float) sampleRate), ola (overlap)
    {
        ola.setFftSize (fftSize);
        ola.addProcessor (&denoiser);
        ola.addProcessor (&shaper);
        ola.setFftSize (fftSize);
        ola.setOverlap (overlap);
        denoiser.reconfigure (fftSize, overlap);
    }

    void applySettings (const ChainCase& c, bool learning)
    {
        denoiser.setThreshold ((float) (50.0 * 0.01));
        denoiser.setResNoiseThreshold (c.residual);
        denoiser.setLearning (learning);
        denoiser.setSoftDenoise (c.soft);
        denoiser.setRatio ((float) (100.0 * 0.01));
        denoiser.setNoiseOnly (false);
        shaper.setPhaseWeight (0.5f);
        shaper.setBoost (c.boost);
    }

    void block (const float* in, float* out)
    {
        juce::ScopedNoDenormals noDenormals;
        ola.feed (in, blockSize);
        ola.getOutput (out, blockSize);
    }

    DenoiserProcessor denoiser;
    TransientShaperProcessor shaper;
    OverlapAdd ola;
};

void chainBenchmark (benchmark::State& state, int quality, ChainCase c)
{
    Chain chain (qualityToOverlap (quality));
    std::vector<float> out ((size_t) blockSize);
    NoiseGenerator noise (3);

    if (! c.learn)
    {
        std::vector<float> learnInput;
        makeSignal (learnInput, (int) sampleRate, 0, sampleRate, noise, false, 0);
        for (int pos = 0; pos + blockSize <= (int) learnInput.size(); pos += blockSize)
        {
            chain.applySettings (c, true);
            chain.block (learnInput.data() + pos, out.data());
        }
    }

    // Two seconds of material, played in a loop; a few blocks first so the histories are full.
    std::vector<float> input;
    makeSignal (input, 2 * (int) sampleRate / blockSize * blockSize, (int64_t) sampleRate, sampleRate, noise, true, 0);
    size_t pos = 0;
    auto next = [&]
    {
        const float* p = input.data() + pos;
        pos = (pos + blockSize) % input.size();
        return p;
    };

    for (int i = 0; i < 16; ++i)
    {
        chain.applySettings (c, c.learn);
        chain.block (next(), out.data());
    }

    for (auto _ : state)
    {
        chain.applySettings (c, c.learn);
        chain.block (next(), out.data());
        benchmark::DoNotOptimize (out.data());
        benchmark::ClobberMemory();
    }

    setAudioCounter (state);
}
} // namespace

void registerChainBenchmarks()
{
    const ChainCase cases[] = {
        { "residual:0/boost:0", 0.0f, false, false, 0.0f },
        { "residual:0/boost:50", 0.0f, false, false, 0.5f },
        { "residual:50/boost:0", 0.5f, false, false, 0.0f },
        { "residual:50/boost:50", 0.5f, false, false, 0.5f },
        { "soft/boost:0", 0.0f, true, false, 0.0f },
        { "soft/boost:50", 0.0f, true, false, 0.5f },
        { "learn/boost:0", 0.0f, false, true, 0.0f },
    };

    for (int quality = 1; quality <= 4; ++quality)
        for (const auto& c : cases)
        {
            const std::string name = "chain/quality:" + std::to_string (quality) + "/" + c.path;
            benchmark::RegisterBenchmark (name.c_str(), chainBenchmark, quality, c);
            noteBenchmark (name, quality, false, c.path);
        }
}
} // namespace qxbench
