// zr7-audacity-probe: drives Debian's Audacity through its scripting pipe as a user's macro
// would, and checks what Audacity made of the LV2 build. Shares nothing with the plug-in or
// JUCE.
//
//   zr7-audacity-probe session FOLDER TIME LEVEL
//       waits for Audacity's scripting pipe; finds the plug-in among Audacity's effects;
//       imports a click it writes (FOLDER/click.wav), applies the plug-in to it with the
//       settings Audacity keeps for it, exports the result (FOLDER/echo.wav), saves the
//       project in FOLDER as "session", whose window the caller then closes as a user does.
//       Passes when the echo follows the click where TIME puts it (within a sample) and sums
//       to LEVEL (within a thousandth).
//   zr7-audacity-probe registry FILE URI
//       waits for Audacity's plug-in registry to list the LV2 plug-in URI; passes when it is
//       there as valid and enabled
//   zr7-audacity-probe no-unsaved-project TEMP
//       passes when Audacity's folder of temporary files holds no project it would recover
//   zr7-audacity-probe parameters FILE NAME
//       passes when Audacity's plug-in settings FILE hold, as the defaults of the effect
//       NAME, Time, Feedback and Level at the plug-in's defaults (its control ports)
//   zr7-audacity-probe use-settings FILE NAME PARAMETERS
//       makes PARAMETERS (as Audacity writes them) the current settings of the effect NAME
//       in Audacity's plug-in settings FILE, as a user's last use of its dialog leaves them
//
// Every wait has its own time limit and says what it waited for.

#include "WavFiles.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;
using std::chrono::seconds;

struct Failure : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// Time puts the echo 20 ms x 50^time after the sound; level is what the echo of a click sums
// to. The click comes once the echo has glided from where it starts to where the settings put
// it (its smoothing closes most of the way in 25 ms).
constexpr int clickRate = 48000;
constexpr size_t clickAt = 24000;
constexpr size_t clickFrames = 2 * 48000;

constexpr auto pipeWait = seconds (90);    // Audacity starting, scanning its plug-ins
constexpr auto commandWait = seconds (60); // one scripted command
constexpr auto scanWait = seconds (90);    // Audacity's first scan of the new plug-in

//==============================================================================
/** Audacity's scripting pipe (mod-script-pipe): a command a line, each answered by lines that
    end with "BatchCommand finished: ..." and an empty line. */
class ScriptPipe
{
public:
    ScriptPipe()
    {
        const auto uid = std::to_string (getuid());
        const auto toPath = "/tmp/audacity_script_pipe.to." + uid;
        const auto fromPath = "/tmp/audacity_script_pipe.from." + uid;
        const auto deadline = Clock::now() + pipeWait;

        // Writing opens only once Audacity reads: until then the open fails at once.
        while ((toAudacity = open (toPath.c_str(), O_WRONLY | O_NONBLOCK)) < 0)
        {
            if (Clock::now() > deadline)
                throw Failure ("Audacity's scripting pipe " + toPath + " did not open within "
                               + std::to_string (pipeWait.count()) + " s (is mod-script-pipe enabled?)");

            std::this_thread::sleep_for (std::chrono::milliseconds (200));
        }

        fcntl (toAudacity, F_SETFL, fcntl (toAudacity, F_GETFL) & ~O_NONBLOCK);

        struct stat info {};

        if (stat (fromPath.c_str(), &info) != 0 || ! S_ISFIFO (info.st_mode))
            throw Failure ("Audacity made no pipe " + fromPath);

        fromAudacity = open (fromPath.c_str(), O_RDONLY | O_NONBLOCK);

        if (fromAudacity < 0)
            throw Failure ("cannot open " + fromPath);
    }

    ~ScriptPipe()
    {
        close (toAudacity);
        close (fromAudacity);
    }

    ScriptPipe (const ScriptPipe&) = delete;
    ScriptPipe& operator= (const ScriptPipe&) = delete;

    /** Sends one command and returns Audacity's answer, its last line "BatchCommand finished:
        OK" (anything else fails). */
    std::string run (const std::string& command)
    {
        std::cout << "> " << command << std::endl;
        send (command);
        auto answer = readAnswer (command, commandWait);

        if (answer.find ("BatchCommand finished: OK") == std::string::npos)
            throw Failure ("Audacity answered " + command + " with:\n" + answer);

        return answer;
    }

private:
    void send (const std::string& command)
    {
        const auto line = command + "\n";

        if (write (toAudacity, line.data(), line.size()) != (ssize_t) line.size())
            throw Failure ("cannot send " + command + " to Audacity");
    }

    std::string readAnswer (const std::string& command, std::chrono::seconds limit)
    {
        const auto deadline = Clock::now() + limit;
        std::string answer;
        char buffer[4096];

        for (;;)
        {
            const auto finished = answer.find ("BatchCommand finished:");

            if (finished != std::string::npos && answer.find ("\n\n", finished) != std::string::npos)
                return answer;

            if (Clock::now() > deadline)
                throw Failure ("no answer to " + command + " within " + std::to_string (limit.count()) + " s; so far:\n" + answer);

            pollfd request { fromAudacity, POLLIN, 0 };

            if (poll (&request, 1, 200) <= 0)
                continue;

            const auto got = read (fromAudacity, buffer, sizeof (buffer));

            if (got > 0)
                answer.append (buffer, (size_t) got);
            else if ((request.revents & POLLHUP) != 0)
                throw Failure ("Audacity closed its pipe while answering " + command + ":\n" + answer);
        }
    }

    int toAudacity = -1;
    int fromAudacity = -1;
};

//==============================================================================
/** The scripting ID of the effect whose name is `name` (GetInfo's JSON lists each command's
    "id" before its "name"). */
std::string effectId (ScriptPipe& pipe, const std::string& name)
{
    const auto list = pipe.run ("GetInfo: Type=Commands Format=JSON");
    const auto at = list.find ("\"name\":\"" + name + "\"");

    if (at == std::string::npos)
        throw Failure ("Audacity lists no effect named " + name);

    const std::string key = "\"id\":\"";
    const auto idAt = list.rfind (key, at);

    if (idAt == std::string::npos)
        throw Failure ("Audacity lists " + name + " without an id");

    const auto start = idAt + key.size();
    return list.substr (start, list.find ('"', start) - start);
}

/** A stereo click of full scale, alone in a second of silence. */
void writeClick (const std::string& path)
{
    zr7::wav::Audio click;
    click.channels = 2;
    click.sampleRate = clickRate;
    click.samples.assign (clickFrames * 2, 0.0f);
    click.samples[clickAt * 2] = 1.0f;
    click.samples[clickAt * 2 + 1] = 1.0f;
    zr7::wav::writeWav (path, click);
}

/** The echo of the click in each channel: the loudest sample after the dry one, and the sum of
    everything between the click and the second repeat. */
int checkEcho (const std::string& path, double time, double level)
{
    const auto echo = zr7::wav::readWav (path);

    if (echo.channels != 2 || echo.sampleRate != clickRate || echo.frames() != clickFrames)
        throw Failure (path + ": " + std::to_string (echo.channels) + " channels at " + std::to_string (echo.sampleRate)
                       + " Hz, " + std::to_string (echo.frames()) + " frames; the click was 2 at 48000 Hz, "
                       + std::to_string (clickFrames));

    const auto delay = 0.020 * std::pow (50.0, time) * clickRate;
    const auto expected = (long) std::lround (delay);
    auto failures = 0;

    for (int channel = 0; channel < 2; ++channel)
    {
        const auto sample = [&] (size_t frame) { return (double) echo.samples[frame * 2 + (size_t) channel]; };
        size_t loudest = clickAt + 1;
        double sum = 0.0;

        for (auto frame = clickAt + 1; frame < clickAt + (size_t) (1.5 * delay); ++frame)
        {
            sum += sample (frame);

            if (std::abs (sample (frame)) > std::abs (sample (loudest)))
                loudest = frame;
        }

        const auto at = (long) (loudest - clickAt);
        std::printf ("channel %d: dry click %.4f, echo %ld samples after it (expected %ld), summing to %.6f (expected %.3f)\n",
                     channel + 1, sample (clickAt), at, expected, sum, level);

        if (std::abs (sample (clickAt) - 1.0) > 0.001 || std::labs (at - expected) > 1 || std::abs (sum - level) > 0.001)
            ++failures;
    }

    if (failures > 0)
        throw Failure ("the echo Audacity rendered is not the plug-in's at time " + std::to_string (time) + ", level "
                       + std::to_string (level));

    return 0;
}

int session (const std::string& folder, double time, double level)
{
    ScriptPipe pipe;
    const auto id = effectId (pipe, "ZR-7 Delay");
    std::cout << "the plug-in's command: " << id << std::endl;

    writeClick (folder + "/click.wav");
    pipe.run ("Import2: Filename=\"" + folder + "/click.wav\"");
    pipe.run ("SelectAll:");
    // Audacity 3.2 plays a plug-in effect with the settings it keeps for it: values given with
    // the command are read and then not used (tried: the echo stays where the kept settings
    // put it).
    pipe.run (id + ":");
    pipe.run ("Export2: Filename=\"" + folder + "/echo.wav\" NumChannels=2");
    // Saved, the project ends without Audacity asking whether to save it.
    pipe.run ("SaveProject2: Filename=\"" + folder + "/session.aup3\"");

    return checkEcho (folder + "/echo.wav", time, level);
}

/** Audacity's registry (an INI file): the section whose Path is the URI, once the scan has
    written it, holds Valid=1 and Enabled=1. */
int registry (const std::string& file, const std::string& uri)
{
    const auto deadline = Clock::now() + scanWait;

    for (;;)
    {
        std::ifstream in (file);
        std::string line, section, valid, enabled;
        bool found = false;

        while (std::getline (in, line))
        {
            if (! line.empty() && line.front() == '[')
            {
                if (found)
                    break;

                section = line;
                valid.clear();
                enabled.clear();
            }
            else if (line == "Path=" + uri)
                found = true;
            else if (line.rfind ("Valid=", 0) == 0)
                valid = line.substr (6);
            else if (line.rfind ("Enabled=", 0) == 0)
                enabled = line.substr (8);
        }

        if (found && ! valid.empty() && ! enabled.empty())
        {
            std::cout << "Audacity's registry: " << section << " Valid=" << valid << " Enabled=" << enabled << std::endl;

            if (valid != "1" || enabled != "1")
                throw Failure ("Audacity's scan does not have the plug-in valid and enabled");

            return 0;
        }

        if (Clock::now() > deadline)
            throw Failure ("Audacity's registry " + file + " did not list " + uri + " within "
                           + std::to_string (scanWait.count()) + " s of its start");

        std::this_thread::sleep_for (std::chrono::milliseconds (500));
    }
}

/** The effect's name in a section header of Audacity's plug-in settings, which holds base64
    of "Effect_<family>_<vendor>_<name>" (its '=' and ':' escaped with a backslash). */
std::string effectOfSection (const std::string& header)
{
    const std::string marker = "base64\\:";
    const auto start = header.find (marker);

    if (start == std::string::npos)
        return {};

    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string decoded;
    uint32_t bits = 0;
    int count = 0;

    // The group's path follows the name after a '/', which is no base64 digit here.
    for (auto i = start + marker.size(); i < header.size() && header[i] != '/'; ++i)
    {
        const auto at = alphabet.find (header[i]);

        if (at == std::string::npos)
            break;

        bits = (bits << 6) | (uint32_t) at;
        count += 6;

        if (count >= 8)
        {
            count -= 8;
            decoded += (char) ((bits >> count) & 0xff);
        }
    }

    size_t nameStart = 0;

    for (int underscores = 0; underscores < 3 && nameStart != std::string::npos; ++underscores)
        nameStart = decoded.find ('_', nameStart == 0 ? 0 : nameStart + 1);

    return nameStart == std::string::npos ? std::string() : decoded.substr (nameStart + 1);
}

/** The Parameters line of the effect NAME's group GROUP in Audacity's plug-in settings: each
    such line handed to `visit`, which may change it; the lines it saw. */
template <typename Visit>
std::string forEachParametersLine (const std::string& file, const std::string& name, const std::string& group, Visit&& visit, int& seen)
{
    std::ifstream in (file);
    std::ostringstream out;
    std::string line;
    auto inGroup = false;
    seen = 0;

    while (std::getline (in, line))
    {
        if (! line.empty() && line.front() == '[')
            inGroup = line.find ("/" + group + "]") != std::string::npos && effectOfSection (line) == name;
        else if (inGroup && line.rfind ("Parameters=", 0) == 0)
            visit (line), ++seen;

        out << line << "\n";
    }

    return out.str();
}

/** Audacity's defaults for the effect NAME, which it takes from the plug-in's control ports,
    hold Time, Feedback and Level at the plug-in's defaults. */
int parameters (const std::string& file, const std::string& name)
{
    int seen = 0;
    forEachParametersLine (file, name, "FactoryDefaults", [&] (const std::string& line)
    {
        std::cout << "Audacity's defaults for " << name << ": " << line << std::endl;

        for (const auto* expected : { "Time=\"0.5\"", "Feedback=\"0.34999999\"", "Level=\"0.5\"" })
            if (line.find (expected) == std::string::npos)
                throw Failure ("Audacity's defaults for " + name + " lack " + expected);
    }, seen);

    if (seen == 0)
        throw Failure ("Audacity's settings " + file + " hold no defaults for " + name);

    return 0;
}

/** PARAMETERS as the effect NAME's current settings in Audacity's plug-in settings FILE. */
int useSettings (const std::string& file, const std::string& name, const std::string& parameters)
{
    int seen = 0;
    const auto text = forEachParametersLine (file, name, "CurrentSettings", [&] (std::string& line) { line = "Parameters=" + parameters; }, seen);

    if (seen == 0)
        throw Failure (file + " holds no current settings for " + name);

    std::ofstream out (file, std::ios::trunc);
    out << text;

    if (! out.flush())
        throw Failure ("cannot write " + file);

    std::cout << "Audacity's current settings for " << name << ": " << parameters << std::endl;
    return 0;
}

/** What Audacity leaves when it does not end properly: a project it would offer to recover. */
int noUnsavedProject (const std::string& folder)
{
    for (const auto& entry : std::filesystem::recursive_directory_iterator (folder))
    {
        if (entry.path().string().find ("unsaved") != std::string::npos)
        {
            std::cout << "FAILED: Audacity left " << entry.path().string() << " to recover\n";
            return 1;
        }
    }

    std::cout << "no unsaved project left in " << folder << "\n";
    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    try
    {
        const std::vector<std::string> args (argv + 1, argv + argc);

        if (args.size() == 4 && args[0] == "session")
            return session (args[1], std::stod (args[2]), std::stod (args[3]));

        if (args.size() == 3 && args[0] == "registry")
            return registry (args[1], args[2]);

        if (args.size() == 2 && args[0] == "no-unsaved-project")
            return noUnsavedProject (args[1]);

        if (args.size() == 3 && args[0] == "parameters")
            return parameters (args[1], args[2]);

        if (args.size() == 4 && args[0] == "use-settings")
            return useSettings (args[1], args[2], args[3]);

        std::cerr << "usage: zr7-audacity-probe session FOLDER TIME LEVEL\n"
                     "       zr7-audacity-probe registry FILE URI\n"
                     "       zr7-audacity-probe no-unsaved-project TEMP\n"
                     "       zr7-audacity-probe parameters FILE NAME\n"
                     "       zr7-audacity-probe use-settings FILE NAME PARAMETERS\n";
        return 2;
    }
    catch (const std::exception& failure)
    {
        std::cout << "FAILED: " << failure.what() << std::endl;
        return 1;
    }
}
