#pragma once
// The signals and the judgement of the learning latency tests, shared by the processor's test
// and the check of renders through the built bundles: Learn Mode switched on and off at samples
// that fall inside blocks (of 512 and of 441 samples), an impulse or a tone burst as input.
// Nothing has been learnt before the switch, so the chain changes nothing but the windows' gain
// of about 0.990 outside learning as well: the whole output must be the input times that gain,
// exactly the latency later, in every stretch; after learning the input is silent, and so must
// the output be (no frame from before the switch comes out again).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace learning_check
{
constexpr double sampleRate = 44100.0;
constexpr int64_t length = 88200;    // 2 s
constexpr int64_t learnOn = 26583;   // inside a block of 512 and of 441 samples
constexpr int64_t learnOff = 61111;  // likewise
constexpr int stretch = 1024;

enum class Signal
{
    impulse, // impulses at 0.2 s, 300 samples before the switch on and 0.3 s after it
    burst    // a 1 kHz tone from 0.1 s up to the switch on, silence after it
};

inline const char* nameOf (Signal s) { return s == Signal::impulse ? "impulse" : "burst"; }

inline std::vector<float> makeSignal (Signal s)
{
    std::vector<float> v ((size_t) length, 0.0f);
    if (s == Signal::impulse)
    {
        for (int64_t at : { (int64_t) 8820, learnOn - 300, learnOn + 13230 })
            v[(size_t) at] = 1.0f;
    }
    else
    {
        for (int64_t t = 4410; t < learnOn; ++t)
            v[(size_t) t] = (float) (0.5 * std::sin (2.0 * 3.141592653589793 * 1000.0 * (double) t / sampleRate));
    }
    return v;
}

// Empty when the output is the input times a gain between 0.989 and 0.992, `latency` samples
// later, in every stretch: what remains below it at least 60 dB down from the stretch's own
// signal, or below 1e-5 rms where the delayed input is silent. Otherwise what is wrong, first.
inline std::string judge (const std::vector<float>& out, const std::vector<float>& in, int64_t latency)
{
    const int64_t n = (int64_t) std::min (out.size(), in.size());
    auto delayed = [&] (int64_t t) { return t - latency >= 0 && t - latency < (int64_t) in.size() ? (double) in[(size_t) (t - latency)] : 0.0; };

    double xy = 0.0, xx = 0.0;
    for (int64_t t = 0; t < n; ++t)
    {
        xy += (double) out[(size_t) t] * delayed (t);
        xx += delayed (t) * delayed (t);
    }
    const double g = xx > 0.0 ? xy / xx : 0.0;
    char text[256];
    if (! (g > 0.989 && g < 0.992))
    {
        std::snprintf (text, sizeof (text), "gain %.6f against the input %lld samples earlier", g, (long long) latency);
        return text;
    }

    for (int64_t start = 0; start < n; start += stretch)
    {
        const int64_t end = std::min (n, start + stretch);
        double residue = 0.0, energy = 0.0;
        for (int64_t t = start; t < end; ++t)
        {
            const double e = (double) out[(size_t) t] - g * delayed (t);
            residue += e * e;
            energy += g * g * delayed (t) * delayed (t);
        }
        if (residue > 1e-6 * energy + (double) (end - start) * 1e-10)
        {
            const char* when = start + stretch <= learnOn ? "before learning" : start < learnOff ? "while learning" : "after learning";
            std::snprintf (text, sizeof (text), "samples %lld to %lld (%s): residue %.3g against a delayed input energy of %.3g",
                           (long long) start, (long long) end, when, residue, energy);
            return text;
        }
    }
    return {};
}
} // namespace learning_check
