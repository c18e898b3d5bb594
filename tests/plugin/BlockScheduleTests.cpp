// The processor's output for the block lengths hosts pass: constant lengths that are not
// multiples of the hop, single samples, blocks longer than announced, and lengths that change
// from call to call. With nothing learnt the chain changes nothing but the windows' gain, so the
// output must be the input times about 0.990, exactly the reported latency later, in every
// stretch after the build-up: a zero inserted or a sample dropped shows as a slip there. A change
// of quality in mid-stream and a second preparation start the stream again at their own latency.
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

using namespace qxtest;

namespace
{
constexpr int stretch = 1024;

enum class Event
{
    none,
    qualityChange, // "quality" switched to the other end of its range in mid-stream
    preparation    // prepareToPlay again in mid-stream, same settings
};

struct Schedule
{
    const char* name;
    std::vector<int> lengths; // repeated; empty: seeded lengths from 1 to the announced maximum
    int announced;            // the maximum block size given to prepareToPlay
};

// Noise and a sine, different in each channel.
float inputSample (int channel, int64_t t, double rate)
{
    uint64_t x = (uint64_t) t * 0x9E3779B97F4A7C15ull + (uint64_t) channel * 0xD1B54A32D192ED03ull;
    x ^= x >> 31;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 29;
    const double n = (double) (x >> 11) / (double) (1ull << 53) - 0.5;
    return (float) (0.2 * n + 0.3 * std::sin (2.0 * M_PI * (440.0 + 110.0 * channel) * (double) t / rate));
}

struct Segment
{
    int64_t from, to; // output samples judged
    int latency;      // output sample t is the input of t - latency
};

// Every stretch of the segment: least-squares gain of output against the input `latency`
// earlier near 0.990 and what remains below it at least 60 dB down. A slip by one sample or a
// run of zeros leaves a residue of the order of the signal itself.
void expectDelayedCopy (const std::vector<float>& out, const std::vector<float>& in, const Segment& s, const std::string& what)
{
    int judged = 0;
    for (int64_t start = s.from; start + stretch <= s.to; start += stretch, ++judged)
    {
        double xy = 0.0, xx = 0.0;
        for (int64_t t = start; t < start + stretch; ++t)
        {
            xy += (double) out[(size_t) t] * in[(size_t) (t - s.latency)];
            xx += (double) in[(size_t) (t - s.latency)] * in[(size_t) (t - s.latency)];
        }
        const double g = xy / xx;
        double residue = 0.0;
        for (int64_t t = start; t < start + stretch; ++t)
        {
            const double e = out[(size_t) t] - g * in[(size_t) (t - s.latency)];
            residue += e * e;
        }
        ASSERT_TRUE (g > 0.989 && g < 0.992) << what << ": gain " << g << " in the stretch from " << start;
        ASSERT_LT (10.0 * std::log10 (residue / (g * g * xx) + 1e-30), -60.0) << what << ": stretch from " << start;
    }
    EXPECT_GT (judged, 10) << what;
}
} // namespace

TEST (BlockSchedules, OutputIsTheInputExactlyTheReportedLatencyLate)
{
    const Schedule schedules[] = { { "1", { 1 }, 512 },          { "37", { 37 }, 512 },     { "100", { 100 }, 512 },
                                   { "441", { 441 }, 512 },      { "1000", { 1000 }, 1024 }, { "2049", { 2049 }, 4096 },
                                   { "4096", { 4096 }, 4096 },   { "seeded 1 .. 4096", {}, 4096 },
                                   // longer than announced: processed in pieces of the prepared length
                                   { "20000 announced as 512", { 20000 }, 512 } };

    for (const double rate : { 44100.0, 48000.0 })
        for (const int quality : { 0, 3 })
            for (const auto& schedule : schedules)
                for (const Event event : { Event::none, Event::qualityChange, Event::preparation })
                {
                    // The events run with one schedule of each kind: a constant unaligned length
                    // and the varying lengths.
                    if (event != Event::none && std::string (schedule.name) != "441" && schedule.lengths.size() != 0)
                        continue;

                    const std::string what = std::string ("blocks of ") + schedule.name + ", " + std::to_string ((int) rate) + " Hz, quality "
                                             + std::to_string (quality + 1)
                                             + (event == Event::qualityChange ? ", quality changed" : event == Event::preparation ? ", prepared again" : "");
                    SCOPED_TRACE (what);

                    QXDenoiserAudioProcessor p;
                    setChannels (p, 2);
                    setParameter (p, "quality", (float) quality);
                    p.prepareToPlay (rate, schedule.announced);
                    const int firstLatency = p.getLatencySamples();

                    const int64_t total = (int64_t) (1.2 * rate);
                    const int64_t eventAt = total / 2;
                    std::vector<float> in[2], out[2];
                    for (int c = 0; c < 2; ++c)
                    {
                        in[c].resize ((size_t) total);
                        out[c].resize ((size_t) total);
                        for (int64_t t = 0; t < total; ++t)
                            in[c][(size_t) t] = inputSample (c, t, rate);
                    }

                    std::mt19937 rng (1234);
                    std::uniform_int_distribution<int> length (1, schedule.announced);
                    juce::AudioBuffer<float> buffer (2, 20000);
                    juce::MidiBuffer midi;
                    bool eventDone = false;
                    int64_t eventSample = 0;
                    for (int64_t pos = 0, k = 0; pos < total; ++k)
                    {
                        if (event != Event::none && ! eventDone && pos >= eventAt)
                        {
                            if (event == Event::qualityChange)
                                setParameter (p, "quality", (float) (3 - quality));
                            else
                                p.prepareToPlay (rate, schedule.announced);
                            eventDone = true;
                            eventSample = pos;
                        }

                        const int wanted = schedule.lengths.empty() ? length (rng) : schedule.lengths[(size_t) k % schedule.lengths.size()];
                        const int n = (int) std::min<int64_t> (wanted, total - pos);
                        buffer.setSize (2, n, false, false, true);
                        for (int c = 0; c < 2; ++c)
                            buffer.copyFrom (c, 0, in[c].data() + pos, n);
                        p.processBlock (buffer, midi);
                        for (int c = 0; c < 2; ++c)
                            std::copy_n (buffer.getReadPointer (c), n, out[c].data() + pos);
                        pos += n;
                    }
                    p.reportLatencyChange();
                    const int lastLatency = p.getLatencySamples();

                    const int fftSize = QXDenoiserAudioProcessor::fftSizeForSampleRate (rate);
                    std::vector<Segment> segments;
                    if (event == Event::none)
                        segments.push_back ({ firstLatency + fftSize, total, firstLatency });
                    else
                    {
                        if (event == Event::qualityChange)
                            EXPECT_NE (lastLatency, firstLatency);
                        else
                            EXPECT_EQ (lastLatency, firstLatency);
                        segments.push_back ({ firstLatency + fftSize, eventSample, firstLatency });
                        segments.push_back ({ eventSample + lastLatency + fftSize, total, lastLatency });
                    }

                    for (int c = 0; c < 2; ++c)
                        for (const auto& segment : segments)
                            expectDelayedCopy (out[c], in[c], segment, what + ", channel " + std::to_string (c));

                    // The stream starts from silence: nothing but zeros before the first input arrives.
                    for (int c = 0; c < 2; ++c)
                        for (int t = 0; t < firstLatency; ++t)
                            ASSERT_EQ (out[c][(size_t) t], 0.0f) << "channel " << c << ", sample " << t;
                }
}
