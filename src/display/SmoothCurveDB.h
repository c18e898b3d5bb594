#pragma once

#include "Curve.h"
#include "SmoothAvgHistogramDB.h"

#include <memory>
#include <vector>

// Feeds one curve: averages a magnitude spectrum into the curve's points through a cached filter
// bank, smooths the points in decibels over time and writes them into the curve in pixels.
class SmoothCurveDB
{
public:
    SmoothCurveDB (Curve* curve, float smoothFactor, int numValues, float defaultValue,
                   float minDB, float maxDB, float sampleRate);
    virtual ~SmoothCurveDB() = default;

    SmoothCurveDB (const SmoothCurveDB&) = delete;
    SmoothCurveDB& operator= (const SmoothCurveDB&) = delete;

    // Maps one spectrum (one magnitude per bin, 0 Hz to half of sampleRate) onto the curve.
    void setValues (const std::vector<float>& magnitudes);

    float minDB = -119.0f;
    float maxDB = 10.0f;
    std::unique_ptr<SmoothAvgHistogramDB> histogram;
    Curve* curve = nullptr; // not owned
    float sampleRate = 44100.0f;
    std::vector<float> values;
    std::vector<float> filtered;
    std::vector<float> smoothed;
};
