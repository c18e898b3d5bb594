#pragma once

#include "Axis.h"

// Fills an amplitude axis with the decibel grid from -160 dB to 40 dB in steps of 20 dB,
// replacing every label outside minDB..maxDB by a single blank.
class AmpAxis
{
public:
    static constexpr int numEntries = 11;
    static constexpr int textBufferSize = 255;

    AmpAxis() = default;
    virtual ~AmpAxis() = default;

    // Rebuilds the labels of axis from minDB, maxDB and labelStyle.
    void update();

    Axis* axis = nullptr; // not owned
    float minDB = -60.0f;
    float maxDB = 0.0f;
    int labelStyle = 0; // 0: one label every 20 dB; no other style exists
};
