// End-to-end tests of zr7-render: each runs the built tool on files made here and reads
// back what it wrote. Plain C++ on purpose, so that a WAV or PNG is checked by code that
// shares nothing with the tool.

#include "RenderToolPaths.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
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

    // The lamp's lens at (140, 108) is lit while the effect runs and dark when bypassed;
    // the margin around the enclosure is the face's near-black.
    const struct { const char* bypass; std::uint32_t lens; } cases[] = { { "off", 0xffff5147 }, { "on", 0xff57120e } };

    for (const auto& c : cases)
    {
        const auto result = render ({ "-o", "out.wav", "--face", "face.png", "--time", "0.8", "--bypass", c.bypass }, "env -u DISPLAY");
        ASSERT_EQ (result.exitCode, 0) << result.err;

        const auto size = pngSize (dir / "face.png");
        EXPECT_EQ (size.first, 280u);
        EXPECT_EQ (size.second, 400u);
        EXPECT_TRUE (fs::exists (dir / "out.wav"));

        const auto pixels = pngPixels (dir / "face.png");
        ASSERT_EQ (pixels.size(), 280u * 400u) << "not an 8-bit RGB(A) PNG";
        EXPECT_EQ (pixels[108 * 280 + 140], c.lens) << "bypass " << c.bypass;
        EXPECT_EQ (pixels[2 * 280 + 140], 0xff101013u);
        EXPECT_EQ (pixels[397 * 280 + 2], 0xff101013u);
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

/** The framework's binary XML: magic, text length, text, a NUL. */
std::string binaryXml (const std::string& text)
{
    std::string out = "VC2!";
    putU32 (out, (std::uint32_t) text.size());
    return out + text + std::string (1, '\0');
}

/** A state as the framework's VST3 hosting saves it, around a plug-in's blob. */
std::string hostState (const std::string& componentBlob)
{
    return binaryXml ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VST3PluginState><IComponent>" + frameworkBase64 (componentBlob)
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

        writeFile (dir / "deep.state", binaryXml (deep));
        writeFile (dir / "huge.state", binaryXml ("<VST3PluginState note=\"" + std::string (2 << 20, 'x') + "\"/>"));
        writeFile (dir / "dtd.state", binaryXml ("<!DOCTYPE a [<!ENTITY a \"&a;\">]><VST3PluginState>&a;</VST3PluginState>"));

        const std::string badUtf8[] = { "\xc1\xad", "\xed\xa0\x80", "\xe2\x82" }; // overlong, surrogate, cut short
        const char* badNames[] = { "overlong", "surrogate", "truncated" };

        for (int i = 0; i < 3; ++i)
        {
            writeFile (dir / (std::string (badNames[i]) + ".state"),
                       binaryXml ("<VST3PluginState note=\"" + badUtf8[i] + "\"><IComponent>1.A</IComponent></VST3PluginState>"));
            writeFile (dir / (std::string (badNames[i]) + ".txt"), "time 0.2\nlevel 0.5 # " + badUtf8[i] + "\n");
        }

        writeFile (dir / "component-surrogate.state", hostState (binaryXml ("<PARAMS note=\"\xed\xa0\x80\"/>")));
        writeFile (dir / "other.state", hostState (binaryXml ("<OTHERSYNTH gain=\"0.5\"/>")));
        writeFile (dir / "empty.state", binaryXml ("<VST3PluginState><IComponent>0.</IComponent></VST3PluginState>"));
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
    EXPECT_EQ (pngSize (dir / "face.png"), std::make_pair (280u, 400u));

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

    const auto wav = readWav (dir / "out.wav");
    ASSERT_EQ (wav.frames(), (size_t) 44100 + 22050) << "written either way";
    const auto nonFinite = countNonFinite (wav);

    if (nonFinite > 0)
    {
        EXPECT_EQ (result.exitCode, 1);
        EXPECT_NE (result.out.find ("output has " + std::to_string (nonFinite) + " samples not finite"), std::string::npos) << result.out;
    }
    else
    {
        EXPECT_EQ (result.exitCode, 0) << result.err;
        EXPECT_EQ (result.out.find ("output has"), std::string::npos) << result.out;
    }

    // The automatic tail ends only on real silence: a NaN is not quiet.
    const auto automatic = render ({ "nan.wav", "-o", "auto.wav" });
    const auto tail = readWav (dir / "auto.wav");
    ASSERT_GT (tail.frames(), (size_t) 44100);

    if (automatic.out.find ("cut: still ringing") == std::string::npos)
    {
        for (size_t i = tail.frames() - 4410; i < tail.frames(); ++i)
            ASSERT_LE (std::abs (tail.at (i, 0)), 1.0e-5f) << "at " << i << ": " << automatic.out;
    }
}
} // namespace
