/*
 * Checks the processor against what a host asks of it: which bus layouts it accepts, the buses it
 * starts with, its fixed answers on MIDI, tail, precision, bypass parameter and programs, its
 * editor's type and size, and the factory function. Each test builds its own processor and queries
 * it without preparing it for playback.
 */
#include "PluginEditor.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

TEST (HostContract, AcceptsExactlyMonoAndStereoPairs)
{
    using Set = juce::AudioChannelSet;
    const auto disabled = Set::disabled();

    // Only a matching mono or stereo pair is accepted; mismatched widths, a disabled side, 5.1 and
    // two discrete channels (a different set from stereo) must all be refused.
    const struct { Set in, out; bool accepted; } cases[] = {
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { disabled, Set::stereo(), false },
        { Set::stereo(), disabled, false },
        { disabled, disabled, false },
        { Set::create5point1(), Set::create5point1(), false },
        { Set::discreteChannels (2), Set::discreteChannels (2), false },
    };

    Zr7Processor processor;

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }

    // A layout holding neither an input nor an output bus must also be refused.
    juce::AudioProcessor::BusesLayout noBuses;
    EXPECT_FALSE (processor.checkBusesLayoutSupported (noBuses));
}

TEST (HostContract, BusesStartAsStereoInputAndOutput)
{
    Zr7Processor processor;
    ASSERT_EQ (processor.getBusCount (true), 1);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getMainBusNumInputChannels(), 2);
    EXPECT_EQ (processor.getMainBusNumOutputChannels(), 2);
    EXPECT_TRUE (processor.getBus (true, 0)->isEnabledByDefault());
}

TEST (HostContract, ConstantAnswers)
{
    Zr7Processor processor;
    EXPECT_EQ (processor.getName(), "ZR-7 Delay");
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());
    EXPECT_EQ (processor.getBypassParameter(), nullptr);

    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    // Selecting program 5 and renaming program 0 must change nothing: the current program stays 0
    // and every name, even for index 5, which is out of range, stays empty.
    processor.setCurrentProgram (5);
    processor.changeProgramName (0, "renamed");
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "");
    EXPECT_EQ (processor.getProgramName (5), "");
}

TEST (HostContract, EditorIsThePedalFaceAtItsFixedSize)
{
    Zr7Processor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    // The editor must be the processor's own editor class, and at a fixed 280 by 400 pixels.
    ASSERT_NE (dynamic_cast<Zr7Editor*> (editor.get()), nullptr);
    EXPECT_EQ (editor->getWidth(), 280);
    EXPECT_EQ (editor->getHeight(), 400);
}

TEST (HostContract, FactoryMakesAFreshProcessor)
{
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    ASSERT_NE (dynamic_cast<Zr7Processor*> (processor.get()), nullptr);
}
