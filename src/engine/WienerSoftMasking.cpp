#include "WienerSoftMasking.h"

#include "Utils.h"
#include "VectorMath.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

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

    // The history's lines, at its full length: emptying the history (a reconfiguration) only
    // sets its count to 0, and the refill reuses these lines and their storage.
    history.reserve (historySize);
    for (auto& line : history.ring)
        reserveLine (line, count);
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
const float* floats (const std::complex<float>* c) { return reinterpret_cast<const float*> (c); }
float* floats (std::complex<float>* c) { return reinterpret_cast<float*> (c); }

// The signal part m x y and the noise part y - m x y of every masked bin (interleaved pairs).
QX_LOOP_BODY void splitByMaskLoop (const float* y, const float* mask, float* signal, float* noise, int bins)
{
    for (int i = 0; i < bins; ++i)
    {
        const float m = mask[i];
        const float re = y[2 * i] * m, im = y[2 * i + 1] * m;
        signal[2 * i] = re;
        signal[2 * i + 1] = im;
        noise[2 * i] = y[2 * i] - re;
        noise[2 * i + 1] = y[2 * i + 1] - im;
    }
}
QX_DISPATCHED_LOOP (splitByMask, splitByMaskLoop)

QX_LOOP_BODY void addWeightedLoop (float* sum, const float* values, float w, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        sum[i] += w * values[i];
}
QX_DISPATCHED_LOOP (addWeighted, addWeightedLoop)

QX_LOOP_BODY void scaleAllLoop (float* values, float factor, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        values[i] = values[i] * factor;
}
QX_DISPATCHED_LOOP (scaleAll, scaleAllLoop)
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
        const int masked = std::min (n, (int) softMask.size());
        splitByMask (floats (mixSpectrum.data()), softMask.data(), floats (line.signalPower.data()), floats (line.noisePower.data()), masked);
        for (int i = masked; i < n; ++i)
        {
            const std::complex<float> y = mixSpectrum[(size_t) i];
            const std::complex<float> s (y.real() * 0.0f, y.imag() * 0.0f);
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

        // Real weight times complex value, added part by part.
        addWeighted (floats (signalPowerSum.data()), floats (line.signalPower.data()), w, 2 * count);
        addWeighted (floats (noisePowerSum.data()), floats (line.noisePower.data()), w, 2 * count);
    }

    // 9.
    if ((double) weightSum > 1e-15)
    {
        const float inv = 1.0f / weightSum;
        scaleAll (floats (signalPowerSum.data()), inv, 2 * bins);
        scaleAll (floats (noisePowerSum.data()), inv, 2 * bins);
    }

    // 10.
    signalPowerAvg = signalPowerSum;
    noisePowerAvg = noisePowerSum;

    // 11. Wiener gain, never above 1 in magnitude.
    gain.resize (bins);
    VectorMath::wienerGains (signalPowerAvg.data(), noisePowerAvg.data(), gain.data(), bins);

    // 12. The centre line's mixture times the gain. A bin beyond the gain's count (lines of
    // different lengths) is silenced.
    centreMixture (output);
    const size_t gained = std::min (output->size(), gain.size());
    VectorMath::complexProducts (gain.data(), output->data(), output->data(), gained);
    std::fill (output->begin() + (std::ptrdiff_t) gained, output->end(), std::complex<float>());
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
        VectorMath::polarForms (centre.mixMagns.data(), centre.mixPhases.data(), output->data(), output->size());
    }
    else
    {
        *output = centre.mix;
    }
}
