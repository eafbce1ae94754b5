// zr7-render's outputs, all or nothing: files it must not split from their other names or
// owners, pipes, links and standard output written through, disks that fill up, devices that
// take nothing, names longer than the system takes, and signals that end it.

#include "PngFiles.h"
#include "RenderToolFixture.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

namespace zr7test
{
namespace
{
using zr7::png::pngSize;

TEST_F (RenderTool, FailedRenderLeavesAnEarlierOutputAlone)
{
    writeWav (dir / "good.wav", 1, 44100, clickSignal (1, 4410, 0));
    writeFile (dir / "out.wav", "an earlier render");

    const auto result = render ({ "good.wav", "-o", "out.wav", "--time", "2" });
    EXPECT_NE (result.exitCode, 0);
    EXPECT_EQ (readFile (dir / "out.wav"), "an earlier render");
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

// Whatever goes to standard output (the audio, the state, the face) is all it carries: the
// summary then goes to stderr. Each row names the output sent there; a second run names a
// file in its place, to compare.
struct StandardOutputCase
{
    const char* name;
    std::vector<std::string> arguments; // "OUT" stands for the name of the output compared
    bool isPicture;                     // a capture: compared as a whole PNG, not byte for byte
};

void PrintTo (const StandardOutputCase& c, std::ostream* out)
{
    *out << c.name;
}

class StandardOutput : public RenderTool, public ::testing::WithParamInterface<StandardOutputCase>
{
protected:
    std::vector<std::string> argumentsNaming (const std::string& output) const
    {
        auto arguments = GetParam().arguments;
        std::replace (arguments.begin(), arguments.end(), std::string ("OUT"), output);
        return arguments;
    }
};

TEST_P (StandardOutput, CarriesItsOneOutputAndNothingElse)
{
    const auto& c = GetParam();

    if (c.isPicture && std::system ("command -v xvfb-run >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "xvfb-run is not installed (Debian's xvfb)";

    writeWav (dir / "click.wav", 1, 44100, clickSignal (1, 4410, 100));
    const std::string environment = c.isPicture ? "env -u DISPLAY" : "";

    const auto named = render (argumentsNaming ("named.out"), environment);
    ASSERT_EQ (named.exitCode, 0) << named.err;
    fs::remove (dir / "audio.wav");

    // The link /dev/stdout is, made here: a tool that replaced its output would replace
    // only this link, never the system's own.
    fs::create_symlink ("/proc/self/fd/1", dir / "stdout");

    // Standard output as a plain file (the test's capture), then as a pipe.
    const auto captured = render (argumentsNaming ("stdout"), environment);
    ASSERT_EQ (captured.exitCode, 0) << captured.err;
    EXPECT_EQ (countLines (captured.err), 1) << "the summary moves to stderr: " << captured.err;
    EXPECT_NE (captured.err.find ("real time"), std::string::npos) << captured.err;
    writeFile (dir / "captured.out", captured.out);
    fs::remove (dir / "audio.wav");

    if (c.isPicture)
    {
        // Nothing after the PNG's last chunk: IEND, empty, and its CRC.
        const std::string end ("\0\0\0\0IEND\xae\x42\x60\x82", 12);
        ASSERT_GE (captured.out.size(), end.size());
        EXPECT_EQ (captured.out.substr (captured.out.size() - end.size()), end) << "what follows the picture: " << captured.out.substr (captured.out.rfind ("IEND") + 8);
        EXPECT_EQ (pngSize (dir / "captured.out"), pngSize (dir / "named.out"));
    }
    else
    {
        EXPECT_EQ (captured.out, readFile (dir / "named.out"));
    }

    const auto piped = render (argumentsNaming ("stdout"), environment, true, "| cat >piped.out");
    ASSERT_EQ (piped.exitCode, 0) << piped.err;
    EXPECT_EQ (countLines (piped.err), 1) << piped.err;
    fs::remove (dir / "audio.wav");

    if (c.isPicture)
        EXPECT_EQ (pngSize (dir / "piped.out"), pngSize (dir / "named.out"));
    else
        EXPECT_EQ (readFile (dir / "piped.out"), captured.out);

    EXPECT_TRUE (fs::is_symlink (dir / "stdout"));
    EXPECT_EQ ((std::vector<std::string> { "captured.out", "click.wav", "named.out", "piped.out", "stdout" }), filesInDir()) << "no temporary left";
}

INSTANTIATE_TEST_SUITE_P (
    Cases,
    StandardOutput,
    ::testing::Values (
        StandardOutputCase { "Audio", { "click.wav", "-o", "OUT", "--tail", "0" }, false },
        StandardOutputCase { "State", { "click.wav", "-o", "audio.wav", "--save-state", "OUT", "--time", "0.3", "--tail", "0" }, false },
        StandardOutputCase { "Face", { "click.wav", "-o", "audio.wav", "--face", "OUT", "--tail", "0" }, true }),
    [] (const ::testing::TestParamInfo<StandardOutputCase>& testCase) { return std::string (testCase.param.name); });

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
        EXPECT_EQ (readFloatWav (dir / link).frames(), (size_t) 4410);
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
// Every output all or nothing: disks that fill up, devices that take nothing, files with
// their own mode, owner and links, and signals.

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
    const char* reason = "No space left on device";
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

        // failing/ is a disk that loses what is written to it: syncs of what the tool wrote
        // there fail with EIO, as a disk's do when it could not take the data.
        const auto onFailingDisk = std::any_of (c.arguments.begin(), c.arguments.end(), [] (const std::string& argument) { return argument.rfind ("failing/", 0) == 0; });
        const auto failingDisk = onFailingDisk ? "env ZR7_FAILING_DISK=" + quoted ((dir / "failing").string()) + " LD_PRELOAD=" + quoted (ZR7_FAILING_SYNC_LIBRARY) : std::string();

        if (! onFailingDisk)
        {
            std::cout << "full disk: " << (c.onSmallDisk ? "a tmpfs" : "a device like /dev/full") << "\n";
            RecordProperty ("full_disk", c.onSmallDisk ? "tmpfs" : "device");
        }

        for (const auto* folder : { ".", "disk", "failing" })
        {
            fs::create_directories (dir / folder);
            writeFile (dir / folder / "out.wav", "an earlier render");
            writeFile (dir / folder / "saved.state", std::string (487, 's'));
            writeFile (dir / folder / "face.png", std::string (4096, 'p'));
            fs::permissions (dir / folder / "out.wav", fs::perms::owner_read | fs::perms::owner_write);
            fs::permissions (dir / folder / "saved.state", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        }

        if (disk.isMounted())
            disk.fill (c.room);

        const auto before = snapshot (dir);
        const auto result = render (c.arguments, "env TMPDIR=" + quoted ((dir / "tmp").string()) + " " + failingDisk + " " + environment);

        EXPECT_EQ (result.exitCode, 1) << result.err;
        EXPECT_EQ (result.out, "");
        EXPECT_EQ (countLines (result.err), 1) << result.err;
        EXPECT_EQ (result.err.rfind ("zr7-render: cannot write ", 0), (size_t) 0) << result.err;
        EXPECT_NE (result.err.find ((dir / c.failed).string() + ": " + c.reason), std::string::npos) << result.err;

        const auto after = snapshot (dir);
        EXPECT_EQ (after, before);

        for (const auto& [name, state] : after)
            EXPECT_TRUE (before.count (name) == 1 && before.at (name) == state) << name << " is new or changed";

        for (const auto& [name, state] : before)
            EXPECT_EQ (after.count (name), 1u) << name << " is gone";
    }
};

// A write that fails anywhere, however late (the last block of the audio, the state, a
// device that takes nothing, a disk that fails to sync), fails the run, and then no output
// has changed.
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
        AllOrNothingCase { "StateThroughAFullDevice", { "click.wav", "-o", "out.wav", "--save-state", "full", "--tail", "0" }, false, 0, "full" },
        AllOrNothingCase { "AudioOnADiskThatFailsToSync", { "click.wav", "-o", "failing/out.wav", "--save-state", "saved.state", "--tail", "0" }, false, 0, "failing/out.wav", "Input/output error" },
        AllOrNothingCase { "StateOnADiskThatFailsToSync", { "click.wav", "-o", "out.wav", "--save-state", "failing/saved.state", "--tail", "0" }, false, 0, "failing/saved.state", "Input/output error" }),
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

    EXPECT_EQ (readFloatWav (dir / "out.wav").frames(), (size_t) 4410);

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

TEST_F (RenderTool, OutputNamesAsLongAsTheFolderTakesWork)
{
    writeWav (dir / "good.wav", 1, 44100, clickSignal (1, 4410, 0));
    const auto longest = std::string (251, 'n') + ".wav";
    const auto tooLong = std::string (296, 'n') + ".wav";

    const auto result = render ({ "good.wav", "-o", longest, "--save-state", std::string (249, 's') + ".state", "--tail", "0" });
    ASSERT_EQ (result.exitCode, 0) << result.err;
    EXPECT_EQ (readFloatWav (dir / longest).frames(), (size_t) 4410);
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
} // namespace
} // namespace zr7test
