#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <string>

namespace zr7
{
/** The path a chain of symbolic links ends at, whether or not that exists yet. */
std::string followLinks (std::string path);

/** An output written to a temporary file and put in place only when all went well.

    A regular file (or a name not yet taken) gets the temporary beside it and a rename; a
    symbolic link keeps being a link and the file it points to is replaced. Anything else
    that exists already, a named pipe or a device such as /dev/stdout, is never replaced:
    the finished file is copied through it. */
class PendingOutput
{
public:
    /** Checks that the file can be written where it is named; `what` names it in errors. */
    PendingOutput (const juce::File& file, const juce::String& what);
    ~PendingOutput();

    /** Where to write until commit(). */
    juce::File file() const { return temporary->getFile(); }

    /** Whether the output goes to this process's standard output. */
    bool isStandardOutput() const { return target == Target::standardOutput; }

    /** Gives the written file its name, or copies it through to the pipe or device. */
    void commit();

private:
    enum class Target
    {
        regularFile,
        pipeOrDevice,
        standardOutput
    };

    void copyThrough (int destination) const;

    juce::File named;
    juce::String what;
    Target target = Target::regularFile;
    std::unique_ptr<juce::TemporaryFile> temporary;
    int interruptSlot = -1;
};
} // namespace zr7
