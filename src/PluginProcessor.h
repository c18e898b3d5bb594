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

    // Message thread: tells the host the latency now in force when it differs from the one it
    // was last told. The audio callback only records a new latency (it may not call into the
    // VST3 client, which posts messages); a message-thread timer calls this every few
    // milliseconds. Preparation reports its latency itself, at once. In the LV2 build the
    // callback sets the latency itself (reportsLatencyFromCallback) and this does nothing.
    void reportLatencyChange();

    // True in the LV2 build: its client only raises flags when told of a change and writes the
    // latency to its port after every run, so the callback sets the latency of the block it runs.
    bool reportsLatencyFromCallback() const;

    // Message thread: tells the host every parameter's value once more when an announcement is
    // pending (see announcementPending), and clears it.
    void announcePendingParameterValues();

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

    // Preparation, saving and restoring exclude each other through this; the audio thread never
    // takes it. While a save or restore holds it, the engine keeps its shape (channel count, bin
    // count, the curves given to it), so the storage it makes between two stretches under the
    // callback lock fits at the second. Nothing that holds it calls out to the host.
    std::mutex engineMutex;
    // Counts every change of the engine's shape (a preparation, curves restored), guarded by
    // engineMutex. A plug-in client may prepare under the callback lock (when offline rendering
    // is switched), so a save or restore never waits for the callback lock while it holds
    // engineMutex: it lets the mutex go while an audio block runs, and this tells it afterwards
    // whether the storage it made still fits.
    int engineShapeGeneration = 0;

    // Makes every parameter's normalised value the one its plain value in the restored tree
    // stands for (a switch exactly 0 or 1, "quality" exactly its step) and tells the host.
    void alignParametersWithState();

    // The latency the engine runs with: written by prepareToPlay and by the audio callback when
    // "quality" or soft denoise changes it; reported to the host by reportLatencyChange.
    std::atomic<int> latencyInForce { 0 };
    // Taken around every report to the host (setLatencySamples, updateHostDisplay), so that a
    // preparation on a host thread and the message thread's report never write it together.
    // Recursive: a host may prepare the plug-in again from inside the notification.
    std::recursive_mutex latencyReportMutex;
    int lastReportedLatency = 0; // guarded by latencyReportMutex

    // Raised in the LV2 build by every preparation; the message thread's timer then tells the
    // host every parameter's value. JUCE's LV2 client sends a value to the host (a patch:Set in
    // its next run) only for a parameter whose change it was told of while listening, and it
    // starts listening only after the plug-in was made, then prepares it from its own
    // constructor: a host that learns the values from these messages alone would otherwise know
    // none until it changed one. Not raised when the plug-in is made: a tick then would reach no
    // listener, and would read the client's listener list while the client adds to it on its own
    // thread. After a restore every value is told already (alignParametersWithState).
    std::atomic<bool> announcementPending { false };
    // Held while the values are told and while a restore replaces them, so that an announcement
    // never tells (and writes back) values read before a restore after it. The message thread
    // only tries it: during a restore the announcement waits for the next tick.
    std::mutex announcementMutex;

    // The eight parameters in the layout's order and the values the engine runs with. Every
    // value a parameter is given reaches its listeners (the parameter tree's raw values are
    // updated that way too); the guards, one a parameter, keep the value in force in plain
    // units. A value that is not a finite number (a host may hand NaN or an infinity, which the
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
    };
    std::array<ValueGuard, parameterCount> valueGuards;

    float valueInForce (int index) const { return valuesInForce[(size_t) index].load (std::memory_order_relaxed); }
    // The same for a parameter identifier; false for an identifier that is not one of the eight.
    bool valueInForce (const juce::String& parameterID, float& value) const;

    // Runs reportLatencyChange and announcePendingParameterValues on the message thread. Hosts
    // destroy the processor on threads of their own, and juce::Timer::stopTimer called there
    // neither waits for a callback that is running nor for one the message thread has already
    // picked and is about to call. So the callback runs only while it holds the reporter's gate
    // and finds it open; the destructor closes the gate first (close waits for a running
    // callback), and the reporter itself is deleted on the message thread (retire), where no
    // callback of it can be under way. The gate is recursive: a processor destroyed from inside
    // the callback (a host listener deleting it on the message thread) closes it without waiting.
    struct LatencyReporter : public juce::Timer
    {
        explicit LatencyReporter (QXDenoiserAudioProcessor& p) : processor (p) {}
        void timerCallback() override;
        // Closes the gate, after the callback running on another thread (if any) has returned;
        // true when it is called from inside the callback, on the message thread.
        bool close();
        // Closes the gate, stops the timer and deletes the reporter where that is safe: at once
        // when no callback can be under way, otherwise on the message thread.
        static void retire (std::unique_ptr<LatencyReporter> reporter);

        QXDenoiserAudioProcessor& processor;
        std::recursive_mutex gate;
        bool closed = false;  // guarded by gate
        bool running = false; // guarded by gate: the callback is under way
    };
    std::unique_ptr<LatencyReporter> latencyReporter;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QXDenoiserAudioProcessor)
};
