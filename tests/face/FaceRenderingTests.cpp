#include "FaceTestSupport.h"
#include "TestDataPaths.h"

#include <gtest/gtest.h>
#include <vector>

using namespace zr7test;

// The face is rendered with the software renderer, as a host window would get it, and probed
// against colours worked out here from the face's geometry. Text is kept out of the probes:
// the default typeface differs between machines.
namespace
{
const juce::Colour background { 0xff101013 };
const juce::Colour gloss = juce::Colours::white.withAlpha (0.25f);

juce::Colour enclosureAt (int x, int y)
{
    return gradientAt (juce::Colour (0xfffaf4e2), { 5, 5 }, juce::Colour (0xffd8cbab), { 275, 395 }, pixelCentre (x, y));
}

juce::Colour footswitchBaseAt (int x, int y)
{
    return gradientAt (juce::Colour (0xfff0f0f4), { 114, 296 }, juce::Colour (0xff83838c), { 166, 348 }, pixelCentre (x, y));
}

juce::Colour footswitchCapAt (int x, int y, double drop)
{
    return gradientAt (juce::Colour (0xffdcdce1), { 121, 303 + drop }, juce::Colour (0xff8f8f98), { 159, 341 + drop }, pixelCentre (x, y));
}

const juce::Image& activeFace()
{
    static const auto image = renderFaceWhile (false);
    return image;
}

const juce::Image& bypassedFace()
{
    static const auto image = renderFaceWhile (true);
    return image;
}

/** Every text box of the face, grown by a few pixels for glyphs that overhang their box. */
std::vector<juce::Rectangle<int>> textRegions()
{
    const juce::Rectangle<int> boxes[] = {
        { 0, 16, 280, 20 },   // maker
        { 0, 38, 280, 36 },   // model
        { 0, 76, 280, 16 },   // effect
        { 158, 102, 60, 12 }, // state word
        { 24, 122, 76, 14 },  // knob labels
        { 102, 122, 76, 14 },
        { 180, 122, 76, 14 },
        { 0, 360, 280, 12 }, // bypass caption
        { 0, 378, 280, 12 }, // credit line
    };

    std::vector<juce::Rectangle<int>> regions;

    for (const auto& box : boxes)
        regions.push_back (box.expanded (3));

    return regions;
}
} // namespace

//==============================================================================
TEST (FacePainting, BackgroundMarginAndEnclosureGradient)
{
    for (const auto* face : { &activeFace(), &bypassedFace() })
    {
        ASSERT_EQ (face->getWidth(), 280);
        ASSERT_EQ (face->getHeight(), 400);

        // The 5-pixel margin, and outside the enclosure's rounded corners.
        for (const auto& margin : { juce::Point<int> (0, 0), juce::Point<int> (3, 200), juce::Point<int> (140, 397),
                                    juce::Point<int> (279, 399), juce::Point<int> (6, 6), juce::Point<int> (273, 393),
                                    juce::Point<int> (273, 6), juce::Point<int> (6, 393) })
            EXPECT_TRUE (pixelIs (*face, margin.x, margin.y, background));

        // The diagonal gradient near each corner, clear of outline, gloss, screws and text.
        for (const auto& inside : { juce::Point<int> (7, 30), juce::Point<int> (30, 7), juce::Point<int> (272, 30),
                                    juce::Point<int> (7, 370), juce::Point<int> (272, 360), juce::Point<int> (140, 230) })
            EXPECT_TRUE (pixelIs (*face, inside.x, inside.y, enclosureAt (inside.x, inside.y), 2));

        // The gloss panel lies over the upper part only: it ends at y 174.8.
        EXPECT_TRUE (pixelIs (*face, 15, 160, over (enclosureAt (15, 160), gloss), 3));
        EXPECT_TRUE (pixelIs (*face, 101, 173, over (enclosureAt (101, 173), gloss), 3));
        EXPECT_TRUE (pixelIs (*face, 101, 175, enclosureAt (101, 175), 2));
    }
}

TEST (FacePainting, LampLitWithGlowOnlyWhileActive)
{
    const juce::Colour glow = juce::Colour (0xffff3b30).withAlpha (0.3f);

    using namespace zr7::face;
    EXPECT_TRUE (pixelIs (activeFace(), lampPixelX, lampPixelY, juce::Colour (lampLit)));
    EXPECT_TRUE (pixelIs (bypassedFace(), lampPixelX, lampPixelY, juce::Colour (lampDark)));

    // Between the bezel (9.5) and the outer glow (14.7), either side of the lamp's centre (140, 108).
    for (const int x : { 152, 127 })
    {
        const auto base = over (enclosureAt (x, 108), gloss);
        EXPECT_TRUE (pixelIs (activeFace(), x, 108, over (base, glow), 3));
        EXPECT_TRUE (pixelIs (bypassedFace(), x, 108, base, 3));
    }
}

TEST (FacePainting, FootswitchCapDropsWhileItsBaseStays)
{
    const auto highlight = juce::Colours::white.withAlpha (0.5f);

    // The base between its rim and the cap is the same in both states.
    for (const auto* face : { &activeFace(), &bypassedFace() })
        EXPECT_TRUE (pixelIs (*face, 140, 299, footswitchBaseAt (140, 299), 2));

    // The cap highlight spans y 308..316 with the cap up and 309.5..317.5 with it lowered,
    // so its first row loses the highlight and the row below its end gains it.
    EXPECT_TRUE (pixelIs (activeFace(), 135, 308, over (footswitchCapAt (135, 308, 0.0), highlight), 3));
    EXPECT_TRUE (pixelIs (bypassedFace(), 135, 308, footswitchCapAt (135, 308, 1.5), 3));
    EXPECT_TRUE (pixelIs (activeFace(), 135, 316, footswitchCapAt (135, 316, 0.0), 3));
    EXPECT_TRUE (pixelIs (bypassedFace(), 135, 316, over (footswitchCapAt (135, 316, 1.5), highlight), 3));

    // Lowered by exactly 1.5, the highlight's first and last rows are half covered.
    const auto halfHighlight = juce::Colours::white.withAlpha (0.25f);
    EXPECT_TRUE (pixelIs (bypassedFace(), 135, 309, over (footswitchCapAt (135, 309, 1.5), halfHighlight), 4));
    EXPECT_TRUE (pixelIs (bypassedFace(), 135, 317, over (footswitchCapAt (135, 317, 1.5), halfHighlight), 4));
}

TEST (FacePainting, ScrewsSitTwentyTwoInFromEachCornerWithTheirSlots)
{
    const struct { float x, y, slotAngle; } screws[] = {
        { 22, 22, 0.6f },
        { 258, 22, 2.1f },
        { 22, 378, 1.2f },
        { 258, 378, 2.8f },
    };

    for (const auto& screw : screws)
    {
        SCOPED_TRACE (testing::Message() << "screw at (" << screw.x << ", " << screw.y << ")");
        const juce::Point<float> centre (screw.x, screw.y);
        const juce::Point<float> along (std::cos (screw.slotAngle), std::sin (screw.slotAngle));
        const juce::Point<float> across (-along.y, along.x);

        // The head's gradient either side of the slot.
        for (const auto side : { 3.0f, -3.0f })
        {
            const auto p = (centre + across * side).toInt();
            const auto head = gradientAt (juce::Colour (0xffe8e8ec), { screw.x - 5.0, screw.y - 5.0 },
                                          juce::Colour (0xff7d7d85), { screw.x + 5.0, screw.y + 5.0 },
                                          pixelCentre (p.x, p.y));
            EXPECT_TRUE (pixelIs (activeFace(), p.x, p.y, head, 3));
        }

        // The darkest pixels of the head are the slot's, along its angle.
        int slotPixels = 0;

        for (int y = (int) screw.y - 6; y <= (int) screw.y + 6; ++y)
        {
            for (int x = (int) screw.x - 6; x <= (int) screw.x + 6; ++x)
            {
                if (activeFace().getPixelAt (x, y).getRed() >= 0x50)
                    continue;

                ++slotPixels;
                const auto offset = juce::Point<float> ((float) x + 0.5f, (float) y + 0.5f) - centre;
                const auto fromSlotLine = std::abs (offset.x * across.x + offset.y * across.y);
                const auto alongSlot = std::abs (offset.x * along.x + offset.y * along.y);
                EXPECT_LE (fromSlotLine, 1.2f) << "dark pixel (" << x << ", " << y << ") off the slot";
                EXPECT_LE (alongSlot, 4.8f) << "dark pixel (" << x << ", " << y << ") beyond the slot";
            }
        }

        EXPECT_GE (slotPixels, 5);
    }
}

TEST (FacePainting, BypassChangesOnlyTheLampTheStateWordAndTheCap)
{
    const juce::Rectangle<int> lamp (125, 93, 31, 31);
    const juce::Rectangle<int> stateWord (155, 99, 66, 18);
    const juce::Rectangle<int> cap (120, 302, 40, 42);
    int changedInLamp = 0, changedInWord = 0, changedInCap = 0;

    for (int y = 0; y < 400; ++y)
    {
        for (int x = 0; x < 280; ++x)
        {
            if (activeFace().getPixelAt (x, y) == bypassedFace().getPixelAt (x, y))
                continue;

            const juce::Point<int> p (x, y);
            changedInLamp += lamp.contains (p) ? 1 : 0;
            changedInWord += stateWord.contains (p) && ! lamp.contains (p) ? 1 : 0;
            changedInCap += cap.contains (p) ? 1 : 0;

            EXPECT_TRUE (lamp.contains (p) || stateWord.contains (p) || cap.contains (p))
                << "pixel (" << x << ", " << y << ") changed with bypass";
        }
    }

    EXPECT_GT (changedInLamp, 0);
    EXPECT_GT (changedInWord, 0);
    EXPECT_GT (changedInCap, 0);
}

//==============================================================================
// Compares fresh renders with the committed images in tests/reference. After an intended
// change to the face, regenerate them with scripts/update-face-references and look at them.
TEST (FaceReference, MatchesTheCommittedImages)
{
    const juce::File referenceDir (ZR7_REFERENCE_DIR);
    const auto regions = textRegions();
    juce::File freshDir;

    for (const auto& c : referenceFaces)
    {
        SCOPED_TRACE (c.fileName);
        const auto& face = c.bypassed ? bypassedFace() : activeFace();
        const auto file = referenceDir.getChildFile (c.fileName);
        const auto reference = juce::ImageFileFormat::loadFrom (file);
        ASSERT_TRUE (reference.isValid()) << file.getFullPathName() << " is missing: run scripts/update-face-references";
        ASSERT_EQ (reference.getBounds(), face.getBounds());

        constexpr int tolerance = 2;
        std::vector<int> changedInRegion (regions.size(), 0);
        int changedElsewhere = 0;

        for (int y = 0; y < reference.getHeight(); ++y)
        {
            for (int x = 0; x < reference.getWidth(); ++x)
            {
                if (channelDistance (reference.getPixelAt (x, y), face.getPixelAt (x, y)) <= tolerance)
                    continue;

                const auto region = std::find_if (regions.begin(), regions.end(), [x, y] (const auto& r)
                                                  { return r.contains (x, y); });

                if (region == regions.end())
                    ++changedElsewhere;
                else
                    ++changedInRegion[(size_t) (region - regions.begin())];
            }
        }

        // Glyphs may be shaped a little differently on another machine, nothing else may change.
        EXPECT_EQ (changedElsewhere, 0);

        for (size_t i = 0; i < regions.size(); ++i)
            EXPECT_LE (changedInRegion[i], regions[i].getWidth() * regions[i].getHeight() / 5)
                << "text region " << regions[i].toString();

        // The fresh render goes into a folder of the test's own, for a look.
        if (HasFailure())
        {
            if (freshDir == juce::File())
            {
                freshDir = juce::File::createTempFile ("zr7-face"); // a fresh name, taken as a folder
                ASSERT_TRUE (freshDir.createDirectory());
            }

            juce::FileOutputStream stream (freshDir.getChildFile (c.fileName));
            juce::PNGImageFormat().writeImageToStream (face, stream);
            ADD_FAILURE() << "fresh render written to " << freshDir.getChildFile (c.fileName).getFullPathName();
        }
    }
}
