#pragma once

#include "BuiltBundle.h"
#include "PluginHost.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <limits>
#include <stdexcept>
#include <string>

#if JUCE_WINDOWS
 #include <windows.h>
#else
 #include <dlfcn.h>
#endif

namespace zr7test
{
/** The bundle under test: ZR7_BUNDLE from the environment, else the one this build made. */
inline juce::File bundleUnderTest()
{
    const auto fromEnvironment = juce::SystemStats::getEnvironmentVariable ("ZR7_BUNDLE", {});
    return juce::File (fromEnvironment.isNotEmpty() ? fromEnvironment : juce::String (ZR7_BUILT_BUNDLE));
}

/** The module inside a bundle: the binary a VST3 host loads, named after the bundle. */
inline juce::File moduleInside (const juce::File& bundle)
{
   #if JUCE_WINDOWS
    return zr7::moduleForHosting (bundle);
   #else
    return bundle.getChildFile ("Contents/x86_64-linux").getChildFile (bundle.getFileNameWithoutExtension() + ".so");
   #endif
}

inline juce::File moduleUnderTest() { return moduleInside (bundleUnderTest()); }

/** A module loaded by the system's own loader, as a host does before it asks the module's
    factory anything; `error` holds the loader's message when it fails. */
class LoadedModule
{
public:
    explicit LoadedModule (const juce::File& module = moduleUnderTest())
    {
        const auto path = module.getFullPathName();
       #if JUCE_WINDOWS
        handle = LoadLibraryW (path.toWideCharPointer());

        if (handle == nullptr)
        {
            const auto code = GetLastError();
            wchar_t* text = nullptr;
            FormatMessageW (FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                            nullptr, code, 0, reinterpret_cast<wchar_t*> (&text), 0, nullptr);
            error = "LoadLibrary " + path.toStdString() + ": error " + std::to_string (code) + ", "
                  + juce::String (text != nullptr ? text : L"").trim().toStdString();
            LocalFree (text);
        }
       #else
        handle = dlopen (path.toRawUTF8(), RTLD_NOW | RTLD_LOCAL);

        if (handle == nullptr)
            error = dlerror();
       #endif
    }

    ~LoadedModule()
    {
        if (handle != nullptr)
        {
           #if JUCE_WINDOWS
            FreeLibrary (handle);
           #else
            dlclose (handle);
           #endif
        }
    }

    LoadedModule (const LoadedModule&) = delete;
    LoadedModule& operator= (const LoadedModule&) = delete;

    bool isOpen() const { return handle != nullptr; }

    /** The native handle, as VST3's Linux entry point takes it. */
    void* nativeHandle() const { return (void*) handle; }

    template <typename Function>
    Function symbol (const char* name) const
    {
       #if JUCE_WINDOWS
        return reinterpret_cast<Function> (reinterpret_cast<void*> (GetProcAddress (handle, name)));
       #else
        return reinterpret_cast<Function> (dlsym (handle, name));
       #endif
    }

    std::string error;

private:
   #if JUCE_WINDOWS
    HMODULE handle = nullptr;
   #else
    void* handle = nullptr;
   #endif
};

/** Loads the built bundle through the framework's VST3 hosting, as a DAW would. When it does
    not load, `loadFailure` says why, in the system loader's own words: the tests fail with it
    (BundleLoaded.h), and the benchmarks print it. */
struct HostedBundle
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    std::string loadFailure;

    explicit HostedBundle (const juce::File& bundle = bundleUnderTest())
    {
        format.findAllTypesForFile (types, zr7::moduleForHosting (bundle).getFullPathName());
        juce::String error;

        if (types.size() == 1)
            instance = format.createInstanceFromDescription (*types[0], 48000.0, 512, error);

        if (instance == nullptr)
        {
            const LoadedModule module (moduleInside (bundle));
            loadFailure = bundle.getFullPathName().toStdString() + " did not load: "
                        + (module.isOpen() ? "the module opens, but " + std::to_string (types.size()) + " plug-in types, " + error.toStdString()
                                           : module.error);
        }
    }
};

/** A hosted parameter by our ID, found as a VST3 host finds it: by the number the wrapper makes
    of the ID (its string hash, kept positive), under which hosts store automation. */
inline juce::AudioProcessorParameter& hostedParameter (juce::AudioPluginInstance& instance, const char* id)
{
    const auto number = juce::String ((juce::uint32) juce::String (id).hashCode() & 0x7fffffffu);

    for (auto* parameter : instance.getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter); hosted != nullptr && hosted->getParameterID() == number)
            return *parameter;

    throw std::runtime_error ("the hosted instance has no parameter " + number.toStdString() + " for \"" + id + "\"");
}

/** The component state a VST3 host stores, taken out of the framework host's wrapping:
    our blob followed by the wrapper's trailer. */
inline juce::MemoryBlock componentState (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock hostState;
    instance.getStateInformation (hostState);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());

    juce::MemoryBlock component;

    if (xml != nullptr)
        if (auto* element = xml->getChildByName ("IComponent"))
            component.fromBase64Encoding (element->getAllSubText());

    return component;
}

/** The raw value of one parameter as the hosted plug-in would save it now; NaN if missing. */
inline float savedValue (juce::AudioPluginInstance& instance, const juce::String& id)
{
    const auto component = componentState (instance);

    if (const auto xml = juce::AudioProcessor::getXmlFromBinary (component.getData(), (int) component.getSize()))
        for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
            if (child->getStringAttribute ("id") == id)
                return (float) child->getDoubleAttribute ("value");

    return std::numeric_limits<float>::quiet_NaN();
}
} // namespace zr7test
