#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace zr7
{
/** An output written beside its target and moved into place only when all went well. */
struct PendingOutput
{
    /** Checks that the file can be created where it is named; `what` names it in errors. */
    PendingOutput (const juce::File& file, const juce::String& what);

    /** Where to write until commit(). */
    juce::File file() const { return temporary->getFile(); }

    /** Gives the written file its name. */
    void commit();

    juce::File target;
    std::unique_ptr<juce::TemporaryFile> temporary;
};
} // namespace zr7
