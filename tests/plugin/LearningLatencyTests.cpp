// Learn Mode switched on and off inside blocks, through the processor: while learning and across
// both switches the output stays the input times the chain's gain, exactly the reported latency
// late (the frames in flight at the switch on are not skipped), and after learning nothing of the
// signal from before the switch comes out where the input is silent.
#include "LearningLatencyCheck.h"
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace qxtest;

TEST (LearningLatency, OutputStaysTheReportedLatencyLateWhileAndAfterLearning)
{
    using namespace learning_check;

    for (const Signal signal : { Signal::impulse, Signal::burst })
        for (const int quality : { 0, 3 })
            for (const bool soft : { false, true })
                for (const int blockSize : { 512, 441 })
                {
                    const std::string what = std::string (nameOf (signal)) + ", quality " + std::to_string (quality + 1)
                                             + (soft ? ", soft denoise" : "") + ", blocks of " + std::to_string (blockSize);
                    SCOPED_TRACE (what);

                    QXDenoiserAudioProcessor p;
                    setChannels (p, 2);
                    setParameter (p, "quality", (float) quality);
                    setParameter (p, "softDenoiseParamID", soft ? 1.0f : 0.0f);
                    p.prepareToPlay (sampleRate, blockSize);
                    const int latency = p.getLatencySamples();
                    const int fftSize = QXDenoiserAudioProcessor::fftSizeForSampleRate (sampleRate);
                    const int hop = fftSize / (quality == 0 ? 4 : 32);
                    EXPECT_EQ (latency, fftSize + (soft ? 3 : 2) * hop);

                    const std::vector<float> in = makeSignal (signal);
                    std::vector<float> out[2];
                    juce::AudioBuffer<float> buffer (2, blockSize);
                    juce::MidiBuffer midi;
                    for (int64_t pos = 0; pos < length; pos += blockSize)
                    {
                        // The host switches Learn Mode at a sample inside this block; the
                        // processor sees the change from the block's start.
                        const int64_t end = std::min<int64_t> (length, pos + blockSize);
                        if (learnOn >= pos && learnOn < end)
                            setParameter (p, "learnModeParamID", 1.0f);
                        if (learnOff >= pos && learnOff < end)
                            setParameter (p, "learnModeParamID", 0.0f);

                        const int n = (int) (end - pos);
                        buffer.setSize (2, n, false, false, true);
                        for (int c = 0; c < 2; ++c)
                            buffer.copyFrom (c, 0, in.data() + pos, n);
                        p.processBlock (buffer, midi);
                        for (int c = 0; c < 2; ++c)
                            out[c].insert (out[c].end(), buffer.getReadPointer (c), buffer.getReadPointer (c) + n);
                    }
                    EXPECT_EQ (p.getLatencySamples(), latency);

                    for (int c = 0; c < 2; ++c)
                    {
                        const std::string verdict = judge (out[c], in, latency);
                        EXPECT_TRUE (verdict.empty()) << "channel " << c << ": " << verdict;
                    }
                }
}
