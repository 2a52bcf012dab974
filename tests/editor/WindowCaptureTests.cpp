// The Standalone app's real window, captured under a virtual display by
// scripts/capture-standalone: the editor shows in it with its three header stripes. The
// wrapper draws a title bar and a banner above the editor, so the editor is found by its
// stripes rather than at fixed coordinates.

#include "EditorLayout.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <optional>

namespace
{
using tolvane::editor::kBg;
using tolvane::editor::kGold;
using tolvane::editor::kGreen;
using tolvane::editor::kRed;

constexpr int kStripe = 240;
constexpr int kBandHeight = 44;
constexpr int kEditorWidth = 720;
constexpr int kEditorHeight = 380;

std::string argb (juce::Colour colour)
{
    return colour.toDisplayString (true).toStdString();
}

// Pixels of this colour from x rightwards in the row.
int runLength (const juce::Image& image, int x, int y, juce::Colour colour)
{
    auto end = x;

    while (end < image.getWidth() && image.getPixelAt (end, y) == colour)
        ++end;

    return end - x;
}

// The top-left corner of the first row that starts with a green, a gold and a red stripe,
// each at least two thirds of its width: the editor's top-left corner.
std::optional<juce::Point<int>> findHeader (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
    {
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto green = runLength (image, x, y, kGreen);

            if (green >= 2 * kStripe / 3 && runLength (image, x + green, y, kGold) >= 2 * kStripe / 3)
                return juce::Point<int> { x, y };

            x += green;
        }
    }

    return std::nullopt;
}

juce::Image loadCapture()
{
    return juce::ImageFileFormat::loadFrom (juce::File (TOLVANE_WINDOW_CAPTURE));
}

TEST (StandaloneWindow, ShowsTheEditorWithItsHeaderStripes)
{
    const auto image = loadCapture();
    ASSERT_TRUE (image.isValid()) << "no capture at " << TOLVANE_WINDOW_CAPTURE;

    const auto corner = findHeader (image);
    ASSERT_TRUE (corner.has_value()) << "no green-gold-red header in the window";
    const auto x0 = corner->x;
    const auto y0 = corner->y;
    SCOPED_TRACE (testing::Message() << "editor at (" << x0 << ", " << y0 << ") in a " << image.getWidth() << " x "
                                     << image.getHeight() << " window");

    ASSERT_LE (x0 + kEditorWidth, image.getWidth());
    ASSERT_LE (y0 + kEditorHeight, image.getHeight());

    // The band's top row: three stripes of 240, edge to edge, and nothing of them beyond.
    EXPECT_EQ (runLength (image, x0, y0, kGreen), kStripe);
    EXPECT_EQ (runLength (image, x0 + kStripe, y0, kGold), kStripe);
    EXPECT_EQ (runLength (image, x0 + 2 * kStripe, y0, kRed), kStripe);

    struct Point
    {
        int x, y;
        juce::Colour expected;
    };

    // 44 rows tall, then the background; the selector and the title leave these alone.
    for (const auto& p : { Point { 5, kBandHeight - 1, kGreen }, Point { 245, kBandHeight - 1, kGold },
             Point { 715, kBandHeight - 1, kRed }, Point { 500, 22, kRed }, Point { 5, kBandHeight, kBg },
             Point { 360, kBandHeight, kBg }, Point { 715, kBandHeight, kBg },
             Point { 360, kEditorHeight - 1, kBg } })
    {
        SCOPED_TRACE (testing::Message() << "(" << p.x << ", " << p.y << ") in the editor");
        EXPECT_EQ (argb (image.getPixelAt (x0 + p.x, y0 + p.y)), argb (p.expected));
    }
}
} // namespace
