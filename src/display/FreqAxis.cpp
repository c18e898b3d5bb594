/*
 * Fills the frequency axis from the fixed table of 39 frequencies and labels. reset stores the
 * buffer size and sample rate and sets the axis range, and update works out the highest frequency
 * that can be shown. update then passes the whole table to updateAxis, which formats each entry
 * into a value/label text pair and hands all pairs to the axis in one call.
 */
#include "FreqAxis.h"

#include <cstdio>
#include <memory>
#include <vector>

const float FreqAxis::freqsFull2[FreqAxis::numFullEntries] = {
    10.0f, 20.0f, 30.0f, 40.0f, 50.0f, 60.0f, 70.0f, 80.0f, 90.0f,
    100.0f, 200.0f, 300.0f, 400.0f, 500.0f, 600.0f, 700.0f, 800.0f, 900.0f,
    1000.0f, 2000.0f, 3000.0f, 4000.0f, 5000.0f, 6000.0f, 7000.0f, 8000.0f, 9000.0f,
    10000.0f, 20000.0f, 30000.0f, 40000.0f, 50000.0f, 60000.0f, 70000.0f, 80000.0f, 90000.0f,
    100000.0f, 200000.0f, 300000.0f
};

const char* const FreqAxis::labelsFull2[FreqAxis::numFullEntries] = {
    "", "", "", "", "", "", "", "", "",
    "100Hz", "", "", "", "500Hz", "", "", "", "",
    "1KHz", "2KHz", "", "", "5KHz", "", "", "", "",
    "10KHz", "20KHz", "", "40KHz", "", "", "", "80KHz", "",
    "100Khz", "200KHz", ""
};

void FreqAxis::reset (int newBufferSize, float newSampleRate)
{
    bufferSize = newBufferSize;
    sampleRate = newSampleRate;
    if (axis != nullptr)
    {
        axis->minValue = 0.0f;
        axis->maxValue = 0.5f * sampleRate;
    }
    update();
}

void FreqAxis::update()
{
    if (axis == nullptr)
        return;

    if (maxFrequency < 0.0f)
    {
        // Integer halving, then bin width: 2048 points at 44,100 Hz give 1024 × 21.53 = 22050 Hz,
        // so 40KHz and above lose their labels while 20KHz keeps its own.
        const float maxHz = (float) (bufferSize / 2) * (sampleRate / (float) bufferSize);
        updateAxis (numFullEntries, freqsFull2, labelsFull2, maxHz);
    }
    // A zoomed range (maxFrequency of 0 or more) is not supported: the labels stay as they are.
}

void FreqAxis::updateAxis (int n, const float* frequencies, const char* const* labels, float maxFrequencyHz)
{
    if (n <= 0 || frequencies == nullptr || labels == nullptr)
        return;

    // n pairs of bounded, terminated text buffers {value, label}.
    std::vector<char> storage ((size_t) n * 2 * textBufferSize, '\0');
    // The pointer pairs and the text they point into live only until this method returns.
    std::unique_ptr<char* [][2]> pairs (new char* [(size_t) n][2]);
    for (int i = 0; i < n; ++i)
    {
        char* valueText = storage.data() + (size_t) i * 2 * textBufferSize;
        char* labelText = valueText + textBufferSize;
        pairs[i][0] = valueText;
        pairs[i][1] = labelText;

        std::snprintf (labelText, textBufferSize, "%s", labels[i] != nullptr ? labels[i] : "");
        const float f = frequencies[i];
        std::snprintf (valueText, textBufferSize, "%g", (double) f);
        // Out-of-range entries keep their value text; only the label is emptied.
        if (f < 0.0f || f > maxFrequencyHz)
            labelText[0] = '\0';
    }

    if (axis != nullptr)
        axis->setData (pairs.get(), n);
}
