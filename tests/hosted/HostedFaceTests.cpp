#include "BundleLoaded.h"
#include "FaceCapture.h"
#include "FaceTestSupport.h"
#include "TestDataPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <iterator>
#include <numeric>
#include <vector>

using namespace zr7test;

// The face the built bundle shows in a real window, read back from the screen the way
// zr7-render's --face reads it. It must be exactly the face this platform draws headless,
// and the committed face (drawn on Linux) in geometry and colour: only the glyphs of its
// text may differ, since they come from the platform's fonts.

namespace
{
struct FaceDifference
{
    std::vector<int> inTextBox = std::vector<int> (std::size (faceTextBoxes), 0);
    int elsewhere = 0, largestElsewhere = 0;
    juce::Rectangle<int> elsewhereBounds;

    int inText() const { return std::accumulate (inTextBox.begin(), inTextBox.end(), 0); }
};

/** Pixels further apart than the screen's rounding, told apart by where they are. */
FaceDifference compare (const juce::Image& a, const juce::Image& b)
{
    FaceDifference difference;

    for (int y = 0; y < a.getHeight(); ++y)
    {
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto distance = channelDistance (a.getPixelAt (x, y), b.getPixelAt (x, y));

            if (distance <= 2)
                continue;

            const auto box = std::find_if (std::begin (faceTextBoxes), std::end (faceTextBoxes),
                                           [x, y] (const auto& textBox) { return textBox.expanded (2).contains (x, y); });

            if (box != std::end (faceTextBoxes))
            {
                ++difference.inTextBox[(size_t) (box - std::begin (faceTextBoxes))];
            }
            else
            {
                ++difference.elsewhere;
                difference.largestElsewhere = std::max (difference.largestElsewhere, distance);
                difference.elsewhereBounds = difference.elsewhereBounds.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1)
                                                                                  : difference.elsewhereBounds.getUnion ({ x, y, 1, 1 });
            }
        }
    }

    return difference;
}

/** Sharp steps between neighbours in a box: the strokes of its text, not the gradients
    behind them. */
int inkIn (const juce::Image& image, juce::Rectangle<int> box)
{
    int steps = 0;

    for (int y = box.getY(); y < box.getBottom(); ++y)
        for (int x = box.getX() + 1; x < box.getRight(); ++x)
            steps += channelDistance (image.getPixelAt (x, y), image.getPixelAt (x - 1, y)) > 40 ? 1 : 0;

    return steps;
}

/** Keeps an image for a look when a comparison fails, in a new temporary folder. */
juce::String keep (const juce::Image& image, const char* name)
{
    const auto folder = juce::File::createTempFile ("zr7-face");
    folder.createDirectory();
    const auto file = folder.getChildFile (name);
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat().writeImageToStream (image, stream);
    return file.getFullPathName();
}
} // namespace

TEST (HostedFace, WindowShowsThePlatformsFaceAndTheCommittedOneButForItsText)
{
    HostedBundle host;
    ASSERT_TRUE (loaded (host));

    const auto shown = zr7::captureEditorFromScreen (*host.instance);
    const auto drawnHere = renderFaceWhile (false);
    const auto committedFile = juce::File (ZR7_REFERENCE_DIR).getChildFile ("face-active.png");
    const auto committed = juce::ImageFileFormat::loadFrom (committedFile);
    ASSERT_TRUE (committed.isValid()) << committedFile.getFullPathName();

    // Geometry: the window is the face's size.
    ASSERT_EQ (shown.getBounds(), committed.getBounds());
    ASSERT_EQ (drawnHere.getBounds(), committed.getBounds());

    // The window shows what this platform draws, pixel for pixel, text and all.
    const auto againstHere = compare (shown, drawnHere);
    EXPECT_EQ (againstHere.elsewhere + againstHere.inText(), 0)
        << "the window differs from the face drawn headless; shown: " << keep (shown, "shown.png");

    // Against the committed face: everything but the text is the same, colours included.
    const auto againstCommitted = compare (shown, committed);
    EXPECT_EQ (againstCommitted.elsewhere, 0)
        << "outside the text, up to " << againstCommitted.largestElsewhere << " apart in "
        << againstCommitted.elsewhereBounds.toString() << "; shown: " << keep (shown, "shown.png");

    // The text is there, drawn with a font that has the glyphs: as many strokes, give or take.
    // How much it differs, box by box, is for the record.
    auto textPixels = 0;
    std::cout << "face against the committed one: " << againstCommitted.inText() << " pixels differ, all in text;"
              << " per box, differing/pixels (strokes here/committed):";

    for (size_t i = 0; i < std::size (faceTextBoxes); ++i)
    {
        const auto box = faceTextBoxes[i].expanded (2);
        const auto inkShown = inkIn (shown, box), inkCommitted = inkIn (committed, box);
        EXPECT_GE (inkShown * 2, inkCommitted) << "text box " << faceTextBoxes[i].toString();
        EXPECT_LE (inkShown, inkCommitted * 2) << "text box " << faceTextBoxes[i].toString();
        textPixels += box.getWidth() * box.getHeight();
        std::cout << " " << againstCommitted.inTextBox[i] << "/" << box.getWidth() * box.getHeight()
                  << " (" << inkShown << "/" << inkCommitted << ")";
    }

    std::cout << " (of " << textPixels << " pixels in the text boxes, " << committed.getWidth() * committed.getHeight()
              << " in all)" << std::endl;
    RecordProperty ("textPixelsThatDiffer", againstCommitted.inText());
}
