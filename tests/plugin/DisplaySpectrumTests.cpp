// The denoiser's spectrum picture drawn into a 464 x 198 software image: construction of the
// display content, the grid, labels, legend and bottom rule, and how curves are drawn.

#include "DisplayTestSupport.h"

#include "display/DenoiserSpectrum.h"
#include "display/SpectrumComponentGL.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <set>

using namespace display_test;

namespace
{
// The same width and height are used for the canvas and as drawFrameWith's size at ratio 1, so
// view coordinates map one to one onto image pixels.
constexpr int W = 464;
constexpr int H = 198;


// Unlike coloursNear, only red, green and blue are compared and alpha is ignored, with a default
// tolerance of 2.
bool near (juce::Colour c, int r, int g, int b, int tolerance = 2)
{
    return std::abs (c.getRed() - r) <= tolerance && std::abs (c.getGreen() - g) <= tolerance
        && std::abs (c.getBlue() - b) <= tolerance;
}

std::string describe (juce::Colour c)
{
    return c.toDisplayString (true).toStdString();
}

// Every point at the same height above the bottom, spread over the whole width.
void setFlat (Curve& curve, float yFromBottom)
{
    // The first point lands on x 0 and the last on x W - 1: with 256 values, point k sits at k *
    // 463 / 255. A yFromBottom of 100 puts the curve on row 198 - 100 = 98.
    for (size_t k = 0; k < curve.xValues.size(); ++k)
    {
        curve.xValues[k] = (float) k * (float) (W - 1) / (float) (curve.xValues.size() - 1);
        curve.yValues[k] = yFromBottom;
    }
}
} // namespace

// Every test gets a freshly built component, view and spectrum, so changes a test makes to
// entries, names or values do not carry over to the next test.
class DisplaySpectrum : public ::testing::Test
{
protected:
    // The view is connected before setSize is called, so the resize reaches the view and through
    // it every curve.
    void SetUp() override
    {
        component.view = &view;
        component.setSize (W, H);
    }

    // Each call draws into a new software canvas, so earlier renders leave nothing behind in the
    // returned image.
    juce::Image render()
    {
        SoftwareCanvas canvas (W, H);
        component.drawFrameWith (canvas.ctx, (float) W, (float) H, 1.0f);
        return canvas.image;
    }

    // Columns of the frequency grid lines and rows of the amplitude grid lines.
    std::vector<int> gridColumns() const
    {
        std::vector<int> columns;
        const auto& e = spectrum.frequencyAxis->entries;
        // The first and last axis entries are skipped, so the 39 frequency entries yield 37
        // columns. Positions are fractions of the width, truncated to a pixel.
        for (size_t j = 1; j + 1 < e.size(); ++j)
            columns.push_back ((int) (e[j].position * (float) W));
        return columns;
    }

    std::vector<int> gridRows() const
    {
        std::vector<int> rows;
        const auto& e = spectrum.amplitudeAxis->entries;
        // Amplitude positions are measured up from the bottom, so each row is H minus the scaled
        // position. The 11 entries yield 9 rows.
        for (size_t j = 1; j + 1 < e.size(); ++j)
            rows.push_back (H - (int) (e[j].position * (float) H));
        return rows;
    }

    // Order of creation as in the editor: component, view, then the display content.
    SpectrumComponentGL component;
    SpectrumViewNVG view;
    DenoiserSpectrum spectrum { &view };
};

//==============================================================================
TEST_F (DisplaySpectrum, ContentIsBuiltAndWiredAsTheDisplayNeedsIt)
{
    EXPECT_EQ (view.horizontalAxis, spectrum.frequencyAxis);
    EXPECT_EQ (view.verticalAxis, spectrum.amplitudeAxis);
    // The curve order is signal, noise, noise profile. Later tests rely on it for the legend rows
    // and for the noise line being drawn over the signal fill.
    ASSERT_EQ (view.curves.size(), 3u);
    EXPECT_EQ (view.curves[0], spectrum.signalCurve);
    EXPECT_EQ (view.curves[1], spectrum.noiseCurve);
    EXPECT_EQ (view.curves[2], spectrum.noiseProfileCurve);

    // Axes.
    const auto* fa = spectrum.frequencyAxis;
    EXPECT_EQ (spectrum.freqAxis->axis, fa);
    EXPECT_EQ (spectrum.freqAxis->bufferSize, 2048);
    // A sample rate of 44100 matches the axis maximum of 22050, which is half of it.
    EXPECT_EQ (spectrum.freqAxis->sampleRate, 44100.0f);
    EXPECT_EQ (fa->scaleType, 3);
    EXPECT_EQ (fa->minValue, 0.0f);
    EXPECT_EQ (fa->maxValue, 22050.0f);
    EXPECT_EQ (fa->labelOffsetX, 0.0f);
    EXPECT_EQ (fa->labelOffsetY, 0.0f);
    EXPECT_EQ (fa->strokeWidth, 1.25f);
    EXPECT_EQ (fa->entries.size(), 39u);

    const auto* aa = spectrum.amplitudeAxis;
    EXPECT_EQ (spectrum.ampAxis->axis, aa);
    EXPECT_EQ (spectrum.ampAxis->minDB, -119.0f);
    EXPECT_EQ (spectrum.ampAxis->maxDB, 10.0f);
    EXPECT_EQ (aa->scaleType, 0);
    EXPECT_EQ (aa->minValue, -119.0f);
    EXPECT_EQ (aa->maxValue, 10.0f);
    // 0.00862069 of the 464-pixel width is 4.0 pixels. The amplitude label test adds a 2.4-pixel
    // margin to that.
    EXPECT_EQ (aa->labelOffsetX, 0.00862069f);
    EXPECT_EQ (aa->labelOffsetY, 0.0f);
    EXPECT_EQ (aa->strokeWidth, 1.25f);
    EXPECT_EQ (aa->entries.size(), 11u);

    for (const auto* axis : { fa, aa })
    {
        // The grid and label colours are stored as int RGBA arrays, so they are copied into
        // vectors to be compared whole.
        EXPECT_EQ (std::vector<int> (axis->gridColor, axis->gridColor + 4), (std::vector<int> { 48, 48, 48, 255 }));
        EXPECT_EQ (std::vector<int> (axis->labelColor, axis->labelColor + 4), (std::vector<int> { 255, 255, 255, 255 }));
    }

    // Curves.
    struct Expected
    {
        const Curve* curve;
        const SmoothCurveDB* feeder;
        const char* name;
        std::vector<float> line;
        bool fill;
        std::vector<float> fillColour;
        float width;
        float smoothing;
    };
    // Curve line and fill colours are floats from 0 to 1. Only the signal curve fills, at alpha
    // 127 / 255, and the noise profile uses a different smoothing coefficient from the other two.
    const Expected expected[] = {
        { spectrum.signalCurve, spectrum.signalSmooth, "signal", { 64 / 255.0f, 64 / 255.0f, 1.0f, 1.0f }, true,
          { 64 / 255.0f, 64 / 255.0f, 1.0f, 127 / 255.0f }, 2.0f, 0.9032387f },
        { spectrum.noiseCurve, spectrum.noiseSmooth, "noise", { 1.0f, 1.0f, 200 / 255.0f, 1.0f }, false,
          { 0.0f, 0.0f, 0.0f, 1.0f }, 1.5f, 0.9032387f },
        { spectrum.noiseProfileCurve, spectrum.noiseProfileSmooth, "noise profile", { 1.0f, 128 / 255.0f, 0.0f, 1.0f }, false,
          { 0.0f, 0.0f, 0.0f, 1.0f }, 1.5f, 0.7520506f },
    };

    for (const auto& e : expected)
    {
        SCOPED_TRACE (e.name);
        const auto& c = *e.curve;
        ASSERT_NE (c.name, nullptr);
        EXPECT_STREQ (c.name.get(), e.name);
        // Every legend name shares one grey, (170, 170, 170), which is what the legend test
        // searches for.
        EXPECT_EQ (std::vector<int> (c.legendColor, c.legendColor + 4), (std::vector<int> { 170, 170, 170, 255 }));
        EXPECT_EQ (c.xScaleType, Scale::LOG_FACTOR);
        EXPECT_EQ (c.xMin, 0.0f);
        EXPECT_EQ (c.xMax, 22050.0f);
        EXPECT_EQ (c.yScaleType, Scale::DB);
        EXPECT_EQ (c.yMin, -119.0f);
        EXPECT_EQ (c.yMax, 10.0f);
        EXPECT_EQ (std::vector<float> (c.lineColor, c.lineColor + 4), e.line);
        EXPECT_EQ (c.fill, e.fill);
        EXPECT_EQ (std::vector<float> (c.fillColor, c.fillColor + 4), e.fillColour);
        EXPECT_EQ (c.lineWidth, e.width);
        EXPECT_EQ (c.numValues, 256);
        EXPECT_EQ (c.xValues.size(), 256u);

        ASSERT_NE (e.feeder, nullptr);
        EXPECT_EQ (e.feeder->curve, e.curve);
        EXPECT_EQ (e.feeder->sampleRate, 44100.0f);
        EXPECT_EQ (e.feeder->minDB, -119.0f);
        EXPECT_EQ (e.feeder->maxDB, 10.0f);
        // Each feeder smooths its values through a histogram holding one average per curve point
        // (256 of them), starting at 0.
        EXPECT_EQ (e.feeder->histogram->smoothCoeff, e.smoothing);
        EXPECT_EQ (e.feeder->histogram->average.size(), 256u);
        EXPECT_EQ (e.feeder->histogram->defaultValue, 0.0f);
    }
}

TEST_F (DisplaySpectrum, ViewAndCurvesTakeTheComponentSize)
{
    EXPECT_EQ (view.width, W);
    EXPECT_EQ (view.height, H);
    for (const auto* curve : view.curves)
    {
        // The view hands its size to each curve, so every curve's viewWidth and viewHeight match
        // the component.
        EXPECT_EQ (curve->viewWidth, (float) W);
        EXPECT_EQ (curve->viewHeight, (float) H);
    }

    // Resizing the component again reaches the view and every curve, not only the first size set
    // in SetUp.
    component.setSize (300, 100);
    EXPECT_EQ (view.width, 300);
    EXPECT_EQ (view.height, 100);
    for (const auto* curve : view.curves)
    {
        EXPECT_EQ (curve->viewWidth, 300.0f);
        EXPECT_EQ (curve->viewHeight, 100.0f);
    }

    // A new view is 256 x 256 and gives added curves its size; the same curve may be added twice.
    SpectrumViewNVG other;
    EXPECT_EQ (other.width, 256);
    EXPECT_EQ (other.height, 256);
    EXPECT_TRUE (other.curves.empty());
    EXPECT_EQ (other.horizontalAxis, nullptr);
    Curve curve (256);
    other.width = 100;
    other.height = 50;
    // addCurve copies the view's current size into the curve when it is added, and does not refuse
    // a curve already present, so the list ends up holding it twice.
    other.addCurve (&curve);
    other.addCurve (&curve);
    EXPECT_EQ (other.curves.size(), 2u);
    EXPECT_EQ (curve.viewWidth, 100.0f);
    EXPECT_EQ (curve.viewHeight, 50.0f);
}

TEST (DisplayCurveColours, ReducedTo8BitsAndPointsUndefinedFromTheMarkerUp)
{
    struct Case { float in; float out; };
    const Case cases[] = {
        { 64 / 255.0f, 64 / 255.0f }, { 1.0f, 1.0f }, { 127 / 255.0f, 127 / 255.0f }, { 0.0f, 0.0f },
        { 0.5f, 127 / 255.0f },       // 127.5 truncated
        { 1.5f, 126 / 255.0f },       // 382 kept to its low 8 bits
    };
    // Each component is scaled by 255, truncated and reduced to its low 8 bits. Passing a second
    // argument overrides alpha only.
    for (const auto& c : cases)
    {
        const float rgba[4] = { c.in, c.in, c.in, c.in };
        const auto colour = SpectrumComponentGL::curveColour (rgba);
        EXPECT_EQ (colour.r, c.out) << c.in;
        EXPECT_EQ (colour.a, c.out) << c.in;
        EXPECT_EQ (SpectrumComponentGL::curveColour (rgba, 1.0f).a, 1.0f);
    }

    EXPECT_TRUE (SpectrumComponentGL::isDefinedPoint (0.0f, 0.0f));
    // A point stays defined far above ordinary coordinates (9.99e15). Only the UNDEFINED_VALUE
    // marker and anything above it, such as infinity, count as undefined.
    EXPECT_TRUE (SpectrumComponentGL::isDefinedPoint (-5.0f, 9.99e15f));
    EXPECT_FALSE (SpectrumComponentGL::isDefinedPoint (Curve::UNDEFINED_VALUE, 0.0f));
    EXPECT_FALSE (SpectrumComponentGL::isDefinedPoint (0.0f, Curve::UNDEFINED_VALUE));
    EXPECT_FALSE (SpectrumComponentGL::isDefinedPoint (0.0f, std::numeric_limits<float>::infinity()));
}

//==============================================================================
TEST_F (DisplaySpectrum, GridLinesLieWhereTheAxesPutThem)
{
    const auto image = render();
    savePictureIfAsked (image, "spectrum-empty");

    const auto columns = gridColumns();
    const auto rows = gridRows();
    // The ends of each axis are left out: 39 - 2 frequency columns and 11 - 2 amplitude rows.
    ASSERT_EQ (columns.size(), 37u);
    ASSERT_EQ (rows.size(), 9u);

    // A 1.25-pixel line on the integer coordinate g covers pixels g - 1 and g by 0.625 each.
    auto coverage = [] (const std::vector<int>& lines, int p)
    {
        // A count of 2 or more means two lines overlap on one pixel. Those pixels blend
        // unpredictably and are not checked.
        int n = 0;
        for (int g : lines)
            if (p == g - 1 || p == g)
                ++n;
        return n;
    };
    // A row or column counts as clear when it is at least 4 pixels from every line, beyond any
    // anti-aliasing of the 1.25-pixel lines.
    auto isRowClear = [&] (int y) { for (int r : rows) if (std::abs (y - r) <= 3) return false; return true; };
    auto isColumnClear = [&] (int x) { for (int c : columns) if (std::abs (x - c) <= 3) return false; return true; };

    // Frequency lines along a row between two amplitude lines and clear of labels.
    const int row = 123;
    ASSERT_TRUE (isRowClear (row));
    int seen = 0;
    for (int x = 0; x < W; ++x)
    {
        const auto c = pixel (image, x, row);
        switch (coverage (columns, x))
        {
            case 0: EXPECT_TRUE (near (c, 0, 0, 0)) << x << " " << describe (c); break;
            // A coverage of 0.625 of the grid grey 48 over black gives 48 * 0.625 = 30 per
            // channel.
            case 1: EXPECT_TRUE (near (c, 30, 30, 30, 4)) << x << " " << describe (c); ++seen; break;
            default: break;
        }
    }
    // Each line darkens two pixels, so roughly two hits per visible column are expected.
    EXPECT_GT (seen, 50); // about 2 x 33 columns of the lines inside the view

    // Amplitude lines down a column right of the labels, between two frequency lines.
    int column = 300;
    // The scan starts at x 300 and moves right until it is clear of every frequency line, so only
    // the amplitude lines cross this column.
    while (! isColumnClear (column))
        ++column;
    // Rows from 180 down are skipped, keeping clear of the frequency labels and the bottom rule.
    for (int y = 0; y < 180; ++y)
    {
        const auto c = pixel (image, column, y);
        switch (coverage (rows, y))
        {
            case 0: EXPECT_TRUE (near (c, 0, 0, 0)) << y << " " << describe (c); break;
            case 1: EXPECT_TRUE (near (c, 30, 30, 30, 4)) << y << " " << describe (c); break;
            default: break;
        }
    }
}

TEST_F (DisplaySpectrum, FrequencyLabelsStand2Point4PixelsAboveTheBottom)
{
    const auto image = render();
    const auto font = displayFont (12.0f);
    const float textBottom = (float) H - 2.4f; // 195.6 from the top
    // These label texts have no descenders, so their ink ends on the baseline, one descent above
    // the text's bottom.
    const float baseline = textBottom - font.getDescent();

    int checked = 0;
    const auto& e = spectrum.frequencyAxis->entries;
    for (size_t j = 1; j + 1 < e.size(); ++j)
    {
        const float x = e[j].position * (float) W;
        const float halfWidth = font.getStringWidthFloat (e[j].text) * 0.5f;
        // Labels with empty text are skipped, as is any label whose centred text would cross the
        // right edge.
        if (e[j].text.empty() || x + halfWidth > (float) W) // "20KHz" is moved in (see below)
            continue;

        SCOPED_TRACE (e[j].text);
        // The search box runs from y 150 down to 196 and extends 2 pixels past each side of the
        // centred text.
        const auto area = juce::Rectangle<float> (x - halfWidth - 2.0f, 150.0f, 2.0f * halfWidth + 4.0f, 46.0f).toNearestInt();
        const auto ink = inkBounds (image, area, isBright);
        ASSERT_FALSE (ink.isEmpty());
        EXPECT_NEAR ((float) ink.getBottom(), baseline, 1.0f);
        EXPECT_NEAR (ink.toFloat().getCentreX(), x, 1.5f);
        EXPECT_LE ((float) ink.getBottom(), textBottom);
        ++checked;
    }
    EXPECT_EQ (checked, 6); // 100Hz, 500Hz, 1KHz, 2KHz, 5KHz, 10KHz
}

TEST_F (DisplaySpectrum, AmplitudeLabelsSitOnAboveOrBelowTheirLines)
{
    const auto font = displayFont (12.0f);
    // With the margin added, the left edge is 4.0 + 2.4 = 6.4 pixels.
    const float labelX = (float) W * 0.00862069f + 2.4f;
    for (auto* curve : view.curves)
        curve->setName (nullptr); // no legend near the upper labels

    // The display's own middle labels are centred on their lines.
    {
        const auto image = render();
        const auto& e = spectrum.amplitudeAxis->entries;
        for (size_t j = 1; j + 1 < e.size(); ++j)
        {
            // Entries whose text is a single space draw no ink, so there would be nothing to find.
            if (e[j].text == " ")
                continue;
            SCOPED_TRACE (e[j].text);
            const float yTop = (float) H - e[j].position * (float) H;
            // The label is centred on its line, so its baseline sits half of ascent minus descent
            // below the line's row.
            const float baseline = yTop + (font.getAscent() - font.getDescent()) * 0.5f;
            const auto ink = inkBounds (image, juce::Rectangle<float> (0.0f, yTop - 10.0f, 60.0f, 20.0f).toNearestInt(), isBright);
            ASSERT_FALSE (ink.isEmpty());
            EXPECT_NEAR ((float) ink.getBottom(), baseline, 1.0f);
            EXPECT_NEAR ((float) ink.getX(), labelX, 1.5f);
        }
    }

    // First and last entries: the first text's bottom 9 pixels above its position, the last 18 below.
    auto& axis = *spectrum.amplitudeAxis;
    // Removing the horizontal axis leaves only amplitude labels. With the entry at 0.25, the
    // text's bottom lies at 198 - (49.5 + 9) = 139.5; with the entry at 0.75, it lies at 198 -
    // (148.5 - 18) = 67.5.
    axis.entries = { { 0.25f, "AA" }, { 0.5f, "" }, { 0.75f, "CC" } };
    view.horizontalAxis = nullptr;
    const auto image = render();
    savePictureIfAsked (image, "amplitude-ends");

    const float firstBaseline = (float) H - (0.25f * (float) H + 9.0f) - font.getDescent();
    const float lastBaseline = (float) H - (0.75f * (float) H - 18.0f) - font.getDescent();
    // The first label is searched for in the lower half, above the bottom rule, and the last in a
    // narrow strip of the upper half.
    const auto first = inkBounds (image, juce::Rectangle<int> (0, H / 2, 60, 90), isBright); // above the bottom rule
    const auto last = inkBounds (image, juce::Rectangle<int> (0, 0, 38, H / 2), isBright);
    ASSERT_FALSE (first.isEmpty());
    ASSERT_FALSE (last.isEmpty());
    EXPECT_NEAR ((float) first.getBottom(), firstBaseline, 1.0f);
    EXPECT_NEAR ((float) last.getBottom(), lastBaseline, 1.0f);
}

TEST_F (DisplaySpectrum, FirstAndLastFrequencyLabelsKeepInsideTheEdges)
{
    // The first set has entries at both ends and the middle. The second has a single middle entry,
    // which counts as both first and last.
    for (const auto& entries : { std::vector<Axis::Entry> { { 0.0f, "LL" }, { 0.5f, "MM" }, { 1.0f, "RR" } },
                                 std::vector<Axis::Entry> { { 0.5f, "OO" } } })
    {
        spectrum.frequencyAxis->entries = entries;
        // Clearing the vertical axis and every curve name leaves the frequency labels as the only
        // bright ink.
        view.verticalAxis = nullptr;
        spectrum.signalCurve->setName (nullptr);
        spectrum.noiseCurve->setName (nullptr);
        spectrum.noiseProfileCurve->setName (nullptr);
        const auto image = render();
        const auto font = displayFont (12.0f);

        if (entries.size() == 3)
        {
            const auto left = inkBounds (image, { 0, 150, 60, 46 }, isBright);
            const auto right = inkBounds (image, { W - 60, 150, 60, 46 }, isBright);
            ASSERT_FALSE (left.isEmpty());
            ASSERT_FALSE (right.isEmpty());
            // The end labels are kept 2.4 pixels inside the view: the left one starts there, and
            // the right one ends 2.4 pixels short of the right edge.
            EXPECT_NEAR ((float) left.getX(), 2.4f, 1.6f);
            EXPECT_NEAR ((float) right.getRight(), (float) W - 2.4f, 1.6f);
        }
        else
        {
            // A single entry is drawn twice: left-aligned just right of its position, right-aligned just left.
            const float x = 0.5f * (float) W;
            const float width = font.getStringWidthFloat ("OO");
            const auto ink = inkBounds (image, { 0, 150, W, 46 }, isBright);
            ASSERT_FALSE (ink.isEmpty());
            // The two copies together span from x - 2.4 - width to x + 2.4 + width.
            EXPECT_NEAR ((float) ink.getX(), x - 2.4f - width, 1.6f);
            EXPECT_NEAR ((float) ink.getRight(), x + 2.4f + width, 1.6f);
            // A 3-pixel strip around the entry's position must stay empty, which shows that the
            // copies sit on either side of it.
            EXPECT_TRUE (inkBounds (image, juce::Rectangle<float> (x - 1.5f, 150.0f, 3.0f, 46.0f).toNearestInt(), isBright).isEmpty());
        }
    }
}

// The view drawn into a larger image: nothing the view cuts at its right or bottom edge is lost, so
// a label that crosses those edges shows as ink outside the view.
TEST_F (DisplaySpectrum, EveryAxisLabelLiesInsideTheViewAt44100And48000)
{
    // The canvas has 64 spare pixels to the right and below, while the view is still drawn at W x
    // H. Any ink in the spare area is a label crossing the view's edge.
    constexpr int spare = 64;
    const auto font = displayFont (12.0f);
    for (auto* curve : view.curves)
        curve->setName (nullptr); // no legend: only the labels are bright

    for (const float rate : { 44100.0f, 48000.0f })
    {
        SCOPED_TRACE (rate);
        // The 1025 bins match the length of the spectrum fed to the display in FedCurvesAreDrawn.
        spectrum.freqAxis->reset (1025, rate); // as the editor retunes the display

        SoftwareCanvas canvas (W + spare, H + spare);
        component.drawFrameWith (canvas.ctx, (float) W, (float) H, 1.0f);
        savePictureIfAsked (canvas.image, "labels-" + juce::String ((int) rate));
        // Requiring more than 200 on every channel picks out the white labels and excludes the
        // grid (48), the bottom rule (147) and the blue or orange curves.
        const auto isLabelInk = [] (juce::Colour c) { return c.getRed() > 200 && c.getGreen() > 200 && c.getBlue() > 200; };

        EXPECT_TRUE (inkBounds (canvas.image, { W, 0, spare, H + spare }, isLabelInk).isEmpty()) << "ink right of the view";
        EXPECT_TRUE (inkBounds (canvas.image, { 0, H, W + spare, spare }, isLabelInk).isEmpty()) << "ink below the view";
        const auto all = inkBounds (canvas.image, { 0, 0, W, H }, isLabelInk);
        ASSERT_FALSE (all.isEmpty());
        // Ink must not touch x 0 or y 0, so no label is cut at the left or top edge either.
        EXPECT_GT (all.getX(), 0);
        EXPECT_GT (all.getY(), 0);

        // The right-most label is whole, the label margin from the right edge, still bottom-aligned
        // with the others: its ink is as wide as the text drawn on its own.
        const auto& e = spectrum.frequencyAxis->entries;
        // The loop keeps the last entry that has text and a position inside the view.
        size_t rightMost = 0;
        for (size_t j = 0; j < e.size(); ++j)
            if (! e[j].text.empty() && e[j].position <= 1.0f)
                rightMost = j;
        ASSERT_EQ (e[rightMost].text, "20KHz");
        const float textWidth = font.getStringWidthFloat (e[rightMost].text);
        // This guard makes sure the label actually tests the move inward: centred, it would cross
        // the right edge.
        ASSERT_GT (e[rightMost].position * (float) W + textWidth * 0.5f, (float) W); // it would cross the edge

        SoftwareCanvas alone (W, H);
        nvgBeginFrame (alone.ctx, (float) W, (float) H, 1.0f);
        // The reference draws the same text uncut and left-aligned at x 100, giving the width and
        // bottom the moved label must reproduce.
        view.drawText (alone.ctx, 100.0f, 2.4f, e[rightMost].text.c_str(), spectrum.frequencyAxis->labelColor,
                       NVG_ALIGN_LEFT, NVG_ALIGN_BOTTOM);
        nvgEndFrame (alone.ctx);
        const auto reference = inkBounds (alone.image, { 0, 150, W, 48 }, isLabelInk);

        // The search box covers the text's width plus 8 pixels at the right end of the label band.
        const auto label = inkBounds (canvas.image, juce::Rectangle<float> ((float) W - textWidth - 8.0f, 150.0f, textWidth + 8.0f, 48.0f).toNearestInt(), isLabelInk);
        ASSERT_FALSE (label.isEmpty());
        EXPECT_EQ (label.getWidth(), reference.getWidth());
        EXPECT_EQ (label.getBottom(), reference.getBottom());
        EXPECT_NEAR ((float) label.getRight(), (float) W - 2.4f, 1.6f);
    }
}

TEST_F (DisplaySpectrum, LegendLinesRunFrom40To60AtRowsOf12Pixels)
{
    const auto image = render();

    // At 0.75 coverage, (255, 255, 200) becomes (191, 191, 150) and (255, 128, 0) becomes (191,
    // 96, 0).
    struct Row { int y; int r, g, b; };
    // Width 2 covers rows 11 and 12 fully; width 1.5 covers two rows by 0.75 each.
    const Row rows[] = {
        { 11, 64, 64, 255 }, { 12, 64, 64, 255 },
        { 23, 191, 191, 150 }, { 24, 191, 191, 150 },
        { 35, 191, 96, 0 }, { 36, 191, 96, 0 },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.y);
        // x 40, 50 and 59 lie on the legend line, which covers pixels 40 to 59. x 39 and x 60 must
        // stay black.
        for (int x : { 40, 50, 59 })
            EXPECT_TRUE (near (pixel (image, x, r.y), r.r, r.g, r.b, 3)) << x << " " << describe (pixel (image, x, r.y));
        EXPECT_TRUE (near (pixel (image, 39, r.y), 0, 0, 0)) << describe (pixel (image, 39, r.y));
        EXPECT_TRUE (near (pixel (image, 60, r.y), 0, 0, 0)) << describe (pixel (image, 60, r.y));
    }
    for (int y : { 10, 13, 22, 25, 34, 37 })
        EXPECT_TRUE (near (pixel (image, 50, y), 0, 0, 0)) << y << " " << describe (pixel (image, 50, y));

    // The names, in (170, 170, 170), start at x 65 and are centred on their lines.
    const auto font = displayFont (12.0f);
    const char* names[] = { "signal", "noise", "noise profile" };
    for (int row = 0; row < 3; ++row)
    {
        SCOPED_TRACE (names[row]);
        // Legend rows are 12 pixels apart, centred on y 12, 24 and 36.
        const float lineY = 12.0f + 12.0f * (float) row;
        // Requiring red equal to blue and red above 100 picks out the grey names and excludes the
        // signal blue, the noise colour and the orange legend line.
        const auto ink = inkBounds (image, juce::Rectangle<int> (61, (int) lineY - 6, 150, 12),
                                    [] (juce::Colour c) { return c.getRed() > 100 && c.getRed() == c.getBlue(); });
        ASSERT_FALSE (ink.isEmpty());
        EXPECT_NEAR ((float) ink.getX(), 65.0f, 2.0f);
        EXPECT_NEAR ((float) ink.getRight(), 65.0f + font.getStringWidthFloat (names[row]), 2.5f);
    }
}

TEST_F (DisplaySpectrum, LegendCountsOnlyNamedCurvesAndUsesTheAbsoluteWidth)
{
    // A null name drops a curve from the legend. An empty name keeps its row but draws no text.
    spectrum.signalCurve->setName (nullptr);
    spectrum.noiseCurve->setName ("");
    // The negative width is drawn as 4 pixels, centred on y 12, so it covers rows 10 to 13.
    spectrum.noiseCurve->lineWidth = -4.0f;
    const auto image = render();

    // "noise" takes row 0 with a 4-pixel line (rows 10..13) and no text; "noise profile" row 1.
    for (int y : { 10, 11, 12, 13 })
        EXPECT_TRUE (near (pixel (image, 50, y), 255, 255, 200, 3)) << y << " " << describe (pixel (image, 50, y));
    EXPECT_TRUE (near (pixel (image, 50, 9), 0, 0, 0));
    EXPECT_TRUE (near (pixel (image, 50, 14), 0, 0, 0));
    // The noise profile moves up to row 1, whose 1.5-pixel line still covers row 23.
    EXPECT_TRUE (near (pixel (image, 50, 23), 191, 96, 0, 3)) << describe (pixel (image, 50, 23));
    // Only two curves are named, so the third row's line at y 35 stays black.
    EXPECT_TRUE (near (pixel (image, 50, 35), 0, 0, 0));
    // The box covers row 0's text area, where the empty name must leave no ink.
    EXPECT_TRUE (inkBounds (image, { 61, 4, 150, 14 }, [] (juce::Colour c) { return c.getRed() > 100; }).isEmpty());
}

TEST_F (DisplaySpectrum, BottomRuleIsTwoPixelsAtTheBottomEdge)
{
    const auto image = render();
    for (int x = 0; x < W; ++x)
    {
        // The rule is 147 grey across every column of the last two rows.
        ASSERT_TRUE (near (pixel (image, x, 196), 147, 147, 147, 3)) << x << " " << describe (pixel (image, x, 196));
        ASSERT_TRUE (near (pixel (image, x, 197), 147, 147, 147, 3)) << x << " " << describe (pixel (image, x, 197));
    }
    // Row 195 at x 3, which is left of any frequency label, stays black, so the rule is exactly
    // two pixels high.
    EXPECT_TRUE (near (pixel (image, 3, 195), 0, 0, 0));
}

//==============================================================================
TEST_F (DisplaySpectrum, FilledSignalLiesUnderThePlainLines)
{
    setFlat (*spectrum.signalCurve, 100.0f); // contour on y = 98 from the top
    setFlat (*spectrum.noiseCurve, 50.0f);   // line on y = 148 from the top
    const auto image = render();
    savePictureIfAsked (image, "spectrum-curves");

    const auto columns = gridColumns();
    int x = 300;
    // The sample column is moved right until it is at least 4 pixels from every grid line, so the
    // grid does not tint the checked pixels.
    while (std::any_of (columns.begin(), columns.end(), [x] (int c) { return std::abs (x - c) <= 3; }))
        ++x;

    // Above the contour: black; the contour itself: (64, 64, 255); under it: the half-transparent fill.
    EXPECT_TRUE (near (pixel (image, x, 90), 0, 0, 0)) << describe (pixel (image, x, 90));
    EXPECT_TRUE (near (pixel (image, x, 97), 64, 64, 255)) << describe (pixel (image, x, 97));
    EXPECT_TRUE (near (pixel (image, x, 98), 64, 64, 255)) << describe (pixel (image, x, 98));
    // The fill (64, 64, 255) at alpha 127 / 255 over black gives about (32, 32, 127).
    EXPECT_TRUE (near (pixel (image, x, 123), 32, 32, 127, 3)) << describe (pixel (image, x, 123));

    // The noise line is drawn over the fill: 0.75 of (255, 255, 200) over the fill colour.
    EXPECT_TRUE (near (pixel (image, x, 147), 199, 199, 182, 4)) << describe (pixel (image, x, 147));
    // Mixing (255, 255, 200) at 0.75 with the fill at 0.25 gives 191.25 + 8 ≈ 199 and 150 + 31.75
    // ≈ 182.
    EXPECT_TRUE (near (pixel (image, x, 148), 199, 199, 182, 4)) << describe (pixel (image, x, 148));

    // The fill reaches both side edges of the view.
    EXPECT_TRUE (near (pixel (image, 0, 123), 32, 32, 127, 3)) << describe (pixel (image, 0, 123));
    // setFlat puts the first and last points on x 0 and x 463, so the fill spans the full width.
    EXPECT_TRUE (near (pixel (image, W - 1, 123), 32, 32, 127, 3)) << describe (pixel (image, W - 1, 123));
}

TEST_F (DisplaySpectrum, PlainLinesBridgeUndefinedPoints)
{
    auto& noise = *spectrum.noiseCurve;
    setFlat (noise, 50.0f);
    // Points 100 to 150 are given undefined y values, and point 120 also loses its x, so both ways
    // of marking a point undefined are exercised.
    for (int k = 100; k <= 150; ++k)
        noise.yValues[(size_t) k] = Curve::UNDEFINED_VALUE;
    noise.xValues[120] = Curve::UNDEFINED_VALUE;
    noise.yValues[160] = std::numeric_limits<float>::quiet_NaN(); // left out like an undefined point

    const auto image = render();
    // Rounding up at the start and truncating at the end keeps the scan to columns entirely within
    // the bridged gap.
    const int gapStart = (int) std::ceil (noise.xValues[99]);
    const int gapEnd = (int) noise.xValues[151];
    for (int x = gapStart; x <= gapEnd; ++x)
        ASSERT_TRUE (pixel (image, x, 147).getRed() > 180) << x << " " << describe (pixel (image, x, 147));
    // The NaN point is left out, so the line between its neighbours still crosses that column.
    const int nanColumn = (int) noise.xValues[160];
    EXPECT_GT (pixel (image, nanColumn, 147).getRed(), 180);
}

TEST_F (DisplaySpectrum, CurvesThatCannotBeDrawnLeaveThePictureUnchanged)
{
    // The reference is drawn with the curves as the fixture built them. Each case must match it
    // exactly or differ widely.
    const auto empty = render();

    struct Case
    {
        const char* what;
        std::function<void (DenoiserSpectrum&)> prepare;
        bool drawsSomething;
    };
    // A filled curve needs point 0 and at least one more defined point. A plain curve needs two
    // defined points. Curves with mismatched or empty value lists draw nothing.
    const Case cases[] = {
        { "filled curve without point 0",
          [] (DenoiserSpectrum& s) { setFlat (*s.signalCurve, 100.0f); s.signalCurve->xValues[0] = Curve::UNDEFINED_VALUE; }, false },
        { "filled curve with only point 0",
          [] (DenoiserSpectrum& s) { s.signalCurve->xValues[0] = 100.0f; s.signalCurve->yValues[0] = 100.0f; }, false },
        { "plain curve with one point",
          [] (DenoiserSpectrum& s) { s.noiseCurve->xValues[7] = 100.0f; s.noiseCurve->yValues[7] = 100.0f; }, false },
        { "value counts differ",
          [] (DenoiserSpectrum& s) { setFlat (*s.noiseCurve, 50.0f); s.noiseCurve->yValues.pop_back(); }, false },
        { "no values",
          [] (DenoiserSpectrum& s) { s.noiseCurve->xValues.clear(); s.noiseCurve->yValues.clear(); }, false },
        { "cleared after feeding",
          [] (DenoiserSpectrum& s) { setFlat (*s.noiseCurve, 50.0f); s.noiseCurve->clearValues(); }, false },
        { "plain curve with two points",
          [] (DenoiserSpectrum& s) {
              s.noiseCurve->xValues[3] = 100.0f; s.noiseCurve->yValues[3] = 100.0f;
              s.noiseCurve->xValues[200] = 300.0f; s.noiseCurve->yValues[200] = 100.0f; }, true },
        { "filled curve with two points",
          [] (DenoiserSpectrum& s) {
              s.signalCurve->xValues[0] = 100.0f; s.signalCurve->yValues[0] = 100.0f;
              s.signalCurve->xValues[255] = 300.0f; s.signalCurve->yValues[255] = 100.0f; }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        for (auto* curve : view.curves)
        {
            // Every curve is reset to 256 undefined points before each case, so one case's values
            // do not leak into the next.
            curve->xValues.assign (256, Curve::UNDEFINED_VALUE);
            curve->yValues.assign (256, Curve::UNDEFINED_VALUE);
        }
        c.prepare (spectrum);
        const auto image = render();
        // Drawing "something" means more than 200 pixels differ from the reference.
        if (c.drawsSomething)
            EXPECT_GT (countDifferentPixels (empty, image), 200);
        else
            EXPECT_EQ (countDifferentPixels (empty, image), 0);
    }

    // The two-point filled area covers the view's bottom between its points, and lw beyond them.
    for (auto* curve : view.curves)
        curve->clearValues();
    // The two points are at x 100 and x 300, 100 pixels above the bottom, which puts the contour
    // on row 98.
    spectrum.signalCurve->xValues[0] = 100.0f;
    spectrum.signalCurve->yValues[0] = 100.0f;
    spectrum.signalCurve->xValues[255] = 300.0f;
    spectrum.signalCurve->yValues[255] = 100.0f;
    const auto image = render();
    // The width-2 stroke reaches past both points, so x 99 and x 301 on row 97 show the line
    // colour.
    EXPECT_TRUE (near (pixel (image, 99, 97), 64, 64, 255)) << describe (pixel (image, 99, 97));
    EXPECT_TRUE (near (pixel (image, 301, 97), 64, 64, 255)) << describe (pixel (image, 301, 97));
    EXPECT_TRUE (near (pixel (image, 95, 123), 0, 0, 0)) << describe (pixel (image, 95, 123));
    EXPECT_TRUE (near (pixel (image, 97, 123), 64, 64, 255)) << describe (pixel (image, 97, 123)); // left edge stroke at x 98
}

TEST_F (DisplaySpectrum, FedCurvesAreDrawn)
{
    // A spectrum of ones (0 dB) fed once through the display's feeders reaches the picture.
    std::vector<float> ones (1025, 1.0f);
    // A spectrum of 1025 ones is 0 dB in every bin, which lies inside the -119 to 10 dB range, so
    // each feeder produces drawable points for its curve.
    spectrum.signalSmooth->setValues (ones);
    spectrum.noiseSmooth->setValues (ones);
    spectrum.noiseProfileSmooth->setValues (ones);
    const auto image = render();
    savePictureIfAsked (image, "spectrum-fed");

    // The lambda runs at once, clearing the fed values after the fed image was taken and rendering
    // the empty picture to compare against.
    const auto empty = [this]
    {
        for (auto* curve : view.curves)
            curve->clearValues();
        return render();
    }();
    // More than 1000 differing pixels shows that all three fed curves together changed the picture
    // well beyond edge noise.
    EXPECT_GT (countDifferentPixels (empty, image), 1000);
}
