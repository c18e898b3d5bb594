/*
 * Builds the example signal and measures what a rendering did to it. makeExample writes a seeded
 * white-noise floor on each channel and, after the lead-in, adds the sum of the example tones,
 * faded in over 50 ms. measureNoiseReduction reads input and output in the same windows and takes
 * Hann-windowed 8192-point magnitude spectra. It sums power inside and outside 60 Hz bands around
 * the tones and returns the two ratios in decibels.
 */
#include "ExampleSignal.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace qxhost
{
const std::vector<double>& exampleToneFrequencies()
{
    static const std::vector<double> tones = { 440.0, 554.37, 659.26 };
    return tones;
}

juce::AudioBuffer<float> makeExample (const ExampleSettings& s)
{
    // With the defaults, 6 s at 44100 Hz gives 264600 samples, of which the first 88200 are the
    // noise-only lead-in.
    const int total = (int) std::llround (s.seconds * s.sampleRate);
    const int leadIn = (int) std::llround (s.leadInSeconds * s.sampleRate);
    juce::AudioBuffer<float> buffer (s.channels, total);

    // Uniform white noise has an RMS of amplitude / sqrt(3).
    const float noiseAmplitude = s.noiseLevel * std::sqrt (3.0f);
    // A 50 ms fade-in: 2205 samples at 44100 Hz.
    const int fade = (int) (0.05 * s.sampleRate);

    for (int c = 0; c < s.channels; ++c)
    {
        // Each channel has its own seed, so its noise differs from the other channels' noise but
        // is the same on every run.
        juce::Random random (s.seed + 7919 * c);
        auto* d = buffer.getWritePointer (c);
        for (int i = 0; i < total; ++i)
        {
            double tone = 0.0;
            if (i >= leadIn)
            {
                const int t = i - leadIn;
                const double envelope = t < fade ? (double) t / fade : 1.0;
                for (double f : exampleToneFrequencies())
                    tone += s.toneLevel * envelope * std::sin (juce::MathConstants<double>::twoPi * f * t / s.sampleRate);
            }
            // nextFloat lies in [0, 1), so the noise is uniform in [-noiseAmplitude,
            // noiseAmplitude).
            d[i] = (float) tone + noiseAmplitude * (2.0f * random.nextFloat() - 1.0f);
        }
    }
    return buffer;
}

NoiseMeasure measureNoiseReduction (const ChannelReader& input, const ChannelReader& output, juce::int64 length,
                                    int channels, double sampleRate, double fromSeconds, double toSeconds,
                                    const std::vector<double>& toneFrequencies)
{
    NoiseMeasure m;
    m.fromSeconds = fromSeconds;
    m.toSeconds = toSeconds;

    constexpr int order = 13;
    // 8192 points; at 44100 Hz a bin is about 5.4 Hz wide, so each 60 Hz band spans roughly 11
    // bins on each side of a tone.
    constexpr int size = 1 << order;
    const juce::int64 from = std::max ((juce::int64) 0, (juce::int64) (fromSeconds * sampleRate));
    const juce::int64 to = std::min (length, (juce::int64) (toSeconds * sampleRate));
    // Returns with valid false when the range holds less than one window or there are no channels.
    if (to - from < size || channels == 0)
        return m;

    juce::dsp::FFT fft (order);
    std::vector<float> window ((size_t) size);
    for (int i = 0; i < size; ++i)
        window[(size_t) i] = (float) (0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / size));

    std::vector<bool> isTone ((size_t) size / 2 + 1, false);
    for (int k = 0; k <= size / 2; ++k)
    {
        const double f = k * sampleRate / size;
        for (double tf : toneFrequencies)
            if (std::abs (f - tf) <= 60.0)
                isTone[(size_t) k] = true;
    }

    double noiseIn = 0.0, noiseOut = 0.0, toneIn = 0.0, toneOut = 0.0;
    std::vector<float> work ((size_t) size * 2), frame ((size_t) size);

    auto accumulate = [&] (const float* data, double& noise, double& tone)
    {
        std::fill (work.begin(), work.end(), 0.0f);
        for (int i = 0; i < size; ++i)
            work[(size_t) i] = data[i] * window[(size_t) i];
        // The transform needs a buffer of twice the size and leaves magnitudes in bins 0 to size /
        // 2. The loop below starts at 1 to skip the DC bin.
        fft.performFrequencyOnlyForwardTransform (work.data());
        for (int k = 1; k <= size / 2; ++k)
        {
            const double p = (double) work[(size_t) k] * work[(size_t) k];
            (isTone[(size_t) k] ? tone : noise) += p;
        }
    };

    // Channel by channel, window by window: the sums take their terms in the same order as
    // ever, so the figures do not depend on how the files are read.
    for (int c = 0; c < channels; ++c)
        for (juce::int64 start = from; start + size <= to; start += size / 2)
        {
            // The start advances by half a window, so windows overlap by 50%. Input and output are
            // read at the same start.
            input (c, start, size, frame.data());
            accumulate (frame.data(), noiseIn, toneIn);
            output (c, start, size, frame.data());
            accumulate (frame.data(), noiseOut, toneOut);
        }

    // Keeps the logarithms finite when either side is silent. A positive noiseReductionDb means
    // the output holds less noise than the input.
    const double tiny = 1e-30;
    m.noiseReductionDb = 10.0 * std::log10 ((noiseIn + tiny) / (noiseOut + tiny));
    m.toneChangeDb = 10.0 * std::log10 ((toneOut + tiny) / (toneIn + tiny));
    m.valid = true;
    return m;
}
} // namespace qxhost
