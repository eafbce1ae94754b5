#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>

namespace zr7
{
/** What tells one existing file from another, whatever name reaches it: the device and
    inode, or on Windows the volume serial number and file index (another drive letter, a
    `subst` drive, a UNC path or a short 8.3 name reach the same file). Empty when nothing
    can be opened at the path. The path is UTF-8; symbolic links are followed. */
std::string identityOfExisting (const std::string& path);

/** How many names (hard links) the file at the path has; 0 when that cannot be told. */
std::uint64_t hardLinksOf (const std::string& path);

/** Whether the path names a device or a pipe rather than a file or a folder (on Windows,
    `NUL`, `CON` or `\\.\pipe\…`). */
bool isDeviceOrPipe (const std::string& path);

/** Gives each standard stream the process was started without (`<&-`, `>&-`) a stand-in
    (/dev/null) before anything else is opened: the first file the tool opened would take its
    number and be read or written as that stream. Call first thing in main(). */
void holdClosedStandardStreams();

/** "standard input" (output, error) when the path reaches one of them that the process was
    started without, through /dev/stdin, /dev/fd/N or /proc/self/fd/N; empty otherwise. */
juce::String closedStandardStreamAt (const std::string& path);

/** Why nothing can be read from the file, as the end of an error says it: "no such file",
    "it is a folder", "it is a socket", "standard input is closed", "permission denied"; empty
    when it can be opened for reading (a file, a pipe, a device). */
juce::String whyUnreadable (const juce::File& file);
} // namespace zr7
