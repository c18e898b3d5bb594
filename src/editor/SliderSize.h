#pragma once

// Knob size shared by the knob widget and the editor.
// SMALL: a 36 x 36 knob in a 72 x 81 widget; LARGE: a 72 x 72 knob in a 72 x 117 widget.
enum SliderSize : int
{
    SMALL = 0,
    LARGE = 1
};
