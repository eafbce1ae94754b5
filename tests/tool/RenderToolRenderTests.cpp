// zr7-render's renders: the echo where the knobs put it, the bypass, AIFF input, tails, saved
// states and parameter files, the float WAV it writes, and the face it captures.

#include "AiffFiles.h"
#include "ByteOrder.h"
#include "face/FaceLayout.h"
#include "PngFiles.h"
#include "RenderToolFixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <numeric>

namespace zr7test
{
namespace
{
using zr7::aiff::aiffBytes;
using zr7::bytes::readLittleEndian;
using zr7::png::pngPixels;
using zr7::png::pngSize;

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

    const auto wav = readFloatWav (dir / "demo-echo.wav");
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

    const auto wav = readFloatWav (dir / "echo.wav");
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

    const auto wav = readFloatWav (dir / "out.wav");
    EXPECT_EQ (wav.channels, 2);
    EXPECT_TRUE (wav.samples == input);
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
    const auto through = readFloatWav (dir / "bypassed.wav");
    EXPECT_EQ (through.channels, 2);
    EXPECT_EQ (through.sampleRate, 44100);
    EXPECT_TRUE (through.samples == samples);

    ASSERT_EQ (render ({ "in.aiff", "-o", "from-aiff.wav", "--time", "0.2", "--tail", "1" }).exitCode, 0);
    ASSERT_EQ (render ({ "in.wav", "-o", "from-wav.wav", "--time", "0.2", "--tail", "1" }).exitCode, 0);
    EXPECT_TRUE (readFloatWav (dir / "from-aiff.wav").samples == readFloatWav (dir / "from-wav.wav").samples);
}

TEST_F (RenderTool, TailExtendsTheRenderByExactlyItsLength)
{
    writeWav (dir / "click.wav", 1, 48000, clickSignal (1, 24000, 100));

    const auto result = render ({ "click.wav", "-o", "out.wav", "--tail", "1.25" });
    ASSERT_EQ (result.exitCode, 0) << result.err;
    EXPECT_EQ (readFloatWav (dir / "out.wav").frames(), (size_t) 24000 + 60000);
}

TEST_F (RenderTool, DefaultTailLastsUntilTheEchoesHaveDiedAway)
{
    writeWav (dir / "click.wav", 1, 44100, clickSignal (1, 4410, 0));

    const auto result = render ({ "click.wav", "-o", "out.wav", "--time", "1", "--feedback", "0.5" });
    ASSERT_EQ (result.exitCode, 0) << result.err;

    const auto wav = readFloatWav (dir / "out.wav");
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

    // Through a pipe, as `--state <(cat preset.state)` hands it over: the same.
    const auto piped = render ({ "-o", "piped.wav", "--state", "/dev/fd/3" }, "cat preset.state | 3<&0");
    ASSERT_EQ (piped.exitCode, 0) << piped.err;
    EXPECT_EQ (readFile (dir / "piped.wav"), readFile (dir / "first.wav"));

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

    // Through a pipe, as `--params <(...)` hands it over, and from standard input.
    const auto fromPipe = render ({ "-o", "pipe.wav", "--params", "/dev/fd/3" }, "cat settings.txt | 3<&0");
    const auto fromInput = render ({ "-o", "input.wav", "--params", "/dev/stdin" }, "cat settings.txt |");
    ASSERT_EQ (fromPipe.exitCode, 0) << fromPipe.err;
    ASSERT_EQ (fromInput.exitCode, 0) << fromInput.err;
    EXPECT_EQ (readFile (dir / "pipe.wav"), readFile (dir / "line.wav"));
    EXPECT_EQ (readFile (dir / "input.wav"), readFile (dir / "line.wav"));
}

//==============================================================================
// Without --plugin the bundle is looked for where VST3 hosts look: ~/.vst3, then the system's
// folder (where the package installs it), then /usr/local/lib/vst3. The first that exists is
// loaded, and when none does, the one line names every place looked in.
struct BundlePlacesCase
{
    const char* name;
    const char* inHome;   // what each place holds: "bundle" (the built one), "broken" (a
    const char* inSystem; // bundle without its code) or nullptr (nothing)
    const char* inLocal;
    const char* line;     // the one line of a failure, "HOME" standing for the test's home
};

void PrintTo (const BundlePlacesCase& c, std::ostream* out)
{
    *out << c.name;
}

class BundlePlaces : public RenderTool, public ::testing::WithParamInterface<BundlePlacesCase>
{
protected:
    /** Fills a place as the row says. */
    void fill (const fs::path& place, const char* content) const
    {
        fs::create_directories (place);

        if (content == nullptr)
            return;

        if (std::string (content) == "bundle")
            fs::copy (ZR7_BUILT_BUNDLE, place / "ZR-7 Delay.vst3", fs::copy_options::recursive);
        else
            fs::create_directories (place / "ZR-7 Delay.vst3/Contents/x86_64-linux");
    }
};

TEST_P (BundlePlaces, TheFirstThatExistsIsLoaded)
{
    const auto& c = GetParam();
    const auto systemPlaces = (c.inSystem != nullptr || c.inLocal != nullptr);

    // The system's folders are the machine's: the tool sees the test's own in their place, in
    // a mount namespace of its own (as root, with unshare), each over an overlay that makes
    // the folder whether or not the machine has one.
    const auto canStandIn = geteuid() == 0 && std::system ("command -v unshare >/dev/null 2>&1") == 0;

    if (! canStandIn && systemPlaces)
        GTEST_SKIP() << "needs root and unshare to put bundles in the system's VST3 folders";

    if (! canStandIn && (fs::exists ("/usr/lib/vst3/ZR-7 Delay.vst3") || fs::exists ("/usr/local/lib/vst3/ZR-7 Delay.vst3")))
        GTEST_SKIP() << "this machine has the bundle installed; without root it cannot be hidden";

    fill (dir / "home/.vst3", c.inHome);
    fill (dir / "usr-lib-vst3", c.inSystem);
    fill (dir / "usr-local-lib-vst3", c.inLocal);

    std::string environment = "env HOME=" + quoted ((dir / "home").string());

    if (canStandIn)
    {
        std::string standIns;

        for (const auto& [folder, place] : { std::pair ("/usr/lib", "usr-lib-vst3"), std::pair ("/usr/local/lib", "usr-local-lib-vst3") })
        {
            const auto overlay = dir / "overlays" / place;
            fs::create_directories (overlay / "upper/vst3");
            fs::create_directories (overlay / "work");
            standIns += "mount -t overlay overlay -o lowerdir=" + std::string (folder) + ",upperdir=" + (overlay / "upper").string() + ",workdir="
                        + (overlay / "work").string() + " " + folder + " && mount --bind " + (dir / place).string() + " " + folder + "/vst3 && ";
        }

        environment += " unshare --mount --propagation private sh -c " + quoted (standIns + "exec \"$0\" \"$@\"");
    }

    const auto result = render ({ "-o", "out.wav", "--tail", "0" }, environment, false);

    if (c.line == nullptr)
    {
        EXPECT_EQ (result.exitCode, 0) << result.err;
        EXPECT_TRUE (fs::exists (dir / "out.wav"));
        return;
    }

    auto line = std::string ("zr7-render: ") + c.line + "\n";

    if (const auto home = line.find ("HOME"); home != std::string::npos)
        line.replace (home, 4, (dir / "home").string());

    EXPECT_EQ (result.exitCode, 1);
    EXPECT_EQ (result.err, line);
    EXPECT_FALSE (fs::exists (dir / "out.wav"));
}

INSTANTIATE_TEST_SUITE_P (
    Cases,
    BundlePlaces,
    ::testing::Values (
        BundlePlacesCase { "Nowhere", nullptr, nullptr, nullptr, "no plug-in at HOME/.vst3/ZR-7 Delay.vst3, /usr/lib/vst3/ZR-7 Delay.vst3 or /usr/local/lib/vst3/ZR-7 Delay.vst3 (--plugin names another)" },
        BundlePlacesCase { "InTheUsersFolder", "bundle", nullptr, nullptr, nullptr },
        BundlePlacesCase { "InTheSystemsFolder", nullptr, "bundle", nullptr, nullptr },
        BundlePlacesCase { "InTheLocalFolder", nullptr, nullptr, "bundle", nullptr },
        BundlePlacesCase { "UsersFolderBeforeTheSystems", "broken", "bundle", nullptr, "HOME/.vst3/ZR-7 Delay.vst3 is not a loadable VST3 bundle" },
        BundlePlacesCase { "SystemsFolderBeforeTheLocal", nullptr, "broken", "bundle", "/usr/lib/vst3/ZR-7 Delay.vst3 is not a loadable VST3 bundle" }),
    [] (const ::testing::TestParamInfo<BundlePlacesCase>& testCase) { return std::string (testCase.param.name); });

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
// A display that takes the connection and never answers (a stopped X server, a stalled
// forwarded display), here a port that listens and says nothing: a render without --face
// never connects to it, and one with --face gets one line within seconds. Each run has a
// minute before it is taken for hung.
TEST_F (RenderTool, SilentDisplayHoldsNothingUp)
{
    const auto listener = socket (AF_INET, SOCK_STREAM, 0);
    ASSERT_GE (listener, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    int displayNumber = -1;

    // X displays listen at port 6000 + their number.
    for (int number = 100; number < 200 && displayNumber < 0; ++number)
    {
        address.sin_port = htons ((std::uint16_t) (6000 + number));

        if (bind (listener, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0)
            displayNumber = number;
    }

    ASSERT_GE (displayNumber, 0) << "no free port from 6100 to 6199";
    ASSERT_EQ (listen (listener, 16), 0);

    writeWav (dir / "click.wav", 1, 44100, clickSignal (1, 4410, 100));
    const auto display = "127.0.0.1:" + std::to_string (displayNumber);
    const auto environment = "timeout 60 env DISPLAY=" + display;

    const auto plain = render ({ "click.wav", "-o", "plain.wav", "--tail", "0" }, environment);
    EXPECT_NE (plain.exitCode, 124) << "the render waited for the display until it was stopped after 60 s";
    EXPECT_EQ (plain.exitCode, 0) << plain.err;
    EXPECT_TRUE (plain.exitCode != 0 || readFloatWav (dir / "plain.wav").frames() == 4410);

    const auto started = std::chrono::steady_clock::now();
    const auto withFace = render ({ "click.wav", "-o", "face.wav", "--tail", "0", "--face", "face.png" }, environment);
    const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
    EXPECT_NE (withFace.exitCode, 124) << "the face waited for the display until it was stopped after 60 s";
    EXPECT_EQ (withFace.exitCode, 1);
    EXPECT_EQ (withFace.err, "zr7-render: --face needs an X display: '" + display + "' does not answer (waited 5 s)\n");
    EXPECT_LT (seconds, 30.0);

    close (listener);
    EXPECT_EQ ((std::vector<std::string> { "click.wav", "plain.wav" }), filesInDir()) << "no output of the failed run";
}

//==============================================================================
// Not-a-number in the input: the summary counts non-finite samples in and out, and the
// exit status says whether the output holds any, exactly as the file does.

std::vector<float> withNanBurst (std::vector<float> samples, size_t from, size_t count)
{
    for (size_t i = from; i < from + count && i < samples.size(); ++i)
        samples[i] = std::numeric_limits<float>::quiet_NaN();

    return samples;
}

size_t countNonFinite (const zr7::wav::Audio& wav)
{
    return (size_t) std::count_if (wav.samples.begin(), wav.samples.end(), [] (float sample) { return ! std::isfinite (sample); });
}

TEST_F (RenderTool, NonFiniteSamplesAreCountedNotHidden)
{
    writeWav (dir / "nan.wav", 1, 44100, withNanBurst (clickSignal (1, 44100, 100), 22050, 16));

    const auto result = render ({ "nan.wav", "-o", "out.wav", "--tail", "0.5" });
    EXPECT_EQ (countLines (result.out), 1) << result.out;
    EXPECT_NE (result.out.find ("nan.wav 1.00 s, 16 samples not finite (NaN or infinite)"), std::string::npos) << result.out;

    // The dry path passes the 16 poisoned samples as they are; the echo never takes them in.
    const auto wav = readFloatWav (dir / "out.wav");
    ASSERT_EQ (wav.frames(), (size_t) 44100 + 22050) << "written all the same";
    EXPECT_EQ (countNonFinite (wav), 16u);
    EXPECT_EQ (result.exitCode, 1);
    EXPECT_NE (result.out.find ("output has 16 samples not finite"), std::string::npos) << result.out;

    // The automatic tail ends on real silence: the echoes of the click die away, and no NaN
    // keeps the tail ringing.
    const auto automatic = render ({ "nan.wav", "-o", "auto.wav" });
    const auto tail = readFloatWav (dir / "auto.wav");
    ASSERT_GT (tail.frames(), (size_t) 44100);
    EXPECT_EQ (automatic.out.find ("cut: still ringing"), std::string::npos) << automatic.out;

    for (size_t i = tail.frames() - 4410; i < tail.frames(); ++i)
        ASSERT_LE (std::abs (tail.at (i, 0)), 1.0e-5f) << "at " << i << ": " << automatic.out;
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
    EXPECT_EQ (readLittleEndian (data, 4, 4), data.size() - 8);
    EXPECT_EQ (data.substr (8, 4), "WAVE");

    std::vector<std::string> ids;
    std::map<std::string, std::string> bodies;

    for (size_t at = 12; at + 8 <= data.size();)
    {
        const auto id = data.substr (at, 4);
        const auto size = (size_t) readLittleEndian (data, at + 4, 4);
        ids.push_back (id);
        bodies[id] = data.substr (at + 8, size);
        at += 8 + size + (size & 1);
    }

    EXPECT_EQ (ids, (std::vector<std::string> { "JUNK", "fmt ", "fact", "data" }));

    const auto& format = bodies["fmt "];
    ASSERT_EQ (format.size(), (size_t) 18);
    EXPECT_EQ (readLittleEndian (format, 0, 2), 3u) << "IEEE float";
    EXPECT_EQ (readLittleEndian (format, 2, 2), 2u);
    EXPECT_EQ (readLittleEndian (format, 4, 4), 48000u);
    EXPECT_EQ (readLittleEndian (format, 8, 4), 48000u * 8);
    EXPECT_EQ (readLittleEndian (format, 12, 2), 8u);
    EXPECT_EQ (readLittleEndian (format, 14, 2), 32u);
    EXPECT_EQ (readLittleEndian (format, 16, 2), 0u) << "cbSize";

    ASSERT_EQ (bodies["fact"].size(), (size_t) 4);
    EXPECT_EQ (readLittleEndian (bodies["fact"], 0, 4), 1000u);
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
} // namespace zr7test
