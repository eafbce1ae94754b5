#pragma once

// What the end-to-end tests of zr7-render share: each runs the built tool on files made in a
// folder of its own and reads back what it wrote. Plain C++ on purpose, so that a WAV or PNG
// is checked by code that shares nothing with the tool.

#include "FileBytes.h"
#include "RenderToolPaths.h"
#include "WavFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace zr7test
{
namespace fs = std::filesystem;

using zr7::files::readFile;
using zr7::files::writeFile;
using zr7::wav::readFloatWav;
using zr7::wav::writeWav;

inline std::string quoted (const std::string& text)
{
    std::string out = "'";

    for (auto c : text)
        out += c == '\'' ? std::string ("'\\''") : std::string (1, c);

    return out + "'";
}

//==============================================================================
struct ToolRun
{
    int exitCode = -1;
    std::string out;
    std::string err;
};

/** Each test works in a folder of its own, which it leaves behind only when it failed. */
class RenderTool : public ::testing::Test
{
protected:
    fs::path dir;

    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "zr7-render-test-XXXXXX").string();
        ASSERT_NE (mkdtemp (pattern.data()), nullptr);
        dir = pattern;
    }

    void TearDown() override
    {
        if (! HasFailure())
            fs::remove_all (dir);
        else
            std::cerr << "kept " << dir << "\n";
    }

    /** Runs the tool in the test's folder on the built bundle; `environment` is prefixed
        to the command as it stands (e.g. "env -u DISPLAY"), and `standardOutput`, when
        given, takes the place of the capture of stdout (e.g. "| cat >file", ">&-"). */
    ToolRun render (const std::vector<std::string>& arguments,
                    const std::string& environment = {},
                    bool withPlugin = true,
                    const std::string& standardOutput = {}) const
    {
        std::string command = "cd " + quoted (dir.string()) + " && " + environment + " " + quoted (ZR7_RENDER_TOOL);

        if (withPlugin)
            command += " --plugin " + quoted (ZR7_BUILT_BUNDLE);

        for (const auto& argument : arguments)
            command += " " + quoted (argument);

        const auto outFile = dir / ".stdout";
        const auto errFile = dir / ".stderr";
        command += " 2>" + quoted (errFile.string()) + " " + (standardOutput.empty() ? ">" + quoted (outFile.string()) : standardOutput);

        ToolRun result;
        const auto status = std::system (command.c_str());
        result.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
        result.out = fs::exists (outFile) ? readFile (outFile) : std::string(); // none when stdout was closed
        result.err = readFile (errFile);
        fs::remove (outFile);
        fs::remove (errFile);
        return result;
    }

    std::vector<std::string> filesInDir() const
    {
        std::vector<std::string> names;

        for (const auto& entry : fs::directory_iterator (dir))
            names.push_back (entry.path().filename().string());

        std::sort (names.begin(), names.end());
        return names;
    }
};

inline int countLines (const std::string& text)
{
    return (int) std::count (text.begin(), text.end(), '\n');
}

/** A silent signal with one full-scale sample in every channel at `clickAt`. */
inline std::vector<float> clickSignal (int channels, size_t frames, size_t clickAt)
{
    std::vector<float> samples (frames * (size_t) channels, 0.0f);

    for (int channel = 0; channel < channels; ++channel)
        samples[clickAt * (size_t) channels + (size_t) channel] = 1.0f;

    return samples;
}

inline std::vector<float> noiseSignal (int channels, size_t frames)
{
    std::mt19937 generator (7);
    std::uniform_real_distribution<float> distribution (-0.5f, 0.5f);
    std::vector<float> samples (frames * (size_t) channels);

    for (auto& sample : samples)
        sample = distribution (generator);

    return samples;
}

/** What a file is, as a comparison before and after shows it: its type and mode, owner,
    links, and its bytes (a regular file) or where it points (a link). */
struct FileState
{
    unsigned mode = 0; // type and permissions
    unsigned owner = 0, group = 0;
    std::uintmax_t links = 0;
    std::string content;

    bool operator== (const FileState& other) const
    {
        return std::tie (mode, owner, group, links, content) == std::tie (other.mode, other.owner, other.group, other.links, other.content);
    }
};

inline void PrintTo (const FileState& state, std::ostream* out)
{
    *out << "mode " << std::oct << state.mode << std::dec << ", owner " << state.owner << ":" << state.group << ", "
         << state.links << " link(s), " << state.content.size() << " bytes";
}

/** Every entry under the folder, by its path there. Devices and pipes are never read. */
inline std::map<std::string, FileState> snapshot (const fs::path& folder)
{
    std::map<std::string, FileState> states;

    for (const auto& entry : fs::recursive_directory_iterator (folder))
    {
        struct stat info {};

        if (lstat (entry.path().c_str(), &info) != 0)
            continue;

        FileState state { (unsigned) info.st_mode, (unsigned) info.st_uid, (unsigned) info.st_gid, (std::uintmax_t) info.st_nlink, {} };

        if (S_ISREG (info.st_mode))
            state.content = readFile (entry.path());
        else if (S_ISLNK (info.st_mode))
            state.content = fs::read_symlink (entry.path()).string();

        states[fs::relative (entry.path(), folder).string()] = state;
    }

    return states;
}
} // namespace zr7test
