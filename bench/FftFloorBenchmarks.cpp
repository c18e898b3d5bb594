// The floor under every chain: per hop, one forward and one inverse real transform of the frame
// size through the engine's own planned transforms (RealFft), as the overlap-add frame loop calls
// them. Nothing else of the frame loop is counted.
#include "BenchCommon.h"
#include "TestSignal.h"

#include "RealFft.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <complex>
#include <vector>

namespace qxbench
{
namespace
{
void floorBenchmark (benchmark::State& state, int quality)
{
    const int hop = fftSize / qualityToOverlap (quality);
    const int framesPerBlock = blockSize / hop;

    RealFft fft;
    fft.prepare (fftSize);
    std::vector<float> frame ((size_t) fftSize, 0.0f);
    std::vector<std::complex<float>> spectrum ((size_t) (fftSize / 2 + 1));
    NoiseGenerator noise (7);
    for (auto& s : frame)
        s = 0.05f * noise.next();

    for (auto _ : state)
    {
        juce::ScopedNoDenormals noDenormals;
        for (int f = 0; f < framesPerBlock; ++f)
        {
            // The inverse of the forward transform gives the frame back, so the data stay steady.
            fft.forward (frame.data(), spectrum.data());
            fft.inverse (spectrum.data(), frame.data());
        }
        benchmark::DoNotOptimize (frame.data());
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
