#pragma once

#include <cstddef> // before qx_queue.h, which uses size_t
#include "qx_queue.h"

#include <complex>
#include <vector>

// Soft-denoise stage of the denoiser. Every frame it stores the frame's mixture spectrum with
// its estimated signal and noise powers in an 8-line history, averages the two powers over the
// history with Hann weights and outputs the mixture of the centre line (three frames older than
// the newest) times the Wiener gain S / (S + N) of the averaged powers, capped at 1.
class WienerSoftMasking
{
public:
    // One frame of the history.
    class HistoryLine
    {
    public:
        HistoryLine() = default;
        HistoryLine (const HistoryLine& other);
        HistoryLine& operator= (const HistoryLine& other);
        virtual ~HistoryLine() = default;

        // size := n; the three vectors take n bins (new bins 0 + 0i).
        void resize (int n);

        std::vector<std::complex<float>> mix;
        std::vector<std::complex<float>> signalPower;
        std::vector<std::complex<float>> noisePower;
        int size = 0;

        // A line pushed by pushUnmasked: the mixture is held as magnitudes and phases (mix is
        // not current) until it is read, and both powers count as 0 (the power vectors are not
        // current). Assignment copies only the current form.
        std::vector<float> mixMagns;
        std::vector<float> mixPhases;
        bool mixAsPolar = false;
        bool powersZero = false;
    };

    WienerSoftMasking (int fftSize, int overlap);
    virtual ~WienerSoftMasking() = default;

    // One frame: mixSpectrum holds the frame's n bins, softMask the share of each bin that is
    // signal (0 to 1). While enabled, output receives the centre line's mixture times the gain;
    // while disabled the line is still pushed (with zero powers) and output is left untouched.
    // With no output (nullptr) the line is pushed just the same, with its powers while enabled,
    // and no gain is formed: a learning frame only advances the history.
    void processFrame (const std::vector<std::complex<float>>& mixSpectrum,
                       const std::vector<float>& softMask,
                       std::vector<std::complex<float>>* output);

    // The centre line's mixture, without any gain: the frame that the output of the frame just
    // pushed is formed from (three frames older than the newest with 8 lines).
    void centreMixture (std::vector<std::complex<float>>* output) const;

    // While disabled: pushes the frame whose mixture is polarForm (magns[i], phases[i]) (a
    // phase beyond the phases given counts as 0), with zero powers, just as processFrame would
    // push it; the polar form is only formed if the line is read as the centre line.
    void pushUnmasked (const std::vector<float>& magns, const std::vector<float>& phases);

    // Gives the work vectors, the line being built and every line of a full history room for
    // n bins, so that the first frames the mask processes, and the refill after the history was
    // emptied, do not allocate. Contents and sizes are unchanged.
    void reserveBins (int n);

    // The output lags the newest frame by this many samples (3 hops with 8 lines).
    int getLatencySamples() const;

    int fftSize = 0;
    int overlap = 0;
    int historySize = 8;
    qx_queue<HistoryLine> history;
    std::vector<float> historyWindow;
    bool enabled = true;
    HistoryLine currentLine; // the line an empty (or not yet ring-shaped) history is filled from
    std::vector<std::complex<float>> signalPowerAvg;
    std::vector<std::complex<float>> noisePowerAvg;
    std::vector<std::complex<float>> signalPowerSum;
    std::vector<std::complex<float>> noisePowerSum;
    std::vector<std::complex<float>> gain;

private:
    HistoryLine& lineToBuild();
    void pushLine (HistoryLine& line);
};
