// End-to-end tests of zr7-render: each runs the built tool on files made here and reads
// back what it wrote. Plain C++ on purpose, so that a WAV or PNG is checked by code that
// shares nothing with the tool.

#include "FaceLayout.h"
#include "RenderToolPaths.h"
#include "StateBlob.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <map>
#include <numeric>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace
{
namespace fs = std::filesystem;

//==============================================================================
struct Wav
{
    int channels = 0;
    int sampleRate = 0;
    int bitsPerSample = 0;
    bool isFloat = false;
    std::vector<float> samples; // interleaved

    size_t frames() const { return channels > 0 ? samples.size() / (size_t) channels : 0; }
    float at (size_t frame, int channel) const { return samples[frame * (size_t) channels + (size_t) channel]; }
};

void putU16 (std::string& out, std::uint32_t value)
{
    out.push_back ((char) (value & 0xff));
    out.push_back ((char) ((value >> 8) & 0xff));
}

void putU32 (std::string& out, std::uint32_t value)
{
    putU16 (out, value & 0xffff);
    putU16 (out, value >> 16);
}

std::uint32_t getU16 (const std::string& data, size_t at)
{
    return (std::uint32_t) (unsigned char) data[at] | ((std::uint32_t) (unsigned char) data[at + 1] << 8);
}

std::uint32_t getU32 (const std::string& data, size_t at)
{
    return getU16 (data, at) | (getU16 (data, at + 2) << 16);
}

std::string readFile (const fs::path& path)
{
    std::ifstream in (path, std::ios::binary);
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

void writeFile (const fs::path& path, const std::string& data)
{
    std::ofstream (path, std::ios::binary) << data;
}

/** A 32-bit float WAV with a plain format chunk. */
void writeWav (const fs::path& path, int channels, int sampleRate, const std::vector<float>& samples)
{
    const auto dataBytes = (std::uint32_t) (samples.size() * 4);
    std::string out = "RIFF";
    putU32 (out, 36 + dataBytes);
    out += "WAVEfmt ";
    putU32 (out, 16);
    putU16 (out, 3);
    putU16 (out, (std::uint32_t) channels);
    putU32 (out, (std::uint32_t) sampleRate);
    putU32 (out, (std::uint32_t) (sampleRate * channels * 4));
    putU16 (out, (std::uint32_t) channels * 4);
    putU16 (out, 32);
    out += "data";
    putU32 (out, dataBytes);

    for (auto sample : samples)
    {
        std::uint32_t bits = 0;
        std::memcpy (&bits, &sample, 4);
        putU32 (out, bits);
    }

    writeFile (path, out);
}

Wav readWav (const fs::path& path)
{
    const auto data = readFile (path);
    Wav wav;

    if (data.size() < 12 || data.compare (0, 4, "RIFF") != 0 || data.compare (8, 4, "WAVE") != 0)
        return wav;

    for (size_t at = 12; at + 8 <= data.size();)
    {
        const auto id = data.substr (at, 4);
        const auto size = (size_t) getU32 (data, at + 4);
        const auto body = at + 8;

        if (id == "fmt ")
        {
            auto format = getU16 (data, body);
            wav.channels = (int) getU16 (data, body + 2);
            wav.sampleRate = (int) getU32 (data, body + 4);
            wav.bitsPerSample = (int) getU16 (data, body + 14);

            if (format == 0xfffe) // extensible: the sub-format's first two bytes are the tag
                format = getU16 (data, body + 24);

            wav.isFloat = format == 3;
        }
        else if (id == "data" && wav.isFloat && wav.bitsPerSample == 32)
        {
            wav.samples.resize (std::min (size, data.size() - body) / 4);

            for (size_t i = 0; i < wav.samples.size(); ++i)
            {
                const auto bits = getU32 (data, body + i * 4);
                std::memcpy (&wav.samples[i], &bits, 4);
            }
        }

        at = body + size + (size & 1);
    }

    return wav;
}

/** Width and height from a PNG's header chunk; zeros when it is no PNG. */
std::pair<std::uint32_t, std::uint32_t> pngSize (const fs::path& path)
{
    const auto data = readFile (path);

    if (data.size() < 24 || data.compare (0, 8, "\x89PNG\r\n\x1a\n") != 0 || data.compare (12, 4, "IHDR") != 0)
        return { 0, 0 };

    const auto bigEndian = [&] (size_t at)
    {
        return ((std::uint32_t) (unsigned char) data[at] << 24) | ((std::uint32_t) (unsigned char) data[at + 1] << 16)
               | ((std::uint32_t) (unsigned char) data[at + 2] << 8) | (std::uint32_t) (unsigned char) data[at + 3];
    };

    return { bigEndian (16), bigEndian (20) };
}

/** The pixels of an 8-bit RGB or RGBA PNG as 0xAARRGGBB, decoded here with zlib alone;
    empty when the file is anything else. */
std::vector<std::uint32_t> pngPixels (const fs::path& path)
{
    const auto data = readFile (path);
    const auto [width, height] = pngSize (path);

    if (width == 0 || height == 0 || data.size() < 33 || data[24] != 8 || (data[25] != 2 && data[25] != 6) || data[28] != 0)
        return {};

    const auto bigEndian = [&] (size_t at)
    {
        return ((size_t) (unsigned char) data[at] << 24) | ((size_t) (unsigned char) data[at + 1] << 16)
               | ((size_t) (unsigned char) data[at + 2] << 8) | (size_t) (unsigned char) data[at + 3];
    };

    std::string compressed;

    for (size_t at = 8; at + 8 <= data.size();)
    {
        const auto length = bigEndian (at);

        if (data.compare (at + 4, 4, "IDAT") == 0)
            compressed += data.substr (at + 8, length);

        at += 12 + length;
    }

    const size_t channels = data[25] == 6 ? 4 : 3, stride = width * channels;
    std::vector<unsigned char> raw ((stride + 1) * height);
    auto rawSize = (uLongf) raw.size();

    if (uncompress (raw.data(), &rawSize, reinterpret_cast<const Bytef*> (compressed.data()), (uLong) compressed.size()) != Z_OK
        || rawSize != raw.size())
        return {};

    // Undo the per-row filters (none, sub, up, average, Paeth).
    std::vector<unsigned char> image (stride * height), previous (stride, 0);

    for (size_t y = 0; y < height; ++y)
    {
        const auto filter = raw[y * (stride + 1)];
        const auto* in = &raw[y * (stride + 1) + 1];
        auto* out = &image[y * stride];

        for (size_t i = 0; i < stride; ++i)
        {
            const int left = i >= channels ? out[i - channels] : 0, up = previous[i], upLeft = i >= channels ? previous[i - channels] : 0;
            const int p = left + up - upLeft, pa = std::abs (p - left), pb = std::abs (p - up), pc = std::abs (p - upLeft);
            const int paeth = (pa <= pb && pa <= pc) ? left : (pb <= pc ? up : upLeft);
            const int predictors[] = { 0, left, up, (left + up) / 2, paeth };
            out[i] = (unsigned char) (in[i] + (filter < 5 ? predictors[filter] : 0));
        }

        std::copy (out, out + stride, previous.begin());
    }

    std::vector<std::uint32_t> pixels (width * height);

    for (size_t i = 0; i < pixels.size(); ++i)
    {
        const auto* p = &image[i * channels];
        pixels[i] = ((channels == 4 ? (std::uint32_t) p[3] : 0xffu) << 24) | ((std::uint32_t) p[0] << 16) | ((std::uint32_t) p[1] << 8) | p[2];
    }

    return pixels;
}

std::string quoted (const std::string& text)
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
        given, takes the place of the capture of stdout (e.g. "| cat >file"). */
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
        result.out = readFile (outFile);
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

int countLines (const std::string& text)
{
    return (int) std::count (text.begin(), text.end(), '\n');
}

/** A silent signal with one full-scale sample in every channel at `clickAt`. */
std::vector<float> clickSignal (int channels, size_t frames, size_t clickAt)
{
    std::vector<float> samples (frames * (size_t) channels, 0.0f);

    for (int channel = 0; channel < channels; ++channel)
        samples[clickAt * (size_t) channels + (size_t) channel] = 1.0f;

    return samples;
}

std::vector<float> noiseSignal (int channels, size_t frames)
{
    std::mt19937 generator (7);
    std::uniform_real_distribution<float> distribution (-0.5f, 0.5f);
    std::vector<float> samples (frames * (size_t) channels);

    for (auto& sample : samples)
        sample = distribution (generator);

    return samples;
}

//==============================================================================
TEST_F (RenderTool, DemoRendersWithoutAnyInputFile)
{
    const auto result = render ({});

    ASSERT_EQ (result.exitCode, 0) << result.err;
    EXPECT_EQ (result.err, "") << "nothing but the summary when no terminal is attached";
    EXPECT_EQ (countLines (result.out), 1) << result.out;
    EXPECT_NE (result.out.find ("demo-echo.wav"), std::string::npos) << result.out;
    EXPECT_NE (result.out.find ("peak"), std::string::npos) << result.out;
    EXPECT_NE (result.out.find ("real time"), std::string::npos) << result.out;

    const auto wav = readWav (dir / "demo-echo.wav");
    EXPECT_EQ (wav.channels, 2);
    EXPECT_EQ (wav.sampleRate, 44100);
    EXPECT_TRUE (wav.isFloat);
    EXPECT_GE (wav.frames(), (size_t) 3 * 44100) << "the phrase and its echoes";

    const auto peak = std::accumulate (wav.samples.begin(), wav.samples.end(), 0.0f,
                                       [] (float a, float b) { return std::max (a, std::abs (b)); });
    EXPECT_GT (peak, 0.1f);
    EXPECT_LE (peak, 1.0f);

    EXPECT_EQ (filesInDir(), std::vector<std::string> { "demo-echo.wav" }) << "no temporary left behind";
}

//==============================================================================
struct EchoCase
{
    const char* name;
    int channels;
    int sampleRate;
    const char* time;
    size_t expectedDelay; // samples
    double tolerance;     // samples
};

void PrintTo (const EchoCase& c, std::ostream* out)
{
    *out << c.name;
}

class EchoTiming : public RenderTool, public ::testing::WithParamInterface<EchoCase>
{
};

// A click played once the delay has settled comes back exactly the delay later: 20 ms at
// time 0 and 1 s at time 1, in samples at the input's own rate. The delay settles from
// its start value with a fractional part, hence one sample either way. At 1 s the engine's
// float smoothing stops short: once a step (distance x 1/1102.5) is under half a float
// step at 44100 (1/512) it rounds to nothing, which leaves the delay up to 2.2 samples
// short of its target; the echo lands 2 samples early.
TEST_P (EchoTiming, ClickComesBackWhereTheTimeKnobPutsIt)
{
    const auto& c = GetParam();
    const size_t clickAt = (size_t) c.sampleRate / 2;
    const size_t frames = clickAt + c.expectedDelay + (size_t) c.sampleRate / 4;

    writeWav (dir / "click.wav", c.channels, c.sampleRate, clickSignal (c.channels, frames, clickAt));
    const auto result = render ({ "click.wav", "-o", "echo.wav", "--time", c.time, "--feedback", "0", "--level", "0.5", "--tail", "0" });
    ASSERT_EQ (result.exitCode, 0) << result.err;

    const auto wav = readWav (dir / "echo.wav");
    ASSERT_EQ (wav.channels, c.channels);
    ASSERT_EQ (wav.sampleRate, c.sampleRate);
    ASSERT_EQ (wav.frames(), frames);

    for (int channel = 0; channel < c.channels; ++channel)
    {
        SCOPED_TRACE ("channel " + std::to_string (channel));

        for (size_t i = 0; i < clickAt; ++i)
            ASSERT_EQ (wav.at (i, channel), 0.0f) << "at " << i;

        EXPECT_EQ (wav.at (clickAt, channel), 1.0f) << "the dry click passes unchanged";

        size_t loudest = clickAt + 1;

        for (size_t i = clickAt + 1; i < frames; ++i)
            if (std::abs (wav.at (i, channel)) > std::abs (wav.at (loudest, channel)))
                loudest = i;

        const auto delay = (long) (loudest - clickAt);
        EXPECT_NEAR ((double) delay, (double) c.expectedDelay, c.tolerance);

        // Level 0.5: the echo's energy, split between the two samples around the
        // fractional position, adds up to half the click.
        const auto echo = wav.at (loudest - 1, channel) + wav.at (loudest, channel) + wav.at (loudest + 1, channel);
        EXPECT_NEAR (echo, 0.5f, 0.01f);

        for (size_t i = clickAt + 1; i + 1 < loudest; ++i)
            ASSERT_LT (std::abs (wav.at (i, channel)), 1.0e-4f) << "nothing before the echo, at " << i;
    }
}

INSTANTIATE_TEST_SUITE_P (Cases,
                          EchoTiming,
                          ::testing::Values (EchoCase { "Mono20ms", 1, 44100, "0", 882, 1.0 },
                                             EchoCase { "Stereo20ms", 2, 44100, "0", 882, 1.0 },
                                             EchoCase { "Mono1s", 1, 44100, "1", 44100, 3.0 },
                                             EchoCase { "Stereo20msAt48k", 2, 48000, "0", 960, 1.0 }),
                          [] (const ::testing::TestParamInfo<EchoCase>& testCase) { return std::string (testCase.param.name); });

//==============================================================================
TEST_F (RenderTool, BypassRendersTheInputBitForBit)
{
    const auto input = noiseSignal (2, 44100);
    writeWav (dir / "noise.wav", 2, 44100, input);

    const auto result = render ({ "noise.wav", "-o", "out.wav", "--bypass", "on", "--time", "0", "--feedback", "0.9", "--tail", "0" });
    ASSERT_EQ (result.exitCode, 0) << result.err;

    const auto wav = readWav (dir / "out.wav");
    EXPECT_EQ (wav.channels, 2);
    EXPECT_TRUE (wav.samples == input);
}

/** A 16-bit AIFF at 44100 Hz, written by hand: big-endian samples, the rate as an 80-bit float. */
std::string aiffBytes (int channels, const std::vector<std::int16_t>& samples)
{
    const auto bigEndian = [] (std::string& out, std::uint32_t value, int bytes)
    {
        for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
            out.push_back ((char) ((value >> shift) & 0xff));
    };

    std::string comm, ssnd;
    bigEndian (comm, (std::uint32_t) channels, 2);
    bigEndian (comm, (std::uint32_t) (samples.size() / (size_t) channels), 4);
    bigEndian (comm, 16, 2);
    comm += std::string ("\x40\x0e\xac\x44\0\0\0\0\0\0", 10); // 44100 = 0xac44 x 2^(0x400e - 16383 - 15)
    bigEndian (ssnd, 0, 4);                                           // offset
    bigEndian (ssnd, 0, 4);                                           // block size

    for (const auto sample : samples)
        bigEndian (ssnd, (std::uint16_t) sample, 2);

    std::string body = "AIFF";
    body += "COMM";
    bigEndian (body, (std::uint32_t) comm.size(), 4);
    body += comm + "SSND";
    bigEndian (body, (std::uint32_t) ssnd.size(), 4);
    body += ssnd;

    std::string file = "FORM";
    bigEndian (file, (std::uint32_t) body.size(), 4);
    return file + body;
}

TEST_F (RenderTool, AiffInputRendersLikeTheSameWav)
{
    // The same stereo audio as a 16-bit AIFF and as a float WAV of the very same values:
    // through the bypass it comes out as it went in, and through the echo both render alike.
    std::vector<std::int16_t> pcm;
    std::vector<float> samples;

    for (int i = 0; i < 2 * 22050; ++i)
    {
        const auto value = (std::int16_t) (i % 2 == 0 ? (i * 7919) % 20000 - 10000 : (i % 441 == 1 ? 32767 : 0));
        pcm.push_back (value);
        samples.push_back ((float) value / 32768.0f);
    }

    writeFile (dir / "in.aiff", aiffBytes (2, pcm));
    writeWav (dir / "in.wav", 2, 44100, samples);

    const auto bypassed = render ({ "in.aiff", "-o", "bypassed.wav", "--bypass", "on", "--tail", "0" });
    ASSERT_EQ (bypassed.exitCode, 0) << bypassed.err;
    const auto through = readWav (dir / "bypassed.wav");
    EXPECT_EQ (through.channels, 2);
    EXPECT_EQ (through.sampleRate, 44100);
    EXPECT_TRUE (through.samples == samples);

    ASSERT_EQ (render ({ "in.aiff", "-o", "from-aiff.wav", "--time", "0.2", "--tail", "1" }).exitCode, 0);
    ASSERT_EQ (render ({ "in.wav", "-o", "from-wav.wav", "--time", "0.2", "--tail", "1" }).exitCode, 0);
    EXPECT_TRUE (readWav (dir / "from-aiff.wav").samples == readWav (dir / "from-wav.wav").samples);
}

TEST_F (RenderTool, TailExtendsTheRenderByExactlyItsLength)
{
    writeWav (dir / "click.wav", 1, 48000, clickSignal (1, 24000, 100));

    const auto result = render ({ "click.wav", "-o", "out.wav", "--tail", "1.25" });
    ASSERT_EQ (result.exitCode, 0) << result.err;
    EXPECT_EQ (readWav (dir / "out.wav").frames(), (size_t) 24000 + 60000);
}

TEST_F (RenderTool, DefaultTailLastsUntilTheEchoesHaveDiedAway)
{
    writeWav (dir / "click.wav", 1, 44100, clickSignal (1, 4410, 0));

    const auto result = render ({ "click.wav", "-o", "out.wav", "--time", "1", "--feedback", "0.5" });
    ASSERT_EQ (result.exitCode, 0) << result.err;

    const auto wav = readWav (dir / "out.wav");
    ASSERT_GT (wav.frames(), (size_t) 3 * 44100) << "several one-second repeats";

    // It ends in a short stretch of near-silence, not in the middle of a repeat.
    for (size_t i = wav.frames() - 4410; i < wav.frames(); ++i)
        ASSERT_LT (std::abs (wav.at (i, 0)), 1.0e-5f) << "at " << i;

    EXPECT_LT (wav.frames(), (size_t) 60 * 44100);
}

//==============================================================================
TEST_F (RenderTool, SavedStateRendersTheSameAgain)
{
    const auto first = render ({ "-o", "first.wav", "--time", "0.3", "--feedback", "0.6", "--level", "0.7", "--save-state", "preset.state" });
    ASSERT_EQ (first.exitCode, 0) << first.err;
    ASSERT_TRUE (fs::exists (dir / "preset.state"));

    const auto again = render ({ "-o", "again.wav", "--state", "preset.state" });
    ASSERT_EQ (again.exitCode, 0) << again.err;
    EXPECT_EQ (readFile (dir / "again.wav"), readFile (dir / "first.wav"));

    // The state did something: the default settings sound different.
    const auto defaults = render ({ "-o", "defaults.wav" });
    ASSERT_EQ (defaults.exitCode, 0) << defaults.err;
    EXPECT_NE (readFile (dir / "defaults.wav"), readFile (dir / "first.wav"));
}

TEST_F (RenderTool, ParameterFileActsLikeTheCommandLine)
{
    writeFile (dir / "settings.txt", "# a slapback\ntime 0.3\nfeedback = 0.6\n\nlevel 0.7   # louder\nbypass off\n");

    const auto fromFile = render ({ "-o", "file.wav", "--params", "settings.txt" });
    const auto fromLine = render ({ "-o", "line.wav", "--time", "0.3", "--feedback", "0.6", "--level=0.7" });
    ASSERT_EQ (fromFile.exitCode, 0) << fromFile.err;
    ASSERT_EQ (fromLine.exitCode, 0) << fromLine.err;
    EXPECT_EQ (readFile (dir / "file.wav"), readFile (dir / "line.wav"));
}

//==============================================================================
struct BadInputCase
{
    const char* name;
    std::vector<std::string> arguments;
    const char* expectedMessage;
};

void PrintTo (const BadInputCase& c, std::ostream* out)
{
    *out << c.name;
}

class BadInput : public RenderTool, public ::testing::WithParamInterface<BadInputCase>
{
};

// Every refusal is one line naming the trouble, a non-zero exit, and no output, not even
// a partial one or a temporary file.
TEST_P (BadInput, IsRefusedWithOneClearLineAndNoOutput)
{
    const auto& c = GetParam();

    writeWav (dir / "good.wav", 1, 44100, clickSignal (1, 4410, 0));
    writeWav (dir / "three.wav", 3, 44100, clickSignal (3, 4410, 0));
    writeFile (dir / "text.wav", "this is not audio\n");
    writeFile (dir / "junk.state", "not a state");
    writeFile (dir / "typo.txt", "time 0.2\ntempo 0.5\n");
    fs::create_directories (dir / "folder.wav");
    fs::create_directories (dir / "Empty.vst3/Contents/x86_64-linux");
    const auto before = filesInDir();

    const auto result = render (c.arguments);

    EXPECT_NE (result.exitCode, 0);
    EXPECT_EQ (result.out, "");
    EXPECT_EQ (countLines (result.err), 1) << result.err;
    EXPECT_EQ (result.err.rfind ("zr7-render: ", 0), (size_t) 0) << result.err;
    EXPECT_NE (result.err.find (c.expectedMessage), std::string::npos) << result.err;
    EXPECT_EQ (filesInDir(), before);
}

INSTANTIATE_TEST_SUITE_P (
    Cases,
    BadInput,
    ::testing::Values (
        BadInputCase { "MissingInput", { "nothere.wav", "-o", "out.wav" }, "cannot read input" },
        BadInputCase { "InputIsAFolder", { "folder.wav", "-o", "out.wav" }, "is a folder" },
        BadInputCase { "InputIsNotAudio", { "text.wav", "-o", "out.wav" }, "is not an audio file" },
        BadInputCase { "ThreeChannels", { "three.wav", "-o", "out.wav" }, "has 3 channels; ZR-7 Delay takes mono or stereo audio" },
        BadInputCase { "UnknownParameter", { "good.wav", "-o", "out.wav", "--tempo", "0.5" }, "unknown parameter 'tempo'" },
        BadInputCase { "ValueAboveOne", { "good.wav", "-o", "out.wav", "--time", "1.001" }, "'time' takes a value from 0 to 1, not '1.001'" },
        BadInputCase { "ValueBelowZero", { "good.wav", "-o", "out.wav", "--feedback", "-0.1" }, "from 0 to 1" },
        BadInputCase { "ValueNotANumber", { "good.wav", "-o", "out.wav", "--level", "loud" }, "from 0 to 1" },
        BadInputCase { "SwitchNotOnOrOff", { "good.wav", "-o", "out.wav", "--bypass", "maybe" }, "on or off" },
        BadInputCase { "UnknownNameInParameterFile", { "good.wav", "-o", "out.wav", "--params", "typo.txt" }, "typo.txt:2: unknown parameter 'tempo'" },
        BadInputCase { "PluginPathMissing", { "good.wav", "-o", "out.wav", "--plugin", "nowhere.vst3" }, "no plug-in at" },
        BadInputCase { "PluginPathNotABundle", { "good.wav", "-o", "out.wav", "--plugin", "good.wav" }, "is not a VST3 bundle" },
        BadInputCase { "PluginBundleWithoutCode", { "good.wav", "-o", "out.wav", "--plugin", "Empty.vst3" }, "is not a loadable VST3 bundle" },
        BadInputCase { "OutputFolderMissing", { "good.wav", "-o", "no/such/folder/out.wav" }, "cannot write output" },
        BadInputCase { "OutputIsAFolder", { "good.wav", "-o", "folder.wav" }, "cannot write output" },
        BadInputCase { "StateMissing", { "good.wav", "-o", "out.wav", "--state", "none.state" }, "cannot read state" },
        BadInputCase { "StateNotAState", { "good.wav", "-o", "out.wav", "--state", "junk.state" }, "is not a saved plug-in state" },
        BadInputCase { "TailNotSeconds", { "good.wav", "-o", "out.wav", "--tail", "long" }, "--tail wants seconds" },
        BadInputCase { "FaceAndABadValue", { "good.wav", "-o", "out.wav", "--face", "face.png", "--time", "7" }, "from 0 to 1" }),
    [] (const ::testing::TestParamInfo<BadInputCase>& testCase) { return std::string (testCase.param.name); });

TEST_F (RenderTool, FailedRenderLeavesAnEarlierOutputAlone)
{
    writeWav (dir / "good.wav", 1, 44100, clickSignal (1, 4410, 0));
    writeFile (dir / "out.wav", "an earlier render");

    const auto result = render ({ "good.wav", "-o", "out.wav", "--time", "2" });
    EXPECT_NE (result.exitCode, 0);
    EXPECT_EQ (readFile (dir / "out.wav"), "an earlier render");
}

TEST_F (RenderTool, FindsTheBundleInTheUsersVst3Folder)
{
    fs::create_directories (dir / "home/.vst3");
    const auto home = "env HOME=" + quoted ((dir / "home").string());

    const auto missing = render ({ "-o", "out.wav" }, home, false);
    EXPECT_NE (missing.exitCode, 0);
    EXPECT_NE (missing.err.find ("no plug-in at " + (dir / "home/.vst3/ZR-7 Delay.vst3").string()), std::string::npos) << missing.err;

    fs::copy (ZR7_BUILT_BUNDLE, dir / "home/.vst3/ZR-7 Delay.vst3", fs::copy_options::recursive);
    const auto installed = render ({ "-o", "out.wav" }, home, false);
    EXPECT_EQ (installed.exitCode, 0) << installed.err;
    EXPECT_TRUE (fs::exists (dir / "out.wav"));
}

//==============================================================================
// Without a display the tool runs itself again under xvfb-run, opens the editor in a
// window and captures it from the screen.
TEST_F (RenderTool, FaceIsCapturedAtTheEditorsSizeShowingTheBypassState)
{
    if (std::system ("command -v xvfb-run >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "xvfb-run is not installed (Debian's xvfb)";

    // The lamp's lens is lit while the effect runs and dark when bypassed; the margin around
    // the enclosure is the face's near-black.
    const struct { const char* bypass; std::uint32_t lens; } cases[] = { { "off", zr7::face::lampLit }, { "on", zr7::face::lampDark } };
    constexpr auto faceWidth = (unsigned) zr7::face::width, faceHeight = (unsigned) zr7::face::height;

    for (const auto& c : cases)
    {
        const auto result = render ({ "-o", "out.wav", "--face", "face.png", "--time", "0.8", "--bypass", c.bypass }, "env -u DISPLAY");
        ASSERT_EQ (result.exitCode, 0) << result.err;

        const auto size = pngSize (dir / "face.png");
        EXPECT_EQ (size.first, faceWidth);
        EXPECT_EQ (size.second, faceHeight);
        EXPECT_TRUE (fs::exists (dir / "out.wav"));

        const auto pixels = pngPixels (dir / "face.png");
        ASSERT_EQ (pixels.size(), faceWidth * faceHeight) << "not an 8-bit RGB(A) PNG";
        EXPECT_EQ (pixels[zr7::face::lampPixelY * faceWidth + zr7::face::lampPixelX], c.lens) << "bypass " << c.bypass;
        EXPECT_EQ (pixels[2 * faceWidth + 140], 0xff101013u);
        EXPECT_EQ (pixels[397 * faceWidth + 2], 0xff101013u);
    }
}

//==============================================================================
// Hostile input: files made here byte by byte, the way a broken download, a stream, a
// mistyped command or another program would leave them.

/** A WAV whose header says what it is told to, whatever the data that follows. */
std::string wavBytes (int formatTag, int channels, std::uint32_t sampleRate, int bits, std::uint32_t declaredDataBytes, const std::string& data)
{
    std::string out = "RIFF";
    putU32 (out, declaredDataBytes >= 0x7ffff000u ? declaredDataBytes : 36 + declaredDataBytes);
    out += "WAVEfmt ";
    putU32 (out, 16);
    putU16 (out, (std::uint32_t) formatTag);
    putU16 (out, (std::uint32_t) channels);
    putU32 (out, sampleRate);
    putU32 (out, sampleRate * (std::uint32_t) (channels * bits / 8));
    putU16 (out, (std::uint32_t) std::max (1, channels * bits / 8));
    putU16 (out, (std::uint32_t) bits);
    out += "data";
    putU32 (out, declaredDataBytes);
    return out + data;
}

std::string floatBytes (const std::vector<float>& samples)
{
    std::string out;

    for (auto sample : samples)
    {
        std::uint32_t bits = 0;
        std::memcpy (&bits, &sample, 4);
        putU32 (out, bits);
    }

    return out;
}

/** The framework's base64 form: the byte count, a dot, then six bits a character taken
    from the lowest bit up, in its own alphabet. */
std::string frameworkBase64 (const std::string& bytes)
{
    static const char alphabet[] = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    std::string out = std::to_string (bytes.size()) + ".";

    for (size_t character = 0; character < (bytes.size() * 8 + 5) / 6; ++character)
    {
        unsigned value = 0;

        for (size_t bit = 0; bit < 6; ++bit)
        {
            const auto at = character * 6 + bit;

            if (at / 8 < bytes.size() && (((unsigned char) bytes[at / 8] >> (at % 8)) & 1) != 0)
                value |= 1u << bit;
        }

        out += alphabet[value];
    }

    return out;
}

/** A state as the framework's VST3 hosting saves it, around a plug-in's blob. */
std::string hostState (const std::string& componentBlob)
{
    return zr7::frameStateBlob ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VST3PluginState><IComponent>" + frameworkBase64 (componentBlob)
                      + "</IComponent></VST3PluginState>");
}

std::vector<float> withNanBurst (std::vector<float> samples, size_t from, size_t count)
{
    for (size_t i = from; i < from + count && i < samples.size(); ++i)
        samples[i] = std::numeric_limits<float>::quiet_NaN();

    return samples;
}

size_t countNonFinite (const Wav& wav)
{
    return (size_t) std::count_if (wav.samples.begin(), wav.samples.end(), [] (float sample) { return ! std::isfinite (sample); });
}

struct HostileCase
{
    const char* name;
    std::vector<std::string> arguments;
    int exitCode;
    const char* stdoutLine; // a part of the one line expected, or nullptr for nothing at all
    const char* stderrLine;
    std::vector<std::string> created; // files that are new afterwards; every other one is unchanged
};

void PrintTo (const HostileCase& c, std::ostream* out)
{
    *out << c.name;
}

class Hostile : public RenderTool, public ::testing::WithParamInterface<HostileCase>
{
protected:
    void makeFixtures() const
    {
        const auto click = clickSignal (1, 4410, 100);
        writeWav (dir / "good.wav", 1, 44100, click);
        fs::create_symlink ("good.wav", dir / "link.wav");
        writeFile (dir / "out.wav", "an earlier render");
        writeFile (dir / "saved.state", "a state from earlier");
        writeFile (dir / "settings.txt", "time 0.3\n");

        writeFile (dir / "streamed.wav", wavBytes (3, 1, 44100, 32, 0x7ffff000u, floatBytes (click)));
        writeFile (dir / "fast.wav", wavBytes (3, 1, 1000000000u, 32, 4 * 4410, floatBytes (click)));
        writeFile (dir / "double.wav", wavBytes (3, 1, 44100, 64, 8 * 100, std::string (800, '\0')));
        writeFile (dir / "mulaw.wav", wavBytes (7, 1, 8000, 8, 100, std::string (100, '\x7f')));
        writeFile (dir / "adpcm.wav", wavBytes (2, 1, 22050, 4, 100, std::string (100, '\0')));

        std::string deep = "<?xml version=\"1.0\"?>\n<VST3PluginState>";

        for (int i = 0; i < 50000; ++i)
            deep += "<a>";

        writeFile (dir / "deep.state", zr7::frameStateBlob (deep));
        writeFile (dir / "huge.state", zr7::frameStateBlob ("<VST3PluginState note=\"" + std::string (2 << 20, 'x') + "\"/>"));
        writeFile (dir / "dtd.state", zr7::frameStateBlob ("<!DOCTYPE a [<!ENTITY a \"&a;\">]><VST3PluginState>&a;</VST3PluginState>"));

        const std::string badUtf8[] = { "\xc1\xad", "\xed\xa0\x80", "\xe2\x82" }; // overlong, surrogate, cut short
        const char* badNames[] = { "overlong", "surrogate", "truncated" };

        for (int i = 0; i < 3; ++i)
        {
            writeFile (dir / (std::string (badNames[i]) + ".state"),
                       zr7::frameStateBlob ("<VST3PluginState note=\"" + badUtf8[i] + "\"><IComponent>1.A</IComponent></VST3PluginState>"));
            writeFile (dir / (std::string (badNames[i]) + ".txt"), "time 0.2\nlevel 0.5 # " + badUtf8[i] + "\n");
        }

        writeFile (dir / "component-surrogate.state", hostState (zr7::frameStateBlob ("<PARAMS note=\"\xed\xa0\x80\"/>")));
        writeFile (dir / "other.state", hostState (zr7::frameStateBlob ("<OTHERSYNTH gain=\"0.5\"/>")));
        writeFile (dir / "empty.state", zr7::frameStateBlob ("<VST3PluginState><IComponent>0.</IComponent></VST3PluginState>"));
        writeFile (dir / "nul.txt", std::string ("time 0.2\n\0level 0.9\n", 20));
        writeFile (dir / "tabs.txt", "time\t0.3\nfeedback\t=\t0.6\n");
    }
};

// Each case: the command, its exit status, the one line it prints, and what is left in the
// folder: only the files named as created are new, and every earlier file keeps its bytes.
TEST_P (Hostile, GetsOneClearLineAndChangesOnlyWhatItShould)
{
    const auto& c = GetParam();
    makeFixtures();

    std::map<std::string, std::string> before;

    for (const auto& name : filesInDir())
        before[name] = fs::is_symlink (dir / name) ? "link to " + fs::read_symlink (dir / name).string() : readFile (dir / name);

    const auto result = render (c.arguments);

    EXPECT_EQ (result.exitCode, c.exitCode) << result.err;

    for (const auto& [text, expected, stream] : { std::tuple (result.out, c.stdoutLine, "stdout"), std::tuple (result.err, c.stderrLine, "stderr") })
    {
        if (expected == nullptr)
        {
            EXPECT_EQ (text, "") << stream;
            continue;
        }

        EXPECT_EQ (countLines (text), 1) << stream << ": " << text;
        EXPECT_NE (text.find (expected), std::string::npos) << stream << ": " << text;
    }

    auto expectedNames = c.created;

    for (const auto& [name, bytes] : before)
    {
        expectedNames.push_back (name);
        ASSERT_TRUE (fs::exists (dir / name) || fs::is_symlink (dir / name)) << name;
        const auto now = fs::is_symlink (dir / name) ? "link to " + fs::read_symlink (dir / name).string() : readFile (dir / name);
        EXPECT_TRUE (now == bytes) << name << " changed";
    }

    std::sort (expectedNames.begin(), expectedNames.end());
    EXPECT_EQ (filesInDir(), expectedNames);
}

INSTANTIATE_TEST_SUITE_P (
    Cases,
    Hostile,
    ::testing::Values (
        // The same file named twice.
        HostileCase { "OutputIsTheInput", { "good.wav", "-o", "good.wav" }, 1, nullptr, "the input and the output name the same file", {} },
        HostileCase { "OutputIsTheInputDotSlash", { "./good.wav", "-o", "good.wav" }, 1, nullptr, "name the same file", {} },
        HostileCase { "OutputIsTheInputThroughALink", { "good.wav", "-o", "link.wav" }, 1, nullptr, "name the same file", {} },
        HostileCase { "SavedStateOverTheInput", { "good.wav", "-o", "x.wav", "--save-state", "link.wav" }, 1, nullptr, "the input and --save-state", {} },
        HostileCase { "FaceOverTheOutput", { "good.wav", "-o", "x.png", "--face", "./x.png" }, 1, nullptr, "the output and --face", {} },
        HostileCase { "OutputOverTheStateRead", { "good.wav", "-o", "saved.state", "--state", "saved.state" }, 1, nullptr, "--state and the output", {} },
        HostileCase { "SavedStateOverTheParameterFile", { "good.wav", "-o", "x.wav", "--params", "settings.txt", "--save-state", "./settings.txt" }, 1, nullptr, "--params and --save-state", {} },
        // Headers that do not tell the truth.
        HostileCase { "StreamedLengthPlaceholder", { "streamed.wav", "-o", "s.wav", "--tail", "0" }, 0, "header declares 536869888 frames, the file holds 4410", nullptr, { "s.wav" } },
        HostileCase { "SampleRateOf1GHz", { "fast.wav", "-o", "out.wav" }, 1, nullptr, "sample rate of 1000000000 Hz; this tool renders 8000 Hz to 768000 Hz", {} },
        HostileCase { "Float64Wav", { "double.wav", "-o", "out.wav" }, 1, nullptr, "is a 64-bit float WAV, which this tool cannot read", {} },
        HostileCase { "MuLawWav", { "mulaw.wav", "-o", "out.wav" }, 1, nullptr, "is a \xc2\xb5-law WAV", {} },
        HostileCase { "AdpcmWav", { "adpcm.wav", "-o", "out.wav" }, 1, nullptr, "is a Microsoft ADPCM WAV", {} },
        // States and parameter files that are not what they claim.
        HostileCase { "DeeplyNestedState", { "good.wav", "-o", "out.wav", "--state", "deep.state" }, 1, nullptr, "nest deeper than 16 levels", {} },
        HostileCase { "HugeState", { "good.wav", "-o", "out.wav", "--state", "huge.state" }, 1, nullptr, "it is larger than 1 MiB", {} },
        HostileCase { "StateWithADtd", { "good.wav", "-o", "out.wav", "--state", "dtd.state" }, 1, nullptr, "it carries a DTD", {} },
        HostileCase { "StateOverlongUtf8", { "good.wav", "-o", "out.wav", "--state", "overlong.state" }, 1, nullptr, "its text is not valid UTF-8", {} },
        HostileCase { "StateSurrogate", { "good.wav", "-o", "out.wav", "--state", "surrogate.state" }, 1, nullptr, "its text is not valid UTF-8", {} },
        HostileCase { "StateTruncatedUtf8", { "good.wav", "-o", "out.wav", "--state", "truncated.state" }, 1, nullptr, "its text is not valid UTF-8", {} },
        HostileCase { "StateComponentSurrogate", { "good.wav", "-o", "out.wav", "--state", "component-surrogate.state" }, 1, nullptr, "in the plug-in's part, its text is not valid UTF-8", {} },
        HostileCase { "ParamsOverlongUtf8", { "good.wav", "-o", "out.wav", "--params", "overlong.txt" }, 1, nullptr, "overlong.txt:2: not UTF-8 text", {} },
        HostileCase { "ParamsSurrogate", { "good.wav", "-o", "out.wav", "--params", "surrogate.txt" }, 1, nullptr, "surrogate.txt:2: not UTF-8 text", {} },
        HostileCase { "ParamsTruncatedUtf8", { "good.wav", "-o", "out.wav", "--params", "truncated.txt" }, 1, nullptr, "truncated.txt:2: not UTF-8 text", {} },
        HostileCase { "ParamsNulByte", { "good.wav", "-o", "out.wav", "--params", "nul.txt" }, 1, nullptr, "nul.txt:2: a NUL byte", {} },
        HostileCase { "ParamsTabSeparated", { "good.wav", "-o", "tabs.wav", "--params", "tabs.txt", "--tail", "0" }, 0, "tabs.wav: 0.10 s", nullptr, { "tabs.wav" } },
        HostileCase { "FileNameOverlongUtf8", { "\xc1\xad.wav", "-o", "out.wav" }, 1, nullptr, "argument 3 is not valid UTF-8", {} },
        HostileCase { "OutputNameSurrogate", { "good.wav", "-o", "\xed\xa0\x80.wav" }, 1, nullptr, "argument 5 is not valid UTF-8", {} },
        HostileCase { "OtherPluginsState", { "good.wav", "-o", "out.wav", "--state", "other.state" }, 1, nullptr, "holds another plug-in's state ('OTHERSYNTH'", {} },
        HostileCase { "EmptyComponentState", { "good.wav", "-o", "out.wav", "--state", "empty.state" }, 1, nullptr, "its component part is empty", {} },
        HostileCase { "OtherPluginsStateIgnoredOnRequest", { "good.wav", "-o", "o.wav", "--state", "other.state", "--ignore-bad-state", "--tail", "0" }, 0, "o.wav: 0.10 s", "ignoring", { "o.wav" } },
        // Loose numbers and unknown options.
        HostileCase { "DoubleMinus", { "good.wav", "-o", "out.wav", "--time", "--0.5" }, 1, nullptr, "'time' takes a value from 0 to 1, not '--0.5'", {} },
        HostileCase { "Difference", { "good.wav", "-o", "out.wav", "--time", "0.3-0.1" }, 1, nullptr, "not '0.3-0.1'", {} },
        HostileCase { "Sum", { "good.wav", "-o", "out.wav", "--level", "1+1" }, 1, nullptr, "not '1+1'", {} },
        HostileCase { "TwoPoints", { "good.wav", "-o", "out.wav", "--feedback", ".5.5" }, 1, nullptr, "not '.5.5'", {} },
        HostileCase { "Exponent", { "good.wav", "-o", "out.wav", "--feedback", "5e-1" }, 1, nullptr, "not '5e-1'", {} },
        HostileCase { "TailTwoPoints", { "good.wav", "-o", "out.wav", "--tail", "1.2.3" }, 1, nullptr, "--tail wants seconds from 0 to 3600, not '1.2.3'", {} },
        HostileCase { "UnknownOption", { "good.wav", "-o", "out.wav", "--tme", "0.5" }, 1, nullptr, "unknown option --tme (see --help)", {} },
        HostileCase { "UnknownOptionLast", { "good.wav", "-o", "out.wav", "--tme" }, 1, nullptr, "unknown option --tme (see --help)", {} },
        HostileCase { "BarePoint", { "good.wav", "-o", "out.wav", "--time", "." }, 1, nullptr, "'time' takes a value from 0 to 1, not '.'", {} },
        HostileCase { "EmptyValue", { "good.wav", "-o", "out.wav", "--time=" }, 1, nullptr, "'time' takes a value from 0 to 1, not ''", {} },
        HostileCase { "TailBarePoint", { "good.wav", "-o", "out.wav", "--tail", "." }, 1, nullptr, "--tail wants seconds from 0 to 3600, not '.'", {} },
        HostileCase { "PointFiveAndOnePointAreNumbers", { "good.wav", "-o", "p.wav", "--time", ".5", "--level", "1.", "--tail", "0" }, 0, "p.wav: 0.10 s", nullptr, { "p.wav" } }),
    [] (const ::testing::TestParamInfo<HostileCase>& testCase) { return std::string (testCase.param.name); });

// A stream's placeholder or a download cut short: only the frames the file holds are read,
// the render is those plus the tail, and the summary says the header was wrong.
TEST_F (RenderTool, HeaderLengthIsCheckedAgainstTheFile)
{
    const auto samples = floatBytes (clickSignal (1, 4410, 100));
    const struct { const char* name; std::uint32_t declared; const char* note; } cases[] = {
        { "placeholder-7ffff000", 0x7ffff000u, "its header declares 536869888 frames, the file holds 4410" },
        { "placeholder-ffffffff", 0xffffffffu, "its header declares 1073741823 frames, the file holds 4410" },
        { "placeholder-zero", 0, "its header declares no length, the file holds 4410 frames" },
        { "cut-short", 4 * 88200, "its header declares 88200 frames, the file holds 4410" },
        { "honest", 4 * 4410, nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        writeFile (dir / "in.wav", wavBytes (3, 1, 44100, 32, c.declared, samples));

        const auto result = render ({ "in.wav", "-o", "out.wav", "--tail", "0.5" });
        ASSERT_EQ (result.exitCode, 0) << result.err;
        EXPECT_EQ (readWav (dir / "out.wav").frames(), (size_t) 4410 + 22050);

        if (c.note != nullptr)
            EXPECT_NE (result.out.find (c.note), std::string::npos) << result.out;
        else
            EXPECT_EQ (result.out.find ("header"), std::string::npos) << result.out;
    }
}

//==============================================================================
// Outputs that are not plain files are written through, not replaced.
TEST_F (RenderTool, OutputThroughANamedPipeKeepsThePipe)
{
    writeWav (dir / "click.wav", 1, 44100, clickSignal (1, 4410, 100));
    ASSERT_EQ (mkfifo ((dir / "pipe").c_str(), 0600), 0);

    std::string received;
    std::thread reader ([&]
    {
        std::ifstream in (dir / "pipe", std::ios::binary);
        received.assign (std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>());
    });

    const auto result = render ({ "click.wav", "-o", "pipe", "--tail", "0" });
    const auto plain = render ({ "click.wav", "-o", "plain.wav", "--tail", "0" });

    // Should the tool have failed before opening the pipe, the reader still waits for a writer.
    if (const auto unblock = open ((dir / "pipe").c_str(), O_WRONLY | O_NONBLOCK); unblock >= 0)
        close (unblock);

    reader.join();

    ASSERT_EQ (result.exitCode, 0) << result.err;
    ASSERT_EQ (plain.exitCode, 0) << plain.err;
    EXPECT_TRUE (fs::is_fifo (dir / "pipe"));
    EXPECT_EQ (received, readFile (dir / "plain.wav")) << "the same bytes as a plain file gets";
    EXPECT_EQ ((std::vector<std::string> { "click.wav", "pipe", "plain.wav" }), filesInDir());
}

TEST_F (RenderTool, OutputToStandardOutputCarriesTheWavAndNothingElse)
{
    writeWav (dir / "click.wav", 1, 44100, clickSignal (1, 4410, 100));

    // The link /dev/stdout is, made here: a tool that replaced its output would replace
    // only this link, never the system's own.
    fs::create_symlink ("/proc/self/fd/1", dir / "stdout");

    // Standard output as a plain file (the test's capture), then as a pipe.
    const auto captured = render ({ "click.wav", "-o", "stdout", "--tail", "0" });
    ASSERT_EQ (captured.exitCode, 0) << captured.err;
    writeFile (dir / "captured.wav", captured.out);
    EXPECT_EQ (readWav (dir / "captured.wav").frames(), (size_t) 4410);
    EXPECT_EQ (countLines (captured.err), 1) << "the summary moves to stderr: " << captured.err;

    const auto piped = render ({ "click.wav", "-o", "stdout", "--tail", "0" }, "", true, "| cat >piped.wav");
    ASSERT_EQ (piped.exitCode, 0) << piped.err;
    EXPECT_EQ (readFile (dir / "piped.wav"), captured.out);
    EXPECT_TRUE (fs::is_symlink (dir / "stdout"));
    EXPECT_EQ ((std::vector<std::string> { "captured.wav", "click.wav", "piped.wav", "stdout" }), filesInDir());
}

TEST_F (RenderTool, OutputThroughASymbolicLinkReplacesWhatItPointsAt)
{
    writeWav (dir / "click.wav", 1, 44100, clickSignal (1, 4410, 100));
    fs::create_directories (dir / "renders");
    writeFile (dir / "renders/take.wav", "an earlier take");
    fs::create_symlink ("renders/take.wav", dir / "take.wav");
    fs::create_symlink ("renders/new.wav", dir / "dangling.wav");

    for (const auto* link : { "take.wav", "dangling.wav" })
    {
        SCOPED_TRACE (link);
        const auto result = render ({ "click.wav", "-o", link, "--tail", "0" });
        ASSERT_EQ (result.exitCode, 0) << result.err;
        EXPECT_TRUE (fs::is_symlink (dir / link));
        EXPECT_EQ (readWav (dir / link).frames(), (size_t) 4410);
    }

    EXPECT_EQ ((std::vector<std::string> { "click.wav", "dangling.wav", "renders", "take.wav" }), filesInDir());
    EXPECT_TRUE (fs::is_regular_file (fs::symlink_status (dir / "renders/take.wav")));
    EXPECT_TRUE (fs::is_regular_file (fs::symlink_status (dir / "renders/new.wav")));
    EXPECT_EQ (std::distance (fs::directory_iterator (dir / "renders"), fs::directory_iterator()), 2) << "no temporary left in the link's folder";
}

//==============================================================================
// An interrupted render ends as the signal says and takes its temporary file with it: one
// in the middle of a long render, one finished and waiting for a pipe's reader (its
// temporary in TMPDIR, here a folder of the test's own).
TEST_F (RenderTool, InterruptedRenderLeavesNothingBehind)
{
    writeWav (dir / "click.wav", 1, 8000, clickSignal (1, 800, 0));
    writeFile (dir / "out.wav", "an earlier render");
    writeFile (dir / "child.log", "");
    fs::create_directories (dir / "tmp");
    ASSERT_EQ (mkfifo ((dir / "pipe").c_str(), 0600), 0);

    const struct { int signalNumber; const char* output; } cases[] = { { SIGINT, "out.wav" }, { SIGTERM, "pipe" } };

    const auto filesNow = [this]
    {
        auto names = filesInDir();

        for (const auto& entry : fs::directory_iterator (dir / "tmp"))
            names.push_back ("tmp/" + entry.path().filename().string());

        return names;
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.output);
        const auto before = filesNow();
        int status = 0;

        // A render that outruns the signal proves nothing: it is tried again.
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            const auto child = fork();
            ASSERT_GE (child, 0);

            if (child == 0)
            {
                const auto log = open ((dir / "child.log").c_str(), O_WRONLY | O_APPEND);

                if (chdir (dir.c_str()) != 0 || log < 0 || setenv ("TMPDIR", (dir / "tmp").c_str(), 1) != 0)
                    _exit (127);

                dup2 (log, STDOUT_FILENO);
                dup2 (log, STDERR_FILENO);
                execl (ZR7_RENDER_TOOL, ZR7_RENDER_TOOL, "--plugin", ZR7_BUILT_BUNDLE, "click.wav", "-o", c.output, "--tail", "3600", (char*) nullptr);
                _exit (127);
            }

            for (int wait = 0; wait < 20000 && filesNow().size() == before.size(); ++wait)
                usleep (500);

            kill (child, c.signalNumber);
            waitpid (child, &status, 0);

            if (WIFSIGNALED (status))
                break;

            writeFile (dir / "out.wav", "an earlier render");
        }

        ASSERT_TRUE (WIFSIGNALED (status)) << "ended by the signal, not by exit " << WEXITSTATUS (status) << "\n" << readFile (dir / "child.log");
        EXPECT_EQ (WTERMSIG (status), c.signalNumber);
        EXPECT_EQ (filesNow(), before);
        EXPECT_EQ (readFile (dir / "out.wav"), "an earlier render");
        EXPECT_TRUE (fs::is_fifo (dir / "pipe"));
    }
}

//==============================================================================
// A display that is set but has no server behind it: the face comes from a virtual one.
TEST_F (RenderTool, DeadDisplayFallsBackToAVirtualOne)
{
    if (std::system ("command -v xvfb-run >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "xvfb-run is not installed (Debian's xvfb)";

    const auto result = render ({ "-o", "out.wav", "--face", "face.png" }, "env DISPLAY=:987");
    ASSERT_EQ (result.exitCode, 0) << result.err;
    EXPECT_EQ (pngSize (dir / "face.png"), std::make_pair ((unsigned) zr7::face::width, (unsigned) zr7::face::height));

    // With no xvfb-run to be found, one clear line instead.
    fs::remove (dir / "out.wav");
    fs::remove (dir / "face.png");
    fs::create_directories (dir / "empty-path");
    const auto stranded = render ({ "-o", "out.wav", "--face", "face.png" }, "env DISPLAY=:987 PATH=" + quoted ((dir / "empty-path").string()));
    EXPECT_EQ (stranded.exitCode, 1);
    EXPECT_EQ (stranded.err, "zr7-render: --face needs an X display: ':987' does not open and xvfb-run (Debian's xvfb) could not be started\n");
    EXPECT_EQ ((std::vector<std::string> { "empty-path" }), filesInDir());
}

//==============================================================================
// Not-a-number in the input: the summary counts non-finite samples in and out, and the
// exit status says whether the output holds any, exactly as the file does.
TEST_F (RenderTool, NonFiniteSamplesAreCountedNotHidden)
{
    writeWav (dir / "nan.wav", 1, 44100, withNanBurst (clickSignal (1, 44100, 100), 22050, 16));

    const auto result = render ({ "nan.wav", "-o", "out.wav", "--tail", "0.5" });
    EXPECT_EQ (countLines (result.out), 1) << result.out;
    EXPECT_NE (result.out.find ("nan.wav 1.00 s, 16 samples not finite (NaN or infinite)"), std::string::npos) << result.out;

    // The dry path passes the 16 poisoned samples as they are; the echo never takes them in.
    const auto wav = readWav (dir / "out.wav");
    ASSERT_EQ (wav.frames(), (size_t) 44100 + 22050) << "written all the same";
    EXPECT_EQ (countNonFinite (wav), 16u);
    EXPECT_EQ (result.exitCode, 1);
    EXPECT_NE (result.out.find ("output has 16 samples not finite"), std::string::npos) << result.out;

    // The automatic tail ends on real silence: the echoes of the click die away, and no NaN
    // keeps the tail ringing.
    const auto automatic = render ({ "nan.wav", "-o", "auto.wav" });
    const auto tail = readWav (dir / "auto.wav");
    ASSERT_GT (tail.frames(), (size_t) 44100);
    EXPECT_EQ (automatic.out.find ("cut: still ringing"), std::string::npos) << automatic.out;

    for (size_t i = tail.frames() - 4410; i < tail.frames(); ++i)
        ASSERT_LE (std::abs (tail.at (i, 0)), 1.0e-5f) << "at " << i << ": " << automatic.out;
}
//==============================================================================
// Every output all or nothing: disks that fill up, devices that take nothing, files with
// their own mode, owner and links, and signals.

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

void PrintTo (const FileState& state, std::ostream* out)
{
    *out << "mode " << std::oct << state.mode << std::dec << ", owner " << state.owner << ":" << state.group << ", "
         << state.links << " link(s), " << state.content.size() << " bytes";
}

/** Every entry under the folder, by its path there. Devices and pipes are never read. */
std::map<std::string, FileState> snapshot (const fs::path& folder)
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

/** A small file system of the test's own, mounted in its folder as a tmpfs when the test
    runs as root (as CI does), and unmounted whatever happens. */
class SmallDisk
{
public:
    SmallDisk (const fs::path& where, std::size_t bytes) : mountPoint (where)
    {
        fs::create_directories (where);
        mounted = geteuid() == 0 && mount ("tmpfs", where.c_str(), "tmpfs", 0, ("size=" + std::to_string (bytes)).c_str()) == 0;
    }

    ~SmallDisk()
    {
        if (mounted)
            umount2 (mountPoint.c_str(), MNT_DETACH);
    }

    bool isMounted() const { return mounted; }

    /** Fills the disk, then frees `room` bytes of it again. */
    void fill (std::size_t room) const
    {
        const auto filler = mountPoint / "filler";
        const auto descriptor = open (filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const std::string block (4096, 'f');
        off_t size = 0;

        while (descriptor >= 0 && write (descriptor, block.data(), block.size()) == (ssize_t) block.size())
            size += (off_t) block.size();

        if (descriptor >= 0)
        {
            EXPECT_EQ (ftruncate (descriptor, std::max ((off_t) 0, size - (off_t) room)), 0);
            close (descriptor);
        }
    }

private:
    fs::path mountPoint;
    bool mounted = false;
};

/** A device that takes nothing, in the test's own folder: /dev/full's own node when the test
    may make one (as root), else a link to it (which, not being root, the tool could never
    replace). */
void makeFullDevice (const fs::path& at)
{
    if (geteuid() != 0 || mknod (at.c_str(), S_IFCHR | 0666, makedev (1, 7)) != 0)
        fs::create_symlink ("/dev/full", at);
}

struct AllOrNothingCase
{
    const char* name;
    std::vector<std::string> arguments;
    bool onSmallDisk;  // a full tmpfs at disk/: skipped when none can be mounted
    std::size_t room;  // bytes left free on it
    const char* failed; // the file named in the one line, after "cannot write "
};

void PrintTo (const AllOrNothingCase& c, std::ostream* out)
{
    *out << c.name;
}

class AllOrNothing : public RenderTool, public ::testing::WithParamInterface<AllOrNothingCase>
{
protected:
    /** Earlier outputs beside the test's folder and on its small disk, each with a mode of its
        own; runs the case and expects one line naming the failure, exit status 1, and every
        file under the folder (temporary folder included) as it was. */
    void expectNothingChanged (const AllOrNothingCase& c, const std::string& environment)
    {
        writeWav (dir / "click.wav", 1, 44100, clickSignal (1, 44100, 100));
        fs::create_directories (dir / "tmp");
        makeFullDevice (dir / "full");

        const SmallDisk disk (dir / "disk", 256 * 1024);

        if (c.onSmallDisk && ! disk.isMounted())
            GTEST_SKIP() << "no tmpfs could be mounted (the test is not root): the full-device rows stand for a full disk";

        std::cout << "full disk: " << (c.onSmallDisk ? "a tmpfs" : "a device like /dev/full") << "\n";
        RecordProperty ("full_disk", c.onSmallDisk ? "tmpfs" : "device");

        for (const auto* folder : { ".", "disk" })
        {
            writeFile (dir / folder / "out.wav", "an earlier render");
            writeFile (dir / folder / "saved.state", std::string (487, 's'));
            writeFile (dir / folder / "face.png", std::string (4096, 'p'));
            fs::permissions (dir / folder / "out.wav", fs::perms::owner_read | fs::perms::owner_write);
            fs::permissions (dir / folder / "saved.state", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        }

        if (disk.isMounted())
            disk.fill (c.room);

        const auto before = snapshot (dir);
        const auto result = render (c.arguments, "env TMPDIR=" + quoted ((dir / "tmp").string()) + " " + environment);

        EXPECT_EQ (result.exitCode, 1) << result.err;
        EXPECT_EQ (result.out, "");
        EXPECT_EQ (countLines (result.err), 1) << result.err;
        EXPECT_EQ (result.err.rfind ("zr7-render: cannot write ", 0), (size_t) 0) << result.err;
        EXPECT_NE (result.err.find ((dir / c.failed).string() + ": No space left on device"), std::string::npos) << result.err;

        const auto after = snapshot (dir);
        EXPECT_EQ (after, before);

        for (const auto& [name, state] : after)
            EXPECT_TRUE (before.count (name) == 1 && before.at (name) == state) << name << " is new or changed";

        for (const auto& [name, state] : before)
            EXPECT_EQ (after.count (name), 1u) << name << " is gone";
    }
};

// A write that fails anywhere, however late (the last block of the audio, the state, a
// device that takes nothing), fails the run, and then no output has changed.
TEST_P (AllOrNothing, FailedWriteChangesNoOutput)
{
    expectNothingChanged (GetParam(), {});
}

INSTANTIATE_TEST_SUITE_P (
    Cases,
    AllOrNothing,
    ::testing::Values (
        AllOrNothingCase { "AudioOnAFullDisk", { "click.wav", "-o", "disk/out.wav", "--save-state", "saved.state", "--tail", "0" }, true, 0, "disk/out.wav" },
        AllOrNothingCase { "AudioRunsOutOfRoomAtItsEnd", { "click.wav", "-o", "disk/out.wav", "--save-state", "saved.state", "--tail", "0" }, true, 160 * 1024, "disk/out.wav" },
        AllOrNothingCase { "StateOnAFullDisk", { "click.wav", "-o", "out.wav", "--save-state", "disk/saved.state", "--tail", "0" }, true, 0, "disk/saved.state" },
        AllOrNothingCase { "AudioThroughAFullDevice", { "click.wav", "-o", "full", "--save-state", "saved.state", "--tail", "0" }, false, 0, "full" },
        AllOrNothingCase { "StateThroughAFullDevice", { "click.wav", "-o", "out.wav", "--save-state", "full", "--tail", "0" }, false, 0, "full" }),
    [] (const ::testing::TestParamInfo<AllOrNothingCase>& testCase) { return std::string (testCase.param.name); });

class AllOrNothingWithFace : public AllOrNothing
{
};

// The face is written before the audio: its failure too leaves the audio and state alone.
TEST_P (AllOrNothingWithFace, FailedFaceChangesNoOutput)
{
    if (std::system ("command -v xvfb-run >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "xvfb-run is not installed (Debian's xvfb)";

    expectNothingChanged (GetParam(), "env -u DISPLAY");
}

INSTANTIATE_TEST_SUITE_P (
    Cases,
    AllOrNothingWithFace,
    ::testing::Values (
        AllOrNothingCase { "FaceOnAFullDisk", { "-o", "out.wav", "--save-state", "saved.state", "--face", "disk/face.png" }, true, 0, "disk/face.png" },
        AllOrNothingCase { "FaceThroughAFullDevice", { "-o", "out.wav", "--save-state", "saved.state", "--face", "full" }, false, 0, "full" }),
    [] (const ::testing::TestParamInfo<AllOrNothingCase>& testCase) { return std::string (testCase.param.name); });

// The last step can fail too: a state that has become a folder while the audio rendered.
// The output renamed into place before it is put back as it was.
TEST_F (RenderTool, FailedRenameUndoesTheOnesBeforeIt)
{
    writeWav (dir / "click.wav", 1, 44100, clickSignal (1, 44100, 100));
    int status = 0;
    std::string log;

    // The folder must take the state's place while the tool renders: a render that outruns
    // the test is tried again.
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        fs::remove_all (dir / "saved.state");
        writeFile (dir / "out.wav", "an earlier render");
        writeFile (dir / "saved.state", std::string (487, 's'));
        ASSERT_EQ (chmod ((dir / "out.wav").c_str(), 0600), 0);
        const auto earlierOutput = snapshot (dir).at ("out.wav");

        const auto child = fork();
        ASSERT_GE (child, 0);

        if (child == 0)
        {
            const auto logFile = open ((dir / "run.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

            if (logFile < 0 || chdir (dir.c_str()) != 0)
                _exit (127);

            dup2 (logFile, STDOUT_FILENO);
            dup2 (logFile, STDERR_FILENO);
            execl (ZR7_RENDER_TOOL, ZR7_RENDER_TOOL, "--plugin", ZR7_BUILT_BUNDLE, "click.wav", "-o", "out.wav", "--save-state", "saved.state", "--tail", "60",
                   (char*) nullptr);
            _exit (127);
        }

        // Both temporaries, whatever their names, exist before the plug-in is even loaded.
        int temporaries = 0;

        for (int wait = 0; wait < 20000 && temporaries < 2; ++wait)
        {
            temporaries = 0;

            for (const auto& entry : fs::directory_iterator (dir))
                temporaries += entry.path().filename() == "click.wav" || entry.path().filename() == "out.wav" || entry.path().filename() == "saved.state"
                                       || entry.path().filename() == "run.log"
                                   ? 0
                                   : 1;

            usleep (500);
        }

        EXPECT_EQ (temporaries, 2) << "the tool made no temporaries within 10 s";
        fs::remove (dir / "saved.state");
        fs::create_directory (dir / "saved.state");
        waitpid (child, &status, 0);
        log = readFile (dir / "run.log");
        fs::remove (dir / "run.log");

        if (WIFEXITED (status) && WEXITSTATUS (status) == 0)
            continue;

        EXPECT_EQ (WEXITSTATUS (status), 1);
        EXPECT_EQ (log, "zr7-render: cannot write state " + (dir / "saved.state").string() + ": Is a directory\n");
        EXPECT_EQ (snapshot (dir).at ("out.wav"), earlierOutput) << "put back, mode and all";
        EXPECT_EQ (filesInDir(), (std::vector<std::string> { "click.wav", "out.wav", "saved.state" })) << "no temporary, no second name left";
        return;
    }

    FAIL() << "the render always finished before the folder took the state's place: " << log;
}

// A replaced file keeps its mode and owner; a new one gets the mode the umask gives.
TEST_F (RenderTool, ReplacedOutputsKeepTheirModeAndOwner)
{
    writeWav (dir / "click.wav", 1, 44100, clickSignal (1, 4410, 100));
    writeFile (dir / "out.wav", "an earlier render");
    writeFile (dir / "saved.state", std::string (487, 's'));
    ASSERT_EQ (chmod ((dir / "out.wav").c_str(), 0600), 0);
    ASSERT_EQ (chmod ((dir / "saved.state").c_str(), 0640), 0);

    // As root, owners that are not the tool's own (the user's files, edited by root).
    const auto asRoot = geteuid() == 0;

    for (const auto* name : { "out.wav", "saved.state" })
        ASSERT_TRUE (! asRoot || chown ((dir / name).c_str(), 1234, 5678) == 0) << name;

    const auto before = snapshot (dir);
    const auto result = render ({ "click.wav", "-o", "out.wav", "--save-state", "saved.state", "--tail", "0" }, "umask 022;");
    ASSERT_EQ (result.exitCode, 0) << result.err;

    const auto after = snapshot (dir);

    for (const auto* name : { "out.wav", "saved.state" })
    {
        SCOPED_TRACE (name);
        EXPECT_EQ (after.at (name).mode, before.at (name).mode);
        EXPECT_EQ (after.at (name).owner, asRoot ? 1234u : (unsigned) geteuid());
        EXPECT_EQ (after.at (name).group, before.at (name).group);
        EXPECT_NE (after.at (name).content, before.at (name).content) << "replaced";
    }

    EXPECT_EQ (readWav (dir / "out.wav").frames(), (size_t) 4410);

    const auto fresh = render ({ "click.wav", "-o", "fresh.wav", "--save-state", "fresh.state", "--tail", "0" }, "umask 027;");
    ASSERT_EQ (fresh.exitCode, 0) << fresh.err;
    EXPECT_EQ (snapshot (dir).at ("fresh.wav").mode, (unsigned) (S_IFREG | 0640));
    EXPECT_EQ (snapshot (dir).at ("fresh.state").mode, (unsigned) (S_IFREG | 0640));
}

// A file with other names would be split from them by a new file: it is refused, untouched,
// before any work.
TEST_F (RenderTool, HardLinkedOutputIsRefusedUntouched)
{
    writeWav (dir / "click.wav", 1, 44100, clickSignal (1, 4410, 100));
    writeFile (dir / "out.wav", "an earlier render");
    writeFile (dir / "saved.state", std::string (487, 's'));
    fs::create_hard_link (dir / "out.wav", dir / "twin.wav");
    fs::create_hard_link (dir / "saved.state", dir / "twin.state");

    const struct { const char* name; std::vector<std::string> arguments; const char* line; } cases[] = {
        { "output", { "click.wav", "-o", "out.wav", "--tail", "0" }, "cannot write output " },
        { "state", { "click.wav", "-o", "new.wav", "--save-state", "saved.state", "--tail", "0" }, "cannot write state " },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto before = snapshot (dir);
        const auto result = render (c.arguments);

        EXPECT_EQ (result.exitCode, 1);
        EXPECT_EQ (result.out, "");
        EXPECT_EQ (countLines (result.err), 1) << result.err;
        EXPECT_NE (result.err.find (c.line), std::string::npos) << result.err;
        EXPECT_NE (result.err.find (": it has 2 hard links, which a new file would split"), std::string::npos) << result.err;
        EXPECT_EQ (snapshot (dir), before);
    }
}

// A file of another user's that the tool, not being root, could not give back to them.
TEST_F (RenderTool, OutputOfAnotherUserIsRefusedUntouched)
{
    if (geteuid() != 0 || std::system ("command -v setpriv >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs root to make a file of another user's, and setpriv to run as someone else";

    writeWav (dir / "click.wav", 1, 44100, clickSignal (1, 4410, 100));
    writeFile (dir / "out.wav", "root's earlier render");
    ASSERT_EQ (chmod ((dir / "out.wav").c_str(), 0666), 0);
    ASSERT_EQ (chmod (dir.c_str(), 0777), 0);
    fs::copy (ZR7_BUILT_BUNDLE, dir / "ZR-7 Delay.vst3", fs::copy_options::recursive);
    const auto before = snapshot (dir);

    const auto result = render ({ "--plugin", "ZR-7 Delay.vst3", "click.wav", "-o", "out.wav", "--tail", "0" },
                               "setpriv --reuid=65534 --regid=65534 --clear-groups env HOME=/nonexistent", false);
    EXPECT_EQ (result.exitCode, 1);
    EXPECT_EQ (countLines (result.err), 1) << result.err;
    EXPECT_NE (result.err.find (": it belongs to another user or group, which a new file from this user could not keep"), std::string::npos) << result.err;
    EXPECT_EQ (snapshot (dir), before);
}

//==============================================================================
// Every signal that would end the tool takes its temporary file with it, and ends it as the
// signal says.
class EndingSignal : public RenderTool, public ::testing::WithParamInterface<int>
{
};

TEST_P (EndingSignal, RemovesTheTemporaryAndEndsByTheSignal)
{
    const auto signalNumber = GetParam();
    writeWav (dir / "click.wav", 1, 8000, clickSignal (1, 800, 0));
    writeFile (dir / "out.wav", "an earlier render");
    fs::create_directories (dir / "tmp");
    const auto before = snapshot (dir);
    int status = 0;

    // A render that outruns the signal proves nothing: it is tried again.
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        const auto child = fork();
        ASSERT_GE (child, 0);

        if (child == 0)
        {
            const auto log = open ((dir / "tmp/child.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            const struct rlimit noCore { 0, 0 };

            if (chdir (dir.c_str()) != 0 || log < 0 || setenv ("TMPDIR", (dir / "tmp").c_str(), 1) != 0 || setrlimit (RLIMIT_CORE, &noCore) != 0)
                _exit (127);

            // A signal ignored from the start stays ignored in the tool, as a shell expects.
            std::signal (signalNumber, SIG_DFL);
            dup2 (log, STDOUT_FILENO);
            dup2 (log, STDERR_FILENO);
            execl (ZR7_RENDER_TOOL, ZR7_RENDER_TOOL, "--plugin", ZR7_BUILT_BUNDLE, "click.wav", "-o", "out.wav", "--tail", "3600", (char*) nullptr);
            _exit (127);
        }

        // The temporary, whatever its name, exists from before the plug-in is loaded; the
        // render is well under way once it has grown.
        bool started = false;

        for (int wait = 0; wait < 20000 && ! started; ++wait)
        {
            for (const auto& entry : fs::directory_iterator (dir))
            {
                std::error_code error;
                const auto name = entry.path().filename().string();
                started = started || (before.count (name) == 0 && fs::file_size (entry.path(), error) > 65536 && ! error);
            }

            usleep (500);
        }

        EXPECT_TRUE (started) << "no temporary file grew within 10 s";
        kill (child, signalNumber);
        waitpid (child, &status, 0);

        if (WIFSIGNALED (status))
            break;
    }

    fs::remove (dir / "tmp/child.log");
    ASSERT_TRUE (WIFSIGNALED (status)) << "ended by the signal, not by exit " << WEXITSTATUS (status);
    EXPECT_EQ (WTERMSIG (status), signalNumber) << strsignal (signalNumber);
    EXPECT_EQ (snapshot (dir), before);
}

INSTANTIATE_TEST_SUITE_P (Signals,
                          EndingSignal,
                          ::testing::Values (SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGALRM, SIGTERM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF,
                                             SIGXCPU, SIGABRT, SIGRTMIN, SIGRTMAX),
                          [] (const ::testing::TestParamInfo<int>& testCase)
                          {
                              std::string name = sigabbrev_np (testCase.param) != nullptr ? sigabbrev_np (testCase.param) : "";
                              return name.empty() ? "Signal" + std::to_string (testCase.param) : name;
                          });

//==============================================================================
// Audio files read by what they are: chunks walked as RIFF and AIFF define them, whatever
// their order, sizes and padding, nothing outside the audio's own chunk ever played, the
// format told from the content whatever the name. Each row is a file made here; through the
// bypass, a readable one must come out as exactly the samples it holds.

/** A chunk: its ID, the size it declares (its body's unless told), its body, and the
    padding byte an odd body takes. */
std::string riffChunk (const std::string& id, const std::string& body, std::optional<std::uint32_t> declared = std::nullopt)
{
    std::string out = id;
    putU32 (out, declared.value_or ((std::uint32_t) body.size()));
    out += body;

    if (body.size() % 2 == 1)
        out.push_back ('\0');

    return out;
}

/** The body of a plain format chunk. */
std::string formatBody (int tag, int channels, std::uint32_t sampleRate, int bits)
{
    std::string out;
    putU16 (out, (std::uint32_t) tag);
    putU16 (out, (std::uint32_t) channels);
    putU32 (out, sampleRate);
    putU32 (out, sampleRate * (std::uint32_t) (channels * bits / 8));
    putU16 (out, (std::uint32_t) (channels * bits / 8));
    putU16 (out, (std::uint32_t) bits);
    return out;
}

/** A RIFF WAVE form around the chunks, declaring their size unless told another. */
std::string riffForm (const std::string& chunks, std::optional<std::uint32_t> declared = std::nullopt, const char* kind = "RIFF")
{
    std::string out = kind;
    putU32 (out, declared.value_or ((std::uint32_t) (4 + chunks.size())));
    return out + "WAVE" + chunks;
}

std::string bigEndianBytes (std::uint64_t value, int bytes)
{
    std::string out;

    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
        out.push_back ((char) ((value >> shift) & 0xff));

    return out;
}

/** An AIFF-C file at 44100 Hz: the samples' bytes as given, stored as `compression` says. */
std::string aifcBytes (const std::string& compression, int channels, int bits, const std::string& sampleBytes)
{
    const auto frames = sampleBytes.size() / (size_t) (channels * ((bits + 7) / 8));
    std::string comm = bigEndianBytes ((std::uint64_t) channels, 2) + bigEndianBytes (frames, 4) + bigEndianBytes ((std::uint64_t) bits, 2);
    comm += std::string ("\x40\x0e\xac\x44\0\0\0\0\0\0", 10) + compression + std::string (2, '\0'); // 44100 Hz, an empty name
    const auto ssnd = std::string (8, '\0') + sampleBytes;

    const auto bigChunk = [] (const std::string& id, const std::string& body) { return id + bigEndianBytes (body.size(), 4) + body; };
    const auto body = "AIFC" + bigChunk ("FVER", bigEndianBytes (0xa2805140, 4)) + bigChunk ("COMM", comm) + bigChunk ("SSND", ssnd);
    return "FORM" + bigEndianBytes (body.size(), 4) + body;
}

/** 300 frames of noise in each channel: no sample is 0, so header bytes played would show. */
std::vector<float> chunkTestSignal (int channels)
{
    return noiseSignal (channels, 300);
}

std::vector<std::int16_t> sixteenBitSignal()
{
    std::vector<std::int16_t> samples;

    for (int i = 0; i < 300; ++i)
        samples.push_back ((std::int16_t) ((i * 7919) % 65536 - 32768));

    return samples;
}

std::vector<float> scaled (const std::vector<std::int16_t>& samples)
{
    std::vector<float> out;

    for (auto sample : samples)
        out.push_back ((float) sample / 32768.0f);

    return out;
}

struct ChunkCase
{
    const char* name;
    const char* fileName;
    std::string bytes;
    int channels;                 // 0 when the file is refused
    std::vector<float> expected;  // the samples the render must hold
    const char* message;          // else the one line's telling part
};

void PrintTo (const ChunkCase& c, std::ostream* out)
{
    *out << c.name;
}

std::vector<ChunkCase> chunkCases()
{
    const auto mono = chunkTestSignal (1);
    const auto stereo = chunkTestSignal (2);
    const auto fmt = riffChunk ("fmt ", formatBody (3, 1, 44100, 32));
    const auto data = riffChunk ("data", floatBytes (mono));
    const std::string riffText = "RIFF....WAVEfmt RIFF....WAVEdata"; // what must never sound
    const auto pcm16 = sixteenBitSignal();

    std::string pcm16Bytes, pcm24Bytes, pcm8Bytes, sowtBytes, bigEndianFloatBytes;
    std::vector<float> pcm24, pcm8;

    for (size_t i = 0; i < pcm16.size(); ++i)
    {
        putU16 (pcm16Bytes, (std::uint16_t) pcm16[i]);
        putU16 (sowtBytes, (std::uint16_t) pcm16[i]);

        const auto value24 = (std::int32_t) pcm16[i] * 256 + (std::int32_t) (i % 256);
        pcm24Bytes += std::string ({ (char) (value24 & 0xff), (char) ((value24 >> 8) & 0xff), (char) ((value24 >> 16) & 0xff) });
        pcm24.push_back ((float) value24 / 8388608.0f);

        pcm8Bytes.push_back ((char) (i % 256));
        pcm8.push_back (((float) (i % 256) - 128.0f) / 128.0f);

        std::uint32_t bits = 0;
        std::memcpy (&bits, &mono[i], 4);
        bigEndianFloatBytes += bigEndianBytes (bits, 4);
    }

    std::string aiff16;
    std::vector<std::int16_t> aiffSamples (pcm16.begin(), pcm16.end());

    // The RF64 form: sizes in its ds64 chunk, the 32-bit ones all ones.
    std::string ds64;
    const auto rf64Data = floatBytes (mono);
    const auto rf64Chunks = riffChunk ("ds64", std::string (28, '\0')) + fmt + riffChunk ("data", rf64Data, 0xffffffffu);
    ds64 = riffChunk ("ds64", [&]
    {
        std::string sizes;
        const auto formSize = (std::uint64_t) (4 + rf64Chunks.size());
        putU32 (sizes, (std::uint32_t) formSize);
        putU32 (sizes, (std::uint32_t) (formSize >> 32));
        putU32 (sizes, (std::uint32_t) rf64Data.size());
        putU32 (sizes, 0);
        putU32 (sizes, 300);
        putU32 (sizes, 0);
        putU32 (sizes, 0); // no table
        return sizes;
    }());

    std::string extensible = formatBody (0xfffe, 2, 44100, 32);
    putU16 (extensible, 22);
    putU16 (extensible, 32);
    putU32 (extensible, 3); // front left and right
    putU16 (extensible, 3); // the float sub-format's GUID...
    extensible += std::string ("\0\0\0\0\x10\0\x80\0\0\xaa\0\x38\x9b\x71", 14);

    std::string manyChannels = riffForm (riffChunk ("fmt ", formatBody (1, 65535, 8000, 8)) + riffChunk ("data", std::string (65535 * 2, '\x80')));

    return {
        // How RIFF lays chunks out.
        { "FmtThenData", "plain.wav", riffForm (fmt + data), 1, mono, nullptr },
        { "DataBeforeFmt", "swapped.wav", riffForm (data + fmt), 1, mono, nullptr },
        { "JunkFirst", "junk.wav", riffForm (riffChunk ("JUNK", riffText) + fmt + data), 1, mono, nullptr },
        { "OddChunkWithItsPaddingByte", "odd.wav", riffForm (riffChunk ("LIST", "INFOx") + fmt + data), 1, mono, nullptr },
        { "ChunkAfterTheData", "after.wav", riffForm (fmt + data + riffChunk ("LIST", riffText)), 1, mono, nullptr },
        { "PartOfALastFrame", "partial.wav", riffForm (riffChunk ("fmt ", formatBody (3, 2, 44100, 32)) + riffChunk ("data", floatBytes (stereo) + "RIFF")), 2, stereo, nullptr },
        { "EmptyDataThenAChunk", "empty-data.wav", riffForm (fmt + riffChunk ("data", "") + riffChunk ("LIST", riffText)), 1, {}, nullptr },
        { "StreamPlaceholderSizes", "stream.wav", riffForm (fmt + riffChunk ("data", floatBytes (mono), 0), 0), 1, mono, nullptr },
        { "Rf64", "rf64.wav", riffForm (ds64 + fmt + riffChunk ("data", rf64Data, 0xffffffffu), 0xffffffffu, "RF64"), 1, mono, nullptr },
        { "ExtensibleFloat", "extensible.wav", riffForm (riffChunk ("fmt ", extensible) + riffChunk ("data", floatBytes (stereo))), 2, stereo, nullptr },
        { "RiffSizeEndsBeforeTheData", "short-riff.wav", riffForm (fmt + data, 4 + 24), 0, {}, "short-riff.wav is a WAV with no data chunk: its RIFF size ends the form at byte 36 of 1244, and nothing after that belongs to it" },
        { "JunkClaimingFourGiB", "huge-junk.wav", riffForm (riffChunk ("JUNK", riffText, 0xfffffff0u) + fmt + data, 0xffffffffu), 0, {}, "huge-junk.wav is a WAV with no data chunk: its 'JUNK' chunk at byte 12 declares 4294967280 bytes, past the end of the file (1284 bytes)" },
        { "NoFmtChunk", "no-fmt.wav", riffForm (data), 0, {}, "no-fmt.wav is a WAV with no fmt chunk" },
        { "NoDataChunk", "no-data.wav", riffForm (fmt + riffChunk ("LIST", riffText)), 0, {}, "no-data.wav is a WAV with no data chunk" },
        // The format from the content, whatever the name.
        { "FloatWavNamedTake", "take", riffForm (fmt + data), 1, mono, nullptr },
        { "FloatWavNamedTakeDotWave", "take.wave", riffForm (fmt + data), 1, mono, nullptr },
        { "AiffNamedWav", "aiff.wav", aiffBytes (1, aiffSamples), 1, scaled (pcm16), nullptr },
        { "FloatAiffcNamedAifc", "take.aifc", aifcBytes ("fl32", 1, 32, bigEndianFloatBytes), 1, mono, nullptr },
        { "LittleEndianAiffc", "sowt.aifc", aifcBytes ("sowt", 1, 16, sowtBytes), 1, scaled (pcm16), nullptr },
        { "Pcm16Wav", "pcm16.wav", riffForm (riffChunk ("fmt ", formatBody (1, 1, 44100, 16)) + riffChunk ("data", pcm16Bytes)), 1, scaled (pcm16), nullptr },
        { "Pcm24Wav", "pcm24.wav", riffForm (riffChunk ("fmt ", formatBody (1, 1, 44100, 24)) + riffChunk ("data", pcm24Bytes)), 1, pcm24, nullptr },
        { "Pcm8Wav", "pcm8.wav", riffForm (riffChunk ("fmt ", formatBody (1, 1, 44100, 8)) + riffChunk ("data", pcm8Bytes)), 1, pcm8, nullptr },
        { "MuLawAiffc", "ulaw.aifc", aifcBytes ("ulaw", 1, 16, sowtBytes), 0, {}, "ulaw.aifc is an AIFF-C compressed as 'ulaw', which this tool cannot read" },
        { "FlacNamedWav", "flac.wav", "fLaC\0\0\0\x22" + std::string (64, '\0'), 0, {}, "flac.wav is not an audio file this tool reads (WAV, RF64, AIFF or AIFF-C): it is a FLAC file" },
        { "EmptyFile", "empty.wav", "", 0, {}, "empty.wav is not an audio file this tool reads (WAV, RF64, AIFF or AIFF-C): it is empty" },
        { "TextFile", "notes.wav", "this is not audio\n", 0, {}, "notes.wav is not an audio file this tool reads (WAV, RF64, AIFF or AIFF-C): it begins with the bytes 74 68 69 73 20 69 73 20" },
        { "SixtyFiveThousandChannels", "many.wav", manyChannels, 0, {}, "many.wav has 65535 channels; this tool reads at most 256" },
    };
}

class ChunkWalk : public RenderTool, public ::testing::WithParamInterface<ChunkCase>
{
};

TEST_P (ChunkWalk, PlaysOnlyTheAudioOrSaysWhatTheFileIs)
{
    const auto& c = GetParam();
    writeFile (dir / c.fileName, c.bytes);
    const auto before = snapshot (dir);

    const auto result = render ({ c.fileName, "-o", "out.wav", "--bypass", "on", "--tail", "0" });

    if (c.message != nullptr)
    {
        EXPECT_EQ (result.exitCode, 1);
        EXPECT_EQ (result.out, "");
        EXPECT_EQ (countLines (result.err), 1) << result.err;
        EXPECT_NE (result.err.find (c.message), std::string::npos) << result.err;
        EXPECT_EQ (snapshot (dir), before);
        return;
    }

    ASSERT_EQ (result.exitCode, 0) << result.err;
    EXPECT_EQ (countLines (result.out), 1) << result.out;

    const auto wav = readWav (dir / "out.wav");
    EXPECT_EQ (wav.channels, c.channels);
    EXPECT_EQ (wav.sampleRate, 44100);
    ASSERT_EQ (wav.samples.size(), c.expected.size());
    EXPECT_EQ (std::memcmp (wav.samples.data(), c.expected.data(), c.expected.size() * sizeof (float)), 0) << "the samples, bit for bit";
}

INSTANTIATE_TEST_SUITE_P (Files,
                          ChunkWalk,
                          ::testing::ValuesIn (chunkCases()),
                          [] (const ::testing::TestParamInfo<ChunkCase>& testCase) { return std::string (testCase.param.name); });

// A real 4 GiB JUNK chunk (a sparse file): the chunks after it are found by seeking, and only
// the audio is played.
TEST_F (RenderTool, ChunksAfterAFourGiBJunkChunkAreFound)
{
    const auto samples = chunkTestSignal (1);
    const auto rest = riffChunk ("fmt ", formatBody (3, 1, 44100, 32)) + riffChunk ("data", floatBytes (samples));
    constexpr std::uint32_t junkSize = 0xfffffff0u;

    std::string head = riffForm ("", 0xffffffffu);
    head += "JUNK";
    putU32 (head, junkSize);

    {
        std::ofstream out (dir / "huge.wav", std::ios::binary);
        out << head;
        out.seekp ((std::streamoff) head.size() + junkSize);
        out << rest;
        ASSERT_TRUE (out.good());
    }

    const auto result = render ({ "huge.wav", "-o", "out.wav", "--bypass", "on", "--tail", "0" });
    ASSERT_EQ (result.exitCode, 0) << result.err;
    EXPECT_TRUE (readWav (dir / "out.wav").samples == samples);
}

//==============================================================================
// Audio through a pipe or standard input is read to its end, then rendered as the same file
// would have been; nothing of it is left in the temporary folder.
TEST_F (RenderTool, InputThroughAPipeRendersAsTheFileDoes)
{
    writeWav (dir / "take.wav", 2, 44100, noiseSignal (2, 22050));
    fs::create_directories (dir / "tmp");
    ASSERT_EQ (mkfifo ((dir / "fifo").c_str(), 0600), 0);

    const auto reference = render ({ "take.wav", "-o", "reference.wav", "--tail", "0.5" });
    ASSERT_EQ (reference.exitCode, 0) << reference.err;

    const auto tmp = "env TMPDIR=" + quoted ((dir / "tmp").string());
    const auto piped = render ({ "/dev/stdin", "-o", "piped.wav", "--tail", "0.5" }, "cat take.wav | " + tmp);
    const auto redirected = render ({ "/dev/stdin", "-o", "redirected.wav", "--tail", "0.5" }, "exec <take.wav; " + tmp);

    // A tool that stops reading early must not take the test down with a broken pipe.
    const auto previousPipeHandler = std::signal (SIGPIPE, SIG_IGN);
    std::thread writer ([&]
    {
        std::ofstream (dir / "fifo", std::ios::binary) << readFile (dir / "take.wav");
    });

    const auto named = render ({ "fifo", "-o", "named.wav", "--tail", "0.5" }, tmp);

    // Should the tool have failed before opening the pipe, the writer still waits for a reader.
    if (const auto unblock = open ((dir / "fifo").c_str(), O_RDONLY | O_NONBLOCK); unblock >= 0)
        close (unblock);

    writer.join();
    std::signal (SIGPIPE, previousPipeHandler);

    for (const auto& [run, file] : { std::pair (piped, "piped.wav"), std::pair (redirected, "redirected.wav"), std::pair (named, "named.wav") })
    {
        SCOPED_TRACE (file);
        ASSERT_EQ (run.exitCode, 0) << run.err;
        EXPECT_EQ (readFile (dir / file), readFile (dir / "reference.wav"));
    }

    EXPECT_NE (piped.out.find ("stdin 0.50 s"), std::string::npos) << piped.out;

    // A stream that is no audio is refused from its first bytes, not copied until the disk
    // is full; one that turns out bad is refused, its copy removed.
    const auto endless = render ({ "/dev/zero", "-o", "zero.wav" }, tmp);
    EXPECT_EQ (endless.exitCode, 1);
    EXPECT_EQ (endless.err, "zr7-render: /dev/zero is not an audio file this tool reads (WAV, RF64, AIFF or AIFF-C): it begins with the bytes 00 00 00 00 00 00 00 00\n");

    const auto truncated = render ({ "/dev/stdin", "-o", "truncated.wav" }, "head -c 40 take.wav | " + tmp);
    EXPECT_EQ (truncated.exitCode, 1);
    EXPECT_EQ (truncated.err, "zr7-render: /dev/stdin is a WAV with no data chunk\n");

    EXPECT_FALSE (fs::exists (dir / "zero.wav"));
    EXPECT_FALSE (fs::exists (dir / "truncated.wav"));
    EXPECT_TRUE (fs::is_empty (dir / "tmp")) << "the kept copy of the stream is removed";
}

//==============================================================================
// Values of any size make one short line; names as long as the folder takes work, longer
// ones and paths longer than the system takes get a reason.
TEST_F (RenderTool, LongValuesAreCutShortInMessages)
{
    writeWav (dir / "good.wav", 1, 44100, clickSignal (1, 4410, 0));
    writeFile (dir / "long-value.txt", "time " + std::string (60000, '7') + "\n");

    {
        std::ofstream out (dir / "huge.txt", std::ios::binary);
        out << "time ";

        for (int i = 0; i < 100; ++i)
            out << std::string (1 << 20, '5');
    }

    const struct { const char* name; std::vector<std::string> arguments; std::string line; } cases[] = {
        { "value", { "good.wav", "-o", "out.wav", "--time", std::string (100000, '5') }, "--time: 'time' takes a value from 0 to 1, not '" + std::string (60, '5') + "... [100000 characters]'" },
        { "option", { "good.wav", "-o", "out.wav", "-" + std::string (100000, 'x') }, "unknown option -" + std::string (59, 'x') + "... [100001 characters] (see --help)" },
        { "file line", { "good.wav", "-o", "out.wav", "--params", "long-value.txt" }, "long-value.txt:1: 'time' takes a value from 0 to 1, not '" + std::string (60, '7') + "... [60000 characters]'" },
        { "100 MB file", { "good.wav", "-o", "out.wav", "--params", "huge.txt" }, (dir / "huge.txt").string() + " is not a parameter file: it is larger than 64 KiB" },
    };

    const auto before = snapshot (dir);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = render (c.arguments);
        EXPECT_EQ (result.exitCode, 1);
        EXPECT_EQ (countLines (result.err), 1);
        EXPECT_LT (result.err.size(), (size_t) 400) << result.err.substr (0, 400);
        EXPECT_EQ (result.err, "zr7-render: " + c.line + "\n");
        EXPECT_EQ (snapshot (dir), before);
    }
}

TEST_F (RenderTool, OutputNamesAsLongAsTheFolderTakesWork)
{
    writeWav (dir / "good.wav", 1, 44100, clickSignal (1, 4410, 0));
    const auto longest = std::string (251, 'n') + ".wav";
    const auto tooLong = std::string (296, 'n') + ".wav";

    const auto result = render ({ "good.wav", "-o", longest, "--save-state", std::string (249, 's') + ".state", "--tail", "0" });
    ASSERT_EQ (result.exitCode, 0) << result.err;
    EXPECT_EQ (readWav (dir / longest).frames(), (size_t) 4410);
    EXPECT_EQ (filesInDir().size(), (size_t) 3) << "no temporary left";

    const auto before = snapshot (dir);
    const auto refused = render ({ "good.wav", "-o", tooLong, "--tail", "0" });
    EXPECT_EQ (refused.exitCode, 1);
    EXPECT_EQ (refused.err, "zr7-render: cannot write output " + (dir / tooLong).string() + ": its name is 300 bytes long, and the folder takes names of at most 255\n");
    EXPECT_EQ (snapshot (dir), before);
}

TEST_F (RenderTool, WorkingFolderDeeperThanThePathLimitIsNamedAsSuch)
{
    const std::string level (200, 'd');
    const auto child = fork();
    ASSERT_GE (child, 0);

    if (child == 0)
    {
        // Made from within: no path to it would be taken.
        const auto log = open ((dir / "run.log").c_str(), O_WRONLY | O_CREAT, 0644);

        if (log < 0 || chdir (dir.c_str()) != 0)
            _exit (127);

        for (int depth = 0; depth < 25; ++depth)
            if (mkdir (level.c_str(), 0755) != 0 || chdir (level.c_str()) != 0)
                _exit (126);

        writeWav ("in.wav", 1, 44100, clickSignal (1, 4410, 0));
        dup2 (log, STDOUT_FILENO);
        dup2 (log, STDERR_FILENO);
        execl (ZR7_RENDER_TOOL, ZR7_RENDER_TOOL, "--plugin", ZR7_BUILT_BUNDLE, "in.wav", "-o", "out.wav", (char*) nullptr);
        _exit (127);
    }

    int status = 0;
    waitpid (child, &status, 0);
    const auto log = readFile (dir / "run.log");

    // rm walks a tree deeper than any path the way the tool cannot.
    EXPECT_EQ (std::system (("rm -rf " + quoted ((dir / level).string())).c_str()), 0);

    ASSERT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), 1) << log;
    const auto expected = "zr7-render: 'out.wav' is " + std::to_string (dir.string().size() + 25 * 201 + 8)
                          + " bytes from the root of the file system, more than the 4095 this system takes (the working folder is "
                          + std::to_string (dir.string().size() + 25 * 201) + " bytes deep)\n";
    EXPECT_EQ (log, expected);
}

//==============================================================================
// The float WAV the tool writes has what readers expect of float audio: a format chunk with
// its extension size (18 bytes, cbSize 0) and a fact chunk with the frame count.
TEST_F (RenderTool, FloatOutputHasAnExtendedFormatChunkAndAFactChunk)
{
    writeWav (dir / "click.wav", 2, 48000, clickSignal (2, 1000, 10));
    const auto result = render ({ "click.wav", "-o", "out.wav", "--tail", "0" });
    ASSERT_EQ (result.exitCode, 0) << result.err;

    const auto data = readFile (dir / "out.wav");
    ASSERT_GE (data.size(), (size_t) 12);
    EXPECT_EQ (data.substr (0, 4), "RIFF");
    EXPECT_EQ (getU32 (data, 4), data.size() - 8);
    EXPECT_EQ (data.substr (8, 4), "WAVE");

    std::vector<std::string> ids;
    std::map<std::string, std::string> bodies;

    for (size_t at = 12; at + 8 <= data.size();)
    {
        const auto id = data.substr (at, 4);
        const auto size = (size_t) getU32 (data, at + 4);
        ids.push_back (id);
        bodies[id] = data.substr (at + 8, size);
        at += 8 + size + (size & 1);
    }

    EXPECT_EQ (ids, (std::vector<std::string> { "JUNK", "fmt ", "fact", "data" }));

    const auto& format = bodies["fmt "];
    ASSERT_EQ (format.size(), (size_t) 18);
    EXPECT_EQ (getU16 (format, 0), 3u) << "IEEE float";
    EXPECT_EQ (getU16 (format, 2), 2u);
    EXPECT_EQ (getU32 (format, 4), 48000u);
    EXPECT_EQ (getU32 (format, 8), 48000u * 8);
    EXPECT_EQ (getU16 (format, 12), 8u);
    EXPECT_EQ (getU16 (format, 14), 32u);
    EXPECT_EQ (getU16 (format, 16), 0u) << "cbSize";

    ASSERT_EQ (bodies["fact"].size(), (size_t) 4);
    EXPECT_EQ (getU32 (bodies["fact"], 0), 1000u);
    EXPECT_EQ (bodies["data"].size(), (size_t) 8000);

    // SoX reads it without a warning, as float.
    if (std::system ("command -v sox >/dev/null 2>&1") == 0)
    {
        const auto sox = std::system (("cd " + quoted (dir.string()) + " && sox --i out.wav >sox.out 2>sox.err").c_str());
        EXPECT_EQ (sox, 0);
        EXPECT_EQ (readFile (dir / "sox.err"), "");
        EXPECT_NE (readFile (dir / "sox.out").find ("32-bit Floating Point PCM"), std::string::npos) << readFile (dir / "sox.out");
    }
}
} // namespace
