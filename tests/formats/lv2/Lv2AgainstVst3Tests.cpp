// The LV2 build renders what the VST3 build renders through zr7-render, bit for bit: the
// input at the defaults, at the knobs' ends, bypassed, in blocks of a length neither build
// would choose, off the knobs' grid, and with the parameters reaching the LV2 build through
// its control ports, patch:Set messages or a saved state.

#include "InAProcessOfItsOwn.h"
#include "Lv2Hosting.h"
#include "Lv2TestPaths.h"
#include "RenderTool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zr7test::lv2
{
namespace
{
constexpr auto renderLimit = std::chrono::seconds (120); // one render through the LV2 build, 3 s of tail
constexpr int vst3RenderSeconds = 120; // the same through zr7-render
constexpr double tailSeconds = 3.0;

struct AgainstVst3Row
{
    const char* name;
    std::vector<std::string> options; // zr7-render's words, and the LV2 host's own
};

const AgainstVst3Row againstVst3Rows[]{
    {"Defaults", {}},
    {"KnobsTurned", {"--time", "0.3", "--feedback", "0.6", "--level", "0.7"}},
    {"KnobsAtTheirTops", {"--time", "1", "--feedback", "1", "--level", "1"}},
    {"TimeAtItsBottom", {"--time", "0", "--feedback", "0.25", "--level", "0.25"}},
    {"Bypassed", {"--time", "0.3", "--feedback", "0.6", "--level", "0.7", "--bypass", "on"}},
    {"InBlocksOf333Frames", {"--time", "0.3", "--feedback", "0.6", "--level", "0.7", "--block", "333"}},
    {"ThroughASavedState", {"--time", "0.8", "--feedback", "0.45", "--level", "0.9", "--via-state"}},
    {"ThroughPatchSet", {"--time", "0.25", "--feedback", "0.6", "--level", "0.75", "--via-patch"}},
    {"OffTheKnobsGrid", {"--time", "0.12345", "--feedback", "0.9999", "--level", "0.0005"}},
};

/** Empty when both hold the same samples bit for bit; else where and how they differ. */
std::string differenceBetween (const Audio& a, const Audio& b)
{
    if (a.channels != b.channels || a.sampleRate != b.sampleRate || a.samples.size() != b.samples.size())
        return std::to_string (a.channels) + " channels, " + std::to_string (a.sampleRate) + " Hz, " + std::to_string (a.frames())
               + " frames against " + std::to_string (b.channels) + ", " + std::to_string (b.sampleRate) + " Hz, "
               + std::to_string (b.frames()) + " frames";

    size_t differing = 0;
    size_t firstDifference = 0;
    double largest = 0.0;

    for (size_t i = 0; i < a.samples.size(); ++i)
    {
        if (std::memcmp (&a.samples[i], &b.samples[i], sizeof (float)) != 0)
        {
            if (differing++ == 0)
                firstDifference = i;

            largest = std::max (largest, std::abs ((double) a.samples[i] - (double) b.samples[i]));
        }
    }

    if (differing == 0)
        return {};

    return std::to_string (differing) + " of " + std::to_string (a.samples.size()) + " samples differ, the first at frame "
           + std::to_string (firstDifference / (size_t) a.channels) + " channel " + std::to_string (firstDifference % (size_t) a.channels)
           + ", largest difference " + std::to_string (largest);
}

/** A row as GoogleTest names it in its messages. */
void PrintTo (const AgainstVst3Row& row, std::ostream* out) { *out << row.name; }

class Lv2AgainstVst3 : public testing::TestWithParam<AgainstVst3Row>
{
};

TEST_P (Lv2AgainstVst3, RendersTheVst3BuildsSamplesBitForBit)
{
    const auto& row = GetParam();
    const auto& input = demoPhrase();
    const TemporaryFolder folder;
    const auto inPath = folder.path + "/input.wav", vst3Output = folder.path + "/vst3.wav";
    zr7::wav::writeWav (inPath, input);

    // The options only the LV2 host has stay with it.
    std::vector<std::string> renderArguments{ZR7_RENDER_TOOL, inPath, "--plugin", ZR7_VST3_BUNDLE, "--tail", "3", "-o", vst3Output};
    const auto& options = row.options;

    for (size_t i = 0; i < options.size(); ++i)
        if (options[i] != "--via-state" && options[i] != "--via-patch" && options[i] != "--block" && (i == 0 || options[i - 1] != "--block"))
            renderArguments.push_back (options[i]);

    runProgram (renderArguments, folder.path + "/zr7-render.log", vst3RenderSeconds);
    const auto vst3 = zr7::wav::readWav (vst3Output);

    inAProcessOfItsOwn (renderLimit,
                        [&]
                        {
                            auto settings = settingsFrom (options, 0);
                            settings.tailSeconds = tailSeconds;
                            const auto difference = differenceBetween (vst3, renderedThrough (ZR7_LV2_URI, input, settings));
                            EXPECT_TRUE (difference.empty()) << "the LV2 build against the VST3 build: " << difference;
                        });
}

INSTANTIATE_TEST_SUITE_P (Rows, Lv2AgainstVst3, testing::ValuesIn (againstVst3Rows), [] (const testing::TestParamInfo<AgainstVst3Row>& row)
                          { return std::string (row.param.name); });
} // namespace
} // namespace zr7test::lv2
