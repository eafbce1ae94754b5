#pragma once

#include <juce_core/juce_core.h>

/** The tool's temporary files: made under names of its own, removed on an interrupt. */
namespace zr7
{
/** A short name of the tool's own, for a file beside another whose name may already be as
    long as the folder allows. */
juce::String temporaryName();

/** A new, empty file in the folder, under a short name of its own (the name it stands in
    for may already be as long as the folder allows), already remembered for removal on an
    interrupt in `interruptSlot`; errors begin with `failurePrefix`. */
juce::File createTemporaryIn (const juce::File& folder, const juce::String& failurePrefix, int& interruptSlot);

/** A file of the tool's own in the system's temporary folder, removed once done with and
    on an interrupt. */
class ScratchFile
{
public:
    explicit ScratchFile (const juce::String& failurePrefix);
    ~ScratchFile();

    ScratchFile (const ScratchFile&) = delete;
    ScratchFile& operator= (const ScratchFile&) = delete;

    const juce::File& file() const { return scratch; }

private:
    juce::File scratch;
    int interruptSlot = -1;
};
} // namespace zr7
