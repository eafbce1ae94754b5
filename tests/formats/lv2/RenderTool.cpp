/*
 * Support for the LV2 tests that run outside programs and fetch a reference input. madeFolder and
 * TemporaryFolder own a scratch directory that is removed, with everything in it, when the folder
 * object goes. runProgram starts a program with its stdout and stderr appended to a log, polls it,
 * and throws with the log's text if it fails or overruns. demoPhrase combines these: it renders
 * the bypassed phrase once into a scratch folder, reads the WAV into memory and keeps it in a
 * function-local static for later calls.
 */
#include "RenderTool.h"

#include "Lv2Hosting.h"
#include "Lv2TestPaths.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace zr7test::lv2
{
namespace
{
std::string madeFolder()
{
    const auto* base = std::getenv ("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp; mkdtemp rewrites the trailing six X's in place,
    // so the pattern must be a writable buffer that ends in them.
    std::string pattern = std::string (base != nullptr && *base != '\0' ? base : "/tmp") + "/zr7-lv2-tests-XXXXXX";

    if (mkdtemp (pattern.data()) == nullptr)
        throw Failure ("cannot make a temporary folder: " + std::string (std::strerror (errno)));

    return pattern;
}
} // namespace

std::string logText (const std::string& path)
{
    std::ifstream log (path);
    // Reads the whole file; a missing or unreadable log gives empty text rather than an exception.
    return std::string (std::istreambuf_iterator<char> (log), {});
}

TemporaryFolder::TemporaryFolder() :
    path (madeFolder()) {}

TemporaryFolder::~TemporaryFolder()
{
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all (path, ignored);
}

/** Runs a program with its output going to `logPath`, waiting for it `seconds` at most. */
void runProgram (const std::vector<std::string>& arguments, const std::string& logPath, int seconds)
{
    std::vector<char*> argv;

    for (const auto& argument : arguments)
        argv.push_back (const_cast<char*> (argument.c_str()));

    // posix_spawn needs a null-terminated argv; the pointers borrow from `arguments`, which
    // outlives the spawn.
    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    // The log is opened on fd 1 first and fd 2 is then duplicated onto it, so both streams land in
    // one file in write order.
    posix_spawn_file_actions_adddup2 (&actions, 1, 2);
    pid_t child = 0;
    // argv[0] is taken as a path (no PATH search), and posix_spawn returns its error code instead
    // of setting errno, hence strerror (started).
    const auto started = posix_spawn (&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);

    if (started != 0)
        throw Failure ("cannot start " + arguments[0] + ": " + std::strerror (started));

    // Polls every 50 ms: with seconds = 120 the child is checked until waitedMs reaches 120000,
    // about 2400 polls.
    for (int waitedMs = 0;; waitedMs += 50)
    {
        auto status = 0;

        if (waitpid (child, &status, WNOHANG) == child)
        {
            // A child killed by a signal counts as failed, as does any non-zero exit.
            if (!WIFEXITED (status) || WEXITSTATUS (status) != 0)
                throw Failure (arguments[0] + " failed; it said:\n" + zr7test::lv2::logText (logPath));

            return;
        }

        if (waitedMs >= seconds * 1000)
        {
            kill (child, SIGKILL);
            // Reaps the killed child so it does not linger as a zombie.
            waitpid (child, &status, 0);
            throw Failure (arguments[0] + " still running after " + std::to_string (seconds) + " s");
        }

        usleep (50 * 1000);
    }
}

const zr7::wav::Audio& demoPhrase()
{
    // The lambda runs on the first call only; if it throws, the static is left unset and the next
    // call tries again.
    static const auto phrase = []
    {
        const TemporaryFolder folder;
        const auto path = folder.path + "/input.wav";
        runProgram ({ZR7_RENDER_TOOL, "--plugin", ZR7_VST3_BUNDLE, "--bypass", "on", "--tail", "0", "-o", path}, folder.path + "/zr7-render.log", 120);
        auto audio = zr7::wav::readWav (path);

        if (audio.channels != 2)
            throw Failure ("the demo phrase is not stereo");

        return audio;
    }();

    return phrase;
}
} // namespace zr7test::lv2
