#pragma once

// zr7-render and the VST3 bundle, as the LV2 tests use them: the input every table plays, and
// the VST3 build's renders the LV2 build's are held against.

#include "WavFiles.h"

#include <string>
#include <vector>

namespace zr7test::lv2
{
/** A folder of its own under TMPDIR, removed with everything in it. */
class TemporaryFolder
{
public:
    TemporaryFolder();
    ~TemporaryFolder();

    TemporaryFolder (const TemporaryFolder&) = delete;
    TemporaryFolder& operator= (const TemporaryFolder&) = delete;

    const std::string path;
};

/** Runs a program with its output going to `logPath`, waiting for it `seconds` at most;
    throws when it fails or is still running then. */
void runProgram (const std::vector<std::string>& arguments, const std::string& logPath, int seconds);

/** What a program wrote to its log. */
std::string logText (const std::string& path);

/** zr7-render's demo phrase, dry (the pedal's own bypass passes the input through
    untouched), rendered once through the VST3 bundle. */
const zr7::wav::Audio& demoPhrase();
} // namespace zr7test::lv2
