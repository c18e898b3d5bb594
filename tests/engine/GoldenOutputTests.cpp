// Golden outputs of one channel's chain (overlap-add, denoiser, transient shaper), configured
// block by block the way the plug-in's audio callback configures it. Each case runs a seeded
// signal and hashes the exact bit patterns of every output sample.
//
// The reference (tests/engine/reference) is the engine's stage as it was when the hashes were
// recorded, with its transforms done by juce::dsp::FFT. The suite checks three things:
// the reference still gives those recorded hashes (so it is the form they came from); the engine
// agrees with the reference in every case within an error at least 115 dB below the output's
// energy, 120 dB on the boost path (transforms planned differently round differently, nothing
// else may differ: a learning frame's output off by 2e-5 of itself already gives -94 dB); and the
// engine gives its own recorded hashes, so that a rewrite meant only to do less work must give
// the very same bits. (The hashes hold for this toolchain, C library and FFTW build: x86-64,
// GCC, glibc's libm, Debian's FFTW.)

#include "Delay.h"
#include "DenoiserProcessor.h"
#include "OverlapAdd.h"
#include "TransientShaperProcessor.h"
#include "Utils.h"
#include "VectorMath.h"
#include "reference/DenoiserProcessor.h"
#include "reference/OverlapAdd.h"
#include "reference/TransientShaperProcessor.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int fftSize = 2048; // the plug-in's size at 44.1 and 48 kHz

int qualityToOverlap (int quality)
{
    static const int overlaps[] = { 4, 8, 16, 32 };
    return quality >= 0 && quality < 4 ? overlaps[quality] : 4;
}

float percentToFraction (float percent) { return (float) ((double) percent * 0.01); }

// Parameters of one block, in the plug-in's units (percent, switches, quality index).
struct BlockParams
{
    float ratio = 100.0f;
    float threshold = 50.0f;
    float boost = 0.0f;
    float residual = 0.0f;
    bool learn = false;
    bool noiseOnly = false;
    bool soft = false;
    int quality = 0;
};

// One channel's engine, built and prepared as the plug-in prepares it; the same code drives the
// engine and the reference.
template <typename OverlapAddType, typename DenoiserType, typename ShaperType>
struct ChainOf
{
    ChainOf (int quality)
        : denoiser (fftSize, qualityToOverlap (quality)),
          shaper ((float) sampleRate),
          overlapAdd (qualityToOverlap (quality)),
          lastQuality (quality)
    {
        const int overlap = qualityToOverlap (quality);
        overlapAdd.setFftSize (fftSize);
        overlapAdd.addProcessor (&denoiser);
        overlapAdd.addProcessor (&shaper);
        overlapAdd.setFftSize (fftSize);
        overlapAdd.setOverlap (overlap);
        denoiser.reconfigure (fftSize, overlap);
        shaper.sampleRate = (float) sampleRate;
    }

    void process (float* samples, int numSamples, const BlockParams& p)
    {
        const juce::ScopedNoDenormals noDenormals;

        const bool qualityChanged = p.quality != lastQuality;
        lastQuality = p.quality;
        const int overlap = qualityToOverlap (p.quality);

        denoiser.setThreshold (percentToFraction (p.threshold));
        denoiser.setResNoiseThreshold (percentToFraction (p.residual));
        denoiser.setLearning (p.learn);
        denoiser.setSoftDenoise (p.soft);
        denoiser.setRatio (percentToFraction (p.ratio));
        denoiser.setNoiseOnly (p.noiseOnly);
        if (qualityChanged)
        {
            denoiser.reconfigure (denoiser.fftSize, overlap);
            overlapAdd.setOverlap (overlap);
        }

        shaper.setPhaseWeight (0.5f);
        shaper.setBoost (percentToFraction (p.boost));

        overlapAdd.feed (samples, numSamples);
        overlapAdd.getOutput (samples, numSamples);
    }

    DenoiserType denoiser;
    ShaperType shaper;
    OverlapAddType overlapAdd;
    int lastQuality;
};

using Chain = ChainOf<OverlapAdd, DenoiserProcessor, TransientShaperProcessor>;
using ReferenceChain = ChainOf<reference::OverlapAdd, reference::DenoiserProcessor, reference::TransientShaperProcessor>;

// Uniform values in -1 .. 1 from a 64-bit xorshift generator: the same sequence everywhere.
struct Noise
{
    explicit Noise (uint64_t seed) : state (seed * 0x9E3779B97F4A7C15ull + 1) {}

    float next()
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return (float) ((double) (state >> 40) / (double) (1u << 23) - 1.0);
    }

    uint64_t state;
};

enum class Signal
{
    noisyMusic, // a noise floor throughout; tones and clicks after the learning blocks
    silence
};

struct GoldenCase
{
    const char* name;
    BlockParams params;
    Signal signal = Signal::noisyMusic;
    float gain = 1.0f;
    int learnBlocks = 40;       // the learning switch is on for the first blocks
    int numBlocks = 160;
    int blockSize = 512;
    int softToggleBlock = -1;   // from this block on, the soft switch is the other way
    int qualityChangeBlock = -1;
    int newQuality = 0;
    uint64_t recorded; // the reference's hash, recorded from the straightforward engine
    uint64_t expected;     // the engine's hash with the AVX2 kernels
    uint64_t expectedSse2; // the engine's hash with the SSE2 kernels
};

// Every output sample of the case, in order.
template <typename ChainType>
std::vector<float> runCase (const GoldenCase& c)
{
    ChainType chain (c.params.quality);
    Noise noise (0x5eed0000u + (uint64_t) c.blockSize);

    std::vector<float> block ((size_t) c.blockSize);
    std::vector<float> output;
    output.reserve ((size_t) c.numBlocks * (size_t) c.blockSize);
    int64_t t = 0;
    const int64_t musicStart = (int64_t) c.learnBlocks * c.blockSize;

    for (int b = 0; b < c.numBlocks; ++b)
    {
        for (auto& s : block)
        {
            double v = 0.0;
            if (c.signal == Signal::noisyMusic)
            {
                v = 0.05 * (double) noise.next();
                if (t >= musicStart)
                {
                    const double u = (double) (t - musicStart);
                    v += 0.3 * std::sin (2.0 * 3.141592653589793 * 440.0 * u / sampleRate);
                    v += 0.15 * std::sin (2.0 * 3.141592653589793 * 1234.5 * u / sampleRate);
                    const int64_t sinceClick = (t - musicStart) % 9600;
                    if (sinceClick < 240)
                        v += 0.8 * std::exp (-(double) sinceClick / 40.0) * (double) noise.next();
                }
            }
            s = (float) (v * (double) c.gain);
            ++t;
        }

        BlockParams p = c.params;
        p.learn = b < c.learnBlocks;
        if (c.softToggleBlock >= 0 && b >= c.softToggleBlock)
            p.soft = ! p.soft;
        if (c.qualityChangeBlock >= 0 && b >= c.qualityChangeBlock)
            p.quality = c.newQuality;

        chain.process (block.data(), c.blockSize, p);
        output.insert (output.end(), block.begin(), block.end());
    }

    return output;
}

// FNV-1a, 64 bits, over the bytes of every sample.
uint64_t hashOf (const std::vector<float>& samples)
{
    uint64_t hash = 0xcbf29ce484222325ull;
    for (float s : samples)
    {
        uint32_t bits;
        std::memcpy (&bits, &s, sizeof (bits));
        for (int k = 0; k < 4; ++k)
        {
            hash ^= (bits >> (8 * k)) & 0xffu;
            hash *= 0x100000001b3ull;
        }
    }
    return hash;
}

uint64_t runCase (const GoldenCase& c) { return hashOf (runCase<Chain> (c)); }

BlockParams params (float residual, bool soft, float boost, int quality = 0)
{
    BlockParams p;
    p.residual = residual;
    p.soft = soft;
    p.boost = boost;
    p.quality = quality;
    return p;
}

BlockParams with (BlockParams p, float ratio, float threshold, bool noiseOnly)
{
    p.ratio = ratio;
    p.threshold = threshold;
    p.noiseOnly = noiseOnly;
    return p;
}

// clang-format off
const GoldenCase goldenCases[] = {
    //  name                         params                                   signal               gain     learn blocks size  soft  qual  newQ  recorded (reference)  engine (AVX2)  engine (SSE2)
    { "Default",                     params (0, false, 0),                    Signal::noisyMusic, 1.0f,    40, 160, 512,  -1,  -1,  0, 0x5e23a0ad34775809ull, 0xe724e9c362f197d7ull, 0x38d6efb762695d54ull },
    { "Residual50",                  params (50, false, 0),                   Signal::noisyMusic, 1.0f,    40, 160, 512,  -1,  -1,  0, 0x9f92457695bb990full, 0x7a50f25021402954ull, 0x229de66c91569b01ull },
    { "Soft",                        params (0, true, 0),                     Signal::noisyMusic, 1.0f,    40, 160, 512,  -1,  -1,  0, 0xb012060606766f7cull, 0x8a761c634c3c4a17ull, 0x33b944ce2b279be7ull },
    { "Boost50",                     params (0, false, 50),                   Signal::noisyMusic, 1.0f,    40, 160, 512,  -1,  -1,  0, 0x62efd632a8f251bcull, 0xf6220d69dbaf098full, 0xc12032b6409ceef7ull },
    { "Boost100",                    params (0, false, 100),                  Signal::noisyMusic, 1.0f,    40, 160, 480,  -1,  -1,  0, 0x1607dee82f81b73eull, 0x393458788c2708fbull, 0xe532b08b15e24525ull },
    { "AllPathsQuality2",            params (50, true, 50, 1),                Signal::noisyMusic, 1.0f,    40, 120, 256,  -1,  -1,  0, 0x38b9b527497df81bull, 0x71f8c9422af03044ull, 0x97f98613ef5fdac6ull },
    { "ResidualBoostQuality3",       params (70, false, 30, 2),               Signal::noisyMusic, 1.0f,    40, 100, 512,  -1,  -1,  0, 0x6f45fb6d8bdcb4a2ull, 0xd03152ae97ba7387ull, 0xa0299c87cec22b41ull },
    { "SoftBoostQuality4",           params (0, true, 50, 3),                 Signal::noisyMusic, 1.0f,    40, 100, 512,  -1,  -1,  0, 0x56a445a828a93aacull, 0xab020acd145e41b0ull, 0xadf14a068dbfd3e3ull },
    { "NoiseOnly",                   with (params (0, false, 0), 100, 50, true),  Signal::noisyMusic, 1.0f, 40, 120, 512, -1, -1, 0, 0xb5a2e0911683750cull, 0xbba47e2f01ec0546ull, 0xd5fdb12bbe1094bdull },
    { "NoiseOnlySoftResidual",       with (params (50, true, 0), 100, 70, true),  Signal::noisyMusic, 1.0f, 40, 120, 512, -1, -1, 0, 0x680044805fa6ecc9ull, 0x2172f2be9a4dc34dull, 0x637b547205dd26aaull },
    { "RatioBelowOne",               with (params (0, false, 0), 40, 60, false),  Signal::noisyMusic, 1.0f, 40, 120, 512, -1, -1, 0, 0x4548ea1efece07f1ull, 0x699d3abd401e06e0ull, 0xb52110980a76c3eeull },
    { "RatioBelowOneResidualSoft",   with (params (50, true, 50), 25, 30, false), Signal::noisyMusic, 1.0f, 40, 120, 512, -1, -1, 0, 0x2a10f6360ed19458ull, 0x7250b2baf1dccbe3ull, 0x6141a989d15a861aull },
    { "LearningThroughout",          params (50, true, 50),                   Signal::noisyMusic, 1.0f,   120, 120, 512,  -1,  -1,  0, 0x4c8f8e41d7932b76ull, 0xd4a499a4a251e743ull, 0x3850e00e583c7315ull },
    { "NeverLearnt",                 params (50, false, 50),                  Signal::noisyMusic, 1.0f,     0, 100, 512,  -1,  -1,  0, 0x424b17dafc143a6bull, 0x6eb85f52d02f6806ull, 0x6786d104f5cdccfaull },
    { "Silence",                     params (50, true, 50),                   Signal::silence,    1.0f,    20,  80, 512,  -1,  -1,  0, 0x7645daf3d8142325ull, 0x7645daf3d8142325ull, 0x7645daf3d8142325ull },
    { "SilenceResidual",             params (50, false, 50, 1),               Signal::silence,    1.0f,    20,  80, 512,  -1,  -1,  0, 0x7645daf3d8142325ull, 0x7645daf3d8142325ull, 0x7645daf3d8142325ull },
    { "TinyGain",                    params (50, false, 50),                  Signal::noisyMusic, 1e-30f,  40, 120, 512,  -1,  -1,  0, 0x96d15c6d21c789ceull, 0x37712b543456dd2dull, 0xd6e621c9a6f4293full },
    { "TinyGainSoftRatio",           with (params (0, true, 50), 50, 50, false),  Signal::noisyMusic, 1e-30f,  40, 120, 512,  -1,  -1,  0, 0xed899a21d0e55454ull, 0x0e0d851a40d78de0ull, 0xdeb02c7154c56f27ull },
    { "HugeGain",                    params (50, false, 50),                  Signal::noisyMusic, 1e18f,   40, 120, 512,  -1,  -1,  0, 0xffa783e1c73cc1ffull, 0x7fd90c16b7f5d078ull, 0x2d8b627a49a93bf5ull },
    { "HugeGainSoft",                params (0, true, 50),                    Signal::noisyMusic, 1e18f,   40, 120, 512,  -1,  -1,  0, 0xf853b81541defb33ull, 0xfa93796af3dbe96cull, 0x6706520418524eb3ull },
    { "HugerGainSoft",               params (50, true, 50),                   Signal::noisyMusic, 1e25f,   40, 120, 512,  -1,  -1,  0, 0x777cf6c778fbac3aull, 0x8ba2dc4f6cbd753aull, 0xbea88d6d01904883ull },
    { "HugerGainResidual",           params (50, false, 100, 1),              Signal::noisyMusic, 1e25f,   40, 100, 512,  -1,  -1,  0, 0x372a00260b99b27full, 0xaa88a2e7f127f943ull, 0xe1c58c3fbe3a3c02ull },
    { "SoftOnMidStream",             params (50, false, 50),                  Signal::noisyMusic, 1.0f,    40, 160, 512,  90,  -1,  0, 0x0e57e354256ff6bbull, 0x02e308f7647c2228ull, 0x9404730975e89e66ull },
    { "SoftOffMidStream",            params (0, true, 0, 1),                  Signal::noisyMusic, 1.0f,    40, 160, 512,  90,  -1,  0, 0xbeec122f7fb0caa6ull, 0x00f37645e65647beull, 0x5e75836074dfb6aeull },
    { "QualityUpMidStream",          params (50, true, 50, 0),                Signal::noisyMusic, 1.0f,    40, 140, 512,  -1,  80,  3, 0x9f94c8c882dab998ull, 0x08fde3226cf5a8dcull, 0x3e1d9299c104ad00ull },
    { "QualityDownMidStream",        params (50, false, 50, 2),               Signal::noisyMusic, 1.0f,    40, 140, 512, 100,  70,  0, 0xd7047f2ac678490full, 0x6e954105ae85bb7full, 0xa5dc0e6e1a34c626ull },
};
// clang-format on

void PrintTo (const GoldenCase& c, std::ostream* os) { *os << c.name; }

std::string hexText (uint64_t hash)
{
    char text[32];
    std::snprintf (text, sizeof (text), "0x%016llxull", (unsigned long long) hash);
    return text;
}

class GoldenOutput : public ::testing::TestWithParam<GoldenCase>
{
};

// The reference still gives the hashes recorded from the straightforward engine.
TEST_P (GoldenOutput, ReferenceGivesTheRecordedHash)
{
    const GoldenCase& c = GetParam();
    const uint64_t hash = hashOf (runCase<ReferenceChain> (c));
    EXPECT_EQ (hash, c.recorded) << c.name << " gives " << hexText (hash);
}

// The engine's bits depend on the per-bin kernels: each kernel set has its hashes, and each runs
// wherever the CPU has it (so an AVX2 machine checks both).
struct KernelsInUse
{
    explicit KernelsInUse (VectorMath::Kernels k) : previous (VectorMath::activeKernels()), available (VectorMath::useKernels (k)) {}
    ~KernelsInUse() { VectorMath::useKernels (previous); }
    VectorMath::Kernels previous;
    bool available;
};

TEST_P (GoldenOutput, OutputBitsMatchTheRecordedHash)
{
    const GoldenCase& c = GetParam();
    KernelsInUse kernels (VectorMath::Kernels::avx2);
    if (! kernels.available)
        GTEST_SKIP() << "no AVX2 on this CPU";
    const uint64_t hash = runCase (c);
    EXPECT_EQ (hash, c.expected) << c.name << " gives " << hexText (hash);
}

TEST_P (GoldenOutput, OutputBitsMatchTheRecordedHashWithSse2Kernels)
{
    const GoldenCase& c = GetParam();
    KernelsInUse kernels (VectorMath::Kernels::sse2);
    const uint64_t hash = runCase (c);
    EXPECT_EQ (hash, c.expectedSse2) << c.name << " gives " << hexText (hash);
}

INSTANTIATE_TEST_SUITE_P (Chain, GoldenOutput, ::testing::ValuesIn (goldenCases),
                          [] (const ::testing::TestParamInfo<GoldenCase>& caseInfo) { return std::string (caseInfo.param.name); });

// A case must give the same bits when run twice: the hashes compare outputs, not chance.
TEST (GoldenOutputRepeat, ARunRepeatsItsBits)
{
    EXPECT_EQ (runCase (goldenCases[5]), runCase (goldenCases[5]));
}

// How far the engine's output lies from the reference's, as the error's energy relative to the
// reference output's energy in dB. Non-finite reference samples must be matched exactly (the
// same infinity, or NaN for NaN) and are left out of both sums. An all-zero reference requires
// an all-zero engine output (the result is then -infinity, and +infinity otherwise).
struct Agreement
{
    double errorDb = -std::numeric_limits<double>::infinity();
    bool nonFiniteMatch = true;
    bool sameLength = true;
};

Agreement compare (const std::vector<float>& engine, const std::vector<float>& ref)
{
    Agreement a;
    a.sameLength = engine.size() == ref.size();
    if (! a.sameLength)
        return a;

    double error = 0.0, energy = 0.0;
    bool anyDifference = false;
    for (size_t i = 0; i < ref.size(); ++i)
    {
        const float r = ref[i], e = engine[i];
        if (! std::isfinite (r) || ! std::isfinite (e))
        {
            const bool match = (std::isnan (r) && std::isnan (e)) || r == e;
            a.nonFiniteMatch = a.nonFiniteMatch && match;
            continue;
        }
        const double d = (double) e - (double) r;
        error += d * d;
        energy += (double) r * (double) r;
        anyDifference = anyDifference || d != 0.0;
    }

    if (energy == 0.0)
        a.errorDb = anyDifference ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
    else if (error > 0.0)
        a.errorDb = 10.0 * std::log10 (error / energy);
    return a;
}

// The paths a case exercises; a case may count for several, and one that exercises none of them
// counts as the default path.
std::vector<std::string> pathsOf (const GoldenCase& c)
{
    std::vector<std::string> paths;
    const bool softSomewhere = c.params.soft || c.softToggleBlock >= 0;
    const bool residualSomewhere = ! c.params.soft || c.softToggleBlock >= 0;
    if (c.learnBlocks >= c.numBlocks)
        paths.push_back ("learning");
    else
    {
        if (c.params.residual > 0.0f && residualSomewhere)
            paths.push_back ("residual");
        if (softSomewhere)
            paths.push_back ("soft");
        if (c.params.boost > 0.0f)
            paths.push_back ("boost");
        if (c.params.noiseOnly)
            paths.push_back ("noise-only");
    }
    if (paths.empty())
        paths.push_back ("default");
    return paths;
}

// The bounds of the agreement, in dB of the output's energy: every case, and each path's cases
// (README, "Cost"). Measured with this toolchain, the worst case of each path with the SSE2
// kernels (AVX2 where it differs): default -136.9, residual -121.5 (-127.2), soft -117.0, boost
// -121.5 (-123.9), noise-only -117.0, learning -136.4 (-136.5).
constexpr double everyCaseBoundDb = -115.0;
const std::map<std::string, double> pathBoundsDb = {
    { "default", everyCaseBoundDb }, { "residual", everyCaseBoundDb }, { "soft", everyCaseBoundDb },
    { "boost", -120.0 },             { "noise-only", everyCaseBoundDb }, { "learning", everyCaseBoundDb },
};

// Every case, with every kernel set the CPU has: the engine agrees with the reference within the
// bound of every path the case exercises. The worst case of each path goes into the log.
TEST (GoldenAgreement, EngineAgreesWithTheReferenceWithin115DecibelsAnd120OnTheBoostPath)
{
    struct Worst
    {
        double errorDb = -std::numeric_limits<double>::infinity();
        std::string name;
    };

    for (const auto kernelSet : { VectorMath::Kernels::sse2, VectorMath::Kernels::avx2 })
    {
        KernelsInUse kernels (kernelSet);
        if (! kernels.available)
            continue;
        SCOPED_TRACE (VectorMath::name (kernelSet));
        std::map<std::string, Worst> worst;

        for (const auto& c : goldenCases)
        {
            SCOPED_TRACE (c.name);
            const Agreement a = compare (runCase<Chain> (c), runCase<ReferenceChain> (c));
            ASSERT_TRUE (a.sameLength);
            EXPECT_TRUE (a.nonFiniteMatch) << "non-finite samples differ";
            EXPECT_LE (a.errorDb, everyCaseBoundDb);
            std::printf ("[ agreement] %s %-28s %8.1f dB\n", VectorMath::name (kernelSet), c.name, a.errorDb);

            for (const auto& path : pathsOf (c))
            {
                const auto bound = pathBoundsDb.find (path);
                ASSERT_NE (bound, pathBoundsDb.end()) << "no bound for the " << path << " path";
                if (bound->second < everyCaseBoundDb)
                {
                    EXPECT_LE (a.errorDb, bound->second) << "on the " << path << " path";
                }

                auto& w = worst[path];
                if (w.name.empty() || a.errorDb > w.errorDb)
                    w = { a.errorDb, c.name };
            }
        }

        for (const char* path : { "default", "residual", "soft", "boost", "noise-only", "learning" })
        {
            const auto it = worst.find (path);
            ASSERT_NE (it, worst.end()) << "no case exercises the " << path << " path";
            std::printf ("[ worst    ] %s %-10s %8.1f dB (%s)\n", VectorMath::name (kernelSet), path, it->second.errorDb,
                         it->second.name.c_str());
        }
    }
}

// The bypass line is kept current by pushSamples while its output is not needed: the ring and
// both indices must end exactly as processSamples leaves them, whole and fractional delays,
// across a ring wrap and a delay change.
TEST (DelayPush, LeavesTheRingAsProcessingDoes)
{
    for (float delay : { 1.0f, 7.0f, 10.5f, 100.25f })
    {
        SCOPED_TRACE (delay);
        Delay processed (delay), pushed (delay);
        Noise noise (7);
        std::vector<float> block (37);

        for (int b = 0; b < 20; ++b)
        {
            if (b == 10)
            {
                processed.setDelay (delay * 2.0f + 0.5f);
                pushed.setDelay (delay * 2.0f + 0.5f);
            }

            for (auto& s : block)
                s = noise.next();
            pushed.pushSamples (block.data(), (int) block.size());
            processed.processSamples (block.data(), (int) block.size());

            ASSERT_EQ (pushed.line, processed.line) << "block " << b;
            ASSERT_EQ (pushed.readIndex, processed.readIndex) << "block " << b;
            ASSERT_EQ (pushed.writeIndex, processed.writeIndex) << "block " << b;
        }

        // The delayed output that follows is the same too.
        std::vector<float> a (block), c (block);
        pushed.processSamples (a.data(), (int) a.size());
        processed.processSamples (c.data(), (int) c.size());
        EXPECT_EQ (std::memcmp (a.data(), c.data(), a.size() * sizeof (float)), 0);
    }
}
// The spectra's magnitudes come from Utils::magnitude, which must give hypotf's bits for every
// pair: random bit patterns (with exponents near each other, tiny and subnormal values among
// them) and the special values, with and without flush-to-zero.
TEST (Magnitude, SameBitsAsHypotf)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float specials[] = { 0.0f, -0.0f, 1e-45f, -1e-40f, 1.17549435e-38f, 1.0f, -3.0f, 1e19f, 3.4028235e38f, -3.4028235e38f, inf, -inf, nan };

    auto check = [] (float x, float y) -> bool
    {
        const float a = hypotf (x, y), b = Utils::magnitude (x, y);
        return std::memcmp (&a, &b, sizeof (a)) == 0 || (std::isnan (a) && std::isnan (b));
    };

    for (bool flush : { false, true })
    {
        std::unique_ptr<juce::ScopedNoDenormals> noDenormals;
        if (flush)
            noDenormals = std::make_unique<juce::ScopedNoDenormals>();

        for (float x : specials)
            for (float y : specials)
                EXPECT_TRUE (check (x, y)) << x << ", " << y;

        uint64_t state = 0x243F6A8885A308D3ull;
        int failures = 0;
        for (int i = 0; i < 2000000 && failures < 5; ++i)
        {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            uint32_t a = (uint32_t) state, b = (uint32_t) (state >> 32);
            if ((i & 3) == 1)
                b = (b & 0x807fffffu) | (a & 0x7f800000u);
            if ((i & 7) == 2)
                a &= 0x80ffffffu;
            float x, y;
            std::memcpy (&x, &a, sizeof (x));
            std::memcpy (&y, &b, sizeof (y));
            if (! check (x, y))
            {
                ++failures;
                ADD_FAILURE() << "flush " << flush << ": " << x << ", " << y;
            }
        }
    }
}
// A zero magnitude's polar form is given without the cosine and sine: the signs of its zero
// parts must be those the computed form gives, at the quadrant boundaries and across every
// phase atan2f can return (every 4099th float of -pi .. pi), and beyond pi it must compute.
TEST (PolarForm, ZeroMagnitudeGivesTheComputedZeros)
{
    auto same = [] (float rho, float theta)
    {
        const auto a = Utils::polarForm (rho, theta), b = Utils::polarFormComputed (rho, theta);
        return std::memcmp (&a, &b, sizeof (a)) == 0 || (std::isnan (a.real()) && std::isnan (b.real()));
    };

    const float piF = 3.14159274101257324f;
    const float boundaries[] = { 0.0f, 1e-45f, 1.57079625f, 1.57079637f, 3.14159250f, piF, 3.14159298f, 1e30f,
                                 std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN() };
    for (float t : boundaries)
        for (float theta : { t, -t })
            for (float rho : { 0.0f, -0.0f, 2.0f })
                EXPECT_TRUE (same (rho, theta)) << rho << ", " << theta;

    int failures = 0;
    for (uint32_t bits = 0; bits <= 0x40490fdbu && failures < 5; bits += 4099)
        for (uint32_t sign : { 0u, 0x80000000u })
        {
            float theta;
            const uint32_t b = bits | sign;
            std::memcpy (&theta, &b, sizeof (theta));
            if (! same (0.0f, theta))
            {
                ++failures;
                ADD_FAILURE() << theta;
            }
        }
}
} // namespace
