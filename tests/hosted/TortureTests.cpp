#include "AudioBuffers.h"
#include "BackgroundAudio.h"
#include "BitIdentity.h"
#include "BundleLoaded.h"
#include "BusLayouts.h"
#include "EngineModel.h"
#include "ParameterAccess.h"

#include <gtest/gtest.h>

#if defined(__SSE2__) || defined(_M_X64)
 #include <xmmintrin.h>
#endif

using namespace zr7test;

// What strict plug-in validators do to a plug-in, done through the built bundle with a
// fixed seed and bounded rounds.

namespace
{
const char* const ids[] = { zr7::ids::time, zr7::ids::feedback, zr7::ids::level, zr7::ids::bypass };

/** What the plug-in stores for a normalised value the host sends. */
float snapped (int parameterIndex, float normalised)
{
    const auto limited = juce::jlimit (0.0f, 1.0f, normalised);
    return parameterIndex == 3 ? (limited >= 0.5f ? 1.0f : 0.0f) : onGrid (limited);
}

void setLayout (juce::AudioPluginInstance& instance, int channels)
{
    ASSERT_TRUE (instance.setBusesLayout (layoutWithChannels (channels)));
}

bool anyDenormal (const float* data, size_t size)
{
    for (size_t i = 0; i < size; ++i)
        if (std::fpclassify (data[i]) == FP_SUBNORMAL)
            return true;

    return false;
}
} // namespace

TEST (Torture, EveryRateBlockSizeAndLayoutWithAutomationEveryBlock)
{
    const double rates[] = { 8000.0, 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0, 384000.0 };
    const int fixedSizes[] = { 1, 2, 3, 64, 511, 512, 4096 };
    constexpr int maximumBlock = 4096;

    HostedBundle host;
    ASSERT_TRUE (loaded (host));
    auto& hosted = *host.instance;
    const auto parameters = hosted.getParameters();
    juce::Random random (17);

    for (int channels : { 2, 1 })
    {
        hosted.releaseResources();
        setLayout (hosted, channels);

        for (const auto rate : rates)
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz, " << channels << " channels");
            hosted.prepareToPlay (rate, maximumBlock);
            EngineModel model;
            model.prepare (rate);
            float values[4] {};

            for (int block = 0; block < 40 && ! testing::Test::HasFailure(); ++block)
            {
                // Random values every block, with the extremes and the bypass threshold mixed in.
                const float extremes[] = { 0.0f, 1.0f, 0.4999f, 0.5f, 0.5001f };

                for (int p = 0; p < 4; ++p)
                {
                    const auto normalised = block % 5 == 4 ? extremes[random.nextInt (5)] : random.nextFloat();
                    parameters[p]->setValueNotifyingHost (normalised);
                    values[p] = snapped (p, normalised);
                }

                // What the plug-in made of the values: its sound, and what it would save.
                const auto size = block < 7 ? fixedSizes[block] : 1 + random.nextInt (maximumBlock);
                juce::AudioBuffer<float> buffer (channels, size);
                fillNoise (buffer, random);
                expectMatchesModel (hosted, model, buffer, values[0], values[1], values[2], values[3]);

                for (int p = 0; p < 4; ++p)
                    EXPECT_EQ (savedValue (hosted, ids[p]), values[p]) << ids[p] << ", block " << block;
            }

            hosted.releaseResources();
        }
    }
}

TEST (Torture, HostileInputNeverComesBackAsAnEcho)
{
    // 512-sample blocks run the stride kernel; 3-sample blocks, shorter than its stride, run
    // the per-sample loop. Each has its own guard against samples that are not finite.
    for (const int blockSize : { 512, 3 })
    {
        SCOPED_TRACE ("blocks of " + std::to_string (blockSize));
        HostedBundle host;
        ASSERT_TRUE (loaded (host));
        auto& hosted = *host.instance;
        auto* bypass = &hostedParameter (hosted, zr7::ids::bypass);
        hosted.prepareToPlay (48000.0, blockSize);
        juce::MidiBuffer midi;
        juce::Random random (18);

        // Plays the signal for as many samples as 512-sample blocks would take, whatever the size.
        const auto play = [&] (std::function<float (int)> signal, int blocksOf512)
        {
            bool finite = true;

            for (int start = 0; start < blocksOf512 * 512; start += blockSize)
            {
                juce::AudioBuffer<float> buffer (2, blockSize);

                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < blockSize; ++i)
                        buffer.setSample (c, i, signal (start + i));

                hosted.processBlock (buffer, midi);
                finite = finite && allFinite (buffer);
            }

            return finite;
        };

        const auto noise = [&] (int) { return random.nextFloat() * 2.0f - 1.0f; };
        const auto silence = [] (int) { return 0.0f; };

        EXPECT_TRUE (play (silence, 20));
        EXPECT_TRUE (play (noise, 20));
        EXPECT_TRUE (play ([] (int) { return 1.0f; }, 100)); // DC, full scale, into 80 % feedback
        EXPECT_TRUE (play ([] (int i) { return (i % 2 == 0 ? 1.0f : -1.0f) * 1.0e-40f; }, 20));

        for (const auto poison : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
        {
            // One poisoned sample passes the dry path, but never comes back as an echo...
            EXPECT_FALSE (play ([poison] (int i) { return i == 100 ? poison : 0.0f; }, 1));
            EXPECT_TRUE (play (silence, 100));
            EXPECT_TRUE (play (noise, 100));

            // ...nor across a release of the bypass or a new prepare.
            play ([poison] (int i) { return i == 7 ? poison : 0.0f; }, 1);
            bypass->setValueNotifyingHost (1.0f);
            play (noise, 1);
            bypass->setValueNotifyingHost (0.0f);
            EXPECT_TRUE (play (noise, 100));

            play ([poison] (int i) { return i == 7 ? poison : 0.0f; }, 1);
            hosted.releaseResources();
            hosted.prepareToPlay (48000.0, blockSize);
            EXPECT_TRUE (play (noise, 100));
        }
    }
}

#if defined(__SSE2__) || defined(_M_X64)
TEST (Torture, TheHostsFloatingPointModesAreItsOwnAgainAfterEveryBlock)
{
    // The plug-in flushes denormals for its own block only: a host's rounding and denormal
    // modes, set or clear, are what every plug-in after it in the chain runs with.
    constexpr unsigned int flushToZero = 0x8000, denormalsAreZero = 0x0040, roundTowardZero = 0x6000;
    const unsigned int hostModes[] = { 0, flushToZero | denormalsAreZero, flushToZero, denormalsAreZero, roundTowardZero };
    const auto hostsOwn = _mm_getcsr();

    HostedBundle host;
    ASSERT_TRUE (loaded (host));
    auto& hosted = *host.instance;
    juce::MidiBuffer midi;
    juce::Random random (24);

    for (const int blockSize : { 512, 3 })
    {
        hosted.prepareToPlay (48000.0, blockSize);

        for (const auto modes : hostModes)
        {
            const auto before = (hostsOwn & ~(flushToZero | denormalsAreZero | roundTowardZero)) | modes;

            for (int block = 0; block < 4; ++block)
            {
                juce::AudioBuffer<float> buffer (2, blockSize);
                fillNoise (buffer, random);
                _mm_setcsr (before);
                hosted.processBlock (buffer, midi);
                const auto after = _mm_getcsr() & ~0x3fu; // the exception flags are sticky: the modes matter
                _mm_setcsr (hostsOwn);
                ASSERT_EQ (after, before & ~0x3fu) << "blocks of " << blockSize << ", host's modes 0x" << std::hex << modes;
            }
        }
    }
}
#endif

TEST (Torture, DenormalInputNeverReachesTheArithmetic)
{
    // Denormals are flushed for the whole block: they never get into a line, the low-pass
    // memory or the output, so the work per sample stays what it is for normal audio.
    Zr7Processor processor;
    processor.prepareToPlay (48000.0, 512);
    setNormalised (processor, zr7::ids::feedback, 1.0f);
    juce::MidiBuffer midi;

    for (int block = 0; block < 200; ++block)
    {
        juce::AudioBuffer<float> buffer (2, 512);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (c, i, (block < 2 ? 0.5f : 1.0f) * std::numeric_limits<float>::denorm_min() * (float) (1 + i));

        if (block == 0)
            buffer.setSample (0, 0, 1.0e-30f); // a tiny but normal impulse decays through the denormal range

        processor.processBlock (buffer, midi);

        for (int c = 0; c < 2; ++c)
            ASSERT_FALSE (anyDenormal (buffer.getReadPointer (c), 512)) << "channel " << c << ", block " << block;

        for (int line = 0; line < 2; ++line)
        {
            const auto& echo = processor.getEchoLine (line);
            ASSERT_FALSE (anyDenormal (echo.samples.data(), echo.samples.size())) << "block " << block;
            ASSERT_NE (std::fpclassify (echo.lowpassState), FP_SUBNORMAL) << "block " << block;
        }
    }
}

TEST (Torture, ParametersMovedFromAnotherThreadWhileAudioRuns)
{
    HostedBundle host;
    ASSERT_TRUE (loaded (host));
    auto& hosted = *host.instance;
    hosted.prepareToPlay (44100.0, 256);
    const auto parameters = hosted.getParameters();
    BackgroundAudio audio ({ &hosted }, 256, 19);

    juce::Random random (20);
    const auto overlapping = audio.race (2000, 100, [&] (int)
                                         { parameters[random.nextInt (5)]->setValueNotifyingHost (random.nextFloat()); });
    EXPECT_GE (overlapping, 100);

    audio.stopAfter (0);
    EXPECT_EQ (audio.nonFiniteBlocks.load(), 0);
}

TEST (Torture, ManyInstancesComeAndGo)
{
    juce::Random random (21);

    for (int round = 0; round < 4; ++round)
    {
        std::vector<std::unique_ptr<HostedBundle>> hosts;
        std::vector<EngineModel> models (4);

        for (int i = 0; i < 4; ++i)
        {
            hosts.push_back (std::make_unique<HostedBundle>());
            ASSERT_TRUE (loaded (*hosts.back()));
            hosts.back()->instance->prepareToPlay (44100.0, 512);
            hostedParameter (*hosts.back()->instance, zr7::ids::time).setValueNotifyingHost ((float) i * 0.25f);
            models[(size_t) i].prepare (44100.0);
        }

        // Interleaved, as a host runs several tracks: no instance hears another.
        for (int block = 0; block < 20; ++block)
        {
            for (size_t i = 0; i < 4; ++i)
            {
                juce::AudioBuffer<float> buffer (2, 512);
                fillNoise (buffer, random);
                expectMatchesModel (*hosts[i]->instance, models[i], buffer, onGrid ((float) i * 0.25f), onGrid (0.35f), 0.5f, 0.0f);
            }
        }
    }
}

TEST (Torture, StateSavedMidPlayRestoresIntoAnotherInstance)
{
    HostedBundle source, target;
    ASSERT_TRUE (loaded (source));
    ASSERT_TRUE (loaded (target));
    source.instance->prepareToPlay (48000.0, 512);
    target.instance->prepareToPlay (48000.0, 512);
    const auto parameters = source.instance->getParameters();

    BackgroundAudio audio ({ source.instance.get(), target.instance.get() }, 512, 22);

    juce::Random random (23);

    const auto overlapping = audio.race (20, 40, [&] (int round)
    {
        float values[4];

        for (int p = 0; p < 4; ++p)
        {
            values[p] = p == 3 ? (float) (round % 2) : onGrid (random.nextFloat());
            parameters[p]->setValueNotifyingHost (values[p]);
        }

        juce::MemoryBlock state;
        source.instance->getStateInformation (state);
        target.instance->setStateInformation (state.getData(), (int) state.getSize());

        for (int p = 0; p < 4; ++p)
            EXPECT_FLOAT_EQ (target.instance->getParameters()[p]->getValue(), values[p]) << "round " << round << ", parameter " << p;
    });

    EXPECT_GE (overlapping, 40);
    audio.stopAfter (0);
    EXPECT_EQ (audio.nonFiniteBlocks.load(), 0);
}
