#pragma once

#include "Axis.h"

// Fills a frequency axis from the fixed label table, blanking every label above the highest
// frequency that the current sample rate and buffer size can show.
class FreqAxis
{
public:
    static constexpr int numFullEntries = 39;
    static const float freqsFull2[numFullEntries];
    static const char* const labelsFull2[numFullEntries];
    // Size of each formatted text buffer, terminator included.
    static constexpr int textBufferSize = 255;

    FreqAxis() = default;
    virtual ~FreqAxis() = default;

    // Stores both values, sets the axis range to 0..sampleRate/2 and rebuilds the labels.
    void reset (int newBufferSize, float newSampleRate);
    // Rebuilds the labels of axis; nothing while axis is null.
    void update();
    // Formats n table entries and hands them to the axis (if set).
    void updateAxis (int n, const float* frequencies, const char* const* labels, float maxFrequencyHz);

    Axis* axis = nullptr; // not owned
    int bufferSize = 2048;
    float sampleRate = 44100.0f;
    int scaleType = 3; // Scale::LOG_FACTOR
    // Negative: the full frequency range, the only mode built here. A zoomed range
    // (0 or more) is not supported and leaves the axis as it is.
    float maxFrequency = -1.0f;
};
