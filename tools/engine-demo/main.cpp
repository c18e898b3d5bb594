// Runs a built-in example signal (a 440 Hz tone over white noise, 48 kHz, 3 s) through one
// channel's overlap-add engine with a chain that changes nothing and prints the delay and gain
// it measured.
#include "OverlapAdd.h"

#include <cmath>
#include <cstdio>
#include <random>

int main()
{
    const double sampleRate = 48000.0;
    const int fftSize = 2048, overlap = 4, blockSize = 512;
    const int numSamples = (int) (3 * sampleRate);

    std::mt19937 rng (2026);
    std::normal_distribution<float> dist (0.0f, 0.05f);
    std::vector<float> input ((size_t) numSamples);
    for (int i = 0; i < numSamples; ++i)
        input[(size_t) i] = 0.5f * (float) std::sin (2.0 * M_PI * 440.0 * i / sampleRate) + dist (rng);

    OverlapAdd ola (overlap);
    ola.setFftSize (fftSize);

    std::vector<float> output;
    for (int pos = 0; pos + blockSize <= numSamples; pos += blockSize)
    {
        ola.feed (input.data() + pos, blockSize);
        const auto block = ola.getOutput (blockSize);
        output.insert (output.end(), block.begin(), block.end());
    }

    // The delay is the lag of the largest cross-correlation; the gain the least-squares ratio.
    const size_t from = 3 * (size_t) fftSize;
    int bestLag = 0;
    double best = -1.0;
    for (int lag = 0; lag <= 2 * fftSize; ++lag)
    {
        double sum = 0.0;
        for (size_t t = from; t < output.size(); t += 7)
            sum += (double) output[t] * input[t - (size_t) lag];
        if (sum > best)
        {
            best = sum;
            bestLag = lag;
        }
    }

    double xy = 0.0, xx = 0.0;
    for (size_t t = from; t < output.size(); ++t)
    {
        xy += (double) output[t] * input[t - (size_t) bestLag];
        xx += (double) input[t - (size_t) bestLag] * input[t - (size_t) bestLag];
    }

    std::printf ("engine pass-through: fft size %d, overlap %d, block %d samples at %.0f Hz\n",
                 fftSize, overlap, blockSize, sampleRate);
    std::printf ("measured delay: %d samples\n", bestLag);
    std::printf ("measured gain: %.5f (%.3f dB)\n", xy / xx, 20.0 * std::log10 (xy / xx));
    return bestLag == fftSize ? 0 : 1;
}
