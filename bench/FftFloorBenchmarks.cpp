// The floor under every chain: per hop, one forward and one inverse real transform of the frame
// size through juce::dsp::FFT, in place on a buffer of 2 x fftSize floats, as the overlap-add
// frame loop calls them. Nothing else of the frame loop is counted.
#include "BenchCommon.h"
#include "TestSignal.h"

#include <juce_dsp/juce_dsp.h>

#include <vector>

namespace qxbench
{
namespace
{
void floorBenchmark (benchmark::State& state, int quality)
{
    const int hop = fftSize / qualityToOverlap (quality);
    const int framesPerBlock = blockSize / hop;

    juce::dsp::FFT forward (11), inverse (11);
    std::vector<float> buffer ((size_t) (2 * fftSize), 0.0f);
    NoiseGenerator noise (7);
    for (int i = 0; i < fftSize; ++i)
        buffer[(size_t) i] = 0.05f * noise.next();

    for (auto _ : state)
    {
        juce::ScopedNoDenormals noDenormals;
        for (int f = 0; f < framesPerBlock; ++f)
        {
            // The inverse of the forward transform gives the frame back, so the data stay steady.
            forward.performRealOnlyForwardTransform (buffer.data(), true);
            inverse.performRealOnlyInverseTransform (buffer.data());
        }
        benchmark::DoNotOptimize (buffer.data());
        benchmark::ClobberMemory();
    }

    setAudioCounter (state);
}
} // namespace

void registerFloorBenchmarks()
{
    for (int quality = 1; quality <= 4; ++quality)
    {
        const std::string name = "floor/quality:" + std::to_string (quality);
        benchmark::RegisterBenchmark (name.c_str(), floorBenchmark, quality);
        noteBenchmark (name, quality, true, "fft forward + inverse per hop");
    }
}
} // namespace qxbench
