// A noise suppressor people use instead, for comparison: speexdsp's preprocessor with its noise
// suppression on (its default), on the same one-channel 48 kHz material as the chains, in frames
// of 10 ms (480 samples). Only this benchmark links speexdsp; the plug-in never does.
#include "BenchCommon.h"
#include "TestSignal.h"

#include <speex/speex_preprocess.h>

#include <cmath>
#include <vector>

namespace qxbench
{
namespace
{
constexpr int speexFrame = 480;

void speexBenchmark (benchmark::State& state)
{
    SpeexPreprocessState* suppressor = speex_preprocess_state_init (speexFrame, (int) sampleRate);
    int on = 1;
    speex_preprocess_ctl (suppressor, SPEEX_PREPROCESS_SET_DENOISE, &on);

    // One second of noise to settle on, then two seconds of noise, tones and bursts in a loop:
    // the chains' material, as 16-bit samples (the preprocessor's format).
    NoiseGenerator noise (3);
    std::vector<float> lead, material;
    makeSignal (lead, (int) sampleRate, 0, sampleRate, noise, false, 0);
    makeSignal (material, 2 * (int) sampleRate, (int64_t) sampleRate, sampleRate, noise, true, 0);
    auto toShorts = [] (const std::vector<float>& in)
    {
        std::vector<spx_int16_t> out (in.size());
        for (size_t i = 0; i < in.size(); ++i)
            out[i] = (spx_int16_t) std::lrint (std::fmax (-1.0f, std::fmin (1.0f, in[i])) * 32767.0f);
        return out;
    };
    const std::vector<spx_int16_t> leadShorts = toShorts (lead), materialShorts = toShorts (material);

    std::vector<spx_int16_t> frame (speexFrame);
    for (size_t pos = 0; pos + speexFrame <= leadShorts.size(); pos += speexFrame)
    {
        std::copy (leadShorts.begin() + (std::ptrdiff_t) pos, leadShorts.begin() + (std::ptrdiff_t) (pos + speexFrame), frame.begin());
        speex_preprocess_run (suppressor, frame.data());
    }

    size_t pos = 0;
    for (auto _ : state)
    {
        std::copy (materialShorts.begin() + (std::ptrdiff_t) pos, materialShorts.begin() + (std::ptrdiff_t) (pos + speexFrame), frame.begin());
        pos = (pos + speexFrame) % (materialShorts.size() - speexFrame + 1);
        speex_preprocess_run (suppressor, frame.data());
        benchmark::DoNotOptimize (frame.data());
        benchmark::ClobberMemory();
    }

    state.counters["cpu_per_audio_s"] = benchmark::Counter ((double) state.iterations() * speexFrame / sampleRate,
                                                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    speex_preprocess_state_destroy (suppressor);
}
} // namespace

void registerSpeexBenchmark()
{
    benchmark::RegisterBenchmark ("speexdsp/denoise", speexBenchmark);
    noteBenchmark ("speexdsp/denoise", 1, false, "speexdsp noise suppressor, 10 ms frames");
}
} // namespace qxbench
