#include "PluginProcessor.h"
#include "PluginEditor.h"

#include "engine/Delay.h"
#include "engine/DenoiserProcessor.h"
#include "engine/OverlapAdd.h"
#include "engine/TransientShaperProcessor.h"
#include "engine/WienerSoftMasking.h"
#include "state/SavedState.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
constexpr int parameterVersionHint = 700;

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    const auto percent = juce::NormalisableRange<float> (0.0f, 100.0f, 0.01f, 1.0f);

    layout.add (std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { "ratio", parameterVersionHint }, "Ratio", percent, 100.0f));
    layout.add (std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { "threshold", parameterVersionHint }, "Threshold", percent, 50.0f));
    layout.add (std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { "transientBoost", parameterVersionHint }, "Transient Boost", percent, 0.0f));
    layout.add (std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { "residualNoise", parameterVersionHint }, "Residual Noise", percent, 0.0f));
    layout.add (std::make_unique<juce::AudioParameterBool> (
        juce::ParameterID { "learnModeParamID", parameterVersionHint }, "Learn Mode", false));
    layout.add (std::make_unique<juce::AudioParameterBool> (
        juce::ParameterID { "noiseOnlyParamID", parameterVersionHint }, "Noise Only", false));
    layout.add (std::make_unique<juce::AudioParameterBool> (
        juce::ParameterID { "softDenoiseParamID", parameterVersionHint }, "Soft Denoise", false));
    layout.add (std::make_unique<juce::AudioParameterChoice> (
        juce::ParameterID { "quality", parameterVersionHint }, "Quality",
        juce::StringArray { "1 - Fast", "2", "3", "4 - Best" }, 0));

    return layout;
}

float readRaw (const std::atomic<float>* value)
{
    return value != nullptr ? value->load (std::memory_order_relaxed) : 0.0f;
}

// Tests the exponent bits, so that the test holds whatever the floating-point flags.
void replaceNonFiniteWithZero (float* samples, int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
    {
        uint32_t bits;
        std::memcpy (&bits, samples + i, sizeof (bits));
        if ((bits & 0x7f800000u) == 0x7f800000u)
            samples[i] = 0.0f;
    }
}

float percentToFraction (float percent)
{
    return (float) ((double) percent * 0.01);
}

} // namespace

//==============================================================================
QXDenoiserAudioProcessor::QXDenoiserAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, juce::Identifier ("PARAMETERS"), createParameterLayout())
{
    ratioValue = parameters.getRawParameterValue ("ratio");
    thresholdValue = parameters.getRawParameterValue ("threshold");
    transientBoostValue = parameters.getRawParameterValue ("transientBoost");
    residualNoiseValue = parameters.getRawParameterValue ("residualNoise");
    learnModeValue = parameters.getRawParameterValue ("learnModeParamID");
    noiseOnlyValue = parameters.getRawParameterValue ("noiseOnlyParamID");
    softDenoiseValue = parameters.getRawParameterValue ("softDenoiseParamID");
    qualityValue = parameters.getRawParameterValue ("quality");
}

QXDenoiserAudioProcessor::~QXDenoiserAudioProcessor()
{
    deleteEngine();
}

void QXDenoiserAudioProcessor::deleteEngine()
{
    for (auto* o : overlapAdds)
        delete o;
    overlapAdds.clear();
    for (auto* d : denoiserProcessors)
        delete d;
    denoiserProcessors.clear();
    for (auto* t : transientShaperProcessors)
        delete t;
    transientShaperProcessors.clear();
    for (auto* d : delays)
        delete d;
    delays.clear();
}

const juce::String QXDenoiserAudioProcessor::getName() const { return "QX_Denoiser"; }
double QXDenoiserAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool QXDenoiserAudioProcessor::acceptsMidi() const { return false; }
bool QXDenoiserAudioProcessor::producesMidi() const { return false; }
bool QXDenoiserAudioProcessor::isMidiEffect() const { return false; }
bool QXDenoiserAudioProcessor::hasEditor() const { return true; }
int QXDenoiserAudioProcessor::getNumPrograms() { return 1; }
int QXDenoiserAudioProcessor::getCurrentProgram() { return 0; }
void QXDenoiserAudioProcessor::setCurrentProgram (int) {}
const juce::String QXDenoiserAudioProcessor::getProgramName (int) { return {}; }
void QXDenoiserAudioProcessor::changeProgramName (int, const juce::String&) {}
void QXDenoiserAudioProcessor::releaseResources() {}

juce::AudioProcessorEditor* QXDenoiserAudioProcessor::createEditor()
{
    return new QXDenoiserAudioProcessorEditor (*this);
}

bool QXDenoiserAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();
    const auto input = layouts.getMainInputChannelSet();

    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    return input == output;
}

void QXDenoiserAudioProcessor::setSampleRateChangeListener (SampleRateChangeListener listener)
{
    sampleRateChangeListener = std::move (listener);
}

//==============================================================================
int QXDenoiserAudioProcessor::fftSizeForSampleRate (double sampleRate)
{
    // A rate below 23 Hz (never given by a host) is treated as the smallest size, 1.
    const int x = std::max (1, (int) (sampleRate / 23.0));
    const double l = std::log2 ((double) x);
    const int lower = (int) std::pow (2.0, std::floor (l));
    const int upper = (int) std::pow (2.0, std::ceil (l));
    return std::abs (x - lower) < std::abs (x - upper) ? lower : upper;
}

int QXDenoiserAudioProcessor::qualityToOverlap (int qualityIndex) const
{
    switch (qualityIndex)
    {
        case 0: return 4;
        case 1: return 8;
        case 2: return 16;
        case 3: return 32;
        default: return 4;
    }
}

int QXDenoiserAudioProcessor::computeLatency() const
{
    if (denoiserProcessors.empty())
        return 0;

    const int base = fftSizeForSampleRate (currentSampleRate);
    const auto* denoiser = denoiserProcessors.front();

    int extra = 0;
    if (readRaw (softDenoiseValue) != 0.0f)
    {
        const auto* mask = denoiser->wienerSoftMasking.get();
        if (mask != nullptr && mask->overlap != 0)
            extra = (mask->fftSize / mask->overlap) * (mask->historySize - mask->historySize / 2 - 1);
    }
    else if (denoiser->overlap != 0)
    {
        extra = (2 * denoiser->fftSize) / denoiser->overlap;
    }

    return base + extra;
}

//==============================================================================
void QXDenoiserAudioProcessor::prepareToPlay (double sampleRate, int /*maximumBlockSize*/)
{
    const int numChannels = getTotalNumInputChannels();
    const int fftSize = fftSizeForSampleRate (sampleRate);

    if (sampleRate != currentSampleRate)
    {
        currentSampleRate = sampleRate;
        if (sampleRateChangeListener)
            sampleRateChangeListener (sampleRate, fftSize / 2 + 1);
    }

    const int overlap = qualityToOverlap ((int) readRaw (qualityValue));

    if ((int) overlapAdds.size() != numChannels)
    {
        deleteEngine();

        for (int c = 0; c < numChannels; ++c)
        {
            auto* denoiser = new DenoiserProcessor (fftSize, overlap);
            denoiserProcessors.push_back (denoiser);
            auto* shaper = new TransientShaperProcessor ((float) sampleRate);
            transientShaperProcessors.push_back (shaper);
            auto* overlapAdd = new OverlapAdd (overlap);
            overlapAdd->setFftSize (fftSize);
            overlapAdd->addProcessor (denoiser);
            overlapAdd->addProcessor (shaper);
            overlapAdds.push_back (overlapAdd);
        }

        for (int c = 0; c < numChannels; ++c)
            delays.push_back (new Delay ((float) fftSize));
    }

    if (pendingNoiseCurvesValid)
    {
        for (size_t i = 0; i < denoiserProcessors.size() && i < pendingNoiseCurves.size(); ++i)
            denoiserProcessors[i]->setNativeNoiseCurve (pendingNoiseCurves[i]);
        pendingNoiseCurvesValid = false;
    }

    for (auto* o : overlapAdds)
    {
        o->setFftSize (fftSize);
        o->setOverlap (overlap);
    }

    for (auto* d : denoiserProcessors)
        d->reconfigure (fftSize, overlap);

    for (auto* t : transientShaperProcessors)
        t->sampleRate = (float) sampleRate;

    // The engine now runs at this quality and the latency below counts this soft-denoise state:
    // the next block compares the parameters with these, so that a change made after this
    // preparation is seen even when it returns to the values of the block before it.
    lastQualityIndex = (int) readRaw (qualityValue);
    lastSoftDenoise = readRaw (softDenoiseValue) > 0.5f;

    const int latency = computeLatency();
    setLatencySamples (latency);
    updateHostDisplay();

    // A preparation starts the stream from silence, the bypass lines included (the engine's
    // rings and queues are emptied by OverlapAdd::setFftSize).
    for (auto* d : delays)
    {
        d->setDelay ((float) latency);
        d->clear();
    }

    // The callback moves the bypass lines along with every latency it reports. The largest
    // latency at this FFT size is the FFT size plus 3 hops of the coarsest overlap (4); the lines
    // are given room for it now, so no later move allocates.
    for (auto* d : delays)
        d->reserve ((float) (fftSize + (3 * fftSize) / 4));

    {
        const std::lock_guard<std::mutex> lock (displayMutex);
        const size_t bins = (size_t) (fftSize / 2 + 1);
        displaySignal.reserve (bins);
        displayNoise.reserve (bins);
        displayNoiseProfile.reserve (bins);
    }
}

void QXDenoiserAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // Flush-to-zero and denormals-are-zero for the whole call; the previous mode is restored.
    const juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    const int bufferChannels = buffer.getNumChannels();
    const int numInputs = std::min (getTotalNumInputChannels(), bufferChannels);
    const int numOutputs = std::min (getTotalNumOutputChannels(), bufferChannels);

    for (int c = numInputs; c < numOutputs; ++c)
        buffer.clear (c, 0, numSamples);

    const float ratio = readRaw (ratioValue);
    const float threshold = readRaw (thresholdValue);
    const float transientBoost = readRaw (transientBoostValue);
    const float residualNoise = readRaw (residualNoiseValue);
    const float learnMode = readRaw (learnModeValue);
    const float noiseOnly = readRaw (noiseOnlyValue);
    const float softDenoise = readRaw (softDenoiseValue);
    const float quality = readRaw (qualityValue);

    const int previousQuality = lastQualityIndex;
    lastQualityIndex = (int) quality;
    const int overlap = qualityToOverlap (lastQualityIndex);
    const bool qualityChanged = quality != (float) previousQuality;

    const bool softOn = softDenoise > 0.5f;
    const bool previousSoft = lastSoftDenoise;
    lastSoftDenoise = softOn;

    for (size_t i = 0; i < denoiserProcessors.size(); ++i)
    {
        auto* d = denoiserProcessors[i];
        d->setThreshold (percentToFraction (threshold));
        d->setResNoiseThreshold (percentToFraction (residualNoise));
        d->setLearning (learnMode != 0.0f);
        d->setSoftDenoise (softDenoise != 0.0f);
        d->setRatio (percentToFraction (ratio));
        d->setNoiseOnly (noiseOnly > 0.5f);

        if (qualityChanged)
        {
            d->reconfigure (d->fftSize, overlap);
            if (i < overlapAdds.size())
                overlapAdds[i]->setOverlap (overlap);
        }
    }

    for (auto* t : transientShaperProcessors)
    {
        t->setPhaseWeight (0.5f);
        t->setBoost (percentToFraction (transientBoost));
    }

    if (qualityChanged || softOn != previousSoft)
    {
        const int latency = computeLatency();
        setLatencySamples (latency);
        updateHostDisplay();

        // The bypass lines follow every latency reported, so that a host switching to bypass
        // gets the input exactly as late as the latency it compensates. Preparation reserved the
        // rings for the largest latency at this FFT size: this does not allocate.
        for (auto* line : delays)
            line->setDelay ((float) latency);
    }

    // Channels that have an engine set are processed by it. Should a host hand more input
    // channels than were prepared (a layout change without a new preparation), the channels
    // without an engine set are silenced rather than passed through unprocessed and unaligned.
    // Before the first preparation no channel has one, so such a block comes out silent.
    const int engineChannels = (int) std::min ({ overlapAdds.size(), delays.size(), denoiserProcessors.size() });

    for (int c = 0; c < numInputs; ++c)
    {
        float* channel = buffer.getWritePointer (c);

        if (c >= engineChannels)
        {
            juce::FloatVectorOperations::clear (channel, numSamples);
            continue;
        }

        // Non-finite samples (NaN, infinities) enter the engine as silence: one of them would
        // otherwise stay in the learnt profile for good and in the frame histories for many
        // frames. Finite samples pass unchanged.
        replaceNonFiniteWithZero (channel, numSamples);

        // The bypass line takes in the input; its delayed output would be discarded, so only
        // the ring is written (the line ends in the state processSamples would leave).
        delays[(size_t) c]->pushSamples (channel, numSamples);

        overlapAdds[(size_t) c]->feed (channel, numSamples);
        overlapAdds[(size_t) c]->getOutput (channel, numSamples);
    }

    {
        const std::lock_guard<std::mutex> lock (displayMutex);
        if (! denoiserProcessors.empty() && denoiserProcessors.front()->newDataForDisplay)
        {
            auto* d = denoiserProcessors.front();
            displaySignal.assign (d->lastInputMagns.begin(), d->lastInputMagns.end());
            displayNoise.assign (d->lastNoiseMagns.begin(), d->lastNoiseMagns.end());
            displayNoiseProfile.assign (d->noiseProfile.begin(), d->noiseProfile.end());
            displayDataReady = true;
            d->newDataForDisplay = false;
        }
    }
}

void QXDenoiserAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const int numSamples = buffer.getNumSamples();
    const int numInputs = std::min (getTotalNumInputChannels(), buffer.getNumChannels());
    const int numOutputs = std::min (getTotalNumOutputChannels(), buffer.getNumChannels());

    // The same channel rule as processBlock: output channels beyond the inputs, and input
    // channels without a delay line, are silent.
    for (int c = numInputs; c < numOutputs; ++c)
        buffer.clear (c, 0, numSamples);

    for (int c = 0; c < numInputs; ++c)
    {
        float* channel = buffer.getWritePointer (c);
        if (c < (int) delays.size())
            delays[(size_t) c]->processSamples (channel, numSamples);
        else
            juce::FloatVectorOperations::clear (channel, numSamples);
    }
}

//==============================================================================
void QXDenoiserAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // The parameter values are flushed into the tree first (copyState), so a state saved right
    // after a parameter change holds the new value rather than the one of the last timer flush.
    auto state = parameters.copyState();
    state.setProperty ("version", SavedState::version, nullptr);

    std::vector<std::vector<float>> curves;
    {
        // Saving must not overlap an audio block, which updates the curves while learning.
        const juce::ScopedLock lock (getCallbackLock());
        curves.reserve (denoiserProcessors.size());
        for (const auto* d : denoiserProcessors)
            curves.push_back (d->nativeNoiseCurve);
    }

    state.setProperty ("noiseProfile", SavedState::encodeBlockAsText (SavedState::packNoiseCurves (curves)), nullptr);

    juce::MemoryOutputStream out (destData, true);
    state.writeToStream (out);
}

void QXDenoiserAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;

    // The framework's reader trusts the counts it reads (it reserves storage for them and loops
    // over them); bytes whose counts or sizes the bytes themselves cannot hold are not a tree.
    if (! SavedState::isReadableValueTree (data, (size_t) sizeInBytes))
        return;

    auto tree = juce::ValueTree::readFromData (data, (size_t) sizeInBytes);
    if (! tree.isValid())
        return;

    if ((int) tree.getProperty ("version", 0) != SavedState::version)
        return;

    parameters.replaceState (tree);

    if (! tree.hasProperty ("noiseProfile"))
        return;

    auto curves = SavedState::readNoiseProfile (tree.getProperty ("noiseProfile").toString());

    // Restoring must not overlap an audio block, which reads the working profiles every frame.
    const juce::ScopedLock lock (getCallbackLock());

    if (! denoiserProcessors.empty())
    {
        for (size_t i = 0; i < denoiserProcessors.size() && i < curves.size(); ++i)
            denoiserProcessors[i]->setNativeNoiseCurve (curves[i]);
    }
    else
    {
        pendingNoiseCurves = std::move (curves);
        pendingNoiseCurvesValid = true;
    }
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new QXDenoiserAudioProcessor();
}
