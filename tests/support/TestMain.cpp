#include "ScreenCapture.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

// Every test runs with the framework's message manager in place, as inside a host.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    zr7::prepareXlibForHosting();

    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
