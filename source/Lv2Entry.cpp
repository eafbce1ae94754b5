// The LV2 bundle's entry points. The framework's LV2 client does the work; these stand in
// front of it (the build renames the framework's lv2_descriptor and lv2ui_descriptor, in its
// own source, which only the LV2 bundle compiles), so that
//  - a host's options reach the framework in the one form it reads, and a host that names no
//    block length still gets an instance;
//  - a sample rate the plug-in cannot run at is refused at instantiation;
//  - a saved state is checked before the framework decodes it;
//  - the host hears what the plug-in plays: every parameter's value after instantiation and
//    after every state restore, and on patch:Get; a value that is not a number reads as 0;
//  - an audio input the host leaves unconnected reads as silence, and an unconnected notify
//    port is skipped.

#include "Lv2HostFeatures.h"
#include "Lv2StateChecks.h"
#include "PluginProcessor.h"

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wzero-as-null-pointer-constant", "-Wcast-align", "-Wsign-conversion", "-Wparentheses")
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

// The framework's entry points, under the names the build gives them.
extern "C" const LV2_Descriptor* zr7_framework_lv2_descriptor (uint32_t index);
extern "C" const LV2UI_Descriptor* zr7_framework_lv2ui_descriptor (uint32_t index);

namespace
{
// The rates the plug-in is instantiated at. Its echo line holds about a second, so the memory
// it takes grows with the rate: 25 MB at the highest; a host's 1 GHz would ask for 8 GB.
constexpr double lowestSampleRate = 1.0;
constexpr double highestSampleRate = 3072000.0;

// One patch:Set event as the forge writes it: the time, the object's header, and the two
// properties (a key, then an atom padded to 8 bytes).
constexpr uint32_t announcementBytes = 8 + 16 + 2 * (8 + 16);

//==============================================================================
/** The processor of the instance being made: the framework asks createPluginFilter() for it
    from inside its instantiate, on the same thread. */
thread_local juce::AudioProcessor* processorJustMade = nullptr;

/** Each event of a sequence, in order. */
template <typename Callback>
void forEachEvent (const LV2_Atom_Sequence& sequence, Callback&& callback)
{
    for (auto* event = lv2_atom_sequence_begin (&sequence.body);
         ! lv2_atom_sequence_is_end (&sequence.body, sequence.atom.size, event);
         event = lv2_atom_sequence_next (event))
        callback (event);
}

//==============================================================================
/** What stands in front of one of the framework's instances. */
struct Instance
{
    Instance (const LV2_Descriptor& frameworkIn, LV2_Handle handle, juce::AudioProcessor& processorIn, const LV2_URID_Map& mapIn, int32_t longestBlock) :
        framework (frameworkIn), frameworkHandle (handle), processor (processorIn), map (mapIn), silence ((size_t) longestBlock, 0.0f)
    {
        const auto pluginUri = juce::String (JucePlugin_LV2URI);

        for (auto* parameter : processor.getParameters())
        {
            const auto& id = static_cast<juce::RangedAudioParameter*> (parameter)->paramID;
            parameterUrids.push_back (urid ((pluginUri + ":" + id).toRawUTF8()));
        }

        pending.assign (parameterUrids.size(), false);
        lv2_atom_forge_init (&forge, &map);

        // The framework numbers its ports: the audio inputs, the outputs, then its own.
        audioInputs.assign ((size_t) processor.getTotalNumInputChannels(), nullptr);
        audioOutputs.assign ((size_t) processor.getTotalNumOutputChannels(), nullptr);
        const auto audioPorts = (uint32_t) (processor.getTotalNumInputChannels() + processor.getTotalNumOutputChannels());
        eventsInPort = audioPorts;
        eventsOutPort = audioPorts + 1;

        // The framework reads every input and writes its reports without asking whether the
        // host connected them: until the host does, they are ours.
        for (uint32_t port = 0; port < audioInputs.size(); ++port)
            framework.connect_port (frameworkHandle, port, silence.data());

        framework.connect_port (frameworkHandle, eventsOutPort, spareEventsOut.data());
    }

    LV2_URID urid (const char* uri) { return map.map (map.handle, uri); }

    void connect (uint32_t port, void* data)
    {
        if (port < audioInputs.size())
        {
            audioInputs[port] = static_cast<const float*> (data);

            if (data == nullptr)
                data = silence.data();
        }
        else if (port - audioInputs.size() < audioOutputs.size())
        {
            audioOutputs[port - audioInputs.size()] = static_cast<float*> (data);
        }
        else if (port == eventsInPort)
        {
            eventsIn = static_cast<const LV2_Atom_Sequence*> (data);
        }
        else if (port == eventsOutPort)
        {
            eventsOut = static_cast<LV2_Atom_Sequence*> (data);

            if (data == nullptr)
                data = spareEventsOut.data();
        }

        framework.connect_port (frameworkHandle, port, data);
    }

    void run (uint32_t frames)
    {
        if (announceAll.exchange (false))
            std::fill (pending.begin(), pending.end(), true);

        readRequests();

        // The host gives the notify port's capacity in its size; the framework overwrites it.
        const auto capacity = eventsOut != nullptr ? eventsOut->atom.size : 0;
        auto* const spare = reinterpret_cast<LV2_Atom_Sequence*> (spareEventsOut.data());
        spare->atom.size = (uint32_t) (spareEventsOut.size() * sizeof (uint64_t) - sizeof (LV2_Atom));

        if (frames > silence.size() && std::find (audioInputs.begin(), audioInputs.end(), nullptr) != audioInputs.end())
            playSilence (frames); // a host that breaks two promises at once
        else
            framework.run (frameworkHandle, frames);

        readNonNumbersAsZero();
        announcePending (capacity);
    }

    /** A value that is not a number, as a host may send it, reads as 0, as one in a saved
        state does: what the host is told is then what the echo plays. */
    void readNonNumbersAsZero()
    {
        for (auto* parameter : processor.getParameters())
            if (std::isnan (parameter->getValue()))
                parameter->setValueNotifyingHost (0.0f);
    }

    /** A block of silence at every connected output, with an empty report. */
    void playSilence (uint32_t frames)
    {
        for (auto* output : audioOutputs)
            if (output != nullptr)
                std::fill (output, output + frames, 0.0f);

        if (eventsOut != nullptr)
        {
            eventsOut->atom.type = atomSequence;
            eventsOut->atom.size = sizeof (LV2_Atom_Sequence_Body);
            eventsOut->body = {};
        }
    }

    /** patch:Get for one of our parameters, or for all of them (no property). */
    void readRequests()
    {
        if (eventsIn == nullptr || eventsIn->atom.type != atomSequence)
            return;

        forEachEvent (*eventsIn, [&] (const LV2_Atom_Event* event)
        {
            if (event->body.type != atomObject && event->body.type != atomBlank)
                return;

            const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);

            if (object->body.otype != patchGet)
                return;

            const LV2_Atom* subject = nullptr;
            const LV2_Atom* property = nullptr;
            lv2_atom_object_get (object, patchSubject, &subject, patchProperty, &property, 0);

            if (subject != nullptr && (subject->type != atomUrid || reinterpret_cast<const LV2_Atom_URID*> (subject)->body != pluginUrid))
                return;

            if (property == nullptr)
            {
                std::fill (pending.begin(), pending.end(), true);
                return;
            }

            if (property->type != atomUrid)
                return;

            const auto wanted = reinterpret_cast<const LV2_Atom_URID*> (property)->body;

            for (size_t i = 0; i < parameterUrids.size(); ++i)
                if (parameterUrids[i] == wanted)
                    pending[i] = true;
        });
    }

    /** patch:Set for every parameter waiting to be announced, after what the framework
        wrote and at its last event's time; what does not fit waits for the next block. */
    void announcePending (uint32_t capacity)
    {
        if (eventsOut == nullptr || std::find (pending.begin(), pending.end(), true) == pending.end())
            return;

        const auto used = lv2_atom_pad_size (eventsOut->atom.size);

        if (eventsOut->atom.type != atomSequence || used < sizeof (LV2_Atom_Sequence_Body) || used > capacity)
            return;

        int64_t lastTime = 0;

        forEachEvent (*eventsOut, [&] (const LV2_Atom_Event* event) { lastTime = event->time.frames; });

        auto* const end = reinterpret_cast<uint8_t*> (&eventsOut->body) + used;
        eventsOut->atom.size = used;
        lv2_atom_forge_set_buffer (&forge, end, capacity - used);
        const auto& parameters = processor.getParameters();

        for (size_t i = 0; i < pending.size(); ++i)
        {
            if (! pending[i])
                continue;

            if (forge.size - forge.offset < announcementBytes)
                break;

            const auto& parameter = *static_cast<const juce::RangedAudioParameter*> (parameters[(int) i]);
            const auto before = forge.offset;
            LV2_Atom_Forge_Frame object;

            // As the framework words the changes it reports itself.
            const auto written = lv2_atom_forge_frame_time (&forge, lastTime)
                                 && lv2_atom_forge_object (&forge, &object, 0, patchSet)
                                 && lv2_atom_forge_key (&forge, patchProperty)
                                 && lv2_atom_forge_urid (&forge, parameterUrids[i])
                                 && lv2_atom_forge_key (&forge, patchValue)
                                 && lv2_atom_forge_float (&forge, parameter.convertFrom0to1 (parameter.getValue()));

            if (! written)
                break;

            lv2_atom_forge_pop (&forge, &object);
            eventsOut->atom.size += (uint32_t) (forge.offset - before);
            pending[i] = false;
        }
    }

    LV2_State_Status restore (LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle, uint32_t flags, const LV2_Feature* const* features)
    {
        size_t size = 0;
        uint32_t type = 0, valueFlags = 0;

        if (const auto* text = retrieve (handle, stateString, &size, &type, &valueFlags); text != nullptr && type == atomString)
            if (! zr7::isAcceptableLv2StateText (static_cast<const char*> (text), size))
                return LV2_STATE_ERR_UNKNOWN; // the plug-in keeps the state it has

        const auto* interface = static_cast<const LV2_State_Interface*> (framework.extension_data (LV2_STATE__interface));
        const auto status = interface->restore (frameworkHandle, retrieve, handle, flags, features);
        announceAll = true;
        return status;
    }

    const LV2_Descriptor& framework;
    const LV2_Handle frameworkHandle;
    juce::AudioProcessor& processor;
    LV2_URID_Map map;
    LV2_Atom_Forge forge {};
    std::vector<LV2_URID> parameterUrids;
    std::vector<bool> pending; // parameters to announce, touched by run() alone
    std::atomic<bool> announceAll { true };
    uint32_t eventsInPort = 0, eventsOutPort = 0;
    const LV2_Atom_Sequence* eventsIn = nullptr;
    LV2_Atom_Sequence* eventsOut = nullptr;
    std::vector<const float*> audioInputs; // as the host connected them
    std::vector<float*> audioOutputs;
    std::vector<float> silence; // the longest block the framework expects; read, never written
    std::vector<uint64_t> spareEventsOut = std::vector<uint64_t> (1024); // what the framework reports when nobody listens

    const LV2_URID atomSequence = urid (LV2_ATOM__Sequence), atomObject = urid (LV2_ATOM__Object),
                   atomBlank = urid (LV2_ATOM__Blank), atomUrid = urid (LV2_ATOM__URID),
                   atomString = urid (LV2_ATOM__String), patchGet = urid (LV2_PATCH__Get),
                   patchSet = urid (LV2_PATCH__Set), patchSubject = urid (LV2_PATCH__subject),
                   patchProperty = urid (LV2_PATCH__property), patchValue = urid (LV2_PATCH__value),
                   pluginUrid = urid (JucePlugin_LV2URI),
                   stateString = urid ((juce::String (JucePlugin_LV2URI) + ":StateString").toRawUTF8());
};

Instance& ours (LV2_Handle handle) { return *static_cast<Instance*> (handle); }

LV2_Handle instantiate (const LV2_Descriptor*, double sampleRate, const char* bundlePath, const LV2_Feature* const* features)
{
    if (! (sampleRate >= lowestSampleRate && sampleRate <= highestSampleRate))
        return nullptr;

    const auto* mapFeature = zr7::lv2::findFeature (features, LV2_URID__map);

    if (mapFeature == nullptr || mapFeature->data == nullptr)
        return nullptr;

    auto map = *static_cast<const LV2_URID_Map*> (mapFeature->data);
    const zr7::lv2::NormalisedFeatures normalised (features, map);
    const auto& framework = *zr7_framework_lv2_descriptor (0);

    processorJustMade = nullptr;
    auto* handle = framework.instantiate (&framework, sampleRate, bundlePath, normalised.get());
    auto* processor = std::exchange (processorJustMade, nullptr);

    if (handle == nullptr || processor == nullptr)
    {
        if (handle != nullptr)
            framework.cleanup (handle);

        return nullptr;
    }

    return new Instance (framework, handle, *processor, map, normalised.maximumBlockLength());
}

const LV2_State_Interface stateInterface {
    [] (LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle state, uint32_t flags, const LV2_Feature* const* features)
    {
        auto& self = ours (handle);
        const auto* interface = static_cast<const LV2_State_Interface*> (self.framework.extension_data (LV2_STATE__interface));
        return interface->save (self.frameworkHandle, store, state, flags, features);
    },
    [] (LV2_Handle handle, LV2_State_Retrieve_Function retrieve, LV2_State_Handle state, uint32_t flags, const LV2_Feature* const* features)
    {
        return ours (handle).restore (retrieve, state, flags, features);
    }
};

//==============================================================================
/** The framework's editor reaches its instance through instance-access: it gets the
    framework's, not ours. */
LV2UI_Handle instantiateUi (const LV2UI_Descriptor*, const char* pluginUri, const char* bundlePath, LV2UI_Write_Function write,
                            LV2UI_Controller controller, LV2UI_Widget* widget, const LV2_Feature* const* features)
{
    const auto& framework = *zr7_framework_lv2ui_descriptor (0);
    std::vector<const LV2_Feature*> forwarded;
    LV2_Feature instanceAccess { LV2_INSTANCE_ACCESS_URI, nullptr };

    if (features != nullptr)
    {
        for (auto feature = features; *feature != nullptr; ++feature)
        {
            if (std::strcmp ((*feature)->URI, LV2_INSTANCE_ACCESS_URI) == 0 && (*feature)->data != nullptr)
            {
                instanceAccess.data = ours ((*feature)->data).frameworkHandle;
                forwarded.push_back (&instanceAccess);
            }
            else
            {
                forwarded.push_back (*feature);
            }
        }
    }

    forwarded.push_back (nullptr);
    return framework.instantiate (&framework, pluginUri, bundlePath, write, controller, widget, forwarded.data());
}
} // namespace

//==============================================================================
// The LV2 bundle's processor. The same class as every other build's; made here so that the
// entry points above learn which processor the framework's instance holds.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    auto* processor = new Zr7Processor();
    processorJustMade = processor;
    return processor;
}

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    if (index != 0 || zr7_framework_lv2_descriptor (0) == nullptr)
        return nullptr;

    static const LV2_Descriptor descriptor {
        JucePlugin_LV2URI,
        instantiate,
        [] (LV2_Handle handle, uint32_t port, void* data) { ours (handle).connect (port, data); },
        [] (LV2_Handle handle) { ours (handle).framework.activate (ours (handle).frameworkHandle); },
        [] (LV2_Handle handle, uint32_t frames) { ours (handle).run (frames); },
        [] (LV2_Handle handle) { ours (handle).framework.deactivate (ours (handle).frameworkHandle); },
        [] (LV2_Handle handle)
        {
            auto* self = &ours (handle);
            self->framework.cleanup (self->frameworkHandle);
            delete self;
        },
        [] (const char* uri) -> const void*
        {
            if (std::strcmp (uri, LV2_STATE__interface) == 0)
                return &stateInterface;

            return zr7_framework_lv2_descriptor (0)->extension_data (uri);
        }
    };

    return &descriptor;
}

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
{
    const auto* framework = zr7_framework_lv2ui_descriptor (index);

    if (index != 0 || framework == nullptr)
        return nullptr;

    static const LV2UI_Descriptor descriptor = [framework]
    {
        auto copy = *framework;
        copy.instantiate = instantiateUi;
        return copy;
    }();

    return &descriptor;
}
