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
} // namespace zr7
