/*
 * Checks the answers a host reads from Zr7Processor without playing any audio: which input/output
 * layouts it accepts, the buses it starts with, its fixed name, program and bypass answers, the
 * editor it opens and its size, and what the plug-in factory returns. Each test builds its own
 * processor, so no test depends on state left by another.
 */
#include "BusLayouts.h"
#include "PluginEditor.h"

#include <gtest/gtest.h>

TEST (HostContract, AcceptsExactlyMonoAndStereoPairs)
{
    Zr7Processor processor;

    // busLayoutCases pairs input and output channel sets with whether they must be accepted; the
    // failure message names both sets so a wrong answer shows which pair it was.
    for (const auto& c : zr7test::busLayoutCases())
        EXPECT_EQ (processor.checkBusesLayoutSupported (zr7test::layoutOf (c)), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();

    // A layout holding no buses at all must be refused.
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
    // MIDI, tail, precision and the host bypass are checked where hosts see them, through
    // the built bundle (HostedBundle.ListsFourParametersThenTheHostBypass).
    EXPECT_EQ (processor.getName(), "ZR-7 Delay");
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_EQ (processor.getBypassParameter(), nullptr);

    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    // With a single program, selecting index 5 and renaming are both ignored: the current program
    // stays 0 and every name, even for the out-of-range index, stays empty.
    processor.setCurrentProgram (5);
    processor.changeProgramName (0, "renamed");
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "");
    EXPECT_EQ (processor.getProgramName (5), "");
}

TEST (HostContract, EditorIsThePedalFaceAtItsFixedSize)
{
    Zr7Processor processor;
    // The unique_ptr destroys the editor at the end of the test, while the message manager set up
    // in main is still alive.
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    ASSERT_NE (dynamic_cast<Zr7Editor*> (editor.get()), nullptr);
    EXPECT_EQ (editor->getWidth(), 280);
    EXPECT_EQ (editor->getHeight(), 400);
}

TEST (HostContract, FactoryMakesAFreshProcessor)
{
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    ASSERT_NE (dynamic_cast<Zr7Processor*> (processor.get()), nullptr);
}
