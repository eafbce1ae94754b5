#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace zr7test
{
/** The accessibility events our own code posts through the framework, as a screen reader
    would get them. JUCE 7 has no accessibility back end on Linux, where posting one does
    nothing, so the test build listens in at the call (the linker wraps it) and passes each
    event on to the framework unchanged. Message thread only. */
struct AccessibilityEventLog
{
    AccessibilityEventLog();
    ~AccessibilityEventLog();

    /** The events posted for this handler since the log was made or last cleared. */
    std::vector<juce::AccessibilityEvent> eventsFor (const juce::AccessibilityHandler&) const;
    void clear();

    std::vector<std::pair<const juce::AccessibilityHandler*, juce::AccessibilityEvent>> posted;
};
} // namespace zr7test
