#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <vector>

// The built-in example: a noise-only lead-in, then a chord of three tones over the same steady
// noise; and the measure of how much of that noise a rendering removed.
namespace qxhost
{
struct ExampleSettings
{
    double sampleRate = 44100.0;
    int channels = 1;
    double seconds = 6.0;
    double leadInSeconds = 2.0;
    float noiseLevel = 0.05f; // RMS of the white noise
    float toneLevel = 0.2f;   // peak of each tone
    juce::int64 seed = 20240;
};

// The tone frequencies of the example (Hz).
const std::vector<double>& exampleToneFrequencies();

juce::AudioBuffer<float> makeExample (const ExampleSettings& settings);

struct NoiseMeasure
{
    double noiseReductionDb = 0.0;  // noise power outside the tone bands, input over output
    double toneChangeDb = 0.0;      // power inside the tone bands, output over input
    double fromSeconds = 0.0;
    double toSeconds = 0.0;
    bool valid = false;
};

// Reads `count` samples of one channel from frame `start` into `destination`.
using ChannelReader = std::function<void (int channel, juce::int64 start, int count, float* destination)>;

// Compares the spectra of input and output (aligned, both at least `length` frames of `channels`
// channels) over [from, to) seconds: everything within 60 Hz of a tone counts as signal, the rest
// as noise. The signals are read a window at a time.
NoiseMeasure measureNoiseReduction (const ChannelReader& input, const ChannelReader& output, juce::int64 length,
                                    int channels, double sampleRate, double fromSeconds, double toSeconds,
                                    const std::vector<double>& toneFrequencies);
} // namespace qxhost
