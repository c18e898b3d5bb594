#pragma once

#include "Axis.h"
#include "Curve.h"

#include <vector>

// The model of the spectrum picture: its size in pixels, the curves drawn in it (in drawing order)
// and its two axes. Curves and axes are referenced, never owned.
class SpectrumView
{
public:
    SpectrumView() = default;
    virtual ~SpectrumView() = default;

    // Gives the curve this view's size and appends it to the drawing list (duplicates allowed).
    virtual void addCurve (Curve* curve);

    std::vector<Curve*> curves;    // not owned
    Axis* horizontalAxis = nullptr; // not owned; the frequency axis
    Axis* verticalAxis = nullptr;   // not owned; the amplitude axis
    int width = 256;                // pixels
    int height = 256;               // pixels
};
