/*
 * Checks the four parameters as a host sees them: their order, IDs, names, flags, defaults and
 * display text, and where a value set through setValueNotifyingHost actually lands. Expected
 * floats go through onGrid so that each comparison can be exact equality against the framework's
 * 0.001 grid rather than a tolerance.
 */
#include "ParameterAccess.h"

#include <gtest/gtest.h>

using namespace zr7test;

TEST (Parameters, FourInOrderWithTheirNamesAndDefaults)
{
    Zr7Processor processor;
    const auto& parameters = processor.getParameters();
    ASSERT_EQ (parameters.size(), 4);

    // The IDs spelled out: hosts store projects under them, so they must never change.
    const struct { const char* id; const char* name; float value; const char* text; } expected[] = {
        { "time", "Time", 0.5f, "0.500" },
        { "feedback", "Feedback", onGrid (0.35f), "0.350" },
        { "level", "Level", 0.5f, "0.500" },
        { "bypass", "Bypass", 0.0f, "Off" },
    };

    // The index follows the parameter order, which must match the order of the expected table.
    for (int i = 0; i < 4; ++i)
    {
        const auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]);
        ASSERT_NE (parameter, nullptr);
        EXPECT_EQ (parameter->paramID, expected[i].id);
        EXPECT_EQ (parameter->getName (100), expected[i].name);
        EXPECT_EQ (parameter->getVersionHint(), 1);
        EXPECT_EQ (parameter->getLabel(), "");
        EXPECT_TRUE (parameter->isAutomatable());
        EXPECT_FALSE (parameter->isMetaParameter());
        EXPECT_EQ (parameter->getCategory(), juce::AudioProcessorParameter::genericParameter);
        // Compared exactly: the feedback default of 0.35 is stored as its grid point, onGrid
        // (0.35f), which differs from 0.35f.
        EXPECT_EQ (raw (processor, expected[i].id), expected[i].value) << expected[i].id;
        EXPECT_EQ (parameter->getCurrentValueAsText(), expected[i].text);
    }

    // Only the fourth parameter is a bool, which gives its "Off" text.
    EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (parameters[3]), nullptr);
    EXPECT_EQ (raw (processor, zr7::ids::feedback), 0.35000002f); // the snapped default, not 0.35f
}

TEST (Parameters, ValuesSnapToTheGridAndTheRange)
{
    // 0.12345 lands on the 0.123 grid point; level values outside 0..1 clamp to the ends; bypass
    // switches on from 0.5 up, so 0.49 reads 0 and 2.0 reads 1.
    const struct { const char* id; float normalised; float expected; } cases[] = {
        { zr7::ids::time, 0.25f, onGrid (0.25f) },
        { zr7::ids::time, 0.12345f, onGrid (0.123f) },
        { zr7::ids::feedback, 0.7f, onGrid (0.7f) },
        { zr7::ids::level, 1.7f, 1.0f },
        { zr7::ids::level, -0.3f, 0.0f },
        { zr7::ids::bypass, 0.49f, 0.0f },
        { zr7::ids::bypass, 0.5f, 1.0f },
        { zr7::ids::bypass, 2.0f, 1.0f },
    };

    for (const auto& c : cases)
    {
        // A fresh processor per case, so a value set by an earlier case cannot carry over.
        Zr7Processor processor;
        setNormalised (processor, c.id, c.normalised);
        EXPECT_EQ (raw (processor, c.id), c.expected) << c.id << " set to " << c.normalised;
    }

    // 0.001f times 700 in float gives 0.70000005f, not 0.7f; this pins the rounding the cases
    // above rely on.
    EXPECT_EQ (onGrid (0.7f), 0.70000005f);
}
