/*
 * Runs a denoiser inside an OverlapAdd at an FFT size of 2048 with an overlap of 4, fed in blocks
 * of 512. A noise profile is first learnt from white noise, and the learning pass is checked to
 * pass its input through with a delay. A fresh chain then loads that learnt curve as its noise
 * curve. The checks are that a 1 kHz tone keeps its amplitude while the noise drops by a minimum
 * amount for each setting, and that the noise-only output is what the normal output removed.
 */
#include <gtest/gtest.h>

#include "DenoiserProcessor.h"
#include "OverlapAdd.h"

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr int fftSize = 2048;
constexpr int overlap = 4;
// The hop is 2048 / 4 = 512 samples, equal to the block size, so every block is hop-aligned.
constexpr int hop = fftSize / overlap;
constexpr int blockSize = 512;
constexpr double sampleRate = 44100.0;

// One channel's engine: an OverlapAdd whose chain is a denoiser.
struct Chain
{
    explicit Chain (const std::vector<float>& noiseCurve = {})
    {
        // An empty curve leaves the denoiser without a preset profile, which is how the learning
        // chain is built.
        if (! noiseCurve.empty())
            denoiser.setNativeNoiseCurve (noiseCurve);
        overlapAdd.setFftSize (fftSize);
        overlapAdd.addProcessor (&denoiser);
        denoiser.reconfigure (fftSize, overlap);
        // Sets the defaults: threshold 0.5, no residual stage, the hard path, ratio 1, no
        // noise-only output and no learning.
        settings (0.5f, 0.0f, false, 1.0f, false, false);
    }

    void settings (float threshold, float residual, bool soft, float ratio, bool noiseOnly, bool learning)
    {
        denoiser.setThreshold (threshold);
        denoiser.setResNoiseThreshold (residual);
        denoiser.setLearning (learning);
        denoiser.setSoftDenoise (soft);
        denoiser.setRatio (ratio);
        denoiser.setNoiseOnly (noiseOnly);
    }

    std::vector<float> run (const std::vector<float>& input)
    {
        std::vector<float> output (input.size());
        // Only whole blocks are processed. A trailing partial block stays zero in the output, and
        // the input lengths here are whole numbers of hops.
        for (size_t start = 0; start + blockSize <= input.size(); start += blockSize)
        {
            overlapAdd.feed (input.data() + start, blockSize);
            overlapAdd.getOutput (output.data() + start, blockSize);
        }
        return output;
    }

    OverlapAdd overlapAdd { overlap };
    DenoiserProcessor denoiser { fftSize, overlap };
};

std::vector<float> whiteNoise (size_t length, unsigned seed, float sigma)
{
    std::mt19937 rng (seed);
    std::normal_distribution<float> g (0.0f, sigma);
    std::vector<float> v (length);
    for (auto& s : v)
        s = g (rng);
    return v;
}

std::vector<float> sine (size_t length, double frequency, float amplitude)
{
    std::vector<float> v (length);
    for (size_t i = 0; i < length; ++i)
        v[i] = amplitude * (float) std::sin (2.0 * M_PI * frequency * (double) i / sampleRate);
    return v;
}

double power (const std::vector<float>& v, size_t from, size_t to)
{
    double p = 0.0;
    for (size_t i = from; i < to; ++i)
        p += (double) v[i] * (double) v[i];
    // Returns the mean square over [from, to), not the sum, so ranges of different lengths compare
    // directly.
    return p / (double) (to - from);
}

double dB (double powerRatio) { return 10.0 * std::log10 (powerRatio); }

// Least-squares fit of a sinusoid of known frequency to y[from, to): returns the amplitude and
// leaves the residual (y minus the fit) in residual.
double fitSine (const std::vector<float>& y, size_t from, size_t to, double frequency, std::vector<float>& residual)
{
    double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
    for (size_t i = from; i < to; ++i)
    {
        const double w = 2.0 * M_PI * frequency * (double) i / sampleRate;
        const double s = std::sin (w), c = std::cos (w);
        ss += s * s;
        sc += s * c;
        cc += c * c;
        ys += y[i] * s;
        yc += y[i] * c;
    }
    // Solves the 2x2 normal equations for a, the sine coefficient, and b, the cosine coefficient.
    // An empty range makes det zero.
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det;
    const double b = (yc * ss - ys * sc) / det;

    residual.assign (y.begin(), y.end());
    for (size_t i = from; i < to; ++i)
    {
        const double w = 2.0 * M_PI * frequency * (double) i / sampleRate;
        residual[i] = (float) (y[i] - a * std::sin (w) - b * std::cos (w));
    }
    // The amplitude is the norm of the two coefficients, whatever the phase of the tone.
    return std::sqrt (a * a + b * b);
}

// A profile learnt from 600 hops of white noise.
std::vector<float> learntProfile (float sigma)
{
    Chain learner;
    learner.settings (0.5f, 0.0f, true, 1.0f, false, true);
    // 600 hops is 307200 samples.
    const std::vector<float> noise = whiteNoise ((size_t) (600 * hop), 1u, sigma);
    const std::vector<float> out = learner.run (noise);

    // Learning keeps the soft path's delay of 3 hops and, with ratio 1, passes the input (times
    // the framework's gain; the first samples, not yet covered by all overlapping frames of the
    // input, are left out).
    const size_t delay = (size_t) (fftSize + 3 * hop);
    double err = 0.0;
    for (size_t i = 2 * fftSize + 3 * (size_t) hop; i < noise.size(); ++i)
        err += std::pow ((double) out[i] - 0.9904 * (double) noise[i - delay], 2.0);
    // The error is taken relative to the input power, and it must stay below -40 dB.
    EXPECT_LT (dB (err / (double) (noise.size() - 2 * fftSize - 3 * (size_t) hop) / power (noise, 0, noise.size())), -40.0);

    // The returned curve is the one the learning pass built, and it is what the later chains load.
    return learner.denoiser.nativeNoiseCurve;
}
} // namespace

TEST (DenoiserThroughOverlapAdd, LearntProfileRemovesNoiseAndKeepsTheSine)
{
    const float sigma = 0.05f;
    const std::vector<float> profile = learntProfile (sigma);
    // One value per bin: 2048 / 2 + 1 = 1025.
    ASSERT_EQ (profile.size(), (size_t) (fftSize / 2 + 1));

    const size_t length = (size_t) (200 * hop);
    const double frequency = 1000.0;
    const std::vector<float> noise = whiteNoise (length, 2u, sigma);
    const std::vector<float> tone = sine (length, frequency, 0.5f);
    std::vector<float> input (length);
    for (size_t i = 0; i < length; ++i)
        input[i] = tone[i] + noise[i];

    struct Case
    {
        const char* name;
        float threshold;
        bool soft;
        float residual;
        double minimumDrop;
    };
    // minimumDrop is the least reduction, in dB, of the noise power once the fitted tone has been
    // subtracted from the output.
    const Case cases[] = {
        { "threshold rule, profile at 0 dB", 0.5f, false, 0.0f, 8.0 },
        { "threshold rule, profile at +10 dB", 0.75f, false, 0.0f, 20.0 },
        { "residual stage on the 0 dB rule", 0.5f, false, 0.7f, 20.0 },
        { "soft mask on the 0 dB rule", 0.5f, true, 0.0f, 9.0 },
        { "soft mask on the +10 dB rule", 0.75f, true, 0.0f, 20.0 },
    };

    // Skipping the first 20 hops, 10240 samples, clears the chain's delay and its leading zeros.
    const size_t from = (size_t) (20 * hop), to = length;
    const double inputNoisePower = power (noise, from, to);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Chain chain (profile);
        chain.settings (c.threshold, c.residual, c.soft, 1.0f, false, false);
        const std::vector<float> out = chain.run (input);

        std::vector<float> residual;
        const double amplitude = fitSine (out, from, to, frequency, residual);
        // The fitted amplitude must be within 1 dB of the 0.5 put in.
        EXPECT_NEAR (20.0 * std::log10 (amplitude / 0.5), 0.0, 1.0);

        // The drop compares the input's noise power with the power left after the fitted tone is
        // removed from the output.
        const double drop = dB (inputNoisePower / power (residual, from, to));
        EXPECT_GT (drop, c.minimumDrop);
    }
}

TEST (DenoiserThroughOverlapAdd, NoiseOnlyOutputIsTheRemovedNoise)
{
    // On the residual path the kept part and the removed noise share their phases, so the
    // normal output plus the noise-only output is the unsuppressed output (ratio 0), which is
    // the input delayed by the FFT size plus two hops.
    const float sigma = 0.05f;
    const std::vector<float> profile = learntProfile (sigma);
    const size_t length = (size_t) (120 * hop);
    const std::vector<float> noise = whiteNoise (length, 3u, sigma);
    const std::vector<float> tone = sine (length, 440.0, 0.3f);
    std::vector<float> input (length);
    for (size_t i = 0; i < length; ++i)
        input[i] = tone[i] + noise[i];

    for (float residual : { 0.0f, 0.4f })
    {
        SCOPED_TRACE (residual);
        // The three chains share the profile and the input. They differ only in noiseOnly, or in
        // ratio 0 for the unsuppressed one.
        Chain kept (profile), removed (profile), all (profile);
        kept.settings (0.6f, residual, false, 1.0f, false, false);
        removed.settings (0.6f, residual, false, 1.0f, true, false);
        all.settings (0.6f, residual, false, 0.0f, false, false);
        const std::vector<float> a = kept.run (input), b = removed.run (input), c = all.run (input);

        // The delay is 2048 + 2 * 512 = 3072 samples. The checks start 4 hops later, at 5120.
        const size_t delay = (size_t) (fftSize + 2 * hop);
        const size_t from = delay + (size_t) (4 * hop);
        double sumError = 0.0, passError = 0.0;
        for (size_t i = from; i < length; ++i)
        {
            // Takes the worst absolute error of a + b - c, not its sum.
            sumError = std::max (sumError, std::abs ((double) a[i] + (double) b[i] - (double) c[i]));
            passError += std::pow ((double) c[i] - 0.9904 * (double) input[i - delay], 2.0);
        }
        EXPECT_LT (sumError, 1e-5);
        // With ratio 0, the output must match the delayed input, scaled by 0.9904, to better than
        // -40 dB.
        EXPECT_LT (dB (passError / (double) (length - from) / power (input, 0, length)), -40.0);

        // Most of the noise-only signal's power is the removed noise: close to the input noise.
        EXPECT_NEAR (dB (power (b, from, length) / power (noise, from, length)), 0.0, 3.0);
    }
}
