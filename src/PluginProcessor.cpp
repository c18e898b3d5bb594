#include "PluginProcessor.h"
#include "PluginEditor.h"

#include "engine/Delay.h"
#include "engine/DenoiserProcessor.h"
#include "engine/OverlapAdd.h"
#include "engine/TransientShaperProcessor.h"
#include "engine/WienerSoftMasking.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace
{
constexpr int parameterVersionHint = 700;
constexpr int stateVersion = 700;

// Size of the copy that keeps a bypass delay line current while the effect runs; longer blocks
// go through it in pieces (the line treats samples one by one, so the pieces change nothing).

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

// ---- The text form of a block ----

const char* const textTable = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";

// Value of a character from '+' to 'z' (0 for those of that range outside the table); -1 for a
// character that takes no position.
int textCharValue (juce::juce_wchar c)
{
    if (c < 43 || c > 122)
        return -1;
    if (c == '+')
        return 63;
    if (c == '.')
        return 0;
    if (c >= 'A' && c <= 'Z')
        return 1 + (int) (c - 'A');
    if (c >= 'a' && c <= 'z')
        return 27 + (int) (c - 'a');
    if (c >= '0' && c <= '9')
        return 53 + (int) (c - '0');
    return 0;
}

// The C library's string-to-integer rules (leading white space, an optional sign, digits up to
// the first other character; no digit gives 0), saturating instead of overflowing.
int64_t parseDeclaredSize (const char* p, const char* end)
{
    while (p != end && (*p == ' ' || (*p >= '\t' && *p <= '\r')))
        ++p;

    bool negative = false;
    if (p != end && (*p == '+' || *p == '-'))
    {
        negative = *p == '-';
        ++p;
    }

    constexpr int64_t saturation = (int64_t) 1 << 40;
    int64_t value = 0;
    while (p != end && *p >= '0' && *p <= '9')
    {
        value = std::min (saturation, value * 10 + (int64_t) (*p - '0'));
        ++p;
    }

    return negative ? -value : value;
}

// True when the bytes are well-formed UTF-8 (no stray continuation byte, no truncated sequence,
// no overlong form, no surrogate, nothing above U+10FFFF). The framework writes only such text.
bool isWellFormedUtf8 (const uint8_t* bytes, size_t n)
{
    size_t i = 0;
    while (i < n)
    {
        const uint8_t b = bytes[i];
        if (b < 0x80)
        {
            ++i;
            continue;
        }

        size_t extra = 0;
        uint32_t cp = 0;
        if (b >= 0xc2 && b <= 0xdf)      { extra = 1; cp = b & 0x1fu; }
        else if (b >= 0xe0 && b <= 0xef) { extra = 2; cp = b & 0x0fu; }
        else if (b >= 0xf0 && b <= 0xf4) { extra = 3; cp = b & 0x07u; }
        else
            return false;

        if (n - i - 1 < extra)
            return false;

        for (size_t k = 1; k <= extra; ++k)
        {
            const uint8_t c = bytes[i + k];
            if ((c & 0xc0) != 0x80)
                return false;
            cp = (cp << 6) | (c & 0x3fu);
        }

        if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10ffff))
            || (cp >= 0xd800 && cp <= 0xdfff))
            return false;

        i += extra + 1;
    }
    return true;
}

// ---- Value-tree format check ----

// Mirrors the framework's binary value-tree reader step by step, but gives up at the first count
// or size that the remaining bytes cannot hold, and below a fixed nesting depth.
class TreeChecker
{
public:
    TreeChecker (const uint8_t* d, size_t n) : data (d), size (n) {}

    bool checkTree (int depth)
    {
        if (depth > maxDepth)
            return false;

        size_t typeLength = 0;
        if (! readString (typeLength))
            return false;
        if (typeLength == 0)
            return false; // the framework reads no tree here

        int numProps = 0;
        if (! readCompressedInt (numProps) || numProps < 0 || (size_t) numProps > remaining())
            return false;

        for (int i = 0; i < numProps; ++i)
        {
            size_t nameLength = 0;
            if (! readString (nameLength))
                return false;
            if (nameLength > 0 && ! checkVar (depth + 1))
                return false;
        }

        int numChildren = 0;
        if (! readCompressedInt (numChildren) || numChildren < 0 || (size_t) numChildren > remaining())
            return false;

        for (int i = 0; i < numChildren; ++i)
            if (! checkTree (depth + 1))
                return false;

        return true;
    }

private:
    static constexpr int maxDepth = 32;

    size_t remaining() const { return size - pos; }

    bool readString (size_t& length)
    {
        const auto* start = data + pos;
        const auto* terminator = static_cast<const uint8_t*> (std::memchr (start, 0, remaining()));
        if (terminator == nullptr)
            return false;
        length = (size_t) (terminator - start);
        pos += length + 1;

        // A name that is not well-formed UTF-8 would be read, but written back by the next save
        // with a byte count that no longer matches, leaving a saved state that cannot be read.
        return isWellFormedUtf8 (start, length);
    }

    bool readCompressedInt (int& value)
    {
        if (remaining() < 1)
            return false;
        const uint8_t sizeByte = data[pos++];
        if (sizeByte == 0)
        {
            value = 0;
            return true;
        }
        const int numBytes = sizeByte & 0x7f;
        if (numBytes > 4 || remaining() < (size_t) numBytes)
            return false;
        uint32_t v = 0;
        for (int i = 0; i < numBytes; ++i)
            v |= (uint32_t) data[pos + (size_t) i] << (8 * i);
        pos += (size_t) numBytes;
        value = (sizeByte >> 7) != 0 ? -(int) v : (int) v;
        return true;
    }

    bool skip (size_t n)
    {
        if (remaining() < n)
            return false;
        pos += n;
        return true;
    }

    bool checkVar (int depth)
    {
        if (depth > maxDepth)
            return false;

        int numBytes = 0;
        if (! readCompressedInt (numBytes))
            return false;
        if (numBytes <= 0)
            return true;
        if ((size_t) numBytes > remaining())
            return false;

        const uint8_t marker = data[pos++];
        switch (marker)
        {
            case 1: return skip (4);                              // 32-bit integer
            case 2: case 3: return true;                          // true, false
            case 4: case 6: return skip (8);                      // double, 64-bit integer
            case 5:                                               // text: UTF-8, as names
            {
                const auto* text = data + pos;
                if (! skip ((size_t) numBytes - 1))
                    return false;
                const auto* terminator = static_cast<const uint8_t*> (std::memchr (text, 0, (size_t) numBytes - 1));
                const size_t length = terminator != nullptr ? (size_t) (terminator - text) : (size_t) numBytes - 1;
                return isWellFormedUtf8 (text, length);
            }
            case 8: return skip ((size_t) numBytes - 1);          // binary
            case 7:                                               // array
            {
                int count = 0;
                if (! readCompressedInt (count) || count < 0 || (size_t) count > remaining())
                    return false;
                for (int i = 0; i < count; ++i)
                    if (! checkVar (depth + 1))
                        return false;
                return true;
            }
            default: return skip ((size_t) numBytes - 1);
        }
    }

    const uint8_t* data;
    size_t size;
    size_t pos = 0;
};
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
juce::String QXDenoiserAudioProcessor::encodeBlockAsText (const juce::MemoryBlock& block)
{
    return block.toBase64Encoding();
}

juce::MemoryBlock QXDenoiserAudioProcessor::decodeBlockFromText (const juce::String& text, bool& hadBlock)
{
    hadBlock = false;

    // Read byte by byte, within the text's own bytes: a text that is not well-formed UTF-8 (a
    // state can carry one) must not make a character walk step past its end. Only the bytes
    // '+' to 'z' of the character table carry bits; every other byte is passed over.
    const char* begin = text.toRawUTF8();
    const char* end = begin + std::strlen (begin);
    const auto* dot = static_cast<const char*> (std::memchr (begin, '.', (size_t) (end - begin)));
    if (dot == nullptr)
        return {};

    hadBlock = true;

    // The declared size is trusted only as far as the characters after the "." can fill it:
    // a negative size reads as an empty block, a larger one is cut to what the text holds.
    size_t positions = 0;
    for (const char* p = dot + 1; p != end; ++p)
        if (textCharValue ((juce::juce_wchar) (uint8_t) *p) >= 0)
            ++positions;

    const int64_t capacity = (int64_t) ((positions * 6) / 8);
    const int64_t declared = parseDeclaredSize (begin, dot);
    const int64_t size = std::clamp (declared, (int64_t) 0, capacity);

    juce::MemoryBlock block ((size_t) size, true);
    auto* bytes = static_cast<uint8_t*> (block.getData());
    const size_t totalBits = (size_t) size * 8;

    size_t bitPos = 0;
    for (const char* p = dot + 1; p != end && bitPos < totalBits; ++p)
    {
        const int v = textCharValue ((juce::juce_wchar) (uint8_t) *p);
        if (v < 0)
            continue;

        for (int k = 0; k < 6 && bitPos < totalBits; ++k, ++bitPos)
            if ((v >> k) & 1)
                bytes[bitPos >> 3] |= (uint8_t) (1u << (bitPos & 7));
    }

    return block;
}

juce::MemoryBlock QXDenoiserAudioProcessor::packNoiseCurves (const std::vector<std::vector<float>>& curves)
{
    juce::MemoryOutputStream out;
    out.writeInt ((int) curves.size());
    for (const auto& curve : curves)
    {
        out.writeInt ((int) curve.size());
        for (float v : curve)
        {
            uint32_t bits = 0;
            std::memcpy (&bits, &v, sizeof (bits));
            out.writeInt ((int) bits);
        }
    }
    return out.getMemoryBlock();
}

std::vector<std::vector<float>> QXDenoiserAudioProcessor::unpackNoiseCurves (const juce::MemoryBlock& block)
{
    const auto* bytes = static_cast<const uint8_t*> (block.getData());
    const size_t size = block.getSize();
    size_t pos = 0;

    // A 32-bit little-endian value; 0 when fewer than 4 bytes remain.
    auto readInt = [&]() -> int32_t
    {
        if (size - pos < 4)
        {
            pos = size;
            return 0;
        }
        const uint32_t v = (uint32_t) bytes[pos] | ((uint32_t) bytes[pos + 1] << 8)
                           | ((uint32_t) bytes[pos + 2] << 16) | ((uint32_t) bytes[pos + 3] << 24);
        pos += 4;
        return (int32_t) v;
    };

    std::vector<std::vector<float>> curves;

    const int32_t count = readInt();
    if (count <= 0)
        return curves;

    // Every curve takes at least its 4-byte length field: a count beyond the number of length
    // fields the rest of the block can begin (a partial last one reads as 0, an empty curve) is
    // cut to that, and a length beyond the remaining values to the values present.
    const size_t maxCount = size > 4 ? (size - 4 + 3) / 4 : 0;
    const size_t curveCount = std::min ((size_t) count, maxCount);
    curves.reserve (curveCount);

    for (size_t c = 0; c < curveCount; ++c)
    {
        const int32_t length = readInt();
        std::vector<float> curve;
        if (length > 0)
        {
            const size_t n = std::min ((size_t) length, (size - pos) / 4);
            curve.resize (n);
            for (size_t i = 0; i < n; ++i)
            {
                const uint32_t bits = (uint32_t) readInt();
                std::memcpy (&curve[i], &bits, sizeof (bits));
            }
        }
        curves.push_back (std::move (curve));
    }

    return curves;
}

bool QXDenoiserAudioProcessor::isReadableValueTree (const void* data, size_t numBytes)
{
    if (data == nullptr || numBytes == 0)
        return false;
    TreeChecker checker (static_cast<const uint8_t*> (data), numBytes);
    return checker.checkTree (0);
}

void QXDenoiserAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // The parameter values are flushed into the tree first (copyState), so a state saved right
    // after a parameter change holds the new value rather than the one of the last timer flush.
    auto state = parameters.copyState();
    state.setProperty ("version", stateVersion, nullptr);

    std::vector<std::vector<float>> curves;
    {
        // Saving must not overlap an audio block, which updates the curves while learning.
        const juce::ScopedLock lock (getCallbackLock());
        curves.reserve (denoiserProcessors.size());
        for (const auto* d : denoiserProcessors)
            curves.push_back (d->nativeNoiseCurve);
    }

    state.setProperty ("noiseProfile", encodeBlockAsText (packNoiseCurves (curves)), nullptr);

    juce::MemoryOutputStream out (destData, true);
    state.writeToStream (out);
}

void QXDenoiserAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;

    // The framework's reader trusts the counts it reads (it reserves storage for them and loops
    // over them); bytes whose counts or sizes the bytes themselves cannot hold are not a tree.
    if (! isReadableValueTree (data, (size_t) sizeInBytes))
        return;

    auto tree = juce::ValueTree::readFromData (data, (size_t) sizeInBytes);
    if (! tree.isValid())
        return;

    if ((int) tree.getProperty ("version", 0) != stateVersion)
        return;

    parameters.replaceState (tree);

    if (! tree.hasProperty ("noiseProfile"))
        return;

    bool hadBlock = false;
    const auto block = decodeBlockFromText (tree.getProperty ("noiseProfile").toString(), hadBlock);
    auto curves = hadBlock ? unpackNoiseCurves (block) : std::vector<std::vector<float>>();

    // A learnt profile is never negative and never non-finite. A restored value that is (a
    // damaged or foreign state) would make every later output non-finite: it reads as 0.
    for (auto& curve : curves)
        for (auto& v : curve)
            if (! std::isfinite (v) || v < 0.0f)
                v = 0.0f;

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
