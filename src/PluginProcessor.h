#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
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
    // (with the rate and fftSize / 2 + 1). An empty callable clears the slot. Any thread may set
    // or clear the slot while another prepares: the slot has a lock of its own, which
    // prepareToPlay takes only to store the new rate and copy the listener; it calls the copy
    // after the lock. A preparation that copied the listener just before it was replaced may
    // therefore still call that copy once, after this returns. The listener that is replaced is
    // released after the lock.
    void setSampleRateChangeListener (SampleRateChangeListener listener);

    // 4, 8, 16 or 32 for quality index 0 to 3; 4 for anything else.
    int qualityToOverlap (int index) const;

    // The FFT size plus the denoiser's extra delay (2 hops, or 3 hops with soft denoise on, as
    // the parameter reads now); 0 while no engine set exists.
    int computeLatency() const;
    // The same for a given soft-denoise state: the audio callback passes the one its block ran with.
    int computeLatency (bool softDenoiseOn) const;

    // Blocks are run through the engine in pieces of at most the largest block the host announced
    // at the last preparation (at least smallestPreparedBlock, at most largestPreparedBlock), for
    // which the engine's storage was made. A longer block is processed in pieces, which gives the
    // same output.
    static constexpr int smallestPreparedBlock = 8192;
    static constexpr int largestPreparedBlock = 262144;

    // The power of two nearest to sampleRate / 23 (a tie takes the larger).
    static int fftSizeForSampleRate (double sampleRate);

    // Tells the host the latency now in force when it differs from the one it was last told. The
    // audio callback only records a new latency (it may not call into the VST3 client, which
    // posts messages); the message thread's timer calls this every few milliseconds, and a
    // preparation tells its latency itself. In the LV2 build the callback sets the latency itself
    // (reportsLatencyFromCallback) and this does nothing. It never waits: while another thread
    // is telling the host, it leaves the latency to that thread, which looks again after each
    // call into the host. No lock is held while the host is called.
    void reportLatencyChange();

    // True in the LV2 build: its client only raises flags when told of a change and writes the
    // latency to its port after every run, so the callback sets the latency of the block it runs.
    bool reportsLatencyFromCallback() const;

    // The host must not destroy the processor from inside one of the processor's own
    // notifications (a latency or a parameter value it is told, on any thread): JUCE's own
    // listener loops read the processor after each call. A destructor that finds itself called
    // from inside one ends the process at once, with a message, rather than leave the loop to
    // read freed memory.

    // The editor's copy of the spectra handed off by the audio callback. Reserve keeps room for
    // a bin count, so that taking the data allocates nothing.
    struct DisplaySpectra
    {
        std::vector<float> signal, noise, profile;
        void reserve (size_t bins);
        size_t capacity() const;
    };

    // Bins of the largest FFT size the display is given room for up front (a 384 kHz rate);
    // larger spectra are given room when they first arrive, outside the lock.
    static constexpr int largestDisplayBins = 8193;

    // Message thread: copies the spectra handed off since the last call into `into` and lowers
    // displayDataReady; false when nothing new was handed off. Only the copies into storage
    // already reserved are made under displayMutex: room for larger spectra is made after the
    // lock is released, and the copy is tried once more.
    bool takeDisplayData (DisplaySpectra& into);

    // ---- Members (declaration order matters for destruction, which runs in reverse) ----
    juce::AudioProcessorValueTreeState parameters;
    std::vector<OverlapAdd*> overlapAdds;
    std::vector<DenoiserProcessor*> denoiserProcessors;
    std::vector<TransientShaperProcessor*> transientShaperProcessors;
    int lastQualityIndex = 0;
    bool lastSoftDenoise = false;
    // Written by prepareToPlay, read on any thread (the editor reads it on opening).
    std::atomic<double> currentSampleRate { 0.0 };
    SampleRateChangeListener sampleRateChangeListener; // guarded by sampleRateListenerMutex
    std::mutex sampleRateListenerMutex;

    // Spectra hand-off to the editor: written by processBlock and read by the editor's timer,
    // both only while displayMutex is held.
    std::vector<float> displaySignal;
    std::vector<float> displayNoise;
    std::vector<float> displayNoiseProfile;
    std::mutex displayMutex;
    bool displayDataReady = false;

    // Noise curves restored while no engine existed; applied by the next prepareToPlay, and saved
    // as the plug-in's profile until then. Guarded by engineMutex.
    std::vector<std::vector<float>> pendingNoiseCurves;
    bool pendingNoiseCurvesValid = false;

    std::vector<Delay*> delays;

private:
    int preparedBlockSize = smallestPreparedBlock;

    void deleteEngine();

    // Gives every engine set the restored curves, or keeps them for the next preparation.
    void applyRestoredCurves (std::vector<std::vector<float>>& curves);

    // The profile the plug-in holds, whole: the pending curves while they have not reached the
    // engine, every engine set's native curve otherwise.
    std::vector<std::vector<float>> copyHeldNoiseCurves();

    // The native curves of the first `channels` engine sets, moved out of them (a rebuild gives
    // them to the new sets that take their channels).
    std::vector<std::vector<float>> takeNoiseCurves (size_t channels);

    // Locks, in the one order in which they are taken: the reporter's gate (message thread,
    // around its callback; taken again there by a callback a nested message loop makes), the framework's callback lock (held by the audio callback, and by a
    // plug-in client that prepares while switching offline rendering), then engineMutex. Saving
    // and restoring take the callback lock before engineMutex, each time they need both; a
    // preparation takes engineMutex alone (under the callback lock when the client holds it).
    // sampleRateListenerMutex and displayMutex are taken alone, around copies. Nothing is
    // allocated or freed under the callback lock, and no lock but the reporter's gate is held
    // while the host or a listener is called.
    //
    // Preparation, saving and restoring exclude each other through engineMutex; the audio thread
    // never takes it. Saving and restoring make their storage between two stretches under both
    // locks, with none held: the shape generation tells them whether the engine kept its shape
    // (channel count, bin count, the curves given to it) from the first to the second.
    std::mutex engineMutex;
    // Counts every change of the engine's shape (a preparation, curves restored), guarded by
    // engineMutex.
    int engineShapeGeneration = 0;

    // Makes every parameter's normalised value the one its plain value in the restored tree
    // stands for (a switch exactly 0 or 1, "quality" exactly its step) and tells the host.
    void alignParametersWithState();

    // The latency the engine runs with: written by prepareToPlay and by the audio callback when
    // "quality" or soft denoise changes it; told to the host by tellLatency.
    std::atomic<int> latencyInForce { 0 };
    // The latency the host was last told; written only by the thread that holds latencyTeller.
    std::atomic<int> lastReportedLatency { 0 };
    // Raised by the one thread that tells the host a latency (see tellLatency). It is only ever
    // tried, never waited for: a preparation on a host thread while the message thread is inside
    // the host's notification (and the host waits there for that very preparation, or saves,
    // restores) goes on and leaves its latency to the thread telling.
    std::atomic<bool> latencyTeller { false };

    // Tells the host the latency in force if it was not told it yet (or always, once, when
    // `evenIfUnchanged`), unless another thread is telling it, which then tells this one too.
    void tellLatency (bool evenIfUnchanged);

    // In the LV2 build, at the end of every preparation, on its thread: tells the host every
    // parameter's value in force. JUCE's LV2 client sends a value to the host (a patch:Set in its
    // next run) only for a parameter whose change it was told of while listening; it starts
    // listening after the plug-in was made and then prepares it from its own constructor, so
    // this reaches it. Made on the preparing thread, it never runs beside the client's own
    // teardown (which removes its listener on the host's thread just before it deletes the
    // plug-in). A restore tells its values itself (alignParametersWithState).
    void announceParameterValues();

    // The eight parameters in the layout's order and the values the engine runs with. Every
    // value a parameter is given reaches its listeners (the parameter tree's raw values are
    // updated that way too); the guards, one a parameter, keep the value in force in plain
    // units: the parameter's own value, read from the listener call, so that of two threads
    // setting one parameter at once the value that stays is the one in force. A value that is not a finite number (a host may hand NaN or an infinity, which the
    // parameter's range would clamp or pass on) is not applied: the one before it stays in force,
    // for the engine and in a saved state. A restored state's non-finite value never gets that
    // far: it is taken as absent, so the parameter gets its default.
    enum ParameterIndex
    {
        ratioIndex,
        thresholdIndex,
        transientBoostIndex,
        residualNoiseIndex,
        learnModeIndex,
        noiseOnlyIndex,
        softDenoiseIndex,
        qualityIndex,
        parameterCount
    };
    std::array<juce::RangedAudioParameter*, parameterCount> layoutParameters {};
    std::array<std::atomic<float>, parameterCount> valuesInForce {};

    struct ValueGuard : public juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float normalisedValue) override;
        void parameterGestureChanged (int, bool) override {}
        juce::RangedAudioParameter* parameter = nullptr;
        std::atomic<float>* inForce = nullptr;
        std::atomic<bool>* changed = nullptr;
    };
    std::array<ValueGuard, parameterCount> valueGuards;

    float valueInForce (int index) const { return valuesInForce[(size_t) index].load (std::memory_order_relaxed); }
    // The same for a parameter identifier; false for an identifier that is not one of the eight.
    bool valueInForce (const juce::String& parameterID, float& value) const;

    // Raised by every value a parameter is given; the reporter's next tick flushes the values
    // into the parameter tree, and raises it again while the tree is still behind a parameter
    // (the tree's adapter marks a value for the flush only after the tree's listeners returned).
    std::atomic<bool> treeNeedsFlush { false };

    // True when a copy of the parameter tree holds, for one of the eight parameters, another
    // value than the parameter's own (in plain units; NaN counts as equal to NaN, and a missing
    // value as the default).
    bool treeIsBehind (const juce::ValueTree& tree) const;
    // Gives every value of a restored tree the form its parameter holds (a value between steps
    // its step, "quality" its index), so that the tree can catch up with the parameters.
    void snapRestoredValues (juce::ValueTree& tree) const;

    // The processor's one timer, on the message thread: tells the host a latency the callback
    // recorded, and flushes the parameter values into the parameter tree when one changed. The
    // parameter tree's own flush timer is stopped when the processor is made and this one does
    // its work, since no juce::Timer can be stopped safely from another thread: stopTimer there
    // neither waits for a callback that is running nor for one the message thread has already
    // picked and is about to call, and hosts destroy the processor on threads of their own.
    // So the callback runs only while it holds the reporter's gate and finds it open; the
    // destructor closes the gate first (close waits for a callback under way), and the reporter
    // itself is deleted on the message thread (retire), after any call of it already picked,
    // never on the destroying thread. A host or a listener that runs a nested message loop from
    // inside the callback makes the timer call it again on the message thread: the gate is
    // recursive, and that call finds the callback running and returns at once.
    // Nothing waits for the message thread: a message thread that is itself waiting for the
    // destroying thread (outside this callback) holds up nothing.
    struct LatencyReporter : public juce::Timer
    {
        explicit LatencyReporter (QXDenoiserAudioProcessor& p) : processor (p) {}
        void timerCallback() override;
        // Closes the gate, after the callback running on another thread (if any) has returned.
        void close();
        // Closes the gate, stops the timer and deletes the reporter where that is safe: at once
        // on the message thread or without a message manager, otherwise later on the message
        // thread (or never, when the message loop is ending: it is kept, see keepRetired).
        static void retire (std::unique_ptr<LatencyReporter> reporter);

        QXDenoiserAudioProcessor& processor;
        // The one lock the processor holds while it calls out (the callback tells the host a
        // latency, and the tree's listeners a value): only the destructor waits for it.
        std::recursive_mutex gate;
        bool closed = false;  // guarded by gate
        bool running = false; // guarded by gate: the callback is under way on the message thread

        // Reporters retired off the message thread and not yet deleted there (a deletion that
        // could not be posted leaves one here for good): a list that stays reachable.
        static void keepRetired (LatencyReporter* reporter);
        static void forgetRetired (LatencyReporter* reporter);
        static std::mutex retiredMutex;
        static LatencyReporter* firstRetired; // guarded by retiredMutex
        LatencyReporter* nextRetired = nullptr;     // guarded by retiredMutex
        LatencyReporter* previousRetired = nullptr; // guarded by retiredMutex
    };
    std::unique_ptr<LatencyReporter> latencyReporter;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QXDenoiserAudioProcessor)
};
