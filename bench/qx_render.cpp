// Deterministic offline render through the plug-in processor, made for instruction counting:
//
//     valgrind --tool=callgrind --toggle-collect=qx_render_audio qx_render [flags]
//
// counts only the audio callbacks of the measured stretch. The input is seeded noise (during the
// learning stretch) and noise plus tones and bursts (during the measured stretch), generated
// before the render starts; nothing inside the render loop measures time, reads files or prints.
// The checksum printed at the end lets two runs be compared bit for bit.
//
// Flags (defaults in brackets):
//   --quality 1..4 [1]      --residual 0..100 [0]   --soft 0|1 [0]       --boost 0..100 [0]
//   --threshold 0..100 [50] --ratio 0..100 [100]    --learn seconds [1]  --seconds seconds [10]
//   --rate Hz [48000]       --channels 1|2 [2]      --block samples [512]
//   --instances n [1]       (n processors render the same input; 0 builds none, as a baseline)
//   --seed n [1]
#include "PluginProcessor.h"
#include "TestSignal.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
struct Settings
{
    int quality = 1;
    double residual = 0.0, boost = 0.0, threshold = 50.0, ratio = 100.0;
    bool soft = false;
    double learnSeconds = 1.0, seconds = 10.0, sampleRate = 48000.0;
    int channels = 2, blockSize = 512, instances = 1;
    uint64_t seed = 1;
};

void usage()
{
    std::fprintf (stderr,
                  "usage: qx_render [--quality 1..4] [--residual 0..100] [--soft 0|1] [--boost 0..100]\n"
                  "                 [--threshold 0..100] [--ratio 0..100] [--learn seconds] [--seconds seconds]\n"
                  "                 [--rate Hz] [--channels 1|2] [--block samples] [--instances n] [--seed n]\n");
}

bool parse (int argc, char** argv, Settings& s)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string flag = argv[i];
        if (flag == "-h" || flag == "--help" || i + 1 >= argc)
            return false;

        const char* value = argv[++i];
        char* end = nullptr;
        const double v = std::strtod (value, &end);
        if (end == value || *end != '\0')
            return false;

        if (flag == "--quality")        s.quality = (int) v;
        else if (flag == "--residual")  s.residual = v;
        else if (flag == "--soft")      s.soft = v != 0.0;
        else if (flag == "--boost")     s.boost = v;
        else if (flag == "--threshold") s.threshold = v;
        else if (flag == "--ratio")     s.ratio = v;
        else if (flag == "--learn")     s.learnSeconds = v;
        else if (flag == "--seconds")   s.seconds = v;
        else if (flag == "--rate")      s.sampleRate = v;
        else if (flag == "--channels")  s.channels = (int) v;
        else if (flag == "--block")     s.blockSize = (int) v;
        else if (flag == "--instances") s.instances = (int) v;
        else if (flag == "--seed")      s.seed = (uint64_t) v;
        else
            return false;
    }

    return s.quality >= 1 && s.quality <= 4 && (s.channels == 1 || s.channels == 2) && s.blockSize > 0
           && s.sampleRate > 0.0 && s.seconds >= 0.0 && s.learnSeconds >= 0.0 && s.instances >= 0;
}

// Sets a parameter by its identifier to a plain value (percent, 0/1, or the choice index).
void setParameter (juce::AudioProcessor& processor, const juce::String& id, float plainValue)
{
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            if (ranged->paramID == id)
            {
                ranged->setValueNotifyingHost (ranged->convertTo0to1 (plainValue));
                return;
            }

    std::fprintf (stderr, "qx_render: the processor has no parameter \"%s\"\n", id.toRawUTF8());
}

struct Render
{
    std::vector<std::unique_ptr<QXDenoiserAudioProcessor>> processors;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    int channels = 2, blockSize = 512;
};

std::vector<std::vector<float>> makeInput (const Settings& s, int64_t numSamples, int64_t start, bool withSignal,
                                           std::vector<qxbench::NoiseGenerator>& noise)
{
    std::vector<std::vector<float>> input ((size_t) s.channels);
    for (int c = 0; c < s.channels; ++c)
        qxbench::makeSignal (input[(size_t) c], (int) numSamples, start, s.sampleRate, noise[(size_t) c], withSignal, c);
    return input;
}
// Every processor renders the whole input in blocks; the output of the first processor is kept
// (the caller sizes `output` like `input`).
__attribute__ ((noinline)) void renderBlocks (Render* r, const std::vector<std::vector<float>>* input,
                                              std::vector<std::vector<float>>* output)
{
    const int64_t total = input->empty() ? 0 : (int64_t) (*input)[0].size();

    for (int64_t pos = 0; pos < total; pos += r->blockSize)
    {
        const int n = (int) std::min<int64_t> (r->blockSize, total - pos);

        for (size_t k = 0; k < r->processors.size(); ++k)
        {
            r->buffer.setSize (r->channels, n, false, false, true);
            for (int c = 0; c < r->channels; ++c)
                r->buffer.copyFrom (c, 0, (*input)[(size_t) c].data() + pos, n);

            r->processors[k]->processBlock (r->buffer, r->midi);

            if (k == 0)
                for (int c = 0; c < r->channels; ++c)
                    std::memcpy ((*output)[(size_t) c].data() + pos, r->buffer.getReadPointer (c), sizeof (float) * (size_t) n);
        }
    }
}
} // namespace

// The measured stretch, out of line and unmangled so that callgrind can collect exactly this.
extern "C" __attribute__ ((noinline)) void qx_render_audio (Render* r, const std::vector<std::vector<float>>* input,
                                                           std::vector<std::vector<float>>* output)
{
    renderBlocks (r, input, output);
}

// The learning stretch, run before the measured one and not collected.
extern "C" __attribute__ ((noinline)) void qx_render_learn (Render* r, const std::vector<std::vector<float>>* input,
                                                           std::vector<std::vector<float>>* output)
{
    renderBlocks (r, input, output);
}

int main (int argc, char** argv)
{
    Settings s;
    if (! parse (argc, argv, s))
    {
        usage();
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juceInit;

    Render r;
    r.channels = s.channels;
    r.blockSize = s.blockSize;
    r.buffer.setSize (s.channels, s.blockSize);

    const auto layoutSet = s.channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (layoutSet);
    layout.outputBuses.add (layoutSet);

    for (int k = 0; k < s.instances; ++k)
    {
        auto p = std::make_unique<QXDenoiserAudioProcessor>();
        if (! p->setBusesLayout (layout))
        {
            std::fprintf (stderr, "qx_render: the processor refuses %d channels\n", s.channels);
            return 1;
        }

        setParameter (*p, "quality", (float) (s.quality - 1));
        setParameter (*p, "residualNoise", (float) s.residual);
        setParameter (*p, "softDenoiseParamID", s.soft ? 1.0f : 0.0f);
        setParameter (*p, "transientBoost", (float) s.boost);
        setParameter (*p, "threshold", (float) s.threshold);
        setParameter (*p, "ratio", (float) s.ratio);
        setParameter (*p, "noiseOnlyParamID", 0.0f);
        setParameter (*p, "learnModeParamID", s.learnSeconds > 0.0 ? 1.0f : 0.0f);

        p->setRateAndBufferSizeDetails (s.sampleRate, s.blockSize);
        p->prepareToPlay (s.sampleRate, s.blockSize);
        r.processors.push_back (std::move (p));
    }

    std::vector<qxbench::NoiseGenerator> noise;
    for (int c = 0; c < s.channels; ++c)
        noise.emplace_back (s.seed * 16 + (uint64_t) c);

    const auto learnSamples = (int64_t) (s.learnSeconds * s.sampleRate + 0.5);
    const auto measuredSamples = (int64_t) (s.seconds * s.sampleRate + 0.5);

    std::vector<std::vector<float>> output;
    {
        const auto learnInput = makeInput (s, learnSamples, 0, false, noise);
        output.assign ((size_t) s.channels, std::vector<float> ((size_t) learnSamples, 0.0f));
        qx_render_learn (&r, &learnInput, &output);
    }

    for (auto& p : r.processors)
        setParameter (*p, "learnModeParamID", 0.0f);

    const auto input = makeInput (s, measuredSamples, learnSamples, true, noise);
    output.assign ((size_t) s.channels, std::vector<float> ((size_t) measuredSamples, 0.0f));
    qx_render_audio (&r, &input, &output);

    double sum = 0.0, squares = 0.0;
    uint64_t hash = 1469598103934665603ull;
    for (const auto& channel : output)
        for (float x : channel)
        {
            sum += x;
            squares += (double) x * x;
            uint32_t bits;
            std::memcpy (&bits, &x, sizeof bits);
            hash = (hash ^ bits) * 1099511628211ull;
        }

    const double count = (double) std::max<int64_t> (1, measuredSamples * s.channels);
    std::printf ("qx_render: %d instance(s), %d ch, %.0f Hz, block %d, quality %d, residual %g, soft %d, boost %g, "
                 "learn %g s, measured %g s; output rms %.6g, mean %.6g, hash %016llx\n",
                 s.instances, s.channels, s.sampleRate, s.blockSize, s.quality, s.residual, s.soft ? 1 : 0, s.boost,
                 s.learnSeconds, s.seconds, std::sqrt (squares / count), sum / count, (unsigned long long) hash);
    std::fflush (stdout);
    return 0;
}
