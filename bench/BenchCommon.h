#pragma once

#include <benchmark/benchmark.h>

#include <string>

// What every benchmark here shares: one channel at 48 kHz (FFT size 2048), blocks of 512
// samples, and the cost counter. The counter "cpu_per_audio_s" is the processor time spent per
// second of audio (a rate counter, inverted), so 0.01 means one percent of one core.
namespace qxbench
{
constexpr double sampleRate = 48000.0;
constexpr int fftSize = 2048;
constexpr int blockSize = 512;

inline int qualityToOverlap (int quality) { return 4 << (quality - 1); }

inline void setAudioCounter (benchmark::State& state)
{
    state.counters["cpu_per_audio_s"] = benchmark::Counter ((double) state.iterations() * blockSize / sampleRate,
                                                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Registered benchmarks announce themselves here, so that the summary after the run can put each
// chain next to the transform floor of its quality.
void noteBenchmark (const std::string& name, int quality, bool isFloor, const std::string& label);

void registerFloorBenchmarks();
void registerChainBenchmarks();
void registerSpeexBenchmark();

// The chain whose cost is compared with speexdsp's: default settings at quality 1.
constexpr const char* defaultChain = "chain/quality:1/residual:0/boost:0";
constexpr const char* speexName = "speexdsp/denoise";
} // namespace qxbench
