#include "WienerSoftMasking.h"

WienerSoftMasking::HistoryLine::HistoryLine (const HistoryLine& other)
    : size (other.size)
{
    resize (size);
    mix = other.mix;
    signalPower = other.signalPower;
    noisePower = other.noisePower;
}

WienerSoftMasking::HistoryLine& WienerSoftMasking::HistoryLine::operator= (const HistoryLine& other)
{
    if (this != &other)
    {
        mix = other.mix;
        signalPower = other.signalPower;
        noisePower = other.noisePower;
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

void WienerSoftMasking::processFrame (const std::vector<std::complex<float>>&,
                                      const std::vector<float>&,
                                      std::vector<std::complex<float>>*)
{
}
