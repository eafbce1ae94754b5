#include "FaceTestSupport.h"
#include "TestDataPaths.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <iterator>
#include <vector>

using namespace zr7test;

// The face at twice its size, as a host on a high-density screen asks for it, against its
// committed image: regenerated with the 1x images by ZR7_UPDATE_REFERENCES=1.
TEST (FaceReference, TwiceTheSizeMatchesTheCommittedImage)
{
    constexpr float scale = 2.0f;
    const juce::File file = juce::File (ZR7_REFERENCE_DIR).getChildFile ("face-active-2x.png");

    Zr7Processor processor;
    Zr7Editor editor (processor);
    const auto face = editor.createComponentSnapshot (editor.getLocalBounds(), true, scale);
    ASSERT_EQ (face.getBounds(), juce::Rectangle<int> (0, 0, 560, 800));

    if (juce::SystemStats::getEnvironmentVariable ("ZR7_UPDATE_REFERENCES", {}) == "1")
    {
        file.deleteFile();
        juce::FileOutputStream stream (file);
        ASSERT_TRUE (stream.openedOk());
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (face, stream));
        return;
    }

    const auto reference = juce::ImageFileFormat::loadFrom (file);
    ASSERT_TRUE (reference.isValid()) << file.getFullPathName() << " is missing; run with ZR7_UPDATE_REFERENCES=1";
    ASSERT_EQ (reference.getBounds(), face.getBounds());

    // The face's text boxes, grown for overhanging glyphs: glyphs may be shaped a little
    // differently on another machine, nothing else may change.
    const auto& textBoxes = faceTextBoxes;

    std::vector<int> changedInBox (std::size (textBoxes), 0);
    int changedElsewhere = 0;

    for (int y = 0; y < face.getHeight(); ++y)
    {
        for (int x = 0; x < face.getWidth(); ++x)
        {
            if (channelDistance (reference.getPixelAt (x, y), face.getPixelAt (x, y)) <= 2)
                continue;

            const auto onFace = juce::Point<int> (x, y) / 2;
            const auto box = std::find_if (std::begin (textBoxes), std::end (textBoxes), [onFace] (const auto& b)
                                           { return b.expanded (3).contains (onFace); });

            if (box == std::end (textBoxes))
                ++changedElsewhere;
            else
                ++changedInBox[(size_t) (box - std::begin (textBoxes))];
        }
    }

    EXPECT_EQ (changedElsewhere, 0);

    for (size_t i = 0; i < changedInBox.size(); ++i)
        EXPECT_LE (changedInBox[i], textBoxes[i].expanded (3).getWidth() * textBoxes[i].expanded (3).getHeight() * 4 / 5)
            << "text box " << textBoxes[i].toString();
}
