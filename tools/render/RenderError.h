#pragma once

#include <juce_core/juce_core.h>

#include <stdexcept>

namespace zr7
{
/** A failure the user can act on: reported as one line, exit status 1. */
struct RenderError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

[[noreturn]] inline void fail (const juce::String& message)
{
    throw RenderError (message.toStdString());
}

/** The user's text as a message echoes it: cut after its first 60 characters, with control
    characters shown as '?', so that any value makes one short line. */
inline juce::String shortened (const juce::String& text)
{
    constexpr int longest = 60;
    const auto length = text.length();
    juce::String shown;

    for (auto character : text.substring (0, longest))
        shown += (character < 0x20 || character == 0x7f) ? juce::juce_wchar ('?') : character;

    return length <= longest ? shown : shown + "... [" + juce::String (length) + " characters]";
}
} // namespace zr7
