/*
 * Records the accessibility events posted through the wrapped notify call, while a single log is
 * alive. The constructor registers the log in a pointer shared at file scope, and the destructor
 * clears it. The wrapper adds each handler and event pair to that log and then always calls on to
 * the real function.
 */
#include "AccessibilityEventLog.h"

namespace zr7test
{
namespace
{
AccessibilityEventLog* currentLog = nullptr;
}

AccessibilityEventLog::AccessibilityEventLog()
{
    // Only one log may exist at a time, since the wrapper can report to only one.
    jassert (currentLog == nullptr);
    currentLog = this;
}

AccessibilityEventLog::~AccessibilityEventLog()
{
    // Cleared so that events after the log is gone are not written into a destroyed object.
    currentLog = nullptr;
}

std::vector<juce::AccessibilityEvent> AccessibilityEventLog::eventsFor (const juce::AccessibilityHandler& handler) const
{
    std::vector<juce::AccessibilityEvent> events;

    // Picks out the events by the handler's address, in the order they were posted.
    for (const auto& [poster, event] : posted)
        if (poster == &handler)
            events.push_back (event);

    return events;
}

void AccessibilityEventLog::clear()
{
    posted.clear();
}
} // namespace zr7test

// The linker sends every call of AccessibilityHandler::notifyAccessibilityEvent from outside
// the framework's own GUI module here (--wrap), and the original on as __real_.
extern "C"
{
void __real__ZNK4juce20AccessibilityHandler24notifyAccessibilityEventENS_18AccessibilityEventE (const juce::AccessibilityHandler*,
                                                                                              juce::AccessibilityEvent);

void __wrap__ZNK4juce20AccessibilityHandler24notifyAccessibilityEventENS_18AccessibilityEventE (const juce::AccessibilityHandler* handler,
                                                                                              juce::AccessibilityEvent event)
{
    // With no log alive, events pass on unrecorded.
    if (zr7test::currentLog != nullptr)
        zr7test::currentLog->posted.emplace_back (handler, event);

    __real__ZNK4juce20AccessibilityHandler24notifyAccessibilityEventENS_18AccessibilityEventE (handler, event);
}
}
