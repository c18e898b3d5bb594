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
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
constexpr int parameterVersionHint = 700;

// How often the message thread looks for a latency change recorded by the audio callback.
constexpr int latencyReportIntervalMs = 20;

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

// The parameters' identifiers in the layout's order (QXDenoiserAudioProcessor::ParameterIndex).
constexpr const char* parameterIDs[] = { "ratio", "threshold", "transientBoost", "residualNoise",
                                         "learnModeParamID", "noiseOnlyParamID", "softDenoiseParamID", "quality" };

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

// True when a parameter's child in the tree holds a "value" that the parameter tree reads as a
// number that is not finite (NaN, an infinity, or a double beyond the float range), by the same
// conversion the parameter tree makes.
bool holdsNonFiniteValue (const juce::ValueTree& child)
{
    const auto* value = child.getPropertyPointer ("value");
    return value != nullptr && ! std::isfinite ((float) *value);
}

// Removes every such "value" from the root's children: the parameter tree then gives those
// parameters their defaults, as it does for a child without a value.
void removeNonFiniteValues (juce::ValueTree& tree)
{
    for (auto child : tree)
        if (holdsNonFiniteValue (child))
            child.removeProperty ("value", nullptr);
}

float percentToFraction (float percent)
{
    return (float) ((double) percent * 0.01);
}

// The processors whose notification of the host (or of a listener) is under way on this thread,
// innermost first: a destructor that finds its processor here was called from inside one. Used
// on host threads and the message thread only, never on the audio thread (a thread-local of a
// plug-in's shared object may be given its storage on first use).
struct NotificationScope
{
    explicit NotificationScope (const void* p) : processor (p), outer (innermost) { innermost = this; }
    ~NotificationScope() { innermost = outer; }
    NotificationScope (const NotificationScope&) = delete;
    NotificationScope& operator= (const NotificationScope&) = delete;

    static bool isInside (const void* p)
    {
        for (const auto* scope = innermost; scope != nullptr; scope = scope->outer)
            if (scope->processor == p)
                return true;
        return false;
    }

    const void* processor;
    NotificationScope* outer;
    static thread_local NotificationScope* innermost;
};
thread_local NotificationScope* NotificationScope::innermost = nullptr;

} // namespace

//==============================================================================
QXDenoiserAudioProcessor::QXDenoiserAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, juce::Identifier ("PARAMETERS"), createParameterLayout())
{
    static_assert (std::size (parameterIDs) == parameterCount);
    for (size_t i = 0; i < parameterCount; ++i)
    {
        auto* parameter = parameters.getParameter (parameterIDs[i]);
        jassert (parameter != nullptr);
        layoutParameters[i] = parameter;
        valuesInForce[i].store (parameter->convertFrom0to1 (parameter->getValue()));
        valueGuards[i].parameter = parameter;
        valueGuards[i].inForce = &valuesInForce[i];
        valueGuards[i].changed = &treeNeedsFlush;
        parameter->addListener (&valueGuards[i]);
    }

    // The parameter tree's own flush timer stops before its first tick (100 ms after the tree
    // was made); the reporter flushes the tree instead (see LatencyReporter). The timer is a
    // private base of the tree, reached by the explicit conversion the language allows to it.
    ((juce::Timer&) parameters).stopTimer();

    latencyReporter = std::make_unique<LatencyReporter> (*this);
    latencyReporter->startTimer (latencyReportIntervalMs);
}

QXDenoiserAudioProcessor::~QXDenoiserAudioProcessor()
{
    // JUCE's listener loop that called the host would go on reading this processor (see the
    // header): end here, plainly, rather than there, in freed memory.
    if (NotificationScope::isInside (this))
    {
        std::fputs ("QX_Denoiser: the plug-in was destroyed from inside its own notification of the host\n", stderr);
        std::abort();
    }

    // First of all: from here on no timer callback touches this processor.
    LatencyReporter::retire (std::move (latencyReporter));
    for (size_t i = 0; i < parameterCount; ++i)
        layoutParameters[i]->removeListener (&valueGuards[i]);
    deleteEngine();
}

void QXDenoiserAudioProcessor::LatencyReporter::timerCallback()
{
    // A host or a listener that runs a nested message loop from inside this callback calls it
    // again on this thread (JUCE's timer thread posts its message again while a round has not
    // returned): the gate is taken again, and that call finds the callback running and returns.
    const std::lock_guard<std::recursive_mutex> hold (gate);
    if (closed || running)
        return;
    const juce::ScopedValueSetter<bool> runningNow (running, true);

    processor.reportLatencyChange();

    if (processor.treeNeedsFlush.exchange (false))
    {
        // copyState flushes every value the tree's adapters have marked into the tree. A value is
        // marked only after the tree's own listeners have returned, which may be after this flush
        // on another thread: while the copy is behind any parameter, the flag stays up and the
        // next tick flushes again.
        const NotificationScope scope (&processor);
        if (processor.treeIsBehind (processor.parameters.copyState()))
            processor.treeNeedsFlush.store (true);
    }
}

void QXDenoiserAudioProcessor::LatencyReporter::close()
{
    // Waits while the callback runs on another thread.
    const std::lock_guard<std::recursive_mutex> hold (gate);
    closed = true;
}

std::mutex QXDenoiserAudioProcessor::LatencyReporter::retiredMutex;
QXDenoiserAudioProcessor::LatencyReporter* QXDenoiserAudioProcessor::LatencyReporter::firstRetired = nullptr;

void QXDenoiserAudioProcessor::LatencyReporter::keepRetired (LatencyReporter* reporter)
{
    const std::lock_guard<std::mutex> hold (retiredMutex);
    reporter->nextRetired = firstRetired;
    if (firstRetired != nullptr)
        firstRetired->previousRetired = reporter;
    firstRetired = reporter;
}

void QXDenoiserAudioProcessor::LatencyReporter::forgetRetired (LatencyReporter* reporter)
{
    const std::lock_guard<std::mutex> hold (retiredMutex);
    if (reporter->previousRetired != nullptr)
        reporter->previousRetired->nextRetired = reporter->nextRetired;
    else
        firstRetired = reporter->nextRetired;
    if (reporter->nextRetired != nullptr)
        reporter->nextRetired->previousRetired = reporter->previousRetired;
}

void QXDenoiserAudioProcessor::LatencyReporter::retire (std::unique_ptr<LatencyReporter> reporter)
{
    if (reporter == nullptr)
        return;

    reporter->close();
    reporter->stopTimer();

    // Off the message thread, the message thread may have picked this timer before the stop and
    // be about to call it: the reporter is deleted by the message thread, after that call (which
    // finds the gate closed). On the message thread no callback of it can be under way (one
    // that destroyed the processor was refused above). Without a message manager no callback
    // runs at all.
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    if (messageManager == nullptr || messageManager->isThisTheMessageThread())
        return;

    // It is never deleted on this thread, where a round of the timer already picked may still
    // call it. Until the message thread deletes it, it is kept on the list of retired reporters.
    // A deletion that cannot be posted (the message loop has been asked to quit) or is never
    // delivered (the loop ended before it) leaves it there for good: the timer is stopped, and a
    // call already picked meets a live reporter whose gate is closed. What is left is one small
    // object for each processor destroyed off the message thread while the loop ends, still
    // reachable from the list, so that it is not reported as a leak.
    auto* retired = reporter.release();
    keepRetired (retired);
    juce::MessageManager::callAsync ([retired]
    {
        forgetRetired (retired);
        delete retired;
    });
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
    // Under the slot's lock the listeners are only swapped; the one replaced is released after it.
    {
        const std::lock_guard<std::mutex> slot (sampleRateListenerMutex);
        sampleRateChangeListener.swap (listener);
    }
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

int QXDenoiserAudioProcessor::qualityToOverlap (int index) const
{
    switch (index)
    {
        case 0: return 4;
        case 1: return 8;
        case 2: return 16;
        case 3: return 32;
        default: return 4;
    }
}

void QXDenoiserAudioProcessor::ValueGuard::parameterValueChanged (int, float normalisedValue)
{
    // Called on the thread that set the value, the audio thread included: it only loads and
    // stores. The parameter stores its value before it takes its listener lock, so two threads
    // setting it at once may call their listeners in the other order: the value handed may
    // already be stale. The parameter's own value, read here under that lock, is not: the last
    // listener call reads the value the parameter keeps. A non-finite value handed is not
    // applied, nor a non-finite value the parameter holds.
    if (std::isfinite (normalisedValue))
    {
        const float own = parameter->convertFrom0to1 (parameter->getValue());
        if (std::isfinite (own))
            inForce->store (own, std::memory_order_relaxed);
    }
    changed->store (true, std::memory_order_relaxed);
}

bool QXDenoiserAudioProcessor::treeIsBehind (const juce::ValueTree& tree) const
{
    for (size_t i = 0; i < parameterCount; ++i)
    {
        const auto child = tree.getChildWithProperty ("id", parameterIDs[i]);
        if (! child.isValid())
            continue;

        // What the tree's adapter writes: the parameter's value, in plain units.
        const auto* parameter = layoutParameters[i];
        const float own = parameter->convertFrom0to1 (parameter->getValue());
        const auto* held = child.getPropertyPointer ("value");
        if (held == nullptr)
        {
            // A restored state without the value: the tree gave the parameter its default.
            if (own != parameter->convertFrom0to1 (parameter->getDefaultValue()))
                return true;
            continue;
        }
        const float value = (float) *held;
        if (! (value == own || (std::isnan (value) && std::isnan (own))))
            return true;
    }
    return false;
}

void QXDenoiserAudioProcessor::snapRestoredValues (juce::ValueTree& tree) const
{
    for (size_t i = 0; i < parameterCount; ++i)
    {
        auto child = tree.getChildWithProperty ("id", parameterIDs[i]);
        const auto* value = child.isValid() ? child.getPropertyPointer ("value") : nullptr;
        if (value == nullptr)
            continue;
        const auto* parameter = layoutParameters[i];
        const float snapped = parameter->convertFrom0to1 (parameter->convertTo0to1 ((float) *value));
        if ((float) *value != snapped)
            child.setProperty ("value", snapped, nullptr);
    }
}

bool QXDenoiserAudioProcessor::valueInForce (const juce::String& parameterID, float& value) const
{
    for (int i = 0; i < parameterCount; ++i)
    {
        if (parameterID == parameterIDs[i])
        {
            value = valueInForce (i);
            return true;
        }
    }
    return false;
}

int QXDenoiserAudioProcessor::computeLatency() const
{
    return computeLatency (valueInForce (softDenoiseIndex) != 0.0f);
}

int QXDenoiserAudioProcessor::computeLatency (bool softDenoiseOn) const
{
    if (denoiserProcessors.empty())
        return 0;

    const int base = fftSizeForSampleRate (currentSampleRate);
    const auto* denoiser = denoiserProcessors.front();

    int extra = 0;
    if (softDenoiseOn)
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
void QXDenoiserAudioProcessor::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    // The sample-rate listener, the host (the latency) and, in the LV2 build, the parameters'
    // listeners are told from here.
    const NotificationScope scope (this);

    const int numChannels = getTotalNumInputChannels();
    const int fftSize = fftSizeForSampleRate (sampleRate);

    // The engine's storage is made for the largest block the host announced; a host that
    // announces nothing useful (0, or a few samples) still gets room for common block lengths.
    preparedBlockSize = std::clamp (maximumBlockSize, (int) smallestPreparedBlock, (int) largestPreparedBlock);

    if (sampleRate != currentSampleRate.load())
    {
        // The editor may set or clear the slot on the message thread meanwhile: the rate is
        // stored and the listener copied under the slot's lock, and the copy is called after it.
        // An editor that sets its listener either has it copied here or reads the new rate.
        SampleRateChangeListener listener;
        {
            const std::lock_guard<std::mutex> slot (sampleRateListenerMutex);
            currentSampleRate.store (sampleRate);
            listener = sampleRateChangeListener;
        }
        if (listener)
            listener (sampleRate, fftSize / 2 + 1);
    }

    const int overlap = qualityToOverlap ((int) valueInForce (qualityIndex));

    // Saves and restores wait while the engine is rebuilt and reconfigured (see engineMutex).
    std::unique_lock<std::mutex> engineShape (engineMutex);
    ++engineShapeGeneration;

    if ((int) overlapAdds.size() != numChannels)
    {
        // The channels that remain keep their curves; a new channel starts with none, as a
        // restore leaves a channel it has no curve for.
        auto kept = takeNoiseCurves ((size_t) numChannels);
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

        for (size_t c = 0; c < kept.size(); ++c)
            denoiserProcessors[c]->setNativeNoiseCurve (kept[c]);
    }

    if (pendingNoiseCurvesValid)
    {
        for (size_t i = 0; i < denoiserProcessors.size() && i < pendingNoiseCurves.size(); ++i)
            denoiserProcessors[i]->setNativeNoiseCurve (pendingNoiseCurves[i]);
        pendingNoiseCurvesValid = false;
    }

    for (auto* o : overlapAdds)
    {
        o->setMaxBlockSize (preparedBlockSize);
        o->setFftSize (fftSize);
        o->setOverlap (overlap);
    }

    for (auto* d : denoiserProcessors)
        d->reconfigure (fftSize, overlap);

    for (auto* t : transientShaperProcessors)
        t->sampleRate = (float) sampleRate;

    engineShape.unlock(); // before the host is told anything: it may prepare again from there

    // The engine now runs at this quality and the latency below counts this soft-denoise state:
    // the next block compares the parameters with these, so that a change made after this
    // preparation is seen even when it returns to the values of the block before it.
    lastQualityIndex = (int) valueInForce (qualityIndex);
    lastSoftDenoise = valueInForce (softDenoiseIndex) > 0.5f;

    const int latency = computeLatency();
    latencyInForce.store (latency);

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

    // The callback hands the spectra over into these without allocating: room for this bin
    // count is made here, outside displayMutex, and swapped in under it.
    const size_t bins = (size_t) (fftSize / 2 + 1);
    std::vector<float> signal, noise, profile;
    bool needsRoom = false;
    {
        const std::lock_guard<std::mutex> lock (displayMutex);
        needsRoom = displaySignal.capacity() < bins || displayNoise.capacity() < bins
                    || displayNoiseProfile.capacity() < bins;
    }
    if (needsRoom)
    {
        signal.reserve (bins);
        noise.reserve (bins);
        profile.reserve (bins);
        const std::lock_guard<std::mutex> lock (displayMutex);
        signal.assign (displaySignal.begin(), displaySignal.end());
        noise.assign (displayNoise.begin(), displayNoise.end());
        profile.assign (displayNoiseProfile.begin(), displayNoiseProfile.end());
        displaySignal.swap (signal);
        displayNoise.swap (noise);
        displayNoiseProfile.swap (profile);
    }

    // Last, with no lock held: the host may prepare, save or restore again from inside these.
    tellLatency (true);
    if (wrapperType == wrapperType_LV2)
        announceParameterValues();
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

    // A non-finite value from the host is not applied (see valuesInForce).
    const float ratio = valueInForce (ratioIndex);
    const float threshold = valueInForce (thresholdIndex);
    const float transientBoost = valueInForce (transientBoostIndex);
    const float residualNoise = valueInForce (residualNoiseIndex);
    const float learnMode = valueInForce (learnModeIndex);
    const float noiseOnly = valueInForce (noiseOnlyIndex);
    const float softDenoise = valueInForce (softDenoiseIndex);
    const float quality = valueInForce (qualityIndex);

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
        // It is the latency of the settings this block runs with: the parameter may already
        // have changed again on another thread.
        const int latency = computeLatency (softDenoise != 0.0f);
        latencyInForce.store (latency);

        // Telling the host goes through the plug-in client. The VST3 client posts messages and
        // may allocate, so there the latency is only recorded here and the message thread
        // reports it (reportLatencyChange). JUCE's LV2 client writes getLatencySamples() to the
        // latency port after every run, so it is set here, in the block that runs with it. The
        // notification then calls the processor's listeners on this thread, and in the LV2
        // build these are the client's own two, both added when the instance is made (before
        // any run) and removed when it is freed (after the last): its instance's
        // audioProcessorChanged only stores an atomic flag (for non-parameter state) and its
        // parameter storage's does nothing. Neither allocates or waits; the listener lock is
        // held elsewhere only to read one entry of the list.
        if (reportsLatencyFromCallback())
        {
            setLatencySamples (latency);
            updateHostDisplay();
        }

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

        // A block longer than the one prepared for goes through in pieces of the prepared length,
        // so the engine's queue never grows here; the output is the same.
        auto* overlapAdd = overlapAdds[(size_t) c];
        for (int offset = 0; offset < numSamples; offset += preparedBlockSize)
        {
            const int piece = std::min (preparedBlockSize, numSamples - offset);
            overlapAdd->feed (channel + offset, piece);
            overlapAdd->getOutput (channel + offset, piece);
        }
    }

    // The hand-off never waits: while the editor holds displayMutex this block hands nothing
    // over and the denoiser keeps its flag, so the next block does. The copies go into storage
    // reserved at preparation; spectra that would not fit (never at the prepared size) wait.
    if (! denoiserProcessors.empty() && denoiserProcessors.front()->newDataForDisplay)
    {
        const std::unique_lock<std::mutex> lock (displayMutex, std::try_to_lock);
        auto* d = denoiserProcessors.front();
        if (lock.owns_lock() && d->lastInputMagns.size() <= displaySignal.capacity()
            && d->lastNoiseMagns.size() <= displayNoise.capacity()
            && d->noiseProfile.size() <= displayNoiseProfile.capacity())
        {
            displaySignal.assign (d->lastInputMagns.begin(), d->lastInputMagns.end());
            displayNoise.assign (d->lastNoiseMagns.begin(), d->lastNoiseMagns.end());
            displayNoiseProfile.assign (d->noiseProfile.begin(), d->noiseProfile.end());
            displayDataReady = true;
            d->newDataForDisplay = false;
        }
    }
}

bool QXDenoiserAudioProcessor::reportsLatencyFromCallback() const
{
    return wrapperType == wrapperType_LV2;
}

void QXDenoiserAudioProcessor::reportLatencyChange()
{
    // The LV2 build sets its latency in the callback (and in preparation): nothing to do here,
    // and writing it from this thread as well would race with the callback's writes.
    if (reportsLatencyFromCallback())
        return;

    tellLatency (false);
}

void QXDenoiserAudioProcessor::tellLatency (bool evenIfUnchanged)
{
    for (;;)
    {
        // Only one thread tells the host; one that finds another telling leaves it to that one.
        if (latencyTeller.exchange (true))
            return;

        {
            const NotificationScope scope (this);
            for (;;)
            {
                const int latency = latencyInForce.load();
                if (latency == lastReportedLatency.load() && ! evenIfUnchanged)
                    break;
                lastReportedLatency.store (latency);
                evenIfUnchanged = false;
                setLatencySamples (latency);
                updateHostDisplay();
            }
        }

        latencyTeller.store (false);
        // A latency recorded by another thread after the last look, which then found this thread
        // still telling, is told now. (Both sides store, then load: one of them sees the other.)
        if (latencyInForce.load() == lastReportedLatency.load())
            return;
    }
}

void QXDenoiserAudioProcessor::DisplaySpectra::reserve (size_t bins)
{
    signal.reserve (bins);
    noise.reserve (bins);
    profile.reserve (bins);
}

size_t QXDenoiserAudioProcessor::DisplaySpectra::capacity() const
{
    return std::min ({ signal.capacity(), noise.capacity(), profile.capacity() });
}

bool QXDenoiserAudioProcessor::takeDisplayData (DisplaySpectra& into)
{
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        size_t needed = 0;
        {
            const std::lock_guard<std::mutex> lock (displayMutex);
            if (! displayDataReady)
                return false;

            needed = std::max ({ displaySignal.size(), displayNoise.size(), displayNoiseProfile.size() });
            if (needed <= into.capacity())
            {
                into.signal.assign (displaySignal.begin(), displaySignal.end());
                into.noise.assign (displayNoise.begin(), displayNoise.end());
                into.profile.assign (displayNoiseProfile.begin(), displayNoiseProfile.end());
                displayDataReady = false;
                return true;
            }
        }
        into.reserve (needed);
    }
    return false;
}

void QXDenoiserAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // Flush-to-zero and denormals-are-zero, as in processBlock.
    const juce::ScopedNoDenormals noDenormals;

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

    // A value the host handed that is not finite was not applied: the one in force is saved (the
    // tree holds what the parameter's range made of it, NaN or an end of the range).
    for (auto child : state)
    {
        float inForce = 0.0f;
        if (valueInForce (child.getProperty ("id").toString(), inForce) && ! ((float) child.getProperty ("value") == inForce))
            child.setProperty ("value", inForce, nullptr);
    }

    const auto curves = copyHeldNoiseCurves();
    state.setProperty ("noiseProfile", SavedState::encodeBlockAsText (SavedState::packNoiseCurves (curves)), nullptr);

    juce::MemoryOutputStream out (destData, true);
    state.writeToStream (out);
}

void QXDenoiserAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Replacing the parameters' values tells the host and the listeners of each.
    const NotificationScope scope (this);

    if (data == nullptr || sizeInBytes <= 0)
        return;

    // The framework's reader trusts the counts it reads (it reserves storage for them and loops
    // over them); bytes whose counts or sizes the bytes themselves cannot hold are not a tree.
    if (! SavedState::isReadableValueTree (data, (size_t) sizeInBytes))
        return;

    auto tree = juce::ValueTree::readFromData (data, (size_t) sizeInBytes);
    if (! tree.isValid())
        return;

    if (! SavedState::isCurrentVersion (tree.getProperty ("version")))
        return;

    // A value that is not a finite number is taken as absent: that parameter gets its default.
    removeNonFiniteValues (tree);
    // Every value the tree holds is one its parameter can hold: the tree's adapter leaves a value
    // between the steps in the tree when the parameter already holds the step, and the tree would
    // never catch up with its parameter (see treeIsBehind).
    snapRestoredValues (tree);

    parameters.replaceState (tree);
    alignParametersWithState();

    if (! tree.hasProperty ("noiseProfile"))
        return;

    auto curves = SavedState::readNoiseProfileProperty (tree.getProperty ("noiseProfile"));
    applyRestoredCurves (curves);
}

void QXDenoiserAudioProcessor::alignParametersWithState()
{
    // The parameter tree sets a parameter from the restored tree only when the plain value
    // differs from the one it holds. A switch given an in-between value by the host (0.41 reads
    // as off) therefore kept that value although the state holds 0, and the host went on reading
    // 0.41; a host that keeps its own copy of what it wrote (JUCE's LV2 client snaps the value it
    // receives, the host keeps 0.41) is not told either. So every parameter is given the
    // normalised form of its plain value and the host is told it, also when it did not change.
    for (auto* p : getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (ranged == nullptr)
            continue;

        float plain = 0.0f;
        if (valueInForce (ranged->paramID, plain))
            ranged->setValueNotifyingHost (ranged->convertTo0to1 (plain));
    }
}

void QXDenoiserAudioProcessor::announceParameterValues()
{
    // Each parameter's value in force, normalised: a non-finite value a host handed is not told.
    for (int i = 0; i < parameterCount; ++i)
    {
        auto* p = layoutParameters[(size_t) i];
        p->setValueNotifyingHost (p->convertTo0to1 (valueInForce (i)));
    }
}

std::vector<std::vector<float>> QXDenoiserAudioProcessor::copyHeldNoiseCurves()
{
    // Saving must not overlap an audio block, which updates the curves while learning, so the
    // curves are copied under the callback lock; their storage is made before it, so that the
    // lock is held only while the values are copied. Between the measurement and the copy the
    // audio thread can give a curve only the bin count (a learnt frame copies the working
    // profile, which always has it), so room for the longer of the two always holds the whole
    // curve; a preparation or a restore in between changes the shape generation, and the copy
    // starts again.
    for (;;)
    {
        int shape = 0;
        size_t count = 0;
        {
            const std::lock_guard<std::mutex> engine (engineMutex);
            // Curves restored before any preparation: not in the engine yet, but held all the same.
            if (pendingNoiseCurvesValid)
                return pendingNoiseCurves;
            shape = engineShapeGeneration;
            count = denoiserProcessors.size();
        }

        std::vector<size_t> room (count);
        bool current = false;
        {
            const juce::ScopedLock audio (getCallbackLock());
            const std::lock_guard<std::mutex> engine (engineMutex);
            current = engineShapeGeneration == shape;
            for (size_t i = 0; current && i < count; ++i)
            {
                const auto* d = denoiserProcessors[i];
                room[i] = std::max (d->nativeNoiseCurve.size(), (size_t) std::max (0, d->getNumBins()));
            }
        }
        if (! current)
            continue;

        std::vector<std::vector<float>> curves (count);
        for (size_t i = 0; i < count; ++i)
            curves[i].reserve (room[i]);

        {
            const juce::ScopedLock audio (getCallbackLock());
            const std::lock_guard<std::mutex> engine (engineMutex);
            current = engineShapeGeneration == shape;
            for (size_t i = 0; current && i < count; ++i)
                current = denoiserProcessors[i]->nativeNoiseCurve.size() <= curves[i].capacity();
            for (size_t i = 0; current && i < count; ++i)
            {
                const auto& native = denoiserProcessors[i]->nativeNoiseCurve;
                curves[i].assign (native.begin(), native.end());
            }
        }
        if (current)
            return curves;
    }
}

std::vector<std::vector<float>> QXDenoiserAudioProcessor::takeNoiseCurves (size_t channels)
{
    std::vector<std::vector<float>> curves (std::min (channels, denoiserProcessors.size()));
    for (size_t i = 0; i < curves.size(); ++i)
        curves[i].swap (denoiserProcessors[i]->nativeNoiseCurve);
    return curves;
}

void QXDenoiserAudioProcessor::applyRestoredCurves (std::vector<std::vector<float>>& curves)
{
    // Restoring must not overlap an audio block, which reads the working profiles every frame.
    // Everything the engine is given is built before the callback lock is taken; under it the
    // vectors are only swapped, and what they replace is freed after it. A preparation or
    // another restore between the measurement and the swap changes the shape generation, and
    // the restore starts again.
    for (;;)
    {
        int shape = 0;
        size_t channels = 0;
        {
            const std::lock_guard<std::mutex> engine (engineMutex);
            if (denoiserProcessors.empty())
            {
                pendingNoiseCurves.swap (curves);
                pendingNoiseCurvesValid = true;
                ++engineShapeGeneration;
                return; // the replaced pending curves are freed by the caller
            }
            shape = engineShapeGeneration;
            channels = denoiserProcessors.size();
        }

        int bins = 0;
        bool current = false;
        {
            const juce::ScopedLock audio (getCallbackLock());
            const std::lock_guard<std::mutex> engine (engineMutex);
            current = engineShapeGeneration == shape;
            if (current)
                bins = denoiserProcessors.front()->getNumBins();
        }
        if (! current)
            continue;

        // Channel i's new native curve and working profile (the curve cut or padded with zeros
        // to the bin count). The native curve gets room for a full profile, so that learning
        // into it later does not allocate in the callback.
        const size_t restored = std::min (channels, curves.size());
        const size_t binCount = (size_t) std::max (0, bins);
        std::vector<std::vector<float>> natives (restored), profiles (restored);
        for (size_t i = 0; i < restored; ++i)
        {
            natives[i].reserve (std::max (curves[i].size(), binCount));
            natives[i].assign (curves[i].begin(), curves[i].end());
            profiles[i].assign (binCount, 0.0f);
            std::copy_n (curves[i].begin(), std::min (binCount, curves[i].size()), profiles[i].begin());
        }

        {
            const juce::ScopedLock audio (getCallbackLock());
            const std::lock_guard<std::mutex> engine (engineMutex);
            current = engineShapeGeneration == shape;
            if (current)
            {
                for (size_t i = 0; i < restored; ++i)
                {
                    auto* d = denoiserProcessors[i];
                    d->nativeNoiseCurve.swap (natives[i]);
                    d->noiseProfile.swap (profiles[i]);
                    d->newDataForDisplay = true;
                }
                ++engineShapeGeneration;
            }
        }
        if (current)
            return; // natives and profiles now hold the replaced vectors, freed after the locks
    }
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new QXDenoiserAudioProcessor();
}
