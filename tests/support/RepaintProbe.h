#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zr7test
{
/** Sees every repaint request of the component it is installed on.

    A component that is not on the desktop has no peer to collect its dirty region; its
    cached-image hook is the one place the framework reports each repaint() to, synchronously.
*/
struct RepaintProbe : public juce::CachedComponentImage
{
    int wholeRepaints = 0;
    int partialRepaints = 0;

    int total() const { return wholeRepaints + partialRepaints; }

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        ++wholeRepaints;
        return true;
    }
    bool invalidate (const juce::Rectangle<int>&) override
    {
        ++partialRepaints;
        return true;
    }
    void releaseResources() override {}
};
} // namespace zr7test
