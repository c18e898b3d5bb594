#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

// Seeded test material for the benchmarks and the render command: a steady noise floor, and,
// when asked, two tones and short decaying bursts on top of it (the bursts give the transient
// shaper something to find). The generator is a plain xorshift, so every platform and standard
// library produces the same samples for the same seed.
namespace qxbench
{
class NoiseGenerator
{
public:
    explicit NoiseGenerator (uint64_t seed) : state (seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull)
    {
        if (state == 0)
            state = 1;
    }

    // Uniform in [-1, 1).
    float next()
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return (float) ((double) (state >> 40) / (double) (1ull << 23)) - 1.0f;
    }

private:
    uint64_t state;
};

// Fills `out` with numSamples samples of one channel, starting at sample `start` of the stream.
// With withSignal false only the noise floor is written (what a learning pass would hear).
inline void makeSignal (std::vector<float>& out, int numSamples, int64_t start, double rate,
                        NoiseGenerator& noise, bool withSignal, int channel)
{
    out.resize ((size_t) numSamples);
    const double twoPi = 6.283185307179586;
    const double f1 = 440.0 * (channel == 0 ? 1.0 : 1.01), f2 = 1250.0;
    const int64_t burstPeriod = (int64_t) (rate * 0.25);

    for (int i = 0; i < numSamples; ++i)
    {
        const int64_t t = start + i;
        double x = 0.05 * (double) noise.next();

        if (withSignal)
        {
            const double seconds = (double) t / rate;
            x += 0.2 * std::sin (twoPi * f1 * seconds) + 0.1 * std::sin (twoPi * f2 * seconds);

            const double sinceBurst = (double) (t % burstPeriod) / rate;
            x += 0.5 * std::exp (-sinceBurst * 200.0) * std::sin (twoPi * 3000.0 * sinceBurst);
        }

        out[(size_t) i] = (float) x;
    }
}
} // namespace qxbench
