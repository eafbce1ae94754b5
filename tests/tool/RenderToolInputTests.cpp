// zr7-render against hostile input: files made here byte by byte, the way a broken download,
// a stream, a mistyped command or another program would leave them, and values of any size.

#include "AiffFiles.h"
#include "ByteOrder.h"
#include "FrameworkBase64.h"
#include "RenderToolFixture.h"
#include "StateBlobFraming.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <fstream>
#include <optional>
#include <thread>

namespace zr7test
{
namespace
{
using zr7::aiff::aifcBytes;
using zr7::aiff::aiffBytes;
using zr7::bytes::appendLittleEndian;
using zr7::bytes::bigEndianBytes;
using zr7::bytes::floatBytes;
using zr7::wav::formatBody;
using zr7::wav::riffChunk;
using zr7::wav::riffForm;
using zr7::wav::wavBytes;

//==============================================================================
struct BadInputCase
{
    // Printed by PrintTo and used as the generated test name, so it must be a valid gtest name:
    // letters and digits only, and unique across the cases.
    const char* name;
    // Passed to the tool as listed; in the messages, the first entry listed is numbered argument
    // 3. For example, the empty input in InputNameEmpty is "argument 3" and the empty -o value is
    // "argument 5".
    std::vector<std::string> arguments;
    // Only a substring of the single stderr line; the test also checks the "zr7-render: " prefix
    // on its own.
    const char* expectedMessage;
    std::string environment {};    // before the command, as render() takes it
    std::string standardOutput {}; // in place of the capture of stdout, as render() takes it
};

// gtest calls this to describe a failing parameter; printing just the name keeps the vectors and
// strings out of the failure report.
void PrintTo (const BadInputCase& c, std::ostream* out)
{
    *out << c.name;
}

// Joins the RenderTool fixture (its folder, file helpers and render()) with a BadInputCase
// parameter; it needs no members of its own.
class BadInput : public RenderTool, public ::testing::WithParamInterface<BadInputCase>
{
};

// Every refusal is one line naming the trouble, a non-zero exit, and no output, not even
// a partial one or a temporary file.
TEST_P (BadInput, IsRefusedWithOneClearLineAndNoOutput)
{
    // Every case builds the same folder below, so one case's files never depend on another case
    // having run.
    const auto& c = GetParam();

    // 4410 frames at 44100 Hz is 0.1 s of mono audio; most cases use this valid file so that only
    // the one bad argument can cause the refusal.
    writeWav (dir / "good.wav", 1, 44100, clickSignal (1, 4410, 0));
    // A well-formed WAV refused only for its channel count, which the ThreeChannels message
    // reports as 3.
    writeWav (dir / "three.wav", 3, 44100, clickSignal (3, 4410, 0));
    // Named .wav but holding text, so the tool must judge the file by its content, not its
    // extension.
    writeFile (dir / "text.wav", "this is not audio\n");
    writeFile (dir / "junk.state", "not a state");
    // The unknown name sits on the second line, which is why UnknownNameInParameterFile expects
    // "typo.txt:2:".
    writeFile (dir / "typo.txt", "time 0.2\ntempo 0.5\n");
    // A folder with an audio-like name serves as both an input (InputIsAFolder) and an output
    // (OutputIsAFolder).
    fs::create_directories (dir / "folder.wav");
    // Has the shape of a Linux VST3 bundle but no code file inside, which PluginBundleWithoutCode
    // expects to be refused as not loadable.
    fs::create_directories (dir / "Empty.vst3/Contents/x86_64-linux");

    // A socket's mode shares its bits with a folder's.
    const auto socketFile = socket (AF_UNIX, SOCK_STREAM, 0);
    // Zero-initialised so sun_path is all NUL bytes before the path is copied in.
    sockaddr_un socketAddress {};
    socketAddress.sun_family = AF_UNIX;
    const auto socketPath = (dir / "socket.wav").string();
    // bind cannot take a path that does not fit in sun_path; stopping here avoids binding a
    // cut-off name somewhere other than socket.wav.
    ASSERT_LT (socketPath.size(), sizeof (socketAddress.sun_path)) << socketPath;
    // Copying at most size - 1 bytes leaves the final zeroed byte as the terminator.
    std::strncpy (socketAddress.sun_path, socketPath.c_str(), sizeof (socketAddress.sun_path) - 1);
    // Binding is what creates the socket file in the folder; without it, socket.wav would not
    // exist and the case would test a missing file instead.
    ASSERT_EQ (bind (socketFile, reinterpret_cast<const sockaddr*> (&socketAddress), sizeof (socketAddress)), 0) << std::strerror (errno);
    // Closing the descriptor leaves the bound socket's file on disk, which is all the
    // InputIsASocket case needs.
    close (socketFile);

    // Taken after every fixture exists, so any name that appears later is output or a temporary
    // file the refused run left behind.
    const auto before = filesInDir();

    // The case's environment text and standard-output text go to render() unchanged; the cases use
    // them to close stdin ("exec <&-;") or stdout (">&-") for the tool.
    const auto result = render (c.arguments, c.environment, true, c.standardOutput);

    EXPECT_NE (result.exitCode, 0);
    EXPECT_EQ (result.out, "");
    // Exactly one line: a refusal must not add a usage block or a second explanation.
    EXPECT_EQ (countLines (result.err), 1) << result.err;
    // rfind with a start position of 0 can only match at index 0, so this is a starts-with test
    // for the tool's prefix.
    EXPECT_EQ (result.err.rfind ("zr7-render: ", 0), (size_t) 0) << result.err;
    EXPECT_NE (result.err.find (c.expectedMessage), std::string::npos) << result.err;
    // Compares names only; a refused run must neither create nor remove a file, whatever its
    // contents.
    EXPECT_EQ (filesInDir(), before);
}

// The two closed-stream cases need the extra render() strings. FaceAndABadValue expects the bad
// --time value to be reported even though face.png is not among the files written here.
INSTANTIATE_TEST_SUITE_P (
    Cases,
    BadInput,
    ::testing::Values (
        BadInputCase { "MissingInput", { "nothere.wav", "-o", "out.wav" }, "cannot read input" },
        BadInputCase { "InputIsAFolder", { "folder.wav", "-o", "out.wav" }, "is a folder" },
        BadInputCase { "InputIsASocket", { "socket.wav", "-o", "out.wav" }, "socket.wav: it is a socket" },
        BadInputCase { "InputIsAClosedStandardInput", { "/dev/stdin", "-o", "out.wav" }, "cannot read input /dev/stdin: standard input is closed", "exec <&-;" },
        BadInputCase { "OutputOnAClosedStandardOutput", { "good.wav", "-o", "/dev/stdout" }, "cannot write output /dev/stdout: standard output is closed", "", ">&-" },
        BadInputCase { "InputNameEmpty", { "", "-o", "out.wav" }, "argument 3 (the input) is an empty file name" },
        BadInputCase { "OutputNameEmpty", { "good.wav", "-o", "" }, "argument 5 (-o) is an empty file name" },
        BadInputCase { "ParameterFileNameEmpty", { "good.wav", "-o", "out.wav", "--params=" }, "argument 6 (--params) is an empty file name" },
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

//==============================================================================
/** A state as the framework's VST3 hosting saves it, around a plug-in's blob. */
std::string hostState (const std::string& componentBlob)
{
    // The outer XML names the component part in IComponent and carries the blob base64-encoded, so
    // the blob's bytes reach the tool even when they are not valid text.
    return zr7::frameStateBlob ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VST3PluginState><IComponent>" + zr7::frameworkBase64 (componentBlob)
                      + "</IComponent></VST3PluginState>");
}

/** The 80-bit extended float AIFF keeps its rate in, made from the double's own bits. */
std::string extendedRate (double rate)
{
    // frexp splits the rate into a fraction in [0.5, 1) and a power of two. For 44100, the
    // fraction is 0.67291259765625 and the exponent is 16, since 44100 = 0.6729… × 65536.
    int exponent = 0;
    const auto fraction = std::frexp (rate, &exponent); // rate = fraction x 2^exponent, fraction in [0.5, 1)
    // Scaling by 2^64 turns the fraction into a 64-bit integer with its top bit set; that bit is
    // the 80-bit format's explicit integer bit. The conversion is exact because a double has only
    // 53 significant bits.
    const auto mantissa = (std::uint64_t) std::ldexp (fraction, 64);
    // The mantissa is read as 1.63 fixed point, which is twice the fraction, so the exponent drops
    // by one before the bias of 16383 is added. For 44100, that stores 16 - 1 + 16383 = 16398. The
    // sign bit is left 0 because the rates used here are positive.
    return zr7::bytes::bigEndianBytes ((std::uint64_t) (exponent - 1 + 16383), 2) + zr7::bytes::bigEndianBytes (mantissa, 8);
}

/** A mono 16-bit AIFF at the rate given. */
std::string aiffAt (double rate, const std::vector<std::int16_t>& samples)
{
    // Written byte by byte rather than through aiffBytes so that the rate is exactly the value
    // given, including a fractional one such as 7999.6.
    std::string sampleBytes;

    for (const auto sample : samples)
        sampleBytes += bigEndianBytes ((std::uint16_t) sample, 2);

    // COMM body: channel count 1, frame count, sample size 16, then the 10-byte rate.
    const auto common = bigEndianBytes (1, 2) + bigEndianBytes (samples.size(), 4) + bigEndianBytes (16, 2) + extendedRate (rate);
    return zr7::aiff::form ("AIFF", zr7::aiff::chunk ("COMM", common) + zr7::aiff::soundChunk (sampleBytes));
}

struct HostileCase
{
    const char* name;
    std::vector<std::string> arguments;
    // Compared for equality, not just non-zero, so success (0) and refusal (1) are both stated
    // exactly.
    int exitCode;
    const char* stdoutLine; // a part of the one line expected, or nullptr for nothing at all
    // Same rule as stdoutLine: nullptr means stderr must stay completely empty.
    const char* stderrLine;
    std::vector<std::string> created; // files that are new afterwards; every other one is unchanged
    std::string environment {};       // before the command, as render() takes it
};

// A tool that read an endless device or pipe to its end would take the machine's memory:
// with the limit it fails at once instead. The tool needs less than a quarter of it.
const std::string memoryLimit = "ulimit -v 1048576;";

// Prints only the name, because some cases carry long argument strings.
void PrintTo (const HostileCase& c, std::ostream* out)
{
    *out << c.name;
}

// The fixture files are written by makeFixtures, not SetUp, so the test can record the folder
// right after they exist.
class Hostile : public RenderTool, public ::testing::WithParamInterface<HostileCase>
{
protected:
    // Writes every file any Hostile case reads, so every case starts from the same folder, and all
    // of these files are covered by the before/after byte comparison.
    void makeFixtures() const
    {
        // 4410 frames at 44100 Hz give the "0.10 s" that the successful cases expect in their
        // summary line.
        const auto click = clickSignal (1, 4410, 100);
        writeWav (dir / "good.wav", 1, 44100, click);
        // The relative target resolves inside the test folder; the link lets the same-file cases
        // reach good.wav under a second name.
        fs::create_symlink ("good.wav", dir / "link.wav");
        // An existing out.wav with known bytes shows whether a refused run truncated or replaced
        // it before giving up.
        writeFile (dir / "out.wav", "an earlier render");
        writeFile (dir / "saved.state", "a state from earlier");
        writeFile (dir / "settings.txt", "time 0.3\n");

        // The declared data size 0x7ffff000 is 2147479552 bytes, which at 4 bytes per mono float
        // frame is the 536869888 frames named in the expected message. The file really holds 4410
        // frames.
        writeFile (dir / "streamed.wav", wavBytes (3, 1, 44100, 32, 0x7ffff000u, floatBytes (click)));
        // An honest length with a rate of 10^9 Hz, far above the 768000 Hz ceiling the message
        // states.
        writeFile (dir / "fast.wav", wavBytes (3, 1, 1000000000u, 32, 4 * 4410, floatBytes (click)));
        // 100 frames of 8-byte samples, 800 bytes in all; the file is well formed but uses a
        // sample format the tool rejects.
        writeFile (dir / "double.wav", wavBytes (3, 1, 44100, 64, 8 * 100, std::string (800, '\0')));
        // Format tag 7 with 8-bit samples at 8000 Hz, reported as µ-law in the MuLawWav case.
        writeFile (dir / "mulaw.wav", wavBytes (7, 1, 8000, 8, 100, std::string (100, '\x7f')));
        // Format tag 2 with 4-bit samples, reported as Microsoft ADPCM in the AdpcmWav case.
        writeFile (dir / "adpcm.wav", wavBytes (2, 1, 22050, 4, 100, std::string (100, '\0')));

        std::string deep = "<?xml version=\"1.0\"?>\n<VST3PluginState>";

        // 50000 unclosed elements, far past the 16-level limit the DeeplyNestedState message
        // names. Refusing by depth must happen before any recursion this deep.
        for (int i = 0; i < 50000; ++i)
            deep += "<a>";

        writeFile (dir / "deep.state", zr7::frameStateBlob (deep));
        // 2 << 20 is 2 MiB of attribute text, so the framed state is over the 1 MiB limit the
        // HugeState message gives.
        writeFile (dir / "huge.state", zr7::frameStateBlob ("<VST3PluginState note=\"" + std::string (2 << 20, 'x') + "\"/>"));
        // The entity refers to itself; StateWithADtd expects any document that declares a DTD to
        // be refused before the entity is expanded.
        writeFile (dir / "dtd.state", zr7::frameStateBlob ("<!DOCTYPE a [<!ENTITY a \"&a;\">]><VST3PluginState>&a;</VST3PluginState>"));

        const std::string badUtf8[] = { "\xc1\xad", "\xed\xa0\x80", "\xe2\x82" }; // overlong, surrogate, cut short
        const char* badNames[] = { "overlong", "surrogate", "truncated" };

        // Each bad sequence goes into both a state and a parameter file, so both readers are
        // tested with the same three byte sequences.
        for (int i = 0; i < 3; ++i)
        {
            // The state file's XML is well formed; only the attribute's bytes are invalid, so the
            // refusal must come from a UTF-8 check, not from the XML structure.
            writeFile (dir / (std::string (badNames[i]) + ".state"),
                       zr7::frameStateBlob ("<VST3PluginState note=\"" + badUtf8[i] + "\"><IComponent>1.A</IComponent></VST3PluginState>"));
            writeFile (dir / (std::string (badNames[i]) + ".txt"), "time 0.2\nlevel 0.5 # " + badUtf8[i] + "\n");
        }

        // The bad bytes are inside the inner blob, which hostState base64-encodes, so the outer
        // document stays valid; the message must point at the plug-in's part.
        writeFile (dir / "component-surrogate.state", hostState (zr7::frameStateBlob ("<PARAMS note=\"\xed\xa0\x80\"/>")));
        // A well-formed component blob whose root element is OTHERSYNTH, which the tool must name
        // when it refuses the file.
        writeFile (dir / "other.state", hostState (zr7::frameStateBlob ("<OTHERSYNTH gain=\"0.5\"/>")));
        // The EmptyComponentState case expects this IComponent content to be reported as an empty
        // component part.
        writeFile (dir / "empty.state", zr7::frameStateBlob ("<VST3PluginState><IComponent>0.</IComponent></VST3PluginState>"));
        writeFile (dir / "nul.txt", std::string ("time 0.2\n\0level 0.9\n", 20));
        // Tabs and a spaced "=" as separators, which ParamsTabSeparated accepts with exit status
        // 0.
        writeFile (dir / "tabs.txt", "time\t0.3\nfeedback\t=\t0.6\n");
        // A UTF-8 byte-order mark before the first name, which ParamsStartingWithAByteOrderMark
        // accepts.
        writeFile (dir / "marked.txt", "\xef\xbb\xbftime 0.3\nlevel 0.5\n");
        writeFile (dir / "marked-twice.txt", "\xef\xbb\xbftime 0.3\n\xef\xbb\xbflevel 0.5\n");

        // Rates just outside the range, which rounding would bring inside it.
        const std::vector<std::int16_t> ten (10, 1000);
        // 7999.6 would round to 8000 and 768000.4 to 768000, both inside the range; the cases
        // expect the unrounded rate in the message and a refusal.
        writeFile (dir / "slow.aiff", aiffAt (7999.6, ten));
        writeFile (dir / "quick.aiff", aiffAt (768000.4, ten));
    }
};

// Each case: the command, its exit status, the one line it prints, and what is left in the
// folder: only the files named as created are new, and every earlier file keeps its bytes.
TEST_P (Hostile, GetsOneClearLineAndChangesOnlyWhatItShould)
{
    const auto& c = GetParam();
    // Fixtures first, so the snapshot below includes them and any later change to them counts as a
    // failure.
    makeFixtures();

    std::map<std::string, std::string> before;

    // A symlink is recorded by its target text, not the bytes it leads to, so replacing the link
    // itself is caught; good.wav's own bytes are checked through its own entry.
    for (const auto& name : filesInDir())
        before[name] = fs::is_symlink (dir / name) ? "link to " + fs::read_symlink (dir / name).string() : readFile (dir / name);

    // No closed streams here; the environment text carries the memory limit and the pipe commands
    // for the never-ending cases.
    const auto result = render (c.arguments, c.environment);

    EXPECT_EQ (result.exitCode, c.exitCode) << result.err;

    // Both streams are checked the same way: empty when the case expects nothing, otherwise
    // exactly one line that contains the expected text.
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

    // Every name that existed before must still exist afterwards, plus exactly the files the case
    // says it creates.
    auto expectedNames = c.created;

    for (const auto& [name, bytes] : before)
    {
        expectedNames.push_back (name);
        // fs::exists follows links, so a link whose target had vanished would look missing; the
        // is_symlink check keeps link.wav's own presence from depending on good.wav.
        ASSERT_TRUE (fs::exists (dir / name) || fs::is_symlink (dir / name)) << name;
        const auto now = fs::is_symlink (dir / name) ? "link to " + fs::read_symlink (dir / name).string() : readFile (dir / name);
        // EXPECT_TRUE rather than EXPECT_EQ, so a failure does not print both contents; huge.state
        // alone is over 2 MiB.
        EXPECT_TRUE (now == bytes) << name << " changed";
    }

    // The comparison with filesInDir() is order-sensitive, so the expected list is sorted first.
    std::sort (expectedNames.begin(), expectedNames.end());
    EXPECT_EQ (filesInDir(), expectedNames);
}

// The memory limit is ulimit -v in KiB, so 1048576 is 1 GiB of address space; reading /dev/zero or
// an endless "yes" pipe to its end would fail under it. The successful cases use --tail 0, so
// their summaries give the input's 0.10 s, and OtherPluginsStateIgnoredOnRequest expects a line on
// both streams.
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
        HostileCase { "OutputAndStateBothOnStandardOutput", { "good.wav", "-o", "/dev/stdout", "--save-state", "/dev/stdout" }, 1, nullptr, "the output and --save-state name the same file, /dev/stdout", {} },
        // Headers that do not tell the truth.
        HostileCase { "StreamedLengthPlaceholder", { "streamed.wav", "-o", "s.wav", "--tail", "0" }, 0, "header declares 536869888 frames, the file holds 4410", nullptr, { "s.wav" } },
        HostileCase { "SampleRateOf1GHz", { "fast.wav", "-o", "out.wav" }, 1, nullptr, "sample rate of 1000000000 Hz; this tool renders 8000 Hz to 768000 Hz", {} },
        HostileCase { "SampleRateJustBelowTheLowest", { "slow.aiff", "-o", "out.wav" }, 1, nullptr, "slow.aiff has a sample rate of 7999.6 Hz; this tool renders 8000 Hz to 768000 Hz", {} },
        HostileCase { "SampleRateJustAboveTheHighest", { "quick.aiff", "-o", "out.wav" }, 1, nullptr, "quick.aiff has a sample rate of 768000.4 Hz; this tool renders 8000 Hz to 768000 Hz", {} },
        HostileCase { "Float64Wav", { "double.wav", "-o", "out.wav" }, 1, nullptr, "is a 64-bit float WAV, which this tool cannot read", {} },
        HostileCase { "MuLawWav", { "mulaw.wav", "-o", "out.wav" }, 1, nullptr, "is a \xc2\xb5-law WAV", {} },
        HostileCase { "AdpcmWav", { "adpcm.wav", "-o", "out.wav" }, 1, nullptr, "is a Microsoft ADPCM WAV", {} },
        // States and parameter files that are not what they claim.
        HostileCase { "DeeplyNestedState", { "good.wav", "-o", "out.wav", "--state", "deep.state" }, 1, nullptr, "nest deeper than 16 levels", {} },
        HostileCase { "HugeState", { "good.wav", "-o", "out.wav", "--state", "huge.state" }, 1, nullptr, "it is larger than 1 MiB", {} },
        HostileCase { "StateFromADeviceThatNeverEnds", { "good.wav", "-o", "out.wav", "--state", "/dev/zero" }, 1, nullptr, "zr7-render: /dev/zero is not a saved plug-in state: it is larger than 1 MiB", {}, memoryLimit },
        HostileCase { "ParamsFromADeviceThatNeverEnds", { "good.wav", "-o", "out.wav", "--params", "/dev/zero" }, 1, nullptr, "zr7-render: /dev/zero is not a parameter file: it is larger than 64 KiB", {}, memoryLimit },
        HostileCase { "ParamsFromAPipeThatNeverEnds", { "good.wav", "-o", "out.wav", "--params", "/dev/stdin" }, 1, nullptr, "zr7-render: /dev/stdin is not a parameter file: it is larger than 64 KiB", {}, memoryLimit + " yes 'time 0.3' |" },
        HostileCase { "ParamsStartingWithAByteOrderMark", { "good.wav", "-o", "m.wav", "--params", "marked.txt", "--tail", "0" }, 0, "m.wav: 0.10 s", nullptr, { "m.wav" } },
        HostileCase { "ParamsWithAByteOrderMarkInside", { "good.wav", "-o", "out.wav", "--params", "marked-twice.txt" }, 1, nullptr, "marked-twice.txt:2: a byte-order mark (U+FEFF), which is taken only at the start of the file", {} },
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
    // 4410 mono float frames, 17640 bytes of data, whatever size the header claims.
    const auto samples = floatBytes (clickSignal (1, 4410, 100));
    // declared is the data chunk's byte size: 0xffffffff / 4 rounds down to 1073741823 frames, 4 ×
    // 88200 is 88200 frames, and 0 is reported as no length at all.
    const struct { const char* name; std::uint32_t declared; const char* note; } cases[] = {
        { "placeholder-7ffff000", 0x7ffff000u, "its header declares 536869888 frames, the file holds 4410" },
        { "placeholder-ffffffff", 0xffffffffu, "its header declares 1073741823 frames, the file holds 4410" },
        { "placeholder-zero", 0, "its header declares no length, the file holds 4410 frames" },
        { "cut-short", 4 * 88200, "its header declares 88200 frames, the file holds 4410" },
        { "honest", 4 * 4410, nullptr },
    };

    // in.wav is overwritten for each row, so every row reads only its own header.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        writeFile (dir / "in.wav", wavBytes (3, 1, 44100, 32, c.declared, samples));

        // A 0.5 s tail at 44100 Hz adds 22050 frames.
        const auto result = render ({ "in.wav", "-o", "out.wav", "--tail", "0.5" });
        ASSERT_EQ (result.exitCode, 0) << result.err;
        // 4410 + 22050 = 26460 frames in every row: only the frames actually present are rendered,
        // never the declared count.
        EXPECT_EQ (readFloatWav (dir / "out.wav").frames(), (size_t) 4410 + 22050);

        // The honest row's summary must not mention the header at all.
        if (c.note != nullptr)
            EXPECT_NE (result.out.find (c.note), std::string::npos) << result.out;
        else
            EXPECT_EQ (result.out.find ("header"), std::string::npos) << result.out;
    }
}

//==============================================================================
// Audio files read by what they are: chunks walked as RIFF and AIFF define them, whatever
// their order, sizes and padding, nothing outside the audio's own chunk ever played, the
// format told from the content whatever the name. Each row is a file made here; through the
// bypass, a readable one must come out as exactly the samples it holds.

/** 300 frames of noise in each channel: no sample is 0, so header bytes played would show. */
std::vector<float> chunkTestSignal (int channels)
{
    // noiseSignal's values are not shown; this relies on none of them being 0, as stated above.
    return noiseSignal (channels, 300);
}

// No value is 0: 7919 is odd, so i × 7919 mod 65536 equals 32768 only when i is a multiple of
// 32768, and i stays below 300. For example, i = 0 gives -32768 and i = 1 gives 7919 - 32768 =
// -24849.
std::vector<std::int16_t> sixteenBitSignal()
{
    std::vector<std::int16_t> samples;

    for (int i = 0; i < 300; ++i)
        samples.push_back ((std::int16_t) ((i * 7919) % 65536 - 32768));

    return samples;
}

// Divides by 32768, so -32768 becomes exactly -1.0. The bit-exact comparison in the test assumes
// the tool uses this same scale for 16-bit input.
std::vector<float> scaled (const std::vector<std::int16_t>& samples)
{
    std::vector<float> out;

    for (auto sample : samples)
        out.push_back ((float) sample / 32768.0f);

    return out;
}

struct ChunkCase
{
    // Becomes the test name through the suite's name generator.
    const char* name;
    // The name the file is written under and passed as the input; some rows give a misleading
    // extension or none at all.
    const char* fileName;
    // The complete file, byte for byte, header included.
    std::string bytes;
    int channels;                 // 0 when the file is refused
    std::vector<float> expected;  // the samples the render must hold
    const char* message;          // else the one line's telling part
    const char* lengthNote = nullptr; // what the summary says of a length the header does not tell
};

void PrintTo (const ChunkCase& c, std::ostream* out)
{
    *out << c.name;
}

std::vector<ChunkCase> chunkCases()
{
    // The float samples the mono WAV, AIFF-C and RF64 rows carry and must give back unchanged.
    const auto mono = chunkTestSignal (1);
    const auto stereo = chunkTestSignal (2);
    // Float format, one channel, 44100 Hz, 32 bits; reused by many rows so only the chunk layout
    // differs between them.
    const auto fmt = riffChunk ("fmt ", formatBody (3, 1, 44100, 32));
    const auto data = riffChunk ("data", floatBytes (mono));
    // Used as the body of JUNK and LIST chunks; its bytes look like RIFF headers, so a reader that
    // took a chunk body for structure or for audio would be caught.
    const std::string riffText = "RIFF....WAVEfmt RIFF....WAVEdata"; // what must never sound
    const auto pcm16 = sixteenBitSignal();

    std::string pcm16Bytes, pcm24Bytes, pcm8Bytes, sowtBytes, bigEndianFloatBytes;
    std::vector<float> pcm24, pcm8;

    for (size_t i = 0; i < pcm16.size(); ++i)
    {
        // Little-endian 16-bit PCM; the sowt AIFF-C rows store the same little-endian bytes.
        appendLittleEndian (pcm16Bytes, (std::uint16_t) pcm16[i], 2);
        appendLittleEndian (sowtBytes, (std::uint16_t) pcm16[i], 2);

        // The 16-bit value moved up 8 bits, with i % 256 in the low byte so that byte is checked
        // too. For i = 1: -24849 × 256 + 1 = -6361343.
        const auto value24 = (std::int32_t) pcm16[i] * 256 + (std::int32_t) (i % 256);
        // The value's three low bytes, lowest first, as a 24-bit WAV stores them.
        pcm24Bytes += std::string ({ (char) (value24 & 0xff), (char) ((value24 >> 8) & 0xff), (char) ((value24 >> 16) & 0xff) });
        // 8388608 is 2^23, the full scale of a signed 24-bit sample.
        pcm24.push_back ((float) value24 / 8388608.0f);

        // 8-bit WAV samples are unsigned with 128 as zero, so byte b plays as (b - 128) / 128:
        // byte 0 gives -1.0 and byte 128 gives 0.
        pcm8Bytes.push_back ((char) (i % 256));
        pcm8.push_back (((float) (i % 256) - 128.0f) / 128.0f);

        // The float's bit pattern, written big-endian for the fl32 AIFF-C row, so that row must
        // decode to exactly the mono floats.
        std::uint32_t bits = 0;
        std::memcpy (&bits, &mono[i], 4);
        bigEndianFloatBytes += bigEndianBytes (bits, 4);
    }

    std::string aiff16;
    // Converted to the sample container aiffBytes takes, for the AiffNamedWav row.
    std::vector<std::int16_t> aiffSamples (pcm16.begin(), pcm16.end());

    // The RF64 form: sizes in its ds64 chunk, the 32-bit ones all ones.
    std::string ds64;
    // The RF64 row's audio: the same 300 mono floats as the plain WAV rows.
    const auto rf64Data = floatBytes (mono);
    // The 28 zero bytes keep the ds64 chunk its real size, so the form size worked out from these
    // chunks is the size of the final file. The data chunk's 32-bit size is all ones, so only ds64
    // gives its length.
    const auto rf64Chunks = riffChunk ("ds64", std::string (28, '\0')) + fmt + riffChunk ("data", rf64Data, 0xffffffffu);
    ds64 = riffChunk ("ds64", [&]
    {
        std::string sizes;
        // The form size counts the 4-byte form type after the size field, plus every chunk.
        const auto formSize = (std::uint64_t) (4 + rf64Chunks.size());
        // The 64-bit RIFF size, written as a low half then a high half.
        appendLittleEndian (sizes, (std::uint32_t) formSize, 4);
        appendLittleEndian (sizes, (std::uint32_t) (formSize >> 32), 4);
        // The data size: 1200 bytes in the low half and 0 in the high half.
        appendLittleEndian (sizes, (std::uint32_t) rf64Data.size(), 4);
        appendLittleEndian (sizes, 0, 4);
        // The 64-bit sample count: 300 frames, high half 0.
        appendLittleEndian (sizes, 300, 4);
        appendLittleEndian (sizes, 0, 4);
        appendLittleEndian (sizes, 0, 4); // no table
        return sizes;
    }());

    // Format tag 0xfffe with 2 channels; the real sample format comes from the sub-format GUID
    // that follows.
    std::string extensible = formatBody (0xfffe, 2, 44100, 32);
    // The extension is 22 bytes: valid bits, channel mask and the 16-byte GUID.
    appendLittleEndian (extensible, 22, 2);
    // All 32 bits of each sample are valid.
    appendLittleEndian (extensible, 32, 2);
    appendLittleEndian (extensible, 3, 4); // front left and right
    appendLittleEndian (extensible, 3, 2); // the float sub-format's GUID...
    extensible += std::string ("\0\0\0\0\x10\0\x80\0\0\xaa\0\x38\x9b\x71", 14);

    // AIFFs whose COMM frame count and SSND chunk disagree. As a stream writes it: the sizes
    // and the count placeholders, the audio after them.
    std::string aiffSampleBytes;

    // Big-endian 16-bit samples, shared by every AIFF row below.
    for (const auto sample : pcm16)
        aiffSampleBytes += bigEndianBytes ((std::uint16_t) sample, 2);

    // A mono, 16-bit, 44100 Hz COMM chunk with the frame count given.
    const auto aiffCommon = [] (std::uint64_t frames) { return zr7::aiff::chunk ("COMM", bigEndianBytes (1, 2) + bigEndianBytes (frames, 4) + bigEndianBytes (16, 2) + zr7::aiff::rate44100); };
    // FORM size 0 and frame count 0. The SSND size of 8 covers only its offset and blockSize
    // fields, both 0 here, so the 600 audio bytes lie outside every declared size.
    const auto streamedAiff = "FORM" + bigEndianBytes (0, 4) + "AIFF" + aiffCommon (0) + "SSND" + bigEndianBytes (8, 4) + std::string (8, '\0') + aiffSampleBytes;
    // The first count samples, for the row whose header declares fewer frames than the file holds.
    const auto firstOf = [] (const std::vector<float>& samples, size_t count) { return std::vector<float> (samples.begin(), samples.begin() + (std::ptrdiff_t) count); };

    // 65535 channels of 8-bit PCM; 65535 × 2 bytes is exactly two frames, each byte 0x80, which is
    // silence in unsigned 8-bit audio.
    std::string manyChannels = riffForm (riffChunk ("fmt ", formatBody (1, 65535, 8000, 8)) + riffChunk ("data", std::string (65535 * 2, '\x80')));

    // RiffSizeEndsBeforeTheData declares 28 bytes, "WAVE" plus the 24-byte fmt chunk, so the form
    // ends at byte 8 + 28 = 36 of 12 + 24 + 1208 = 1244. JunkClaimingFourGiB's file is that size
    // plus its 40-byte JUNK chunk, 1284. PartOfALastFrame ends with 4 extra bytes, half of an
    // 8-byte stereo frame, which must be dropped.
    return {
        // How RIFF lays chunks out.
        { "FmtThenData", "plain.wav", riffForm (fmt + data), 1, mono, nullptr },
        { "DataBeforeFmt", "swapped.wav", riffForm (data + fmt), 1, mono, nullptr },
        { "JunkFirst", "junk.wav", riffForm (riffChunk ("JUNK", riffText) + fmt + data), 1, mono, nullptr },
        { "OddChunkWithItsPaddingByte", "odd.wav", riffForm (riffChunk ("LIST", "INFOx") + fmt + data), 1, mono, nullptr },
        { "ChunkAfterTheData", "after.wav", riffForm (fmt + data + riffChunk ("LIST", riffText)), 1, mono, nullptr },
        { "PartOfALastFrame", "partial.wav", riffForm (riffChunk ("fmt ", formatBody (3, 2, 44100, 32)) + riffChunk ("data", floatBytes (stereo) + "RIFF")), 2, stereo, nullptr },
        { "EmptyDataThenAChunk", "empty-data.wav", riffForm (fmt + riffChunk ("data", "") + riffChunk ("LIST", riffText)), 1, {}, nullptr },
        { "StreamPlaceholderSizes", "stream.wav", riffForm (fmt + riffChunk ("data", floatBytes (mono), 0), 0), 1, mono, nullptr, "its header declares no length, the file holds 300 frames" },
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
        // An AIFF's frame count is its COMM chunk's, as far as the SSND chunk holds them; a count
        // of 0 is a stream's placeholder, and so is an SSND chunk with no room for audio.
        { "StreamedAiff", "streamed.aiff", streamedAiff, 1, scaled (pcm16), nullptr, "its header declares no length, the file holds 300 frames" },
        { "AiffWithNoFrameCount", "uncounted.aiff", zr7::aiff::form ("AIFF", aiffCommon (0) + zr7::aiff::soundChunk (aiffSampleBytes)), 1, scaled (pcm16), nullptr, "its header declares no length, the file holds 300 frames" },
        { "AiffCountingFewerFramesThanItHolds", "fewer.aiff", zr7::aiff::form ("AIFF", aiffCommon (200) + zr7::aiff::soundChunk (aiffSampleBytes)), 1, firstOf (scaled (pcm16), 200), nullptr, "its header declares 200 frames, the file holds 300: the 200 declared are read" },
        { "AiffCountingMoreFramesThanItHolds", "more.aiff", zr7::aiff::form ("AIFF", aiffCommon (400) + zr7::aiff::soundChunk (aiffSampleBytes)), 1, scaled (pcm16), nullptr, "its header declares 400 frames, the file holds 300" },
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

// Parameterised on ChunkCase; the RenderTool fixture supplies the folder and render().
class ChunkWalk : public RenderTool, public ::testing::WithParamInterface<ChunkCase>
{
};

TEST_P (ChunkWalk, PlaysOnlyTheAudioOrSaysWhatTheFileIs)
{
    const auto& c = GetParam();
    // Written under the row's own name, since several rows test names that disagree with the
    // content.
    writeFile (dir / c.fileName, c.bytes);
    // A full snapshot of the folder, so a refusal that left behind or altered anything is caught.
    const auto before = snapshot (dir);

    // With the bypass on and no tail, the output must be the input's samples unchanged, which
    // makes a comparison bit for bit possible.
    const auto result = render ({ c.fileName, "-o", "out.wav", "--bypass", "on", "--tail", "0" });

    // A refused row: exit status 1, nothing on stdout, one line on stderr, and the folder as it
    // was.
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

    // A row with no lengthNote has an honest header, so the summary must not mention the header at
    // all.
    if (c.lengthNote != nullptr)
        EXPECT_NE (result.out.find (c.lengthNote), std::string::npos) << result.out;
    else
        EXPECT_EQ (result.out.find ("header"), std::string::npos) << result.out;

    const auto wav = readFloatWav (dir / "out.wav");
    EXPECT_EQ (wav.channels, c.channels);
    // Every readable row is built at 44100 Hz.
    EXPECT_EQ (wav.sampleRate, 44100);
    // Checked first so the memcmp below never reads past either buffer; the empty-data row expects
    // 0 samples and compares 0 bytes.
    ASSERT_EQ (wav.samples.size(), c.expected.size());
    // memcmp compares bit patterns, so a -0.0 or a NaN where the expected value differs also
    // fails, which == on floats would miss.
    EXPECT_EQ (std::memcmp (wav.samples.data(), c.expected.data(), c.expected.size() * sizeof (float)), 0) << "the samples, bit for bit";
}

// ValuesIn copies the cases once, when the suite is registered.
INSTANTIATE_TEST_SUITE_P (Files,
                          ChunkWalk,
                          ::testing::ValuesIn (chunkCases()),
                          [] (const ::testing::TestParamInfo<ChunkCase>& testCase) { return std::string (testCase.param.name); });

// A real 4 GiB JUNK chunk (a sparse file): the chunks after it are found by seeking, and only
// the audio is played.
TEST_F (RenderTool, ChunksAfterAFourGiBJunkChunkAreFound)
{
    // 300 noise frames, none of them 0, so played header bytes would show.
    const auto samples = chunkTestSignal (1);
    const auto rest = riffChunk ("fmt ", formatBody (3, 1, 44100, 32)) + riffChunk ("data", floatBytes (samples));
    // 4294967280 is even, so RIFF adds no pad byte after the chunk.
    constexpr std::uint32_t junkSize = 0xfffffff0u;

    // The form size is all ones, as a writer that cannot state the real size would leave it.
    std::string head = riffForm ("", 0xffffffffu);
    head += "JUNK";
    appendLittleEndian (head, junkSize, 4);

    {
        // Scoped so the stream is flushed and closed before the tool reads the file.
        std::ofstream out (dir / "huge.wav", std::ios::binary);
        out << head;
        // Seeking past the end and writing there leaves a hole, so the 4 GiB body need not be
        // written to disk. The fmt chunk starts beyond 2^32 bytes, so the tool must seek with
        // offsets wider than 32 bits.
        out.seekp ((std::streamoff) head.size() + junkSize);
        out << rest;
        ASSERT_TRUE (out.good());
    }

    const auto result = render ({ "huge.wav", "-o", "out.wav", "--bypass", "on", "--tail", "0" });
    ASSERT_EQ (result.exitCode, 0) << result.err;
    // Equality with the 300 samples shows that nothing from the hole or the header was played.
    EXPECT_TRUE (readFloatWav (dir / "out.wav").samples == samples);
}

//==============================================================================
// Audio through a pipe or standard input is read to its end, then rendered as the same file
// would have been; nothing of it is left in the temporary folder.
TEST_F (RenderTool, InputThroughAPipeRendersAsTheFileDoes)
{
    // 22050 stereo frames, 0.5 s at 44100 Hz.
    writeWav (dir / "take.wav", 2, 44100, noiseSignal (2, 22050));
    // TMPDIR points here, so the check at the end can see whether a kept copy of a stream was left
    // behind.
    fs::create_directories (dir / "tmp");
    // The named pipe for the third way of reading a stream.
    ASSERT_EQ (mkfifo ((dir / "fifo").c_str(), 0600), 0);

    // Rendered from the plain file; each stream render must match it byte for byte.
    const auto reference = render ({ "take.wav", "-o", "reference.wav", "--tail", "0.5" });
    ASSERT_EQ (reference.exitCode, 0) << reference.err;

    const auto tmp = "env TMPDIR=" + quoted ((dir / "tmp").string());
    // Standard input as a pipe fed by cat.
    const auto piped = render ({ "/dev/stdin", "-o", "piped.wav", "--tail", "0.5" }, "cat take.wav | " + tmp);
    // Standard input redirected from the file itself, so /dev/stdin is a regular file rather than
    // a pipe.
    const auto redirected = render ({ "/dev/stdin", "-o", "redirected.wav", "--tail", "0.5" }, "exec <take.wav; " + tmp);

    // A tool that stops reading early must not take the test down with a broken pipe.
    const auto previousPipeHandler = std::signal (SIGPIPE, SIG_IGN);
    // Opening a FIFO for writing blocks until a reader opens it, so the writer runs on its own
    // thread while render() waits on the tool.
    std::thread writer ([&]
    {
        std::ofstream (dir / "fifo", std::ios::binary) << readFile (dir / "take.wav");
    });

    const auto named = render ({ "fifo", "-o", "named.wav", "--tail", "0.5" }, tmp);

    // Should the tool have failed before opening the pipe, the writer still waits for a reader.
    if (const auto unblock = open ((dir / "fifo").c_str(), O_RDONLY | O_NONBLOCK); unblock >= 0)
        close (unblock);

    writer.join();
    // Restores whatever SIGPIPE handling the test process had before.
    std::signal (SIGPIPE, previousPipeHandler);

    // All three stream inputs must give the same bytes as the reference, header and tail included.
    for (const auto& [run, file] : { std::pair (piped, "piped.wav"), std::pair (redirected, "redirected.wav"), std::pair (named, "named.wav") })
    {
        SCOPED_TRACE (file);
        ASSERT_EQ (run.exitCode, 0) << run.err;
        EXPECT_EQ (readFile (dir / file), readFile (dir / "reference.wav"));
    }

    // Read from standard input, the summary names the input "stdin" and gives its 0.50 s length.
    EXPECT_NE (piped.out.find ("stdin 0.50 s"), std::string::npos) << piped.out;

    // A stream that is no audio is refused from its first bytes, not copied until the disk
    // is full; one that turns out bad is refused, its copy removed.
    const auto endless = render ({ "/dev/zero", "-o", "zero.wav" }, tmp);
    EXPECT_EQ (endless.exitCode, 1);
    EXPECT_EQ (endless.err, "zr7-render: /dev/zero is not an audio file this tool reads (WAV, RF64, AIFF or AIFF-C): it begins with the bytes 00 00 00 00 00 00 00 00\n");

    // Only the first 40 bytes of take.wav arrive, too few for the data chunk, so the stream is
    // refused once it ends.
    const auto truncated = render ({ "/dev/stdin", "-o", "truncated.wav" }, "head -c 40 take.wav | " + tmp);
    EXPECT_EQ (truncated.exitCode, 1);
    EXPECT_EQ (truncated.err, "zr7-render: /dev/stdin is a WAV with no data chunk\n");

    EXPECT_FALSE (fs::exists (dir / "zero.wav"));
    EXPECT_FALSE (fs::exists (dir / "truncated.wav"));
    // Both refused streams must have had their kept copies removed from TMPDIR.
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
        // About 100 MiB of a single value, well over the 64 KiB parameter-file limit; the message
        // must not depend on reading all of it.
        std::ofstream out (dir / "huge.txt", std::ios::binary);
        out << "time ";

        for (int i = 0; i < 100; ++i)
            out << std::string (1 << 20, '5');
    }

    // Values are cut to 60 characters followed by the full length. The option row counts its
    // leading "-", so "-" plus 59 x's are shown and the length is 100001.
    const struct { const char* name; std::vector<std::string> arguments; std::string line; } cases[] = {
        { "value", { "good.wav", "-o", "out.wav", "--time", std::string (100000, '5') }, "--time: 'time' takes a value from 0 to 1, not '" + std::string (60, '5') + "... [100000 characters]'" },
        { "option", { "good.wav", "-o", "out.wav", "-" + std::string (100000, 'x') }, "unknown option -" + std::string (59, 'x') + "... [100001 characters] (see --help)" },
        { "file line", { "good.wav", "-o", "out.wav", "--params", "long-value.txt" }, "long-value.txt:1: 'time' takes a value from 0 to 1, not '" + std::string (60, '7') + "... [60000 characters]'" },
        { "100 MB file", { "good.wav", "-o", "out.wav", "--params", "huge.txt" }, (dir / "huge.txt").string() + " is not a parameter file: it is larger than 64 KiB" },
    };

    // Taken once: every row is a refusal, so the folder must match this snapshot after each one.
    const auto before = snapshot (dir);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = render (c.arguments);
        EXPECT_EQ (result.exitCode, 1);
        EXPECT_EQ (countLines (result.err), 1);
        // Caps the line well below the inputs' sizes; substr keeps a failure report from printing
        // megabytes of text.
        EXPECT_LT (result.err.size(), (size_t) 400) << result.err.substr (0, 400);
        // The whole line is fixed exactly: prefix, cut value and a single newline.
        EXPECT_EQ (result.err, "zr7-render: " + c.line + "\n");
        EXPECT_EQ (snapshot (dir), before);
    }
}
} // namespace
} // namespace zr7test
