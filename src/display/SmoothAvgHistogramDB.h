#pragma once

#include <vector>

// Running exponential average of magnitudes converted to decibels normalised to minDB..maxDB
// (minDB -> 0, maxDB -> 1, not clamped).
class SmoothAvgHistogramDB
{
public:
    SmoothAvgHistogramDB (int size, float smoothCoeff, float defaultValue, float minDB, float maxDB);
    virtual ~SmoothAvgHistogramDB() = default;

    // A coefficient above 0 replaces the current one; the average returns to defaultValue.
    void reset (float newSmoothCoeff);
    // One set of magnitudes, one per average value; a set of another length is ignored.
    void addValues (const std::vector<float>& values);

    std::vector<float> average;
    float smoothCoeff = 0.0f;
    float defaultValue = 0.0f;
    float minDB = 0.0f;
    float maxDB = 0.0f;
    std::vector<float> normalized;
};
