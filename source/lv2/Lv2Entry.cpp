// The LV2 bundle's entry points. The framework's LV2 client does the work; these stand in
// front of it (the build renames the framework's lv2_descriptor and lv2ui_descriptor, in its
// own source, which only the LV2 bundle compiles), so that
//  - a host's options reach the framework in the one form it reads, and a host that names no
//    block length still gets an instance;
//  - a sample rate the plug-in cannot run at is refused at instantiation;
//  - a saved state is checked before the framework decodes it;
//  - the parameters are control ports, as hosts show, automate and save numbers: each block,
//    a port whose value moved takes its parameter there before the framework plays the
//    block, and the face tells the host of its own changes through those ports;
//  - a saved state is read once, key by key (MusE hands each key out once);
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

#include <juce_events/juce_events.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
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

// The framework's ports after the audio ones: its two atom ports, latency, free-wheeling and
// enabled. The parameters' control ports follow them, in the parameters' order (the
// description's correction, cmake/CorrectLv2Description.cmake, numbers them so).
constexpr uint32_t frameworkPortsAfterAudio = 5;
constexpr size_t parameterPortCount = 4; // time, feedback, level, bypass

/** The port of each parameter, after the framework's own. */
uint32_t firstParameterPortOf (const juce::AudioProcessor& processor)
{
    return (uint32_t) (processor.getTotalNumInputChannels() + processor.getTotalNumOutputChannels()) + frameworkPortsAfterAudio;
}

/** A value a host gives a parameter, on the parameter's 0 to 1 scale: limited to the range and
    put on its grid as the framework does for VST3; one that is not a number reads as 0. */
float normalisedFromHost (const juce::RangedAudioParameter& parameter, float value)
{
    return std::isnan (value) ? 0.0f : parameter.convertTo0to1 (value);
}

juce::RangedAudioParameter& parameterAt (juce::AudioProcessor& processor, size_t index)
{
    return *static_cast<juce::RangedAudioParameter*> (processor.getParameters()[(int) index]);
}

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

        // A port a host has not moved since instantiation leaves its parameter alone: so a
        // state restored over ports at their defaults (a session saved before the ports
        // existed) keeps its values.
        jassert (parameterUrids.size() == parameterPortCount);
        parameterPorts.assign (parameterPortCount, nullptr);

        for (size_t i = 0; i < portValuesTaken.size(); ++i)
            portValuesTaken[i] = parameterAt (processor, i).getDefaultValue();

        portValuesSaved.fill (notSaved);

        // The framework numbers its ports: the audio inputs, the outputs, then its own.
        audioInputs.assign ((size_t) processor.getTotalNumInputChannels(), nullptr);
        audioOutputs.assign ((size_t) processor.getTotalNumOutputChannels(), nullptr);
        const auto audioPorts = (uint32_t) (processor.getTotalNumInputChannels() + processor.getTotalNumOutputChannels());
        eventsInPort = audioPorts;
        eventsOutPort = audioPorts + 1;
        firstParameterPort = firstParameterPortOf (processor);

        // The framework reads every input and writes its reports without asking whether the
        // host connected them: until the host does, they are ours.
        for (uint32_t port = 0; port < audioInputs.size(); ++port)
            framework.connect_port (frameworkHandle, port, silence.data());

        framework.connect_port (frameworkHandle, eventsOutPort, spareEventsOut.data());
    }

    LV2_URID urid (const char* uri) { return map.map (map.handle, uri); }

    void connect (uint32_t port, void* data)
    {
        if (port - firstParameterPort < parameterPorts.size())
        {
            parameterPorts[port - firstParameterPort] = static_cast<const float*> (data);
            return; // the framework has no such port
        }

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

        takePortValues();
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

    /** Each parameter whose port moved since the last block goes where the port says, as the
        host's automation and controls move a parameter through VST3. */
    void takePortValues()
    {
        for (size_t i = 0; i < parameterPorts.size(); ++i)
        {
            if (parameterPorts[i] == nullptr)
                continue;

            auto& parameter = parameterAt (processor, i);
            const auto normalised = normalisedFromHost (parameter, *parameterPorts[i]);

            if (normalised == portValuesTaken[i])
                continue;

            const auto asSaved = normalised == portValuesSaved[i];
            portValuesTaken[i] = normalised;
            portValuesSaved[i] = notSaved;

            if (! asSaved && normalised != parameter.getValue())
                parameter.setValueNotifyingHost (normalised);
        }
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

    /** The framework's state, and the port values the parameters last took: a host that
        restores the state with its ports as they were saved (before or after it) then hears
        what was saved, whatever the ports said. */
    LV2_State_Status save (LV2_State_Store_Function store, LV2_State_Handle state, uint32_t flags, const LV2_Feature* const* features)
    {
        const auto* interface = static_cast<const LV2_State_Interface*> (framework.extension_data (LV2_STATE__interface));
        const auto status = interface->save (frameworkHandle, store, state, flags, features);

        if (status != LV2_STATE_SUCCESS)
            return status;

        PortValues values {};
        values.vector.atom = { (uint32_t) (sizeof (values) - sizeof (LV2_Atom)), atomVector };
        values.vector.body = { sizeof (float), atomFloat };

        for (size_t i = 0; i < values.taken.size(); ++i)
            values.taken[i] = parameterAt (processor, i).convertFrom0to1 (portValuesTaken[i]);

        return store (state, portValuesKey, &values.vector.body, values.vector.atom.size, atomVector, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
    }

    LV2_State_Status restore (LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle, uint32_t flags, const LV2_Feature* const* features)
    {
        // Each key is read once: the framework gets what was read here.
        RetrievedOnce stateText (retrieve, handle, stateString);

        if (stateText.value != nullptr && stateText.type == atomString
            && ! zr7::isAcceptableLv2StateText (static_cast<const char*> (stateText.value), stateText.size))
            return LV2_STATE_ERR_UNKNOWN; // the plug-in keeps the state it has

        const auto* interface = static_cast<const LV2_State_Interface*> (framework.extension_data (LV2_STATE__interface));
        const auto status = interface->restore (frameworkHandle, RetrievedOnce::retrieve, &stateText, flags, features);
        announceAll = true;

        if (status != LV2_STATE_SUCCESS)
            return status;

        // The restored values stay until a port moves: a port set to what it was when the state
        // was saved, before the restore or after it, is no move.
        size_t size = 0;
        uint32_t type = 0, valueFlags = 0;
        const auto* saved = static_cast<const char*> (retrieve (handle, portValuesKey, &size, &type, &valueFlags));
        const auto savedFits = saved != nullptr && type == atomVector && size == sizeof (LV2_Atom_Vector_Body) + parameterPortCount * sizeof (float)
                               && juce::readUnaligned<uint32_t> (saved) == sizeof (float)
                               && juce::readUnaligned<uint32_t> (saved + sizeof (uint32_t)) == atomFloat;

        for (size_t i = 0; i < parameterPortCount; ++i)
            portValuesSaved[i] = savedFits ? normalisedFromHost (parameterAt (processor, i),
                                                                 juce::readUnaligned<float> (saved + sizeof (LV2_Atom_Vector_Body) + i * sizeof (float)))
                                           : notSaved;

        return status;
    }

    /** A host's retrieve function in front of which one key's value, read once, is kept. */
    struct RetrievedOnce
    {
        RetrievedOnce (LV2_State_Retrieve_Function hostRetrieveIn, LV2_State_Handle hostHandleIn, LV2_URID keyIn) :
            hostRetrieve (hostRetrieveIn), hostHandle (hostHandleIn), key (keyIn)
        {
            value = hostRetrieve (hostHandle, key, &size, &type, &flags);
        }

        static const void* retrieve (LV2_State_Handle handle, uint32_t wanted, size_t* size, uint32_t* type, uint32_t* flags)
        {
            const auto& self = *static_cast<const RetrievedOnce*> (handle);

            if (wanted != self.key)
                return self.hostRetrieve (self.hostHandle, wanted, size, type, flags);

            *size = self.size;
            *type = self.type;
            *flags = self.flags;
            return self.value;
        }

        LV2_State_Retrieve_Function hostRetrieve;
        LV2_State_Handle hostHandle;
        LV2_URID key;
        const void* value = nullptr;
        size_t size = 0;
        uint32_t type = 0, flags = 0;
    };

    /** The port values kept with a saved state, as an atom:Vector of Floats. */
    struct PortValues
    {
        LV2_Atom_Vector vector;
        std::array<float, parameterPortCount> taken;
    };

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
    uint32_t firstParameterPort = 0;
    std::vector<const float*> parameterPorts; // as the host connected them
    std::array<std::atomic<float>, parameterPortCount> portValuesTaken; // what each port last gave its parameter, 0 to 1
    std::array<float, parameterPortCount> portValuesSaved {}; // as a restored state's ports were, 0 to 1
    static constexpr float notSaved = std::numeric_limits<float>::quiet_NaN();

    const LV2_URID atomSequence = urid (LV2_ATOM__Sequence), atomObject = urid (LV2_ATOM__Object),
                   atomBlank = urid (LV2_ATOM__Blank), atomUrid = urid (LV2_ATOM__URID),
                   atomString = urid (LV2_ATOM__String), patchGet = urid (LV2_PATCH__Get),
                   patchSet = urid (LV2_PATCH__Set), patchSubject = urid (LV2_PATCH__subject),
                   patchProperty = urid (LV2_PATCH__property), patchValue = urid (LV2_PATCH__value),
                   pluginUrid = urid (JucePlugin_LV2URI), atomVector = urid (LV2_ATOM__Vector), atomFloat = urid (LV2_ATOM__Float),
                   stateString = urid ((juce::String (JucePlugin_LV2URI) + ":StateString").toRawUTF8()),
                   portValuesKey = urid ((juce::String (JucePlugin_LV2URI) + ":portValues").toRawUTF8());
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
        return ours (handle).save (store, state, flags, features);
    },
    [] (LV2_Handle handle, LV2_State_Retrieve_Function retrieve, LV2_State_Handle state, uint32_t flags, const LV2_Feature* const* features)
    {
        return ours (handle).restore (retrieve, state, flags, features);
    }
};

//==============================================================================
/** Tells the host of each change the face makes, through the parameter's control port, as
    the host's own control would: the host records it, automates it and saves it. Changes the
    host makes reach the parameters on the audio thread and are not sent back. */
class FaceToPorts final : private juce::AudioProcessorParameter::Listener
{
public:
    FaceToPorts (juce::AudioProcessor& processorIn, LV2UI_Write_Function writeIn, LV2UI_Controller controllerIn, const LV2UI_Touch* touchIn) :
        processor (processorIn), firstPort (firstParameterPortOf (processorIn)), write (writeIn), controller (controllerIn), touch (touchIn),
        uiThread (juce::Thread::getCurrentThreadId())
    {
        for (auto* parameter : processor.getParameters())
            parameter->addListener (this);
    }

    ~FaceToPorts() override
    {
        for (auto* parameter : processor.getParameters())
            parameter->removeListener (this);
    }

    FaceToPorts (const FaceToPorts&) = delete;
    FaceToPorts& operator= (const FaceToPorts&) = delete;

private:
    void parameterValueChanged (int index, float) override
    {
        if (write == nullptr || ! onUiThread())
            return;

        const auto& parameter = parameterAt (processor, (size_t) index);
        const auto value = parameter.convertFrom0to1 (parameter.getValue());
        write (controller, firstPort + (uint32_t) index, sizeof (value), 0, &value);
    }

    void parameterGestureChanged (int index, bool starting) override
    {
        if (touch != nullptr && touch->touch != nullptr && onUiThread())
            touch->touch (touch->handle, firstPort + (uint32_t) index, starting);
    }

    /** The host calls a UI on one thread, where the face changes parameters; the audio thread
        asks this too, so it compares thread identities rather than asking the message
        manager, which locks to answer. */
    bool onUiThread() const { return juce::Thread::getCurrentThreadId() == uiThread; }

    juce::AudioProcessor& processor;
    const uint32_t firstPort;
    const LV2UI_Write_Function write;
    const LV2UI_Controller controller;
    const LV2UI_Touch* const touch;
    const juce::Thread::ThreadID uiThread;
};

/** The framework's editors and what stands beside each, by the framework's handle; touched on
    the host's UI thread only. */
std::map<LV2UI_Handle, std::unique_ptr<FaceToPorts>>& facesToPorts()
{
    static std::map<LV2UI_Handle, std::unique_ptr<FaceToPorts>> faces;
    return faces;
}

/** The framework's editor reaches its instance through instance-access: it gets the
    framework's, not ours. */
LV2UI_Handle instantiateUi (const LV2UI_Descriptor*, const char* pluginUri, const char* bundlePath, LV2UI_Write_Function write,
                            LV2UI_Controller controller, LV2UI_Widget* widget, const LV2_Feature* const* features)
{
    const auto& framework = *zr7_framework_lv2ui_descriptor (0);
    std::vector<const LV2_Feature*> forwarded;
    LV2_Feature instanceAccess { LV2_INSTANCE_ACCESS_URI, nullptr };
    Instance* instance = nullptr;

    if (features != nullptr)
    {
        for (auto feature = features; *feature != nullptr; ++feature)
        {
            if (std::strcmp ((*feature)->URI, LV2_INSTANCE_ACCESS_URI) == 0 && (*feature)->data != nullptr)
            {
                instance = &ours ((*feature)->data);
                instanceAccess.data = instance->frameworkHandle;
                forwarded.push_back (&instanceAccess);
            }
            else
            {
                forwarded.push_back (*feature);
            }
        }
    }

    forwarded.push_back (nullptr);
    auto* handle = framework.instantiate (&framework, pluginUri, bundlePath, write, controller, widget, forwarded.data());

    if (handle != nullptr && instance != nullptr)
    {
        const auto* touch = zr7::lv2::findFeature (features, LV2_UI__touch);
        facesToPorts()[handle] = std::make_unique<FaceToPorts> (instance->processor, write, controller,
                                                                touch != nullptr ? static_cast<const LV2UI_Touch*> (touch->data) : nullptr);
    }

    return handle;
}

void cleanupUi (LV2UI_Handle handle)
{
    facesToPorts().erase (handle);
    zr7_framework_lv2ui_descriptor (0)->cleanup (handle);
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
        copy.cleanup = cleanupUi;
        return copy;
    }();

    return &descriptor;
}
