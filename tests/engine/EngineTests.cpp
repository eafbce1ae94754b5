#include "AudioBuffers.h"
#include "BitIdentity.h"
#include "EngineModel.h"
#include "HeapCounting.h"
#include "ParameterAccess.h"
#include "WarmedProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

using namespace zr7test;

namespace
{
struct LineSnapshot
{
    std::vector<float> samples;
    int writeIndex;
    float lowpassState, delaySamples, feedbackGain, levelGain;

    explicit LineSnapshot (const EchoLine& line)
        : samples (line.samples), writeIndex (line.writeIndex), lowpassState (line.lowpassState),
          delaySamples (line.delaySamples), feedbackGain (line.feedbackGain), levelGain (line.levelGain) {}

    bool operator== (const LineSnapshot& other) const
    {
        return samples == other.samples && writeIndex == other.writeIndex && lowpassState == other.lowpassState
               && delaySamples == other.delaySamples && feedbackGain == other.feedbackGain && levelGain == other.levelGain;
    }
};

/** Runs the processor and the model side by side over the same blocks. */
struct SideBySide
{
    Zr7Processor processor;
    EngineModel model;

    void prepare (double rate, int channels)
    {
        const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        processor.setPlayConfigDetails (set.size(), set.size(), rate, 4096);
        processor.prepareToPlay (rate, 4096);
        model.prepare (rate);
    }

    void process (juce::AudioBuffer<float>& input)
    {
        expectMatchesModel (processor, model, input, raw (processor, zr7::ids::time), raw (processor, zr7::ids::feedback), raw (processor, zr7::ids::level), raw (processor, zr7::ids::bypass));
    }
};

juce::AudioBuffer<float> impulseBlock (int channels, int length, int position, float amplitude = 1.0f)
{
    juce::AudioBuffer<float> buffer (channels, length);
    buffer.clear();

    for (int c = 0; c < channels; ++c)
        buffer.setSample (c, position, amplitude);

    return buffer;
}

void processSilence (Zr7Processor& processor, int channels, int samples)
{
    juce::MidiBuffer midi;

    for (int done = 0; done < samples; done += 512)
    {
        juce::AudioBuffer<float> silence (channels, juce::jmin (512, samples - done));
        silence.clear();
        processor.processBlock (silence, midi);
    }
}
} // namespace

TEST (Engine, AOneSecondEchoFitsTheLineAtEveryRate)
{
    // Time at its top is 20 ms x 50 = 1 s: the click must come back exactly one second later
    // at every rate a host runs, so the line holds at least that; and it holds little more,
    // for the memory a host pays per instance.
    for (const auto rate : { 8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0, 384000.0 })
    {
        Zr7Processor processor;
        processor.prepareToPlay (rate, 512);
        setNormalised (processor, zr7::ids::time, 1.0f);
        setNormalised (processor, zr7::ids::feedback, 0.0f);
        processSilence (processor, 1, (int) rate); // the glide from 141 ms settles

        const auto samples = (int) rate + 8;
        auto buffer = impulseBlock (1, samples, 0);
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);

        int firstEcho = 1;

        while (firstEcho < samples && buffer.getSample (0, firstEcho) == 0.0f)
            ++firstEcho;

        // The glide stops where one step no longer moves the delay by half a float step:
        // below the target by up to that half step over the smoothing coefficient, which at
        // high rates is many samples (the model stops at the same place).
        const auto step = 1.0 - std::exp (-1.0 / (0.025 * rate));
        const auto glideShortfall = (std::nextafter ((float) rate, 2.0f * (float) rate) - (float) rate) / 2.0 / step;
        EXPECT_LE (firstEcho, rate + 1.0) << rate << " Hz";
        EXPECT_GE (firstEcho, rate - glideShortfall - 1.0) << rate << " Hz";

        for (int line = 0; line < 2; ++line)
            EXPECT_LE ((double) processor.getEchoLine (line).samples.size(), rate * 1.06 + 64.0) << rate << " Hz";
    }
}

TEST (Engine, PrepareLoadsTheStartValues)
{
    Zr7Processor processor;
    setNormalised (processor, zr7::ids::time, 1.0f);
    setNormalised (processor, zr7::ids::feedback, 1.0f);
    processor.prepareToPlay (44100.0, 512);

    const auto& line = processor.getEchoLine (0);
    EXPECT_EQ (line.writeIndex, 0);
    EXPECT_EQ (line.lowpassState, 0.0f);
    EXPECT_NEAR (line.delaySamples, 6236.68f, 0.01f); // 141.42 ms whatever the knobs say
    EXPECT_EQ (line.feedbackGain, 0.16565023f);
    EXPECT_EQ (line.levelGain, 0.5f);
    EXPECT_EQ (processor.getLatencySamples(), 0);
}

TEST (Engine, EchoTimeFeedbackAndDarkeningFollowTheKnobs)
{
    // What a listener hears of one click, against the figures of the design worked out here
    // in double precision: the echo 20 ms x 50^time later, summing to the level (linear
    // interpolation keeps an impulse's sum); the second repeat summing to the level times
    // feedback^1.5 x 0.8 (the low-pass keeps the sum too), and decaying sample to sample as a
    // 3500 Hz one-pole low-pass does, by exp (-2 pi 3500 / rate).
    const struct { double rate; float time, feedback, level; } cases[] = {
        { 44100.0, 0.0f, 1.0f, 1.0f },   { 44100.0, 0.5f, 0.35f, 0.5f }, { 48000.0, 0.25f, 0.6f, 0.8f },
        { 96000.0, 0.1f, 0.9f, 0.3f },   { 22050.0, 0.7f, 0.2f, 1.0f },  { 192000.0, 0.05f, 0.5f, 0.6f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, time " << c.time << ", feedback " << c.feedback << ", level " << c.level);
        Zr7Processor processor;
        processor.prepareToPlay (c.rate, 512);
        setNormalised (processor, zr7::ids::time, c.time);
        setNormalised (processor, zr7::ids::feedback, c.feedback);
        setNormalised (processor, zr7::ids::level, c.level);
        processSilence (processor, 1, (int) c.rate); // let the smoothing settle

        const auto time = (double) onGrid (c.time), feedback = (double) onGrid (c.feedback), level = (double) onGrid (c.level);
        const auto delay = 0.020 * std::pow (50.0, time) * c.rate;
        const auto length = (int) (3.0 * delay) + 2000;
        auto buffer = impulseBlock (1, length, 0);
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
        const auto* x = buffer.getReadPointer (0);

        int firstEcho = 1;

        while (firstEcho < length && x[firstEcho] == 0.0f)
            ++firstEcho;

        EXPECT_NEAR (firstEcho, delay, 1.0);

        double firstSum = 0.0, secondSum = 0.0;

        for (int i = firstEcho; i < firstEcho + 4; ++i)
            firstSum += x[i];

        const auto secondStart = (int) (2.0 * delay) - 4;

        for (int i = secondStart; i < (int) (3.0 * delay) - 4; ++i)
            secondSum += x[i];

        EXPECT_NEAR (firstSum, level, 1.0e-4);
        EXPECT_NEAR (secondSum, level * std::pow (feedback, 1.5) * 0.8, 1.0e-4);

        // Well into the second repeat only the low-pass's own decay is left.
        const auto tail = secondStart + 12;
        EXPECT_NEAR (x[tail + 1] / x[tail], std::exp (-2.0 * juce::MathConstants<double>::pi * 3500.0 / c.rate), 1.0e-4);
    }
}

// The main proof of the sound: every sample equals the straightforward model's, over
// noise with parameter moves, bypass toggles and odd block sizes.
TEST (Engine, MatchesTheModelSampleForSample)
{
    const struct { double rate; int channels; } cases[] = {
        { 44100.0, 2 }, { 48000.0, 1 }, { 96000.0, 2 }, { 8000.0, 2 }, { 50.0, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, " << c.channels << " channels");
        SideBySide run;
        run.prepare (c.rate, c.channels);
        juce::Random random (42);

        for (int block = 0; block < 400 && ! testing::Test::HasFailure(); ++block)
        {
            if (block % 7 == 0)  setNormalised (run.processor, zr7::ids::time, random.nextFloat());
            if (block % 11 == 0) setNormalised (run.processor, zr7::ids::feedback, random.nextFloat());
            if (block % 13 == 0) setNormalised (run.processor, zr7::ids::level, random.nextFloat());
            if (block % 50 == 0) setNormalised (run.processor, zr7::ids::bypass, block % 100 == 0 ? 1.0f : 0.0f);

            juce::AudioBuffer<float> buffer (c.channels, block % 17 == 0 ? 0 : 1 + random.nextInt (700));
            fillNoise (buffer, random, 0.5f);
            run.process (buffer);
        }
    }
}

TEST (Engine, ImpulseComesBackAtTheDelayThenDarkerAndQuieter)
{
    Zr7Processor processor;
    processor.prepareToPlay (48000.0, 512);
    setNormalised (processor, zr7::ids::time, 0.0f);     // 20 ms: 960 samples
    setNormalised (processor, zr7::ids::feedback, 1.0f); // gain 0.8
    setNormalised (processor, zr7::ids::level, 1.0f);
    processSilence (processor, 1, 48000);        // let the smoothing settle

    const auto delay = processor.getEchoLine (0).delaySamples;
    ASSERT_NEAR (delay, 960.0f, 0.05f);
    EXPECT_NEAR (processor.getEchoLine (0).feedbackGain, 0.8f, 1e-4f);

    auto buffer = impulseBlock (1, 3000, 0);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    // The first repeat is the impulse itself, shared between the two samples around the delay.
    const auto first = (int) std::floor (delay);
    EXPECT_EQ (buffer.getSample (0, 0), 1.0f);

    for (int i = 1; i < 2 * first; ++i)
    {
        if (i < first || i > first + 1)
        {
            ASSERT_EQ (buffer.getSample (0, i), 0.0f) << "sample " << i;
        }
    }

    const auto level = processor.getEchoLine (0).levelGain; // settled a hair below 1
    EXPECT_NEAR (level, 1.0f, 1e-4f);
    EXPECT_NEAR (buffer.getSample (0, first) + buffer.getSample (0, first + 1), level, 1e-6f);

    // The second repeat went once through the low-pass and the 0.8 feedback gain: the same
    // energy sum times 0.8, but smeared, so its peak is far lower.
    float sum = 0.0f, peak = 0.0f;

    for (int i = 2 * first; i < 2 * first + 400; ++i)
    {
        sum += buffer.getSample (0, i);
        peak = juce::jmax (peak, buffer.getSample (0, i));
    }

    EXPECT_NEAR (sum, 0.8f, 1e-3f);
    EXPECT_LT (peak, 0.8f * 0.45f);
}

TEST (Engine, ReadTapStaysInsideTheLineWhenThePositionRoundsUpToTheLength)
{
    // At 22050 Hz with time 0.191 the glide stalls at 931.00018 samples, a hair above a
    // whole number. Each time the write position reaches 931 the read position lies just
    // below 0, and adding the line length rounds to exactly the length: the tap must wrap
    // to slot 0.
    Zr7Processor settled;
    settled.prepareToPlay (22050.0, 512);
    setNormalised (settled, zr7::ids::time, 0.191f);
    processSilence (settled, 1, 22050 * 4);

    const auto& line = settled.getEchoLine (0);
    const auto n = (float) line.samples.size();
    const auto r = 931.0f - line.delaySamples;
    ASSERT_LT (r, 0.0f);
    ASSERT_EQ (r + n, n) << "the settled delay no longer produces the edge case";

    // Replayed with noise from a fresh start, engine and model agree through every pass.
    SideBySide run;
    run.prepare (22050.0, 1);
    setNormalised (run.processor, zr7::ids::time, 0.191f);
    juce::Random random (7);

    for (int block = 0; block < 22050 * 8 / 512 && ! testing::Test::HasFailure(); ++block)
    {
        juce::AudioBuffer<float> buffer (1, 512);
        fillNoise (buffer, random);
        run.process (buffer);
    }
}

TEST (Engine, BypassPassesEveryChannelAndFreezesTheLines)
{
    Zr7Processor processor;
    juce::Random random (1);
    warmUp (processor, random, 2048);
    juce::MidiBuffer midi;

    const LineSnapshot before[] = { LineSnapshot (processor.getEchoLine (0)), LineSnapshot (processor.getEchoLine (1)) };
    setNormalised (processor, zr7::ids::bypass, 1.0f);

    for (int channels : { 1, 2, 3 })
    {
        juce::AudioBuffer<float> buffer (channels, 777);
        fillNoise (buffer, random);
        const juce::AudioBuffer<float> input (buffer);
        processor.processBlock (buffer, midi);
        expectBitIdentical (buffer, input);
    }

    EXPECT_TRUE (LineSnapshot (processor.getEchoLine (0)) == before[0]);
    EXPECT_TRUE (LineSnapshot (processor.getEchoLine (1)) == before[1]);
}

TEST (Engine, EveryRestartSilencesTheEchoesPlayedBefore)
{
    // A release of the bypass (also by restoring an active state over a bypassed one) and a
    // new prepare, at the same rate or another: nothing played before is heard again.
    Zr7Processor activeSource, bypassedSource;
    setNormalised (bypassedSource, zr7::ids::bypass, 1.0f);
    juce::MemoryBlock active, bypassed;
    activeSource.getStateInformation (active);
    bypassedSource.getStateInformation (bypassed);

    const struct { const char* what; std::function<void (Zr7Processor&)> restart; double rateAfter; } restarts[] = {
        { "bypass released", [] (Zr7Processor& p) { setNormalised (p, zr7::ids::bypass, 1.0f); processSilence (p, 2, 1024); setNormalised (p, zr7::ids::bypass, 0.0f); }, 44100.0 },
        { "bypassed state, then an active one", [&] (Zr7Processor& p)
          {
              p.setStateInformation (bypassed.getData(), (int) bypassed.getSize());
              processSilence (p, 2, 512);
              p.setStateInformation (active.getData(), (int) active.getSize());
          }, 44100.0 },
        { "prepared again", [] (Zr7Processor& p) { p.prepareToPlay (44100.0, 512); }, 44100.0 },
        { "prepared at another rate", [] (Zr7Processor& p) { p.prepareToPlay (96000.0, 512); }, 96000.0 },
    };

    for (const auto& r : restarts)
    {
        Zr7Processor processor;
        processor.prepareToPlay (44100.0, 512);
        setNormalised (processor, zr7::ids::feedback, 1.0f);
        juce::Random random (2);
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> loud (2, 4096);
        fillNoise (loud, random);
        processor.processBlock (loud, midi);

        r.restart (processor);

        juce::AudioBuffer<float> silence (2, (int) r.rateAfter * 2);
        silence.clear();
        processor.processBlock (silence, midi);
        EXPECT_EQ (silence.getMagnitude (0, silence.getNumSamples()), 0.0f) << r.what;
    }
}

TEST (Engine, ReleasingBypassKeepsTheGlide)
{
    Zr7Processor processor;
    processor.prepareToPlay (44100.0, 512);
    setNormalised (processor, zr7::ids::time, 1.0f); // the delay glides from 141 ms towards 1 s
    juce::Random random (2);
    juce::MidiBuffer midi;

    juce::AudioBuffer<float> loud (2, 4096);
    fillNoise (loud, random);
    processor.processBlock (loud, midi);
    const auto glide = processor.getEchoLine (0).delaySamples;

    setNormalised (processor, zr7::ids::bypass, 1.0f);
    processSilence (processor, 2, 1024);
    setNormalised (processor, zr7::ids::bypass, 0.0f);

    juce::AudioBuffer<float> firstBlock (2, 1);
    firstBlock.clear();
    processor.processBlock (firstBlock, midi);

    const auto& line = processor.getEchoLine (0);
    EXPECT_GT (line.delaySamples, glide); // continued from where it stopped, not restarted
    EXPECT_LT (line.delaySamples, glide + 50.0f);
    EXPECT_EQ (line.writeIndex, 1);
    EXPECT_EQ (line.lowpassState, 0.0f);
}

TEST (Engine, ZeroSampleBlocksOnlyKeepTheBypassBookkeeping)
{
    Zr7Processor processor;
    juce::Random random (3);
    warmUp (processor, random, 1000);
    juce::MidiBuffer midi;

    const LineSnapshot running (processor.getEchoLine (0));
    juce::AudioBuffer<float> empty (2, 0);
    processor.processBlock (empty, midi);
    EXPECT_TRUE (LineSnapshot (processor.getEchoLine (0)) == running);

    // Bypass seen only by an empty block still counts: its release clears the lines.
    setNormalised (processor, zr7::ids::bypass, 1.0f);
    processor.processBlock (empty, midi);
    setNormalised (processor, zr7::ids::bypass, 0.0f);
    processor.processBlock (empty, midi);

    const auto& line = processor.getEchoLine (0);
    EXPECT_EQ (line.writeIndex, 0);
    EXPECT_EQ (juce::FloatVectorOperations::findMaximum (line.samples.data(), (int) line.samples.size()), 0.0f);
    EXPECT_EQ (line.delaySamples, running.delaySamples);
}

TEST (Engine, UnpreparedProcessorPreparesEachLineOnItsFirstSample)
{
    SideBySide run; // neither side prepared: 44100 Hz, lines empty
    juce::Random random (4);

    juce::AudioBuffer<float> mono (1, 300);
    fillNoise (mono, random);
    run.process (mono);
    EXPECT_EQ (run.processor.getEchoLine (0).samples.size(), run.model.lines[0].samples.size());
    EXPECT_TRUE (run.processor.getEchoLine (1).samples.empty());

    juce::AudioBuffer<float> stereo (2, 300);
    fillNoise (stereo, random);
    run.process (stereo);
    EXPECT_EQ (run.processor.getEchoLine (1).samples.size(), run.model.lines[1].samples.size());
}

TEST (Engine, MonoUsesTheFirstLineAndExtraChannelsAreLeftAlone)
{
    Zr7Processor processor;
    processor.prepareToPlay (44100.0, 512);
    const LineSnapshot untouched (processor.getEchoLine (1));
    juce::Random random (6);
    juce::MidiBuffer midi;

    juce::AudioBuffer<float> mono (1, 1000);
    fillNoise (mono, random);
    processor.processBlock (mono, midi);
    EXPECT_EQ (processor.getEchoLine (0).writeIndex, 1000);
    EXPECT_TRUE (LineSnapshot (processor.getEchoLine (1)) == untouched);

    juce::AudioBuffer<float> four (4, 500);
    fillNoise (four, random);
    const juce::AudioBuffer<float> input (four);
    processor.processBlock (four, midi);

    for (int c : { 2, 3 })
        for (int i = 0; i < 500; ++i)
            ASSERT_EQ (four.getSample (c, i), input.getSample (c, i));

    EXPECT_EQ (processor.getEchoLine (1).writeIndex, 500);
}

TEST (Engine, NonFiniteParameterValuesReadAsZero)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();

    for (const auto bad : { nan, inf, -inf })
    {
        // Written straight into the raw values, as a host's NaN reaches them through the
        // framework's limits; the engine must sound exactly as with 0.
        SideBySide run;
        run.prepare (44100.0, 2);
        juce::Random random (8);

        for (const char* id : { zr7::ids::time, zr7::ids::feedback, zr7::ids::level })
            run.processor.parameterTree.getRawParameterValue (id)->store (bad);

        for (int block = 0; block < 50; ++block)
        {
            juce::AudioBuffer<float> buffer (2, 512);
            fillNoise (buffer, random);
            expectMatchesModel (run.processor, run.model, buffer, 0.0f, 0.0f, 0.0f, 0.0f);
        }

        EXPECT_TRUE (std::isfinite (run.processor.getEchoLine (0).delaySamples));
    }
}

TEST (Engine, NonFiniteInputNeverOutlivesItsOwnSamples)
{
    // A burst from a faulty upstream plug-in: its samples pass the dry path as they are, but
    // nothing of it is stored, so the echoes carry on from the audio around it.
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();
    const auto biggest = std::numeric_limits<float>::max();
    constexpr int blockSize = 509; // not a multiple of the stride: both code paths run
    constexpr int burstStart = 3 * blockSize + 200, burstLength = 37;

    const struct { const char* what; std::function<float (int)> bad; bool outputFiniteAfter; } bursts[] = {
        { "NaN", [&] (int) { return nan; }, true },
        { "+infinity", [&] (int) { return inf; }, true },
        { "-infinity", [&] (int) { return -inf; }, true },
        { "mixed", [&] (int i) { return i % 3 == 0 ? nan : (i % 3 == 1 ? inf : -inf); }, true },
        // Finite, but its echoes overflow: the output may be infinite where they sound, as the
        // arithmetic says, but the line and the low-pass memory never hold the overflow.
        { "largest finite, alternating", [&] (int i) { return i % 2 == 0 ? biggest : -biggest; }, false },
    };

    for (const auto& burst : bursts)
        for (int channels : { 1, 2 })
            for (const auto rate : { 48000.0, 200.0 }) // at 200 Hz the delay is too short for strides
            for (const auto time : { 0.0f, 0.5f, 1.0f })
            {
                SCOPED_TRACE (testing::Message() << burst.what << ", " << channels << " channels, " << rate << " Hz, time " << time);
                SideBySide run;
                run.prepare (rate, channels);
                setNormalised (run.processor, zr7::ids::time, time);
                setNormalised (run.processor, zr7::ids::feedback, 1.0f);
                setNormalised (run.processor, zr7::ids::level, 1.0f);
                juce::Random random (11);
                const auto lineLength = EchoLine::lengthFor (rate);

                for (int start = 0; start < burstStart + 2 * lineLength && ! testing::Test::HasFailure(); start += blockSize)
                {
                    juce::AudioBuffer<float> buffer (channels, blockSize);
                    fillNoise (buffer, random, 0.5f);

                    for (int c = 0; c < channels; ++c)
                        for (int i = 0; i < blockSize; ++i)
                            if (start + i >= burstStart && start + i < burstStart + burstLength)
                                buffer.setSample (c, i, burst.bad (start + i));

                    run.process (buffer);

                    for (int c = 0; c < (burst.outputFiniteAfter ? channels : 0); ++c)
                        for (int i = juce::jmax (0, burstStart + burstLength - start); i < blockSize; ++i)
                        {
                            ASSERT_TRUE (std::isfinite (buffer.getSample (c, i))) << "sample " << start + i;
                        }

                    for (int line = 0; line < channels; ++line)
                    {
                        const auto& echo = run.processor.getEchoLine (line);
                        ASSERT_TRUE (std::isfinite (echo.lowpassState));
                        ASSERT_TRUE (std::all_of (echo.samples.begin(), echo.samples.end(), [] (float x) { return std::isfinite (x); }));
                    }
                }
            }
}

TEST (Engine, HostNanReachesTheRawValueButNotTheSound)
{
    Zr7Processor processor;
    processor.prepareToPlay (44100.0, 512);
    setNormalised (processor, zr7::ids::time, std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE (std::isnan (raw (processor, zr7::ids::time))) << "the framework now limits NaN itself";

    juce::Random random (9);
    juce::MidiBuffer midi;

    for (int block = 0; block < 200; ++block)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        fillNoise (buffer, random);
        processor.processBlock (buffer, midi);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (c, i)));
    }
}

TEST (Engine, ProcessingOncePreparedAllocatesNothing)
{
    Zr7Processor processor;
    processor.prepareToPlay (48000.0, 512);
    juce::Random random (10);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer (2, 512);

    long allocations = 0;

    for (int block = 0; block < 100; ++block)
    {
        setNormalised (processor, zr7::ids::bypass, block % 10 == 0 ? 1.0f : 0.0f);
        setNormalised (processor, zr7::ids::time, random.nextFloat());
        fillNoise (buffer, random);

        AllocationCounter counter;
        processor.processBlock (buffer, midi);
        allocations += counter.count();
    }

    EXPECT_EQ (allocations, 0);
}

namespace
{
/** Plays noise through the engine and the model side by side for `seconds`: knobs held long
    enough for the smoothing to settle on its fixed points, then moved one at a time, all
    together or by a single grid step, bypass stepped on and off, blocks of many sizes, and
    in stereo now and then a mono block, so that the two lines glide out of step. */
void playSideBySide (SideBySide& run, int channels, double rate, double seconds, juce::int64 seed)
{
    juce::Random random (seed);
    const auto total = (juce::int64) (rate * seconds);
    juce::int64 played = 0, nextMove = 0;

    const auto move = [&] (const char* id) { setNormalised (run.processor, id, random.nextFloat()); };

    while (played < total && ! testing::Test::HasFailure())
    {
        if (played >= nextMove)
        {
            switch (random.nextInt (6))
            {
                case 0: move (zr7::ids::time); break;
                case 1: move (zr7::ids::feedback); break;
                case 2: move (zr7::ids::level); break;
                case 3: for (auto* id : { zr7::ids::time, zr7::ids::feedback, zr7::ids::level }) move (id); break;
                case 4: setNormalised (run.processor, zr7::ids::time, juce::jmin (1.0f, raw (run.processor, zr7::ids::time) + 0.001f)); break;
                default: setNormalised (run.processor, zr7::ids::bypass, raw (run.processor, zr7::ids::bypass) > 0.5f ? 0.0f : 1.0f); break;
            }

            nextMove = played + (juce::int64) (rate * (0.02 + 1.5 * random.nextDouble()));
        }

        const auto blockChannels = channels == 2 && random.nextInt (25) == 0 ? 1 : channels;
        const auto length = random.nextInt (8) == 0 ? random.nextInt (1100) : 512;

        juce::AudioBuffer<float> buffer (blockChannels, length);
        fillNoise (buffer, random, 0.5f);
        run.process (buffer);
        played += length;
    }
}
} // namespace

// The shipped engine takes shortcuts the model does not (both lines at once, four samples at
// a time, no smoothing once settled); minutes of playing must still match to the bit.
TEST (Engine, MatchesTheModelOverMinutesOfPlaying)
{
    const struct { double rate; int channels; double seconds; } cases[] = {
        { 44100.0, 2, 150.0 }, { 48000.0, 1, 150.0 }, { 96000.0, 2, 60.0 }, { 192000.0, 2, 20.0 },
        { 22050.0, 2, 60.0 },  { 8000.0, 1, 120.0 },
        { 300.0, 2, 600.0 }, // delays from 6 samples: the shortest ones are too short for the stride
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, " << c.channels << " channels");
        SideBySide run;
        run.prepare (c.rate, c.channels);
        playSideBySide (run, c.channels, c.rate, c.seconds, (juce::int64) c.rate + c.channels);
    }
}

TEST (Engine, EachLineSettlesOnItsOwn)
{
    // Mono blocks first: line 0 settles while line 1 keeps its start values, so in the stereo
    // blocks after them one line is fixed and the other still glides.
    SideBySide run;
    run.prepare (48000.0, 2);
    setNormalised (run.processor, zr7::ids::time, 0.8f);
    setNormalised (run.processor, zr7::ids::level, 0.9f);
    juce::Random random (11);

    for (int channels : { 1, 2 })
    {
        for (int block = 0; block < 48000 * 2 / 512 && ! testing::Test::HasFailure(); ++block)
        {
            juce::AudioBuffer<float> buffer (channels, 512);
            fillNoise (buffer, random);
            run.process (buffer);
        }
    }

    EXPECT_NEAR (run.processor.getEchoLine (1).delaySamples, run.processor.getEchoLine (0).delaySamples, 0.01f);
}

TEST (Engine, DelayBeyondTheLineHoldsAtItsEnd)
{
    // Only raw values outside the knob's range ask for more than the line holds.
    for (const auto rawTime : { 1.5f, 1.0e6f })
    {
        SCOPED_TRACE (rawTime);
        SideBySide run;
        run.prepare (48000.0, 2);
        run.processor.parameterTree.getRawParameterValue (zr7::ids::time)->store (rawTime);
        juce::Random random (12);

        for (int block = 0; block < 48000 * 3 / 512 && ! testing::Test::HasFailure(); ++block)
        {
            juce::AudioBuffer<float> buffer (2, 512);
            fillNoise (buffer, random);
            run.process (buffer);
        }

        // The line at 48 kHz holds 48000 x 1.05 + 4 = 50404 samples; a tap reads no closer
        // than 3 samples to its end.
        for (int line = 0; line < 2; ++line)
            EXPECT_EQ (run.processor.getEchoLine (line).delaySamples, 50401.0f);
    }
}

TEST (Engine, OneChannelHandedInTwiceIsProcessedTwiceInTurn)
{
    // A host that passes the same memory as both channels hears channel 1 process channel 0's
    // output, as the channel-by-channel model does.
    SideBySide run;
    run.prepare (44100.0, 2);
    juce::Random random (13);
    std::vector<float> data (512), expected (512);

    juce::MidiBuffer midi;

    for (int block = 0; block < 200 && ! testing::Test::HasFailure(); ++block)
    {
        for (auto& sample : data)
            sample = random.nextFloat() * 2.0f - 1.0f;

        expected = data;
        float* sameTwice[] = { data.data(), data.data() };
        float* expectedTwice[] = { expected.data(), expected.data() };
        juce::AudioBuffer<float> buffer (sameTwice, 2, 512), model (expectedTwice, 2, 512);

        run.model.process (model, raw (run.processor, zr7::ids::time), raw (run.processor, zr7::ids::feedback), raw (run.processor, zr7::ids::level), 0.0f);
        run.processor.processBlock (buffer, midi);
        ASSERT_EQ (std::memcmp (data.data(), expected.data(), sizeof (float) * data.size()), 0) << "block " << block;
    }
}

// The block's steps are kept while their inputs hold; whatever changes, the kept ones must be
// exactly what the model works out afresh on every block.
TEST (Engine, KeptStepsFollowEveryChangeOfTheirInputs)
{
    juce::MemoryBlock otherState;
    {
        Zr7Processor source;
        setNormalised (source, zr7::ids::time, 0.9f);
        setNormalised (source, zr7::ids::feedback, 0.15f);
        setNormalised (source, zr7::ids::level, 0.25f);
        source.getStateInformation (otherState);
    }

    const struct { const char* what; std::function<void (SideBySide&, int block)> beforeBlock; } changes[] = {
        // The knobs hold while the rate changes under them: the delay's target is in samples.
        { "rate changed, knobs held", [] (SideBySide& run, int block)
          {
              const double rates[] = { 44100.0, 96000.0, 44100.0, 8000.0, 192000.0 };
              if (block % 40 == 0) run.prepare (rates[(block / 40) % 5], 2);
          } },
        { "each knob moved, then back to the same value", [] (SideBySide& run, int block)
          {
              const char* ids[] = { zr7::ids::time, zr7::ids::feedback, zr7::ids::level };
              setNormalised (run.processor, ids[block % 3], (block / 3) % 2 == 0 ? 0.7f : 0.3f);
          } },
        { "a state restored", [&otherState] (SideBySide& run, int block)
          {
              if (block == 60) run.processor.setStateInformation (otherState.getData(), (int) otherState.getSize());
          } },
        { "knobs moved while bypassed", [] (SideBySide& run, int block)
          {
              if (block == 50) setNormalised (run.processor, zr7::ids::bypass, 1.0f);
              if (block == 55) setNormalised (run.processor, zr7::ids::time, 0.1f);
              if (block == 56) setNormalised (run.processor, zr7::ids::feedback, 1.0f);
              if (block == 60) setNormalised (run.processor, zr7::ids::bypass, 0.0f);
          } },
    };

    for (const auto& change : changes)
    {
        SCOPED_TRACE (change.what);
        SideBySide run;
        run.prepare (48000.0, 2);
        setNormalised (run.processor, zr7::ids::time, 0.3f);
        setNormalised (run.processor, zr7::ids::feedback, 0.6f);
        setNormalised (run.processor, zr7::ids::level, 0.8f);
        juce::Random random (21);

        for (int block = 0; block < 200 && ! testing::Test::HasFailure(); ++block)
        {
            change.beforeBlock (run, block);
            juce::AudioBuffer<float> buffer (2, 1 + random.nextInt (600));
            fillNoise (buffer, random, 0.5f);
            run.process (buffer);
        }
    }
}

// A settled delay reads in runs that skip the per-lane position arithmetic; they must end
// exactly where the rounding of the read position changes (at each power of two) and where the
// line wraps. Every settled delay here is played for more than a whole line, so the read
// position passes every one of those places, in blocks of every length.
TEST (Engine, SettledDelaysMatchTheModelAllAroundTheLine)
{
    for (const auto rate : { 8000.0, 48000.0, 192000.0 })
        for (const auto time : { 0.0f, 0.137f, 0.5f, 0.777f, 1.0f })
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz, time " << time);
            SideBySide run;
            run.prepare (rate, 2);
            setNormalised (run.processor, zr7::ids::time, time);
            juce::Random random (22);
            const auto samples = (int) (rate * 2.6); // a second to settle, then more than a line

            for (int played = 0; played < samples && ! testing::Test::HasFailure();)
            {
                juce::AudioBuffer<float> buffer (2, 1 + random.nextInt (1200));
                fillNoise (buffer, random, 0.5f);
                run.process (buffer);
                played += buffer.getNumSamples();
            }
        }
}

// The stride kernel reads a stride's taps before the stride behind it is written, so delays
// shorter than two strides go sample by sample. At these rates the shortest delay (20 ms) is 6
// to 14 samples, and the glide down from the start passes them all.
TEST (Engine, DelaysAroundTheShortestStrideMatchTheModel)
{
    for (const auto rate : { 300.0, 350.0, 400.0, 450.0, 500.0, 550.0, 600.0, 650.0, 700.0 })
        for (const auto channels : { 1, 2 })
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz, " << channels << " channels");
            SideBySide run;
            run.prepare (rate, channels);
            setNormalised (run.processor, zr7::ids::time, 0.0f);
            setNormalised (run.processor, zr7::ids::feedback, 1.0f);
            juce::Random random (23);

            for (int block = 0; block < 300 && ! testing::Test::HasFailure(); ++block)
            {
                juce::AudioBuffer<float> buffer (channels, 1 + random.nextInt (64));
                fillNoise (buffer, random, 0.5f);
                run.process (buffer);
            }
        }
}
