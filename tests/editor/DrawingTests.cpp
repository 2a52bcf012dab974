// The window as the software renderer draws it, checked pixel by pixel: background, header
// stripes, title, headings, captions, value texts and the knobs' track, value arc, body
// and pointer. Points come from the window's geometry, so a misplaced shape or a wrong
// colour shows as a wrong pixel.

#include "EditorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <stdexcept>

namespace
{
using namespace editortest;

// A knob's slider is (x, row + 16, 96, 96); its drawing area is the top 96 x 80 (the value
// box takes the rest), shrunk by 6: radius 34 for the arcs, 27 for the body, centred at
// (48, 40) in the slider.
constexpr float kArcRadius = 34.0f;
constexpr float kBodyRadius = 27.0f;

const juce::Colour kTrack = over (juce::Colour (0x99000000), kBg);
const juce::Colour kBody { 0xFF3D3D3A };
const juce::Colour kWhitesmoke { 0xFFF5F5F5 };

juce::Point<float> knobCentre (const KnobCase& knob)
{
    return { static_cast<float> (knob.x) + 48.0f, static_cast<float> (knob.rowTop + 16) + 40.0f };
}

// The pixel holding the point at this angle (degrees clockwise from 12 o'clock) and radius.
// Every point of that pixel lies within 1.42 of the point, so at radius 34 it is fully inside
// the 4-wide arcs, and 5 degrees (about 3 pixels) from an arc's end it is wholly on one side.
juce::Point<int> pixelAt (juce::Point<float> centre, float degrees, float radius)
{
    const auto radians = juce::degreesToRadians (degrees);
    return { static_cast<int> (std::floor (centre.x + radius * std::sin (radians))),
        static_cast<int> (std::floor (centre.y - radius * std::cos (radians))) };
}

void hideChildren (juce::Component& editor)
{
    for (auto* child : editor.getChildren())
        child->setVisible (false);
}

//==============================================================================
TEST (EditorDrawing, BackgroundAndThreeHeaderStripesOf240)
{
    OpenEditor open;
    const auto image = render (*open.editor);

    struct Point
    {
        int x, y;
        juce::Colour expected;
    };

    const std::vector<Point> points {
        // The stripes, at their edges and at the band's top and bottom rows.
        { 0, 0, kGreen },
        { 239, 0, kGreen },
        { 240, 0, kGold },
        { 479, 0, kGold },
        { 480, 0, kRed },
        { 719, 0, kRed },
        { 0, 43, kGreen },
        { 239, 43, kGreen },
        { 240, 43, kGold },
        { 479, 43, kGold },
        { 480, 43, kRed },
        { 719, 43, kRed },
        { 100, 22, kGreen },
        { 500, 22, kRed },
        { 715, 22, kRed },
        // The background below the band and wherever nothing else is drawn.
        { 0, 44, kBg },
        { 360, 44, kBg },
        { 719, 44, kBg },
        { 0, 379, kBg },
        { 719, 379, kBg },
        { 360, 340, kBg },
        { 5, 150, kBg },
        { 650, 150, kBg },
        { 714, 260, kBg },
        { 400, 60, kBg },
    };

    for (const auto& p : points)
    {
        SCOPED_TRACE (testing::Message() << "(" << p.x << ", " << p.y << ")");
        EXPECT_EQ (argb (image.getPixelAt (p.x, p.y)), argb (p.expected));
    }
}

TEST (EditorDrawing, TitleIsNearBlackCentredOnTheGoldStripe)
{
    OpenEditor open;
    const auto image = render (*open.editor);

    const juce::Rectangle<int> goldStripe (240, 0, 240, 44);
    const auto ink = over (juce::Colour (0xD9000000), kGold);
    ASSERT_EQ (argb (ink), "FF251E07"); // the gold scaled by 256 - 0xD9 = 39, truncated

    EXPECT_EQ (argb (inkiest (image, goldStripe, kGold)), argb (ink));
    EXPECT_TRUE (onlyInkAndBackground (image, goldStripe, kGold, ink));

    const auto bounds = inkBounds (image, goldStripe, kGold);
    EXPECT_GT (bounds.getWidth(), 80) << "the title is wider than that at 22 pixels";
    EXPECT_NEAR (bounds.getCentreX(), 360, 2);
    EXPECT_NEAR (bounds.getCentreY(), 22, 2);
}

TEST (EditorDrawing, HeadingsAreGoldAtAlphaCCLeftInTheirBands)
{
    OpenEditor open;
    hideChildren (*open.editor); // the echo row's captions overlap its heading's band
    const auto image = render (*open.editor);

    // 0xCC over the background: (0xF4 * 0xCC + 0x7F) >> 8 plus (0x14 * 52) >> 8 is 0xC6, and so on.
    const auto ink = over (juce::Colour (0xCCF4C531), kBg);
    ASSERT_EQ (argb (ink), "FFC6A02A");

    struct HeadingCase
    {
        const char* text;
        juce::Rectangle<int> band;
    };

    for (const auto& heading : { HeadingCase { "SPRING TANK", { 12, 52, 360, 16 } },
             HeadingCase { "BRASK ECHO / TONE", { 12, 200, 360, 16 } } })
    {
        SCOPED_TRACE (heading.text);
        const auto around = heading.band.expanded (8);

        EXPECT_EQ (argb (inkiest (image, around, kBg)), argb (ink));
        EXPECT_TRUE (onlyInkAndBackground (image, around, kBg, ink));

        const auto bounds = inkBounds (image, around, kBg);
        EXPECT_TRUE (heading.band.contains (bounds)) << bounds.toString().toStdString();
        EXPECT_LE (bounds.getX(), heading.band.getX() + 2) << "left-justified";
        EXPECT_NEAR (bounds.getCentreY(), heading.band.getCentreY(), 2);
    }
}

TEST (EditorDrawing, CaptionsAreGoldAndValueTextsWhitesmokeWithoutOutline)
{
    OpenEditor open;
    const auto image = render (*open.editor);

    for (const auto& knob : kKnobs)
    {
        SCOPED_TRACE (knob.caption);

        // The echo row's heading shares some caption pixels; its gold lies between too.
        const juce::Rectangle<int> caption (knob.x, knob.rowTop, 96, 16);
        EXPECT_EQ (argb (inkiest (image, caption, kBg)), argb (kGold));
        EXPECT_TRUE (onlyInkAndBackground (image, caption, kBg, kGold));

        const juce::Rectangle<int> valueBox (knob.x + 13, knob.rowTop + 16 + 80, 70, 16);
        EXPECT_EQ (argb (inkiest (image, valueBox, kBg)), argb (kWhitesmoke));
        EXPECT_TRUE (onlyInkAndBackground (image, valueBox, kBg, kWhitesmoke));

        // No outline: the box's edges show the background.
        for (int x = valueBox.getX(); x < valueBox.getRight(); ++x)
            ASSERT_EQ (argb (image.getPixelAt (x, valueBox.getY())), argb (kBg)) << "top edge at x " << x;

        for (int y = valueBox.getY(); y < valueBox.getBottom(); ++y)
        {
            ASSERT_EQ (argb (image.getPixelAt (valueBox.getX(), y)), argb (kBg)) << "left edge at y " << y;
            ASSERT_EQ (argb (image.getPixelAt (valueBox.getRight() - 1, y)), argb (kBg)) << "right edge at y " << y;
        }
    }
}

//==============================================================================
struct ArcCase
{
    P id;
    float position; // normalised parameter value, the knob's proportion of travel
    std::optional<juce::Colour> arc;
    std::vector<float> onArc; // angles the value arc covers
    std::vector<float> onTrack; // angles where only the track shows
};

// The travel runs clockwise from 216 degrees through 360 (12 o'clock) to 504 (144).
const std::vector<ArcCase> kArcCases {
    { P::mix, 0.0f, std::nullopt, {}, { 221.0f, 270.0f, 315.0f, 0.0f, 90.0f, 139.0f } },
    { P::decay, 0.25f, kGreen.interpolatedWith (kGold, 0.5f), { 221.0f, 250.0f, 283.0f }, { 293.0f, 330.0f, 45.0f, 139.0f } },
    { P::tension, 0.5f, kGold, { 221.0f, 270.0f, 355.0f }, { 5.0f, 90.0f, 139.0f } },
    { P::wobbleDepth, 1.0f, kRed, { 221.0f, 270.0f, 0.0f, 90.0f, 139.0f }, {} },
    { P::delayTime, 1.0f, kRed, { 221.0f, 300.0f, 60.0f, 139.0f }, {} },
    { P::delayMix, 0.125f, kGreen.interpolatedWith (kGold, 0.25f), { 221.0f, 247.0f }, { 257.0f, 0.0f } },
    { P::drive, 0.875f, kGold.interpolatedWith (kRed, 0.75f), { 221.0f, 0.0f, 103.0f }, { 113.0f, 139.0f } },
    { P::outGain, 0.5f, kGold, { 221.0f, 300.0f, 355.0f }, { 5.0f, 100.0f } },
};

TEST (EditorDrawing, KnobTrackValueArcBodyAndPointer)
{
    OpenEditor open;

    for (const auto& c : kArcCases)
        parameter (open.processor, c.id).setValueNotifyingHost (c.position);

    const auto image = render (*open.editor);

    for (const auto& c : kArcCases)
    {
        SCOPED_TRACE (testing::Message() << knobFor (c.id).caption << " at " << c.position);
        const auto centre = knobCentre (knobFor (c.id));

        const auto expectAt = [&] (float degrees, float radius, juce::Colour expected, const char* what)
        {
            const auto p = pixelAt (centre, degrees, radius);
            EXPECT_EQ (argb (image.getPixelAt (p.x, p.y)), argb (expected))
                << what << " at " << degrees << " degrees, radius " << radius << ", pixel " << p.toString();
        };

        for (const auto degrees : c.onArc)
            expectAt (degrees, kArcRadius, *c.arc, "value arc");

        for (const auto degrees : c.onTrack)
            expectAt (degrees, kArcRadius, kTrack, "track");

        // Nothing in the gap below the knob, nor between the body and the arcs, nor outside.
        for (const auto degrees : { 150.0f, 180.0f, 211.0f })
            expectAt (degrees, kArcRadius, kBg, "gap");

        for (const auto degrees : { 270.0f, 0.0f, 90.0f })
        {
            expectAt (degrees, kBodyRadius + 3.0f, kBg, "ring between body and arcs");
            expectAt (degrees, kArcRadius + 5.0f, kBg, "outside the arcs");
        }

        // The arcs are 4 wide: their outer edge, radius 36, is a pixel edge at 9 and 12 o'clock.
        const auto cx = static_cast<int> (centre.x);
        const auto cy = static_cast<int> (centre.y);
        EXPECT_EQ (argb (image.getPixelAt (cx - 37, cy)), argb (kBg)) << "just outside the arcs at 9 o'clock";
        EXPECT_EQ (argb (image.getPixelAt (cx, cy - 37)), argb (kBg)) << "just outside the arcs at 12 o'clock";

        // The body, away from the pointer; the pointer along the knob's angle.
        const auto pointerDegrees = 216.0f + c.position * 288.0f;

        for (const auto offset : { 90.0f, 180.0f, 270.0f })
            expectAt (pointerDegrees + offset, kBodyRadius - 3.0f, kBody, "body");

        expectAt (pointerDegrees + 180.0f, 10.0f, kBody, "body");

        const auto p = pixelAt (centre, pointerDegrees, 18.0f);
        const auto pointer = image.getPixelAt (p.x, p.y);
        EXPECT_LT (distance (pointer, kGold), distance (pointer, kBody))
            << "pointer at " << pointerDegrees << " degrees: " << argb (pointer);
    }
}

TEST (EditorDrawing, PointerStandsStraightUpAtMidTravel)
{
    OpenEditor open;
    parameter (open.processor, P::tension).setValueNotifyingHost (0.5f);
    const auto image = render (*open.editor);

    // Centre (260, 128). The pointer spans x 258.7 to 261.3 and y 128 - 25 to 128 - 10.15.
    const auto centre = knobCentre (knobFor (P::tension));
    const auto cx = static_cast<int> (centre.x);
    const auto cy = static_cast<int> (centre.y);

    struct Point
    {
        int dx, dy;
        juce::Colour expected;
    };

    const std::vector<Point> points {
        { -1, -24, kGold }, { 0, -24, kGold }, { -1, -18, kGold }, { 0, -18, kGold }, { -1, -12, kGold }, { 0, -12, kGold },
        { -3, -18, kBody }, { 2, -18, kBody }, // either side of its 2.6 width
        { -1, -26, kBody }, { 0, -26, kBody }, // above its tip, 2 inside the body's edge
        { -1, -10, kBody }, { 0, -10, kBody }, // below its end at 55 % of the body radius
    };

    for (const auto& p : points)
    {
        SCOPED_TRACE (testing::Message() << "(" << p.dx << ", " << p.dy << ") from the centre");
        EXPECT_EQ (argb (image.getPixelAt (cx + p.dx, cy + p.dy)), argb (p.expected));
    }
}
} // namespace
