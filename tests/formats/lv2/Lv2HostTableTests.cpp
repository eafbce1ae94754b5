// The ways hosts instantiate the plug-in and ask it for its values: the block lengths in
// every numeric form or not at all, patch:Get for all parameters, for one and about a
// subject, the parameters' control ports, values that are not numbers, ports left
// unconnected, states restored (with ports that disagree, by a host that hands out each key
// once), crafted states and sample rates it must refuse. Each row runs in a process of its
// own, so that a crash fails that row alone; the values the plug-in reports must be the
// ones it renders with.

#include "FrameworkBase64.h"
#include "InAProcessOfItsOwn.h"
#include "Lv2Hosting.h"
#include "Lv2TestPaths.h"
#include "RenderTool.h"
#include "StateBlobFraming.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>
#include <iostream>
#include <limits>

namespace zr7test::lv2
{
namespace
{
constexpr auto rowLimit = std::chrono::seconds (60);

/** A block-length wording: the first block's report (after instantiation) holds every value
    the plug-in plays; patch:Get for all of them and for one answers the same; the audio is
    the same as with plain 4-byte Ints, and as a fresh instance given the reported values. */
void checkWording (const HostsContext& context, BlockLengths wording)
{
    HostsSession session (context);
    auto instance = session.instantiate ((double) context.input.sampleRate, wording);
    instance->queueParameters (context.played);
    std::map<std::string, float> firstReport;
    const auto audio = renderThrough (*instance, context.input, hostsTailSeconds, hostsBlockSize, firstReport);
    const auto values = allFour (context, firstReport, "after instantiation");

    instance->queueRequests ({""});
    const auto all = allFour (context, session.silentBlock (*instance), "asked with patch:Get");

    if (all != values)
        throw Failure ("patch:Get answers " + describeValues (all) + "; the first block reported " + describeValues (values));

    instance->queueRequests ({"time"});
    const auto one = byName (context.pluginUri, session.silentBlock (*instance));

    if (one.size() != 1 || one.count ("time") == 0 || one.at ("time") != values.at ("time"))
        throw Failure ("patch:Get for time answers " + describeValues (one));

    if (!sameSamples (audio, session.renderedWith (context.played)))
        throw Failure ("the audio differs from an instance given its block length as a 4-byte Int");

    if (!sameSamples (audio, session.renderedWith (values)))
        throw Failure ("the plug-in does not render the values it reports: " + describeValues (values));

    std::cout << "        reports " << describeValues (values) << "\n";
}

/** A saved state restored into a fresh instance: the next block reports every value, and
    they are the ones it renders, which are not the defaults. */
void checkRestoredState (const HostsContext& context)
{
    HostsSession session (context);
    const auto saved = session.savedState (context.saved);
    auto instance = session.instantiate();
    session.silentBlock (*instance); // the announcement after instantiation
    session.restore (*instance, saved);

    std::map<std::string, float> firstReport;
    const auto audio = renderThrough (*instance, context.input, hostsTailSeconds, hostsBlockSize, firstReport);
    const auto values = allFour (context, firstReport, "after the state is restored");

    if (std::abs (values.at ("time") - context.saved.at ("time")) > 1e-6f)
        throw Failure ("after the state is restored, the plug-in reports " + describeValues (values));

    if (!sameSamples (audio, session.renderedWith (values)))
        throw Failure ("the plug-in does not render the values it reports: " + describeValues (values));

    std::cout << "        reports " << describeValues (values) << "\n";
}

/** The plug-in's own base64 of its state with its length replaced, or its characters. */
std::string craftedState (const std::string& saved, const std::function<std::string (const std::string&)>& craft)
{
    const std::string property = ":StateString> \"";
    const auto start = saved.find (property);
    const auto end = start == std::string::npos ? start : saved.find ('"', start + property.size());

    if (end == std::string::npos)
        throw Failure ("the saved state holds no StateString:\n" + saved);

    const auto from = start + property.size();
    return saved.substr (0, from) + craft (saved.substr (from, end - from)) + saved.substr (end);
}

/** A crafted state: restoring it neither crashes the plug-in nor changes what it plays. */
void checkCraftedState (const HostsContext& context, const std::function<std::string (const std::string&)>& craft)
{
    HostsSession session (context);
    const auto crafted = craftedState (session.savedState (context.saved), craft);
    auto instance = session.instantiate();
    instance->queueParameters (context.played);
    const auto firstReport = session.silentBlock (*instance);

    session.restore (*instance, crafted);
    session.silentBlock (*instance);
    const auto before = allFour (context, firstReport, "after instantiation");
    instance->queueRequests ({""});
    const auto after = allFour (context, session.silentBlock (*instance), "asked with patch:Get after the crafted state");

    if (after != before)
        throw Failure ("the crafted state changed the values from " + describeValues (before) + " to " + describeValues (after));
}

/** A sample rate the plug-in must refuse at instantiation, or take and run at. */
void checkSampleRate (const HostsContext& context, double sampleRate, bool taken)
{
    HostsSession session (context);

    try
    {
        auto instance = session.instantiate (sampleRate);

        if (!taken)
            throw Failure ("the plug-in instantiated");

        allFour (context, session.silentBlock (*instance), "after instantiation");
    }
    catch (const Refused&)
    {
        if (taken)
            throw;
    }
}

/** The heap in use, in bytes, mapped blocks included. */
int64_t heapInUse()
{
    const auto info = mallinfo2();
    return (int64_t) (info.uordblks + info.hblkhd);
}

/** A wording whose 4-byte and 8-byte readings differ: the plug-in reads each option at its
    own size, which shows in the heap an instance takes (the framework's buffers hold the
    longest block it expects, 8 bytes a stereo frame): 2^20 frames for the 8-byte wordings,
    4096 for the 4-byte ones. It then plays as with plain 4-byte Ints. */
void checkWideWording (const HostsContext& context, BlockLengths wording, bool eightBytes)
{
    constexpr int64_t longestBlockBytes = int64_t (8) << 20;
    HostsSession session (context);
    const auto first = session.instantiate(); // what every instance shares is in place after it
    const auto before = heapInUse();
    auto instance = session.instantiate ((double) context.input.sampleRate, wording);
    const auto taken = heapInUse() - before;

    if (eightBytes && taken < longestBlockBytes)
        throw Failure ("an instance took " + std::to_string (taken / 1024) + " KiB: it is not prepared for the 2^20 frames the "
                                                                             "8-byte length names (read as 4 bytes, or not read at all)");

    if (!eightBytes && taken >= longestBlockBytes)
        throw Failure ("an instance took " + std::to_string (taken / 1024) + " KiB: it read the 4-byte length as 8 bytes");

    instance->queueParameters (context.played);
    std::map<std::string, float> ignored;
    const auto audio = renderThrough (*instance, context.input, hostsTailSeconds, hostsBlockSize, ignored);

    if (!sameSamples (audio, session.renderedWith (context.played)))
        throw Failure ("the audio differs from an instance given its block length as a 4-byte Int");

    std::cout << "        an instance took " << taken / 1024 << " KiB\n";
}

/** patch:Get about the plug-in (its URI as the subject) answers every value; about anything
    else, nothing. */
void checkRequestAbout (const HostsContext& context, bool aboutThePlugin)
{
    HostsSession session (context);
    auto instance = session.instantiate();
    instance->queueParameters (context.played);
    const auto values = allFour (context, session.silentBlock (*instance), "after instantiation");

    if (const auto unasked = byName (context.pluginUri, session.silentBlock (*instance)); !unasked.empty())
        throw Failure ("a block with no request reports " + describeValues (unasked));

    instance->queueRequestAbout (aboutThePlugin ? context.pluginUri : "urn:zr7:another-subject");
    const auto answer = byName (context.pluginUri, session.silentBlock (*instance));

    if (aboutThePlugin && answer != values)
        throw Failure ("asked about the plug-in, it answers " + describeValues (answer) + "; it plays " + describeValues (values));

    if (!aboutThePlugin && !answer.empty())
        throw Failure ("asked about something else, the plug-in answers " + describeValues (answer));
}

bool sameValues (const std::map<std::string, float>& a, const std::map<std::string, float>& b)
{
    return a.size() == b.size()
           && std::equal (a.begin(), a.end(), b.begin(), [] (const auto& x, const auto& y)
                          { return x.first == y.first && std::memcmp (&x.second, &y.second, sizeof (float)) == 0; });
}

/** How a host gives the plug-in its values. */
enum class ValuePath
{
    patchSet,
    ports
};

/** Values a host may send that are not numbers, or beyond the ends: once sent, patch:Get,
    every report on the notify port and a saved state (restored elsewhere) give `expected`,
    and the plug-in plays exactly as an instance given `expected`. */
void checkValuesSent (const HostsContext& context, ValuePath path, const std::map<std::string, float>& sent, const std::map<std::string, float>& expected)
{
    HostsSession session (context);
    auto instance = session.instantiate();
    instance->queueParameters (context.played);
    session.silentBlock (*instance);

    if (path == ValuePath::ports)
        instance->setPorts (sent);
    else
        instance->queueParameters (sent);

    auto reports = session.silentBlock (*instance);

    for (int block = 0; block < 3; ++block)
    {
        for (const auto& [name, value] : byName (context.pluginUri, reports))
            if (std::memcmp (&value, &expected.at (name), sizeof (float)) != 0)
                throw Failure ("the plug-in reports " + describeValues ({{name, value}}) + " where it plays "
                               + describeValues ({{name, expected.at (name)}}));

        reports = session.silentBlock (*instance);
    }

    instance->queueRequests ({""});
    const auto asked = allFour (context, session.silentBlock (*instance), "asked with patch:Get");

    if (!sameValues (asked, expected))
        throw Failure ("patch:Get answers " + describeValues (asked) + "; expected " + describeValues (expected));

    const auto saved = session.savedStateOf (*instance);
    auto restored = session.instantiate();
    session.restore (*restored, saved);
    session.silentBlock (*restored);
    restored->queueRequests ({""});
    const auto fromState = allFour (context, session.silentBlock (*restored), "restored from the saved state");

    if (!sameValues (fromState, expected))
        throw Failure ("the saved state restores " + describeValues (fromState) + "; expected " + describeValues (expected));

    const auto played = path == ValuePath::ports ? session.renderedWithPorts (sent) : session.renderedWith (sent);

    if (!sameSamples (played, session.renderedWith (expected)))
        throw Failure ("the plug-in given " + describeValues (sent) + " does not play as given " + describeValues (expected));
}

/** The parameters set on their control ports, as hosts set them: the first block plays and
    reports them, exactly as patch:Set would have them played; a port moved later moves its
    parameter from the next block; a port left where it is leaves a parameter moved otherwise
    alone. */
void checkPorts (const HostsContext& context)
{
    HostsSession session (context);
    auto instance = session.instantiate();
    instance->setPorts (context.played);
    std::map<std::string, float> firstReport;
    const auto audio = renderThrough (*instance, context.input, hostsTailSeconds, hostsBlockSize, firstReport);
    const auto values = allFour (context, firstReport, "after instantiation");

    if (std::abs (values.at ("time") - context.played.at ("time")) > 1e-6f || std::abs (values.at ("level") - context.played.at ("level")) > 1e-6f)
        throw Failure ("set on its ports to " + describeValues (context.played) + ", the plug-in reports " + describeValues (values));

    if (!sameSamples (audio, session.renderedWith (context.played)))
        throw Failure ("the audio through the ports differs from the audio through patch:Set");

    instance->setPort ("time", 0.8f);
    session.silentBlock (*instance);
    instance->queueRequests ({"time"});
    const auto moved = byName (context.pluginUri, session.silentBlock (*instance));

    if (moved.size() != 1 || std::abs (moved.at ("time") - 0.8f) > 1e-6f)
        throw Failure ("the time port moved to 0.8, the plug-in reports " + describeValues (moved));

    instance->queueParameters ({{"level", 0.2f}});
    session.silentBlock (*instance);
    session.silentBlock (*instance);
    instance->queueRequests ({"level"});
    const auto kept = byName (context.pluginUri, session.silentBlock (*instance));

    if (kept.size() != 1 || std::abs (kept.at ("level") - 0.2f) > 1e-6f)
        throw Failure ("level set to 0.2 by patch:Set while its port stayed, the plug-in reports " + describeValues (kept));
}

/** A state saved while the ports said otherwise (the parameters moved by the face, a preset
    or patch:Set, the host's ports left where they were), restored with the ports as they were
    saved, before the state or after it: the plug-in plays what it played when saved. */
void checkPortsRestoredWithState (const HostsContext& context, bool portsFirst)
{
    HostsSession session (context);
    auto first = session.instantiate();
    first->setPorts (context.played);
    session.silentBlock (*first);
    first->queueParameters (context.saved);
    session.silentBlock (*first);
    first->queueRequests ({""});
    const auto played = allFour (context, session.silentBlock (*first), "asked with patch:Get before saving");
    const auto saved = session.savedStateOf (*first);

    auto second = session.instantiate();
    session.silentBlock (*second);

    if (portsFirst)
        second->setPorts (context.played);

    session.restore (*second, saved);

    if (!portsFirst)
        second->setPorts (context.played);

    session.silentBlock (*second);
    second->queueRequests ({""});
    const auto restored = allFour (context, session.silentBlock (*second), "asked with patch:Get after the restore");

    if (!sameValues (restored, played))
        throw Failure ("saved while playing " + describeValues (played) + ", restored it plays " + describeValues (restored));
}

/** A host's state store as MusE's: each key's value is handed out once, then never again. */
struct KeysHandedOutOnce
{
    struct Value
    {
        std::vector<char> bytes;
        uint32_t type = 0, flags = 0;
    };

    static LV2_State_Status store (LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t type, uint32_t flags)
    {
        auto& self = *static_cast<KeysHandedOutOnce*> (handle);
        const auto* bytes = static_cast<const char*> (value);
        self.values[key] = {std::vector<char> (bytes, bytes + size), type, flags};
        return LV2_STATE_SUCCESS;
    }

    static const void* retrieve (LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags)
    {
        auto& self = *static_cast<KeysHandedOutOnce*> (handle);
        const auto found = self.values.find (key);

        if (found == self.values.end() || !self.handedOut.insert (key).second)
            return nullptr;

        *size = found->second.bytes.size();
        *type = found->second.type;
        *flags = found->second.flags;
        return found->second.bytes.data();
    }

    std::map<uint32_t, Value> values;
    std::set<uint32_t> handedOut;
};

/** A saved state restored by a host that hands out each key once: the plug-in's values come
    back. */
void checkKeysHandedOutOnce (const HostsContext& context)
{
    HostsSession session (context);
    auto first = session.instantiate();
    first->queueParameters (context.saved);
    session.silentBlock (*first);
    first->queueRequests ({""});
    const auto saved = allFour (context, session.silentBlock (*first), "asked with patch:Get before saving");

    const auto stateInterface = [] (Instance& instance)
    {
        const auto* found = static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance.instance, LV2_STATE__interface));

        if (found == nullptr)
            throw Failure ("the plug-in has no state interface");

        return found;
    };

    const LV2_Feature* const noFeatures[]{nullptr};
    KeysHandedOutOnce keys;

    if (stateInterface (*first)->save (lilv_instance_get_handle (first->instance), KeysHandedOutOnce::store, &keys, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, noFeatures)
        != LV2_STATE_SUCCESS)
        throw Failure ("the plug-in did not save its state");

    auto second = session.instantiate();
    session.silentBlock (*second);
    const auto status = stateInterface (*second)->restore (lilv_instance_get_handle (second->instance), KeysHandedOutOnce::retrieve, &keys, 0, noFeatures);
    session.silentBlock (*second);
    second->queueRequests ({""});
    const auto restored = allFour (context, session.silentBlock (*second), "asked with patch:Get after the restore");

    if (status != LV2_STATE_SUCCESS || !sameValues (restored, saved))
        throw Failure ("saved with " + describeValues (saved) + ", restored (status " + std::to_string (status) + ") it plays "
                       + describeValues (restored));
}

/** The second audio input left unconnected reads as silence: the output is that of the
    input with its second channel silent. */
void checkUnconnectedInput (const HostsContext& context)
{
    HostsSession session (context);
    auto instance = session.instantiate();
    instance->disconnect ("audio_in_2");
    const auto audio = session.playedThrough (*instance, context.input);

    auto leftOnly = context.input;

    for (size_t frame = 0; frame < leftOnly.frames(); ++frame)
        leftOnly.samples[frame * 2 + 1] = 0.0f;

    if (!sameSamples (audio, session.playedThrough (*session.instantiate(), leftOnly)))
        throw Failure ("with its second input unconnected, the plug-in does not play the first with silence beside it");
}

/** The notify port left unconnected: the plug-in plays as usual, and answers once it is
    connected again. */
void checkUnconnectedNotify (const HostsContext& context)
{
    HostsSession session (context);
    auto instance = session.instantiate();
    instance->disconnect ("out");
    const auto audio = session.playedThrough (*instance, context.input);

    if (!sameSamples (audio, session.renderedWith (context.played)))
        throw Failure ("with its notify port unconnected, the plug-in plays otherwise");

    instance->reconnectNotify();
    instance->queueRequests ({""});
    const auto values = allFour (context, session.silentBlock (*instance), "asked with patch:Get once connected again");

    if (std::abs (values.at ("time") - context.played.at ("time")) > 1e-6f)
        throw Failure ("once connected again, the plug-in reports " + describeValues (values));
}

/** The plug-in's own base64 of its state with its length replaced by `length`. */
std::function<std::string (const std::string&)> lengthReplaced (std::string length)
{
    return [length] (const std::string& text)
    { return length + text.substr (text.find ('.')); };
}

constexpr auto nan = std::numeric_limits<double>::quiet_NaN();
constexpr auto infinity = std::numeric_limits<double>::infinity();
constexpr auto nanF = std::numeric_limits<float>::quiet_NaN();
constexpr auto infinityF = std::numeric_limits<float>::infinity();
const std::map<std::string, float> allNaN{{"time", nanF}, {"feedback", nanF}, {"level", nanF}, {"bypass", nanF}};
const std::map<std::string, float> allZero{{"time", 0.0f}, {"feedback", 0.0f}, {"level", 0.0f}, {"bypass", 0.0f}};
const std::map<std::string, float> infinities{{"time", infinityF}, {"feedback", -infinityF}, {"level", infinityF}, {"bypass", -infinityF}};
const std::map<std::string, float> limited{{"time", 1.0f}, {"feedback", 0.0f}, {"level", 1.0f}, {"bypass", 0.0f}};

struct HostRow
{
    std::string name;
    std::function<void (const HostsContext&)> check;
};

const HostRow hostRows[]{
    {"block lengths as 4-byte Ints", [] (const HostsContext& context)
     { checkWording (context, BlockLengths::int4); }},
    {"block lengths as 8-byte Ints (Audacity)", [] (const HostsContext& context)
     { checkWording (context, BlockLengths::int8); }},
    {"block lengths as Longs", [] (const HostsContext& context)
     { checkWording (context, BlockLengths::long8); }},
    {"block lengths as Floats", [] (const HostsContext& context)
     { checkWording (context, BlockLengths::float4); }},
    {"block lengths as Doubles", [] (const HostsContext& context)
     { checkWording (context, BlockLengths::double8); }},
    {"no block length among the options", [] (const HostsContext& context)
     { checkWording (context, BlockLengths::none); }},
    {"no options at all", [] (const HostsContext& context)
     { checkWording (context, BlockLengths::noOptions); }},
    {"block lengths as 4-byte Ints with a neighbour", [] (const HostsContext& context)
     { checkWideWording (context, BlockLengths::wideInt4, false); }},
    {"block lengths as 8-byte Ints beyond 4 bytes", [] (const HostsContext& context)
     { checkWideWording (context, BlockLengths::wideInt8, true); }},
    {"block lengths as 4-byte Longs with a neighbour", [] (const HostsContext& context)
     { checkWideWording (context, BlockLengths::wideLong4, false); }},
    {"block lengths as 8-byte Longs beyond 4 bytes", [] (const HostsContext& context)
     { checkWideWording (context, BlockLengths::wideLong8, true); }},
    {"patch:Get with the plug-in as subject", [] (const HostsContext& context)
     { checkRequestAbout (context, true); }},
    {"patch:Get with another subject", [] (const HostsContext& context)
     { checkRequestAbout (context, false); }},
    {"patch:Set of NaN for each parameter", [] (const HostsContext& context)
     { checkValuesSent (context, ValuePath::patchSet, allNaN, allZero); }},
    {"patch:Set of plus and minus infinity", [] (const HostsContext& context)
     { checkValuesSent (context, ValuePath::patchSet, infinities, limited); }},
    {"the parameters through their control ports", [] (const HostsContext& context)
     { checkPorts (context); }},
    {"control ports at NaN", [] (const HostsContext& context)
     { checkValuesSent (context, ValuePath::ports, allNaN, allZero); }},
    {"control ports at plus and minus infinity", [] (const HostsContext& context)
     { checkValuesSent (context, ValuePath::ports, infinities, limited); }},
    {"a state restored after the ports it disagrees with", [] (const HostsContext& context)
     { checkPortsRestoredWithState (context, true); }},
    {"a state restored before the ports it disagrees with", [] (const HostsContext& context)
     { checkPortsRestoredWithState (context, false); }},
    {"a state restored by a host that hands out each key once", [] (const HostsContext& context)
     { checkKeysHandedOutOnce (context); }},
    {"an audio input left unconnected", [] (const HostsContext& context)
     { checkUnconnectedInput (context); }},
    {"the notify port left unconnected", [] (const HostsContext& context)
     { checkUnconnectedNotify (context); }},
    {"a saved state restored", [] (const HostsContext& context)
     { checkRestoredState (context); }},
    // One crafted state for each check a restore passes through on its way in (the LV2 state
    // string's, then the state document's); the cases each check refuses are its unit table's.
    {"a state whose length is 4000000000", [] (const HostsContext& context)
     { checkCraftedState (context, lengthReplaced ("4000000000")); }},
    {"a state whose document carries a DTD",
     [] (const HostsContext& context)
     { checkCraftedState (context, [] (const std::string&)
                          { return zr7::frameworkBase64 (zr7::frameStateBlob ("<!DOCTYPE PARAMS [<!ENTITY a \"a\">]><PARAMS><PARAM id=\"time\" value=\"0.9\"/></PARAMS>")); }); }},
    {"sample rate NaN refused", [] (const HostsContext& context)
     { checkSampleRate (context, nan, false); }},
    {"sample rate infinity refused", [] (const HostsContext& context)
     { checkSampleRate (context, infinity, false); }},
    {"sample rate minus infinity refused", [] (const HostsContext& context)
     { checkSampleRate (context, -infinity, false); }},
    {"sample rate 0 refused", [] (const HostsContext& context)
     { checkSampleRate (context, 0.0, false); }},
    {"sample rate -48000 refused", [] (const HostsContext& context)
     { checkSampleRate (context, -48000.0, false); }},
    {"sample rate 1 GHz refused", [] (const HostsContext& context)
     { checkSampleRate (context, 1e9, false); }},
    {"sample rate 3.1 MHz refused", [] (const HostsContext& context)
     { checkSampleRate (context, 3.1e6, false); }},
    {"sample rate 1 Hz taken", [] (const HostsContext& context)
     { checkSampleRate (context, 1.0, true); }},
    {"sample rate 3.072 MHz taken", [] (const HostsContext& context)
     { checkSampleRate (context, 3072000.0, true); }},
};

/** A row's name as a test's: each word capitalised, a sign before a number and a point
    inside one spelled out, everything else but letters and digits left out. */
std::string testName (const std::string& rowName)
{
    std::string name;
    auto wordStarts = true;

    for (size_t i = 0; i < rowName.size(); ++i)
    {
        const auto character = rowName[i];
        const auto digitFollows = i + 1 < rowName.size() && std::isdigit ((unsigned char) rowName[i + 1]) != 0;

        if (character == '-' && digitFollows && (i == 0 || rowName[i - 1] == ' '))
            name += "Minus";
        else if (character == '.' && digitFollows && i > 0 && std::isdigit ((unsigned char) rowName[i - 1]) != 0)
            name += "Point";

        if (std::isalnum ((unsigned char) character) == 0)
        {
            wordStarts = wordStarts || character == ' ' || character == '-';
            continue;
        }

        name += wordStarts ? (char) std::toupper ((unsigned char) character) : character;
        wordStarts = false;
    }

    return name;
}

/** A row as GoogleTest names it in its messages. */
void PrintTo (const HostRow& row, std::ostream* out) { *out << row.name; }

class Lv2HostTable : public testing::TestWithParam<HostRow>
{
};

TEST_P (Lv2HostTable, ReportsWhatItPlaysAndSurvives)
{
    HostsContext context;
    context.pluginUri = ZR7_LV2_URI;
    context.input = demoPhrase();
    const auto& row = GetParam();
    SCOPED_TRACE (row.name);
    inAProcessOfItsOwn (rowLimit, [&]
                        { row.check (context); });
}

INSTANTIATE_TEST_SUITE_P (Rows, Lv2HostTable, testing::ValuesIn (hostRows), [] (const testing::TestParamInfo<HostRow>& row)
                          { return testName (row.param.name); });
} // namespace
} // namespace zr7test::lv2
