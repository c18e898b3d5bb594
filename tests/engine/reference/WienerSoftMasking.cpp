// Reference copy of the engine's stage as it was when the golden hashes were recorded (transforms
// by juce::dsp::FFT), unchanged apart from the enclosing namespace. Built into the golden suite only.
#include "WienerSoftMasking.h"

#include "Utils.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace reference
{

WienerSoftMasking::HistoryLine::HistoryLine (const HistoryLine& other)
    : size (other.size)
{
    resize (size);
    mix = other.mix;
    signalPower = other.signalPower;
    noisePower = other.noisePower;
    mixMagns = other.mixMagns;
    mixPhases = other.mixPhases;
    mixAsPolar = other.mixAsPolar;
    powersZero = other.powersZero;
}

WienerSoftMasking::HistoryLine& WienerSoftMasking::HistoryLine::operator= (const HistoryLine& other)
{
    if (this != &other)
    {
        if (other.mixAsPolar)
        {
            mixMagns = other.mixMagns;
            mixPhases = other.mixPhases;
        }
        else
        {
            mix = other.mix;
        }

        if (! other.powersZero)
        {
            signalPower = other.signalPower;
            noisePower = other.noisePower;
        }

        mixAsPolar = other.mixAsPolar;
        powersZero = other.powersZero;
        size = other.size;
    }
    return *this;
}

void WienerSoftMasking::HistoryLine::resize (int n)
{
    size = n;
    const size_t count = (size_t) (n < 0 ? 0 : n);
    mix.resize (count);
    signalPower.resize (count);
    noisePower.resize (count);
}

WienerSoftMasking::WienerSoftMasking (int fftSize_, int overlap_)
    : fftSize (fftSize_), overlap (overlap_)
{
}

int WienerSoftMasking::getLatencySamples() const
{
    return overlap > 0 ? (fftSize / overlap) * (historySize - historySize / 2 - 1) : 0;
}

namespace
{
void reserveLine (WienerSoftMasking::HistoryLine& line, size_t n)
{
    line.mix.reserve (n);
    line.signalPower.reserve (n);
    line.noisePower.reserve (n);
    line.mixMagns.reserve (n);
    line.mixPhases.reserve (n);
}
} // namespace

void WienerSoftMasking::reserveBins (int n)
{
    const size_t count = (size_t) (n < 0 ? 0 : n);
    reserveLine (currentLine, count);
    signalPowerSum.reserve (count);
    noisePowerSum.reserve (count);
    signalPowerAvg.reserve (count);
    noisePowerAvg.reserve (count);
    gain.reserve (count);
    historyWindow.reserve ((size_t) (historySize < 0 ? 0 : historySize));
}

WienerSoftMasking::HistoryLine& WienerSoftMasking::lineToBuild()
{
    // A full ring overwrites its oldest line with the new one: the new line is built in that
    // slot directly, and the push then only moves the ring on, instead of copying a line built
    // elsewhere over it. An empty history is refilled from currentLine.
    if (history.fixedSize && history.size() > 0)
        return history.at (0);
    return currentLine;
}

void WienerSoftMasking::pushLine (HistoryLine& line)
{
    if (&line != &currentLine)
    {
        history.push_pop (line); // the slot itself: no copy, the ring moves on
        return;
    }

    // An empty history is refilled with copies of the line, a full one overwrites its oldest
    // line in place. The refill gives every line room for both forms of the mixture and the
    // powers, so that switching the mask on or off later does not allocate.
    if (history.size() == 0)
    {
        history.resize (historySize);
        const size_t n = (size_t) (currentLine.size < 0 ? 0 : currentLine.size);
        for (int k = 0; k < history.size(); ++k)
        {
            reserveLine (history.at (k), n);
            history.at (k) = currentLine;
        }
    }
    else
    {
        history.set_fixed_size (true);
        history.push_pop (currentLine);
    }
}

void WienerSoftMasking::pushUnmasked (const std::vector<float>& magns, const std::vector<float>& phases)
{
    const size_t n = magns.size();
    HistoryLine& line = lineToBuild();
    line.size = (int) n;
    line.mixMagns.assign (magns.begin(), magns.end());
    line.mixPhases.resize (n);
    const size_t given = std::min (n, phases.size());
    std::copy (phases.begin(), phases.begin() + (std::ptrdiff_t) given, line.mixPhases.begin());
    std::fill (line.mixPhases.begin() + (std::ptrdiff_t) given, line.mixPhases.end(), 0.0f);
    line.mixAsPolar = true;
    line.powersZero = true;

    pushLine (line);
}

namespace
{
// Single-precision complex quotient z / w with the C library's rules: both parts of w are scaled
// by the base-2 exponent of the larger one before dividing, and infinite, zero and NaN operands
// are recovered as for the standard complex division (C Annex G).
std::complex<float> divideComplex (std::complex<float> z, std::complex<float> w)
{
    float a = z.real(), b = z.imag();
    float c = w.real(), d = w.imag();
    int ilogbw = 0;
    const float larger = std::fmax (std::fabs (c), std::fabs (d));

    // For a normal larger part with a biased exponent below 254, logb is the unbiased exponent
    // e (-126 .. 126) and 2^-e is a normal float: scalbn (v, -e) is then the correctly rounded
    // v x 2^-e, which is what the one multiplication by that power gives (an exact product, or
    // the same rounding or flush where it leaves the normal range; NaN, infinities and zeros
    // pass alike). A subnormal part of w would differ only with denormals-are-zero on, and the
    // powers are made by arithmetic in the same flush-to-zero mode, which never yields one.
    // Every other case takes the library calls.
    uint32_t largerBits;
    std::memcpy (&largerBits, &larger, sizeof (largerBits));
    const int biasedExponent = (int) (largerBits >> 23);
    const bool powerScale = biasedExponent > 0 && biasedExponent < 254;

    float logbw;
    float scale = 1.0f;
    if (powerScale)
    {
        ilogbw = biasedExponent - 127;
        logbw = (float) ilogbw;
        const uint32_t scaleBits = (uint32_t) (127 - ilogbw) << 23;
        std::memcpy (&scale, &scaleBits, sizeof (scale));
        c = c * scale;
        d = d * scale;
    }
    else
    {
        logbw = std::logb (larger);
        if (std::isfinite (logbw))
        {
            ilogbw = (int) logbw;
            c = std::scalbn (c, -ilogbw);
            d = std::scalbn (d, -ilogbw);
        }
    }

    const float denom = c * c + d * d;
    float x = powerScale ? ((a * c + b * d) / denom) * scale : std::scalbn ((a * c + b * d) / denom, -ilogbw);
    float y = powerScale ? ((b * c - a * d) / denom) * scale : std::scalbn ((b * c - a * d) / denom, -ilogbw);

    if (std::isnan (x) && std::isnan (y))
    {
        const float inf = std::numeric_limits<float>::infinity();

        if (denom == 0.0f && (! std::isnan (a) || ! std::isnan (b)))
        {
            x = std::copysign (inf, c) * a;
            y = std::copysign (inf, c) * b;
        }
        else if ((std::isinf (a) || std::isinf (b)) && std::isfinite (c) && std::isfinite (d))
        {
            a = std::copysign (std::isinf (a) ? 1.0f : 0.0f, a);
            b = std::copysign (std::isinf (b) ? 1.0f : 0.0f, b);
            x = inf * (a * c + b * d);
            y = inf * (b * c - a * d);
        }
        else if (std::isinf (logbw) && logbw > 0.0f && std::isfinite (a) && std::isfinite (b))
        {
            c = std::copysign (std::isinf (c) ? 1.0f : 0.0f, c);
            d = std::copysign (std::isinf (d) ? 1.0f : 0.0f, d);
            x = 0.0f * (a * c + b * d);
            y = 0.0f * (b * c - a * d);
        }
    }

    return { x, y };
}
} // namespace

void WienerSoftMasking::processFrame (const std::vector<std::complex<float>>& mixSpectrum,
                                      const std::vector<float>& softMask,
                                      std::vector<std::complex<float>>* output)
{
    const int n = (int) mixSpectrum.size();

    // 1. The line of this frame.
    HistoryLine& line = lineToBuild();
    line.resize (n);
    line.mix = mixSpectrum;
    line.mixAsPolar = false;
    line.powersZero = false;

    // 2. Signal and noise powers of the frame. A mask shorter than the spectrum counts as 0
    // (all noise) in the bins it does not cover.
    if (enabled)
    {
        for (int i = 0; i < n; ++i)
        {
            const float m = i < (int) softMask.size() ? softMask[(size_t) i] : 0.0f;
            const std::complex<float> y = mixSpectrum[(size_t) i];
            const std::complex<float> s (y.real() * m, y.imag() * m);
            line.signalPower[(size_t) i] = s;
            line.noisePower[(size_t) i] = y - s;
        }

        Utils::computeSquareConjugate (&line.signalPower);
        Utils::computeSquareConjugate (&line.noisePower);
    }
    else
    {
        std::fill (line.signalPower.begin(), line.signalPower.end(), std::complex<float>());
        std::fill (line.noisePower.begin(), line.noisePower.end(), std::complex<float>());
    }

    // 3. Push.
    pushLine (line);

    // 4.
    if (! enabled || output == nullptr)
        return;

    const int numLines = history.size();
    const HistoryLine& oldest = history.at (0);
    const size_t bins = (size_t) (oldest.size < 0 ? 0 : oldest.size);

    // 5.
    signalPowerSum.resize (bins);
    noisePowerSum.resize (bins);
    std::fill (signalPowerSum.begin(), signalPowerSum.end(), std::complex<float>());
    std::fill (noisePowerSum.begin(), noisePowerSum.end(), std::complex<float>());

    // 6. Hann weights of the lines, computed once per history length.
    if ((int) historyWindow.size() != numLines)
    {
        historyWindow.resize ((size_t) numLines);
        for (int i = 0; i < numLines; ++i)
            historyWindow[(size_t) i] = (float) ((1.0 - std::cos ((double) i * 2.0 * 3.141592653589793 / (double) (numLines - 1))) * 0.5);
    }

    // 7.
    float weightSum = 0.0f;
    for (int i = 0; i < numLines; ++i)
        weightSum += historyWindow[(size_t) i];

    // 8. Weighted sums over the lines, oldest first.
    for (int k = 0; k < numLines; ++k)
    {
        const HistoryLine& line = history.at (k);

        // A line with zero powers adds w x (+0 + 0i) = +0 + 0i (w is finite and not negative),
        // which leaves every sum as it is: a sum starts at +0 and is never -0, as every term's
        // parts are +0, positive or NaN, or -0 only next to a +0 already in the sum.
        if (line.powersZero)
            continue;

        const float w = historyWindow[(size_t) k];
        const size_t count = std::min (bins, std::min (line.signalPower.size(), line.noisePower.size()));

        for (size_t j = 0; j < count; ++j)
        {
            const std::complex<float> sp = line.signalPower[j];
            const std::complex<float> np = line.noisePower[j];
            signalPowerSum[j] += std::complex<float> (w * sp.real(), w * sp.imag());
            noisePowerSum[j] += std::complex<float> (w * np.real(), w * np.imag());
        }
    }

    // 9.
    if ((double) weightSum > 1e-15)
    {
        const float inv = 1.0f / weightSum;
        for (size_t j = 0; j < bins; ++j)
        {
            signalPowerSum[j] = std::complex<float> (signalPowerSum[j].real() * inv, signalPowerSum[j].imag() * inv);
            noisePowerSum[j] = std::complex<float> (noisePowerSum[j].real() * inv, noisePowerSum[j].imag() * inv);
        }
    }

    // 10.
    signalPowerAvg = signalPowerSum;
    noisePowerAvg = noisePowerSum;

    // 11. Wiener gain, never above 1 in magnitude.
    gain.resize (bins);
    for (size_t j = 0; j < bins; ++j)
    {
        const std::complex<float> d = signalPowerAvg[j] + noisePowerAvg[j];
        std::complex<float> g;

        if ((double) std::fabs (d.real()) > 1e-15 || (double) std::fabs (d.imag()) > 1e-15)
            g = divideComplex (signalPowerAvg[j], d);

        const float h = Utils::magnitude (g.real(), g.imag());
        if (h > 1.0f)
        {
            const float inv = 1.0f / h;
            g = std::complex<float> (g.real() * inv, g.imag() * inv);
        }

        gain[j] = g;
    }

    // 12. The centre line's mixture times the gain. A bin beyond the gain's count (lines of
    // different lengths) is silenced.
    centreMixture (output);
    for (size_t j = 0; j < output->size(); ++j)
        (*output)[j] = j < gain.size() ? gain[j] * (*output)[j] : std::complex<float>();
}

void WienerSoftMasking::centreMixture (std::vector<std::complex<float>>* output) const
{
    if (history.size() == 0)
    {
        output->clear();
        return;
    }

    const HistoryLine& centre = history.at (history.size() / 2);
    if (centre.mixAsPolar)
    {
        output->resize (centre.mixMagns.size());
        for (size_t j = 0; j < output->size(); ++j)
            (*output)[j] = Utils::polarForm (centre.mixMagns[j], centre.mixPhases[j]);
    }
    else
    {
        *output = centre.mix;
    }
}
} // namespace reference
