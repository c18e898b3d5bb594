/*
 * Registers a curve with the view and hands it the view's current pixel size.
 */
#include "SpectrumView.h"

void SpectrumView::addCurve (Curve* curve)
{
    curve->viewWidth = (float) width;
    curve->viewHeight = (float) height;
    curves.push_back (curve);
}
