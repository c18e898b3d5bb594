#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

class OverlapAdd;
class DenoiserProcessor;
class TransientShaperProcessor;
class Delay;

// The plug-in's audio processor. One engine set per input channel (an OverlapAdd whose chain is
// a DenoiserProcessor followed by a TransientShaperProcessor, plus a Delay for the bypass path)
// is built by prepareToPlay; the audio callback writes the eight parameters into every set
// before each block, runs the channels through them and hands channel 0's spectra to the editor.
class QXDenoiserAudioProcessor : public juce::AudioProcessor
{
public:
    QXDenoiserAudioProcessor();
    ~QXDenoiserAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override;
    using AudioProcessor::processBlock;
    using AudioProcessor::processBlockBypassed;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    using SampleRateChangeListener = std::function<void (double sampleRate, int numBins)>;

    // Called by prepareToPlay, on its thread, whenever the sample rate differs from the last one
    // (with the rate and fftSize / 2 + 1). An empty callable clears the slot. Setting the slot
    // must not overlap a prepareToPlay: the editor sets it on construction and clears it on
    // destruction, and hosts do not prepare while they open or close the editor.
    void setSampleRateChangeListener (SampleRateChangeListener listener);

    // 4, 8, 16 or 32 for quality index 0 to 3; 4 for anything else.
    int qualityToOverlap (int qualityIndex) const;

    // The FFT size plus the denoiser's extra delay (2 hops, or 3 hops with soft denoise on);
    // 0 while no engine set exists.
    int computeLatency() const;

    // The power of two nearest to sampleRate / 23 (a tie takes the larger).
    static int fftSizeForSampleRate (double sampleRate);

    // ---- Members (declaration order matters for destruction, which runs in reverse) ----
    juce::AudioProcessorValueTreeState parameters;
    std::vector<OverlapAdd*> overlapAdds;
    std::vector<DenoiserProcessor*> denoiserProcessors;
    std::vector<TransientShaperProcessor*> transientShaperProcessors;
    int lastQualityIndex = 0;
    bool lastSoftDenoise = false;
    double currentSampleRate = 0.0;
    SampleRateChangeListener sampleRateChangeListener;

    // Spectra hand-off to the editor: written by processBlock and read by the editor's timer,
    // both only while displayMutex is held.
    std::vector<float> displaySignal;
    std::vector<float> displayNoise;
    std::vector<float> displayNoiseProfile;
    std::mutex displayMutex;
    bool displayDataReady = false;

    // Noise curves restored while no engine existed; applied by the next prepareToPlay.
    std::vector<std::vector<float>> pendingNoiseCurves;
    bool pendingNoiseCurvesValid = false;

    std::vector<Delay*> delays;

private:
    void deleteEngine();

    // Parameter values, looked up once at construction.
    std::atomic<float>* ratioValue = nullptr;
    std::atomic<float>* thresholdValue = nullptr;
    std::atomic<float>* transientBoostValue = nullptr;
    std::atomic<float>* residualNoiseValue = nullptr;
    std::atomic<float>* learnModeValue = nullptr;
    std::atomic<float>* noiseOnlyValue = nullptr;
    std::atomic<float>* softDenoiseValue = nullptr;
    std::atomic<float>* qualityValue = nullptr;


    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QXDenoiserAudioProcessor)
};
