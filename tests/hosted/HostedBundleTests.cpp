/*
 * Loads the built VST3 bundle through a host and checks what a DAW sees: its description, its five
 * parameters, the bus layouts it accepts, audio that matches EngineModel block for block, two
 * bypass switches that stay independent, the factory's class identifiers read from the binary
 * directly, and the stored state with the wrapper's trailer. Each test makes its own HostedBundle
 * and asserts `loaded` before touching `instance`. The state tests compare the host's stored bytes
 * against what a directly built Zr7Processor saves, and send altered projects back through
 * setStateInformation.
 */
#include "AudioBuffers.h"
#include "BitIdentity.h"
#include "BundleLoaded.h"
#include "BusLayouts.h"
#include "EngineModel.h"
#include "ParameterAccess.h"
#include "StateBlobs.h"

#include <iostream>
#include <utility>

#if defined(__GNUC__)
 #pragma GCC diagnostic push
 #pragma GCC diagnostic ignored "-Wpedantic"
 #pragma GCC diagnostic ignored "-Wshadow"
#endif
#include <pluginterfaces/base/ipluginbase.h>
#if defined(__GNUC__)
 #pragma GCC diagnostic pop
#endif

using namespace zr7test;

TEST (HostedBundle, DescribesItselfAsTheDelay)
{
    HostedBundle host;
    ASSERT_TRUE (loaded (host));
    // Exactly one plug-in type; the bundle's path is printed if the count is wrong.
    ASSERT_EQ (host.types.size(), 1) << bundleUnderTest().getFullPathName();

    const auto& type = *host.types[0];
    EXPECT_EQ (type.name, "ZR-7 Delay");
    EXPECT_EQ (type.manufacturerName, "Brenvik Dodora");
    EXPECT_EQ (type.version, "1.0.0");
    EXPECT_EQ (type.category, "Fx");
    EXPECT_EQ (type.pluginFormatName, "VST3");
    EXPECT_FALSE (type.isInstrument);
    EXPECT_EQ (type.numInputChannels, 2);
    EXPECT_EQ (type.numOutputChannels, 2);
}

TEST (HostedBundle, ListsFourParametersThenTheHostBypass)
{
    HostedBundle host;
    ASSERT_TRUE (loaded (host));
    const auto& parameters = host.instance->getParameters();
    // Four of the plug-in's own parameters, then the wrapper's host bypass at index 4.
    ASSERT_EQ (parameters.size(), 5);

    // The wrapper hashes each string ID into its VST3 parameter ID.
    const struct { const char* name; const char* vst3Id; const char* text; } expected[] = {
        { "Time", "3560141", "0.500" },
        { "Feedback", "1955982213", "0.350" },
        { "Level", "102865796", "0.500" },
        { "Bypass", "773352680", "Off" },
        { "Bypass", "1652125811", nullptr }, // 'byps', the wrapper's own host bypass
    };

    for (int i = 0; i < 5; ++i)
    {
        // A parameter that is not a hosted one fails here and stops the test before it is
        // dereferenced.
        auto* parameter = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameters[i]);
        ASSERT_NE (parameter, nullptr);
        EXPECT_EQ (parameter->getName (100), expected[i].name);
        EXPECT_EQ (parameter->getParameterID(), expected[i].vst3Id);
        EXPECT_EQ (parameter->getLabel(), "");
        EXPECT_TRUE (parameter->isAutomatable());

        // The host bypass has no expected text, so only its name, ID, label and automation are
        // checked.
        if (expected[i].text != nullptr)
        {
            EXPECT_EQ (parameter->getCurrentValueAsText(), expected[i].text);
        }
    }

    // The host's bypass must be the fifth entry, not the pedal's Bypass at index 3.
    EXPECT_EQ (host.instance->getBypassParameter(), parameters[4]);
    EXPECT_FALSE (host.instance->supportsDoublePrecisionProcessing());
    EXPECT_FALSE (host.instance->acceptsMidi());
    EXPECT_FALSE (host.instance->producesMidi());
    EXPECT_EQ (host.instance->getTailLengthSeconds(), 0.0);
}

TEST (HostedBundle, NegotiatesMonoAndStereoOnly)
{
    HostedBundle host;
    ASSERT_TRUE (loaded (host));

    // Each case says whether VST3 should accept it; the layout is printed on a mismatch.
    for (const auto& c : busLayoutCases())
        EXPECT_EQ (host.instance->setBusesLayout (layoutOf (c)), c.acceptedThroughVst3)
            << c.in.getDescription() << " -> " << c.out.getDescription();
}

TEST (HostedBundle, SoundsExactlyLikeTheEngine)
{
    // Stereo first, then mono, each with a fresh instance, so the mono layout never carries into
    // the stereo run.
    for (int channels : { 2, 1 })
    {
        SCOPED_TRACE (channels);
        HostedBundle host;
        ASSERT_TRUE (loaded (host));
        auto& hosted = *host.instance;

        if (channels == 1)
        {
            juce::AudioProcessor::BusesLayout mono;
            mono.inputBuses.add (juce::AudioChannelSet::mono());
            mono.outputBuses.add (juce::AudioChannelSet::mono());
            // The layout is set before prepareToPlay, which must see the channel count it will
            // process.
            ASSERT_TRUE (hosted.setBusesLayout (mono));
        }

        hosted.prepareToPlay (48000.0, 512);
        EngineModel model;
        model.prepare (48000.0);

        const auto parameters = hosted.getParameters();
        // Time, Feedback, Level, Bypass, in parameter order, starting at the defaults the
        // parameter-list test reads as text.
        float values[] = { 0.5f, onGrid (0.35f), 0.5f, 0.0f };
        // A fixed seed makes the parameter values and noise the same on every run.
        juce::Random random (11);

        // Stops at the first failure instead of repeating it for each of the remaining blocks.
        for (int block = 0; block < 300 && ! testing::Test::HasFailure(); ++block)
        {
            // New random values for Time, Feedback and Level every 20 blocks: 15 changes over the
            // 300 blocks.
            if (block % 20 == 0)
            {
                for (int p = 0; p < 3; ++p)
                {
                    values[p] = onGrid (random.nextFloat());
                    parameters[p]->setValueNotifyingHost (values[p]);
                }
            }

            // The pedal bypass goes on at blocks 50, 150 and 250 and off again 10 blocks later, at
            // 60, 160 and 260.
            if (block % 100 == 50 || block % 100 == 60)
            {
                values[3] = block % 100 == 50 ? 1.0f : 0.0f;
                parameters[3]->setValueNotifyingHost (values[3]);
            }

            juce::AudioBuffer<float> buffer (channels, 512);
            fillNoise (buffer, random, 0.5f);
            // The hosted instance and the model take the same block and values, and their outputs
            // are compared.
            expectMatchesModel (hosted, model, buffer, values[0], values[1], values[2], values[3]);
        }

        hosted.releaseResources();
    }
}

TEST (HostedBundle, HostBypassAndPedalBypassAreIndependent)
{
    // Each switch leaves the other where it is. Either one alone passes the input untouched;
    // the pedal's freezes the engine and wipes its lines on release, while behind the host's
    // the framework's default bypassed processing runs and the engine is not called at all,
    // so on release it carries on from where it stopped, echoes and all, as the model does
    // with those blocks left out.
    HostedBundle host;
    ASSERT_TRUE (loaded (host));
    auto& hosted = *host.instance;
    // The pedal's switch is found by its ID; the host's comes from the wrapper.
    auto* pedalBypass = &hostedParameter (hosted, zr7::ids::bypass);
    auto* hostBypass = hosted.getBypassParameter();
    hosted.prepareToPlay (48000.0, 512);
    EngineModel model;
    model.prepare (48000.0);
    juce::Random random (24);
    juce::MidiBuffer midi;

    // Ten steps that reach all four on/off combinations and change one or both switches between
    // steps.
    const struct { float pedal, hostSide; } steps[] = {
        { 0, 0 }, { 0, 1 }, { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 }, { 0, 0 }, { 1, 1 }, { 1, 0 }, { 0, 0 },
    };

    auto hostBefore = 0.0f;

    for (const auto& step : steps)
    {
        SCOPED_TRACE (testing::Message() << "pedal " << step.pedal << ", host " << step.hostSide);
        pedalBypass->setValueNotifyingHost (step.pedal);
        // The host's switch must still hold what the previous step set, after only the pedal was
        // moved.
        EXPECT_EQ (hostBypass->getValue(), hostBefore) << "the pedal moved the host's switch";
        hostBypass->setValueNotifyingHost (step.hostSide);
        EXPECT_EQ (pedalBypass->getValue(), step.pedal) << "the host's switch moved the pedal";
        hostBefore = step.hostSide;

        // 40 blocks of 512 samples are 20480 samples, about 0.43 s at 48 kHz.
        for (int block = 0; block < 40; ++block) // longer than the longest echo
        {
            juce::AudioBuffer<float> buffer (2, 512);
            fillNoise (buffer, random, block < 4 ? 0.5f : 0.0f); // a burst, then its echoes
            const juce::AudioBuffer<float> input (buffer);

            // While the host bypasses, the model is not run, so it skips these blocks just as the
            // engine does.
            if (step.hostSide > 0.5f)
            {
                hosted.processBlock (buffer, midi);
                expectBitIdentical (buffer, input);
            }
            else
            {
                // Time, Feedback and Level are never moved here, so the model runs at their
                // defaults.
                expectMatchesModel (hosted, model, buffer, onGrid (0.5f), onGrid (0.35f), onGrid (0.5f), step.pedal);

                if (step.pedal > 0.5f)
                    expectBitIdentical (buffer, input);
            }
        }
    }
}

// Saved projects find the plug-in by these identifiers: they must never change.
TEST (HostedBundle, ModuleFactoryShowsTheStableClassIdentifiers)
{
    // Opens the bundle's binary itself rather than through the framework's host, so the factory is
    // queried as a DAW scanning for plug-ins would query it.
    const LoadedModule module;
    ASSERT_TRUE (module.isOpen()) << module.error;

    // The entry points VST3 defines for each platform: Windows' take no module handle.
   #if JUCE_WINDOWS
    using ModuleEntry = bool (*)();
    const char* const entryName = "InitDll";
    const char* const exitName = "ExitDll";
   #else
    using ModuleEntry = bool (*) (void*);
    const char* const entryName = "ModuleEntry";
    const char* const exitName = "ModuleExit";
   #endif
    using ModuleExit = bool (*)();
    using GetFactory = Steinberg::IPluginFactory* (*) ();
    auto entry = module.symbol<ModuleEntry> (entryName);
    auto exit = module.symbol<ModuleExit> (exitName);
    auto getFactory = module.symbol<GetFactory> ("GetPluginFactory");
    // All three entry points must exist before any of them is called.
    ASSERT_TRUE (entry != nullptr && exit != nullptr && getFactory != nullptr);
   #if JUCE_WINDOWS
    ASSERT_TRUE (entry());
   #else
    ASSERT_TRUE (entry (module.nativeHandle()));
   #endif

    // The factory is requested only after the module entry point has succeeded; it is released,
    // and the module exited, at the end.
    auto* factory = getFactory();
    ASSERT_NE (factory, nullptr);

    Steinberg::PFactoryInfo info;
    ASSERT_EQ (factory->getFactoryInfo (&info), Steinberg::kResultOk);
    EXPECT_STREQ (info.vendor, "Brenvik Dodora");
    EXPECT_STREQ (info.url, "");
    EXPECT_STREQ (info.email, "");
    EXPECT_EQ (info.flags, 16);

    // INLINE_UID lays the identifier out as the platform does: as a COM GUID on Windows.
    const struct { const char* category; Steinberg::TUID id; } classes[] = {
        { "Audio Module Class", INLINE_UID (0xABCDEF01, 0x9182FAEB, 0x42726E76, 0x5A723730) },
        { "Component Controller Class", INLINE_UID (0xABCDEF01, 0x1234ABCD, 0x42726E76, 0x5A723730) },
    };

    ASSERT_EQ (factory->countClasses(), 2);

    for (int i = 0; i < 2; ++i)
    {
        Steinberg::PClassInfo classInfo;
        ASSERT_EQ (factory->getClassInfo (i, &classInfo), Steinberg::kResultOk);
        EXPECT_STREQ (classInfo.category, classes[i].category);
        EXPECT_STREQ (classInfo.name, "ZR-7 Delay");
        EXPECT_EQ (classInfo.cardinality, Steinberg::PClassInfo::kManyInstances);
        // Both identifiers are compared as 16 bytes of hex, so any change in byte order shows up.
        EXPECT_EQ (juce::String::toHexString (classInfo.cid, 16, 0).toUpperCase(),
                   juce::String::toHexString (classes[i].id, 16, 0).toUpperCase());
    }

    // The second-generation class information carries the sub-category and versions.
    const Steinberg::TUID factory2Id = INLINE_UID (0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);
    void* factory2Object = nullptr;
    // Asks the factory for its second-generation interface, which adds a reference that is
    // released below.
    ASSERT_EQ (factory->queryInterface (factory2Id, &factory2Object), Steinberg::kResultOk);
    auto* factory2 = static_cast<Steinberg::IPluginFactory2*> (factory2Object);

    for (int i = 0; i < 2; ++i)
    {
        Steinberg::PClassInfo2 classInfo;
        ASSERT_EQ (factory2->getClassInfo2 (i, &classInfo), Steinberg::kResultOk);
        EXPECT_STREQ (classInfo.subCategories, "Fx");
        EXPECT_STREQ (classInfo.vendor, "Brenvik Dodora");
        EXPECT_STREQ (classInfo.version, "1.0.0");
        EXPECT_EQ (classInfo.classFlags, 0u);
        EXPECT_TRUE (juce::String (classInfo.sdkVersion).startsWith ("VST 3.")) << classInfo.sdkVersion;
    }

    factory2->release();
    factory->release();
    // Exits the module only after both factory references are released.
    exit();
}

//==============================================================================
// What a DAW stores with a project, and what it hands back.
TEST (HostedBundle, StoresOurBlobWithTheWrapperTrailer)
{
    HostedBundle host;
    ASSERT_TRUE (loaded (host));
    // The component part of what the host stores with a project.
    const auto stored = componentState (*host.instance);

    Zr7Processor direct;
    // A default processor's blob; the hosted instance is also at its defaults, so the stored bytes
    // must begin with exactly this.
    const auto ours = save (direct);

    // After our blob come 8 zero bytes, the private-data tree, an 8-byte size and the 15-character
    // marker, so a stored state must be longer than all of these together.
    ASSERT_GT (stored.getSize(), ours.getSize() + 8 + 8 + 15);
    EXPECT_EQ (std::memcmp (stored.getData(), ours.getData(), ours.getSize()), 0);

    const auto* bytes = static_cast<const char*> (stored.getData());
    const auto* trailer = bytes + ours.getSize();

    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (trailer[i], 0) << i;

    EXPECT_EQ (std::string (bytes + stored.getSize() - 15, 15), "JUCEPrivateData");

    // The tree's size sits just before the marker: 15 + 8 = 23 bytes from the end, little-endian.
    const auto treeSize = (size_t) juce::ByteOrder::littleEndianInt64 (bytes + stored.getSize() - 23);
    // The tree begins after our blob and the 8 zero bytes.
    const auto tree = juce::ValueTree::readFromData (trailer + 8, treeSize);
    EXPECT_TRUE (tree.hasType ("JUCEPrivateData"));
    EXPECT_TRUE (tree.hasProperty ("Bypass"));
}

TEST (HostedBundle, MalformedUtf8InAStoredStateChangesNothing)
{
    // A project whose component state is ours, with the wrapper's trailer, but whose text
    // holds malformed UTF-8: the host hands it to the bundle, which must take none of it.
    HostedBundle host;
    ASSERT_TRUE (loaded (host));
    auto& hosted = *host.instance;
    auto& time = hostedParameter (hosted, zr7::ids::time);
    time.setValueNotifyingHost (0.25f);
    hostedParameter (hosted, zr7::ids::level).setValueNotifyingHost (0.8f);

    juce::MemoryBlock project;
    hosted.getStateInformation (project);
    // The project is XML stored in binary; its IComponent child holds the component state as
    // base64.
    const auto projectXml = juce::AudioProcessor::getXmlFromBinary (project.getData(), (int) project.getSize());
    ASSERT_NE (projectXml, nullptr);
    const auto stored = componentState (hosted);
    Zr7Processor direct;
    // The trailer is taken to start at the length of a default processor's blob.
    const auto trailerOffset = save (direct).getSize();

    const auto projectWithComponent = [&] (const std::string& text)
    {
        // The new component is our document built from `text`, followed by the stored trailer
        // unchanged.
        juce::MemoryBlock component (blob (text));
        component.append (static_cast<const char*> (stored.getData()) + trailerOffset, stored.getSize() - trailerOffset);
        juce::XmlElement xml (*projectXml);
        // Replaces the IComponent text with the new component, keeping the rest of the project as
        // saved.
        xml.getChildByName ("IComponent")->deleteAllTextElements();
        xml.getChildByName ("IComponent")->addTextElement (component.toBase64Encoding());
        juce::MemoryBlock result;
        juce::AudioProcessor::copyXmlToBinary (xml, result);
        return result;
    };

    // The same route takes a well-formed document.
    {
        HostedBundle other;
        ASSERT_TRUE (loaded (other));
        // A document without bad text is taken, and its Time of 0.9 reaches the instance, so a
        // refusal below cannot come from the route itself.
        const auto good = projectWithComponent (documentWith ("", 1));
        other.instance->setStateInformation (good.getData(), (int) good.getSize());
        EXPECT_FLOAT_EQ (hostedParameter (*other.instance, zr7::ids::time).getValue(), 0.9f);
    }

    // One malformed document through the host's route shows the guard is wired in the
    // bundle; the classes of malformed text it refuses, in every place, are the state tests'.
    const auto& [what, bytes] = malformedUtf8[0];
    const auto hostile = projectWithComponent (documentWith (bytes, 2));
    hosted.setStateInformation (hostile.getData(), (int) hostile.getSize());
    // The refused state leaves the component bytes identical and Time at the 0.25 set before.
    EXPECT_EQ (componentState (hosted), stored) << what << ", " << placesForBadText[2];
    EXPECT_FLOAT_EQ (time.getValue(), 0.25f) << what << ", " << placesForBadText[2];
}

TEST (HostedBundle, AProjectReopensWithItsValuesAndBothBypasses)
{
    // Both host bypass states, because the host's switch is saved in the wrapper's private data
    // while the pedal's is saved in our blob.
    for (bool hostBypassed : { false, true })
    {
        HostedBundle saved;
        ASSERT_TRUE (loaded (saved));
        hostedParameter (*saved.instance, zr7::ids::time).setValueNotifyingHost (0.25f);
        hostedParameter (*saved.instance, zr7::ids::feedback).setValueNotifyingHost (0.75f);
        hostedParameter (*saved.instance, zr7::ids::level).setValueNotifyingHost (0.8f);
        // The pedal bypass is on in both passes, so the reopened instance must pass audio through
        // either way.
        hostedParameter (*saved.instance, zr7::ids::bypass).setValueNotifyingHost (1.0f);
        saved.instance->getBypassParameter()->setValueNotifyingHost (hostBypassed ? 1.0f : 0.0f);

        juce::MemoryBlock project;
        saved.instance->getStateInformation (project);

        // A second, freshly loaded instance, so the restored values cannot be left over from the
        // saved one.
        HostedBundle reopened;
        ASSERT_TRUE (loaded (reopened));
        reopened.instance->setStateInformation (project.getData(), (int) project.getSize());
        auto& restored = *reopened.instance;

        EXPECT_FLOAT_EQ (hostedParameter (restored, zr7::ids::time).getValue(), 0.25f);
        EXPECT_FLOAT_EQ (hostedParameter (restored, zr7::ids::feedback).getValue(), 0.75f);
        EXPECT_FLOAT_EQ (hostedParameter (restored, zr7::ids::level).getValue(), 0.8f);
        // Both switches are compared exactly, since each is stored as 0 or 1.
        EXPECT_EQ (hostedParameter (restored, zr7::ids::bypass).getValue(), 1.0f);
        EXPECT_EQ (reopened.instance->getBypassParameter()->getValue(), hostBypassed ? 1.0f : 0.0f);

        // The pedal's own bypass really is on: audio passes untouched.
        reopened.instance->prepareToPlay (48000.0, 512);
        juce::Random random (13);
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> block (2, 512);
        fillNoise (block, random);
        const juce::AudioBuffer<float> input (block);
        reopened.instance->processBlock (block, midi);
        // Holds in both passes, because the pedal's bypass is on whether or not the host's is.
        expectBitIdentical (block, input);
        reopened.instance->releaseResources();
    }
}
