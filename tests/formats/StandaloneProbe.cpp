// zr7-standalone-probe: looks at the running standalone program (or any JACK host of the
// plug-in) from outside, as a user's JACK graph and X server see it. Shares nothing with the
// program or JUCE.
//
//   zr7-standalone-probe echo INPUT INPUT OUTPUT DELAY GAIN
//       a JACK client that feeds the two input ports a click every second and listens to
//       the output port; passes when the echo follows the dry click by DELAY samples (within
//       one) and sums to GAIN times the click (within 0.01)
//   zr7-standalone-probe window TITLE
//       the size of the top-level window called TITLE
//   zr7-standalone-probe face TITLE
//       passes when that window shows the face with its lamp lit: the whole window (a
//       plug-in's own), or the foot of the standalone program's, inside its border
//   zr7-standalone-probe close TITLE
//       asks that window to close, as its close button does (WM_DELETE_WINDOW)
//   zr7-standalone-probe prepare-display
//       creates the window-manager atoms a bare X server (Xvfb) lacks: JUCE 7.0.5 takes
//       part in WM_DELETE_WINDOW only when the atom exists as its window opens
//   zr7-standalone-probe same-file PATH COPY
//       passes when PATH is what COPY is: the same kind (file, folder, missing), bytes and
//       permission bits
//   zr7-standalone-probe said LOG [LINE]
//       passes when the program's lines in LOG (those starting "zr7-delay: ") are exactly
//       LINE, or none without it
//   zr7-standalone-probe settings FILE KEY[=VALUE]... KEY@ATTRIBUTE=VALUE...
//       passes when the settings FILE holds each KEY (with that VALUE, or with an element
//       inside it whose ATTRIBUTE is VALUE); a filterState must decode to a state of the plug-in
//   zr7-standalone-probe ports CLIENT SECONDS
//       passes when the JACK client CLIENT shows its ports in_1, in_2, out_1 and out_2
//       within SECONDS; names those that never came
//   zr7-standalone-probe real-time REPORT CALLBACKS
//       reads what zr7-jack-thread-counting counted on JACK's process thread of the program:
//       passes when at least CALLBACKS callbacks were counted and, inside them, the program
//       (its code, the framework's and the libraries they call; JACK's library apart)
//       neither allocated nor entered the kernel; prints the locks it took and what JACK's
//       library did, inside the callbacks and between them

#include "face/FaceLayout.h"
#include "FrameworkBase64.h"
#include "state/StateBlob.h"

#include <sys/stat.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace
{
//==============================================================================
constexpr float clickLevel = 0.5f;

/** What the process callback hears of each click; read once the run is over. */
struct EchoListener
{
    jack_port_t* click = nullptr;
    jack_port_t* listen = nullptr;
    jack_nframes_t period = 48000;
    jack_nframes_t position = 0;

    // Per click, from the first sound heard after it: where the dry click came back, where
    // the loudest sample of its echo lies after that, and the sum of the echo around it.
    std::vector<float> heard; // the first `period` samples heard after each click, one click
    std::atomic<int> clicksHeard { 0 };
    int clicksWanted = 6;
};

int process (jack_nframes_t frames, void* data)
{
    auto& listener = *static_cast<EchoListener*> (data);
    auto* out = static_cast<float*> (jack_port_get_buffer (listener.click, frames));
    const auto* in = static_cast<const float*> (jack_port_get_buffer (listener.listen, frames));

    for (jack_nframes_t i = 0; i < frames; ++i)
    {
        const auto phase = listener.position % listener.period;
        out[i] = phase == 0 ? clickLevel : 0.0f;

        // The last click wanted is recorded over a whole period, from its own start.
        const auto clickIndex = (int) (listener.position / listener.period);

        if (clickIndex == listener.clicksWanted - 1)
            listener.heard[phase] = in[i];

        if (phase == listener.period - 1)
            listener.clicksHeard = clickIndex + 1;

        ++listener.position;
    }

    return 0;
}

/** A client of the running JACK server (never one started for it); null, having said so,
    when there is none. */
jack_client_t* openJackClient (const char* name)
{
    jack_status_t status {};
    auto* client = jack_client_open (name, JackNoStartServer, &status);

    if (client == nullptr)
        std::cerr << "no JACK server to connect to (status " << (int) status << ")\n";

    return client;
}

/** Plays a click a period into `inputs` and records `output` until the last click wanted has
    been heard for a whole period; false, having said why, when JACK does not let it. */
bool listenThroughJack (EchoListener& listener, const std::vector<std::string>& inputs, const std::string& output)
{
    auto* client = openJackClient ("zr7-probe");

    if (client == nullptr)
        return false;

    listener.period = jack_get_sample_rate (client);
    listener.heard.assign (listener.period, 0.0f);
    listener.click = jack_port_register (client, "click", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    listener.listen = jack_port_register (client, "listen", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    jack_set_process_callback (client, process, &listener);

    if (jack_activate (client) != 0)
    {
        std::cerr << "cannot activate the probe's JACK client\n";
        jack_client_close (client);
        return false;
    }

    const auto connect = [&] (const std::string& from, const std::string& to)
    {
        if (jack_connect (client, from.c_str(), to.c_str()) == 0)
            return true;

        std::cerr << "cannot connect " << from << " to " << to << "\n";
        return false;
    };

    if (connect ("zr7-probe:click", inputs[0]) && connect ("zr7-probe:click", inputs[1]) && connect (output, "zr7-probe:listen"))
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (listener.clicksWanted + 10);

        while (listener.clicksHeard < listener.clicksWanted && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (50));

        if (listener.clicksHeard < listener.clicksWanted)
            std::cerr << "the JACK server did not run the probe for " << listener.clicksWanted << " s\n";
    }

    jack_deactivate (client);
    jack_client_close (client);
    return listener.clicksHeard >= listener.clicksWanted;
}

int echo (const std::vector<std::string>& inputs, const std::string& output, double expectedDelay, double expectedGain)
{
    EchoListener listener;

    if (! listenThroughJack (listener, inputs, output))
        return 1;

    // The dry click comes back whole, one graph pass late at most; its echo follows it.
    const auto& heard = listener.heard;
    size_t dryAt = 0;

    while (dryAt < heard.size() && std::abs (heard[dryAt]) < 0.9f * clickLevel)
        ++dryAt;

    if (dryAt == heard.size())
    {
        std::cout << "no dry click came back from " << output << "\n";
        return 1;
    }

    size_t loudestAt = dryAt + 1;

    for (auto i = dryAt + 1; i < heard.size(); ++i)
        if (std::abs (heard[i]) > std::abs (heard[loudestAt]))
            loudestAt = i;

    double echoSum = 0.0;

    for (auto i = loudestAt - std::min<size_t> (loudestAt, 4); i < std::min (heard.size(), loudestAt + 5); ++i)
        echoSum += heard[i];

    const auto delay = (double) (loudestAt - dryAt);
    const auto gain = echoSum / clickLevel;
    std::cout << "dry click back " << dryAt << " samples after it left; echo " << delay << " samples after the dry click, "
              << "summing to " << gain << " of the click\n";

    const auto ok = std::abs (delay - expectedDelay) <= 1.0 && std::abs (gain - expectedGain) <= 0.01;

    if (! ok)
        std::cout << "expected the echo " << expectedDelay << " samples after, summing to " << expectedGain << "\n";

    return ok ? 0 : 1;
}

//==============================================================================
/** The first window below `parent` whose WM_NAME is `title`. */
Window findWindow (Display* display, Window parent, const std::string& title)
{
    // The title's bytes as they are: JUCE writes it as UTF-8, which XFetchName refuses.
    XTextProperty name {};

    if (XGetWMName (display, parent, &name) != 0 && name.value != nullptr)
    {
        const auto matches = title == std::string (reinterpret_cast<const char*> (name.value), name.nitems);
        XFree (name.value);

        if (matches)
            return parent;
    }

    Window root = 0, parentOfParent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    Window found = 0;

    if (XQueryTree (display, parent, &root, &parentOfParent, &children, &count) != 0)
    {
        for (unsigned int i = 0; i < count && found == 0; ++i)
            found = findWindow (display, children[i], title);

        if (children != nullptr)
            XFree (children);
    }

    return found;
}

/** What the probe does with the window it found. */
enum class WindowAction
{
    describe, // prints its size
    checkFace, // passes when it shows the face with the lamp lit
    close
};

/** Where the face sits in a window of this size: the whole of a plug-in's own window, or the
    foot of the standalone program's, inside its 1-pixel border and below its title bar.
    Nothing when neither fits. */
std::optional<std::pair<int, int>> faceOrigin (int width, int height)
{
    if (width == zr7::face::width && height == zr7::face::height)
        return std::make_pair (0, 0);

    if (width == zr7::face::width + 2 && height >= zr7::face::height + 2)
        return std::make_pair (1, height - 1 - zr7::face::height);

    return std::nullopt;
}

int checkFace (Display* display, Window found, int width, int height)
{
    const auto origin = faceOrigin (width, height);

    if (! origin)
    {
        std::cout << "FAILED: the window is " << width << " x " << height << ", which holds no " << zr7::face::width
                  << " x " << zr7::face::height << " face\n";
        return 1;
    }

    const auto x = origin->first + zr7::face::lampPixelX, y = origin->second + zr7::face::lampPixelY;
    auto* image = XGetImage (display, found, x, y, 1, 1, AllPlanes, ZPixmap);

    if (image == nullptr)
    {
        std::cout << "FAILED: cannot read the window's pixels\n";
        return 1;
    }

    const auto lamp = (std::uint32_t) (XGetPixel (image, 0, 0) & 0xffffffUL) | 0xff000000u;
    XDestroyImage (image);
    char text[64];
    std::snprintf (text, sizeof (text), "0x%08x (lit: 0x%08x)", (unsigned) lamp, (unsigned) zr7::face::lampLit);

    if (lamp != zr7::face::lampLit)
    {
        std::cout << "FAILED: the face's lamp is " << text << "\n";
        return 1;
    }

    std::cout << "the face at (" << origin->first << ", " << origin->second << ") of a window " << width << " x " << height
              << ", its lamp lit\n";
    return 0;
}

int window (const std::string& title, WindowAction action)
{
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
    {
        std::cerr << "no X display\n";
        return 1;
    }

    const auto found = findWindow (display, DefaultRootWindow (display), title);
    auto status = 0;

    if (found == 0)
    {
        std::cout << "no window called \"" << title << "\"\n";
        status = 1;
    }
    else if (action == WindowAction::close)
    {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = found;
        event.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = (long) XInternAtom (display, "WM_DELETE_WINDOW", False);
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent (display, found, False, NoEventMask, &event);
        XFlush (display);
        std::cout << "asked \"" << title << "\" to close\n";
    }
    else
    {
        XWindowAttributes attributes {};
        XGetWindowAttributes (display, found, &attributes);

        if (action == WindowAction::checkFace)
            status = checkFace (display, found, attributes.width, attributes.height);
        else
            std::cout << "window " << attributes.width << " x " << attributes.height << "\n";
    }

    XCloseDisplay (display);
    return status;
}

//==============================================================================
/** A file's kind and permission bits in words, and its bytes. */
struct FileFacts
{
    std::string summary, bytes;

    bool operator== (const FileFacts& other) const { return summary == other.summary && bytes == other.bytes; }
};

FileFacts factsOf (const std::string& path)
{
    struct stat info {};

    if (lstat (path.c_str(), &info) != 0)
        return { "missing", {} };

    FileFacts facts;
    std::ostringstream text;
    text << (S_ISDIR (info.st_mode) ? "folder" : S_ISREG (info.st_mode) ? "file" : "other")
         << " mode " << std::oct << (info.st_mode & 07777) << std::dec;

    if (S_ISREG (info.st_mode))
    {
        // Only the owner's mode can stop the read, and then both sides are unreadable alike.
        std::ifstream in (path, std::ios::binary);
        facts.bytes.assign (std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>());
        text << ", " << info.st_size << " bytes";
    }

    facts.summary = text.str();
    return facts;
}

int sameFile (const std::string& path, const std::string& copy)
{
    const auto now = factsOf (path), before = factsOf (copy);

    if (now == before)
    {
        std::cout << "unchanged: " << now.summary << "\n";
        return 0;
    }

    std::cout << "FAILED: " << path << " changed\n  before: " << before.summary << "\n  after:  " << now.summary
              << (now.summary == before.summary ? " (other bytes)" : "") << "\n";
    return 1;
}

int said (const std::string& log, const std::vector<std::string>& expected)
{
    std::ifstream in (log);
    std::vector<std::string> ours;
    const std::string prefix = "zr7-delay: ";

    for (std::string line; std::getline (in, line);)
        if (line.compare (0, prefix.size(), prefix) == 0)
            ours.push_back (line.substr (prefix.size()));

    if (ours == expected)
    {
        std::cout << (ours.empty() ? std::string ("said nothing") : "said: " + ours.front()) << "\n";
        return 0;
    }

    std::cout << "FAILED: expected the program to say " << (expected.empty() ? "nothing" : "\"" + expected.front() + "\"")
              << ", and it said " << ours.size() << " line(s):\n";

    for (const auto& line : ours)
        std::cout << "  " << line << "\n";

    return 1;
}

int settings (const std::string& path, const std::vector<std::string>& wanted)
{
    std::ifstream in (path);
    const std::string text ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    int failures = 0;

    for (const auto& item : wanted)
    {
        const auto equals = item.find ('=');
        const auto attributeSign = item.find ('@');
        const auto key = item.substr (0, std::min (equals, attributeSign));
        const auto at = text.find ("<VALUE name=\"" + key + "\"");
        std::string value;

        if (at != std::string::npos)
        {
            // A value is the VALUE element's val attribute, or an attribute of an element it holds.
            const auto attribute = attributeSign == std::string::npos ? std::string ("val")
                                                                      : item.substr (attributeSign + 1, equals - attributeSign - 1);
            const auto tagEnd = text.find ('>', at);
            const auto holdsElements = tagEnd != std::string::npos && text[tagEnd - 1] != '/';
            const auto end = attributeSign != std::string::npos && holdsElements ? text.find ("</VALUE>", at) : tagEnd;
            const auto valueAt = text.find (" " + attribute + "=\"", at);
            const auto valueStart = valueAt + attribute.size() + 3;

            if (valueAt != std::string::npos && valueAt < end)
                value = text.substr (valueStart, text.find ('"', valueStart) - valueStart);
        }

        std::string problem;
        std::string state;

        if (at == std::string::npos)
            problem = "missing";
        else if (equals != std::string::npos && value != item.substr (equals + 1))
            problem = "is \"" + value + "\", not \"" + item.substr (equals + 1) + "\"";
        else if (key == "filterState"
                 && ! (zr7::decodeFrameworkBase64 (value, state) && zr7::textOfStateBlob (state.data(), state.size())
                       && zr7::textOfStateBlob (state.data(), state.size())->find ("<PARAMS") != std::string_view::npos))
            problem = "does not hold a state of the plug-in";

        if (! problem.empty())
        {
            std::cout << "FAILED: " << key << " in " << path << " " << problem << "\n";
            ++failures;
        }
        else
        {
            std::cout << "holds " << key << "\n";
        }
    }

    return failures == 0 ? 0 : 1;
}

/** The report zr7-jack-thread-counting writes when the program ends. */
int realTime (const std::string& reportPath, long wantedCallbacks)
{
    std::ifstream in (reportPath);

    if (!in)
    {
        std::cout << "FAILED: no report of JACK's process thread at " << reportPath
                  << " (the program did not end through exit, or the counting library was not preloaded)\n";
        return 1;
    }

    std::map<std::string, long> counts;
    std::vector<std::string> inCallbackSites, betweenSites;

    for (std::string line; std::getline (in, line);)
    {
        const auto space = line.find (' ');
        const auto key = line.substr (0, space);

        if (key == "site")
        {
            const auto window = line.substr (space + 1, line.find (' ', space + 1) - space - 1);
            (window == "in-callback" ? inCallbackSites : betweenSites).push_back (line.substr (space + window.size() + 2));
        }
        else if (space != std::string::npos)
        {
            const auto second = line.find (' ', space + 1);
            const auto name = second == std::string::npos ? key : key + " " + line.substr (space + 1, second - space - 1);
            counts[name] = std::atol (line.substr (line.find_last_of (' ') + 1).c_str());
        }
    }

    const auto callbacks = counts["callbacks"], betweens = counts["betweens"];
    const auto per = [] (long count, long over)
    {
        std::ostringstream text;
        text << (double) count / (double) std::max (over, 1L);
        return text.str();
    };
    const auto window = [&] (const std::string& name, long over)
    {
        return per (counts[name + " allocations"], over) + " allocations, " + per (counts[name + " system-calls"], over)
               + " system calls, " + per (counts[name + " locks"], over) + " locks";
    };

    std::cout << "JACK's process thread of the program, over " << callbacks << " callbacks of " << counts["frames"] << " frames\n"
              << "  in each callback, the program (its code, the framework's, the libraries they call): "
              << window ("in-callback-program", callbacks) << "\n"
              << "  in each callback, JACK's library: " << window ("in-callback-jack", callbacks) << "\n";

    for (const auto& site : inCallbackSites)
        std::cout << "      " << site << "\n";

    std::cout << "  between two callbacks, JACK's library (its wait for the next cycle and its wake-up of the next client, "
                 "the server's protocol): "
              << window ("between-program", betweens) << " made by others; " << window ("between-jack", betweens) << " by JACK\n";

    for (const auto& site : betweenSites)
        std::cout << "      " << site << "\n";

    auto failures = 0;

    if (callbacks < wantedCallbacks)
    {
        std::cout << "FAILED: " << callbacks << " callbacks counted on JACK's process thread, fewer than " << wantedCallbacks << "\n";
        ++failures;
    }

    if (counts["in-callback-program allocations"] > 0 || counts["in-callback-program system-calls"] > 0)
    {
        std::cout << "FAILED: in JACK's process callback, the program allocated " << counts["in-callback-program allocations"]
                  << " times and entered the kernel " << counts["in-callback-program system-calls"] << " times over " << callbacks
                  << " callbacks (where: above)\n";
        ++failures;
    }

    if (failures == 0)
        std::cout << "the program neither allocates nor enters the kernel in JACK's process callback\n";

    return failures == 0 ? 0 : 1;
}

int ports (const std::string& clientName, int seconds)
{
    auto* client = openJackClient ("zr7-probe-ports");

    if (client == nullptr)
        return 1;

    std::vector<std::string> missing;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (seconds);

    do
    {
        missing.clear();

        for (const auto* port : { "in_1", "in_2", "out_1", "out_2" })
            if (jack_port_by_name (client, (clientName + ":" + port).c_str()) == nullptr)
                missing.push_back (clientName + ":" + port);

        if (missing.empty())
            break;

        std::this_thread::sleep_for (std::chrono::milliseconds (100));
    } while (std::chrono::steady_clock::now() < deadline);

    jack_client_close (client);

    if (! missing.empty())
    {
        std::cout << "FAILED: no JACK port";

        for (const auto& port : missing)
            std::cout << " " << port;

        std::cout << " within " << seconds << " s\n";
        return 1;
    }

    std::cout << clientName << ": in_1, in_2, out_1, out_2\n";
    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    const std::vector<std::string> args (argv + 1, argv + argc);

    if (args.size() == 6 && args[0] == "echo")
        return echo ({ args[1], args[2] }, args[3], std::atof (args[4].c_str()), std::atof (args[5].c_str()));

    if (args.size() == 2 && args[0] == "window")
        return window (args[1], WindowAction::describe);

    if (args.size() == 2 && args[0] == "face")
        return window (args[1], WindowAction::checkFace);

    if (args.size() == 2 && args[0] == "close")
        return window (args[1], WindowAction::close);

    if (args.size() == 1 && args[0] == "prepare-display")
    {
        auto* display = XOpenDisplay (nullptr);

        if (display == nullptr)
        {
            std::cerr << "no X display\n";
            return 1;
        }

        for (const auto* name : { "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "_NET_WM_PING" })
            XInternAtom (display, name, False);

        XCloseDisplay (display);
        return 0;
    }

    if (args.size() == 3 && args[0] == "same-file")
        return sameFile (args[1], args[2]);

    if ((args.size() == 2 || args.size() == 3) && args[0] == "said")
        return said (args[1], { args.begin() + 2, args.end() });

    if (args.size() == 3 && args[0] == "ports")
        return ports (args[1], std::atoi (args[2].c_str()));

    if (args.size() >= 2 && args[0] == "settings")
        return settings (args[1], { args.begin() + 2, args.end() });

    if (args.size() == 3 && args[0] == "real-time")
        return realTime (args[1], std::atol (args[2].c_str()));

    std::cerr << "usage: zr7-standalone-probe echo INPUT INPUT OUTPUT DELAY GAIN\n"
                 "       zr7-standalone-probe window TITLE\n"
                 "       zr7-standalone-probe face TITLE\n"
                 "       zr7-standalone-probe close TITLE\n"
                 "       zr7-standalone-probe prepare-display\n"
                 "       zr7-standalone-probe same-file PATH COPY\n"
                 "       zr7-standalone-probe said LOG [LINE]\n"
                 "       zr7-standalone-probe settings FILE KEY[=VALUE]...\n"
                 "       zr7-standalone-probe ports CLIENT SECONDS\n"
                 "       zr7-standalone-probe real-time REPORT CALLBACKS\n";
    return 2;
}
