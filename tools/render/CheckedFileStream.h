#pragma once

#include <juce_core/juce_core.h>

namespace zr7
{
/** A file written straight through the system's calls, each one checked: a failed write is
    known where it happens, with the system's reason, a short one (the disk filling in the
    middle of it) included. The framework's file stream buffers, and neither its flush nor
    its destructor reports a write that failed then. */
class CheckedFileStream : public juce::OutputStream
{
public:
    /** Opens an existing file for writing from its start. */
    explicit CheckedFileStream (const juce::File& file);

    /** Closes the file if close() was not called; an error then goes unreported. */
    ~CheckedFileStream() override;

    bool openedOk() const { return descriptor >= 0; }

    /** The first error met, if any. */
    const juce::Result& getStatus() const { return status; }

    /** Syncs what was written to the disk. */
    void flush() override;

    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 newPosition) override;
    bool write (const void* data, std::size_t numBytes) override;

    /** Syncs to the disk and closes the file; returns the first error met, if any. */
    juce::Result close();

private:
    void failWithErrno();

    int descriptor = -1;
    juce::int64 position = 0;
    juce::Result status = juce::Result::ok();

    JUCE_DECLARE_NON_COPYABLE (CheckedFileStream)
};
} // namespace zr7
