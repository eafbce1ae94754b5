#include "AudioBuffers.h"
#include "BitIdentity.h"
#include "engine/EchoStrides.h"
#include "EngineModel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

using namespace zr7test;

// The stride kernel driven on its own, against the straightforward model: whole blocks of
// strides, one line or two, gliding and settled, each output sample and each line's state bit
// for bit. (The processor's tests hold the kernel and the per-sample loop to the model
// together, over every block shape.) Poisoned input holds a NaN or an infinity now and then,
// which must pass the dry path and never reach a line or the low-pass memory.
TEST (EchoStrides, MatchTheModelStrideForStride)
{
    const struct { double rate; int lines; float time, feedback, level; int blocks; bool poisoned; } cases[] = {
        { 48000.0, 2, 0.5f, 0.35f, 0.5f, 200, false },  // gliding from the start values, then settled
        { 48000.0, 1, 0.0f, 1.0f, 1.0f, 200, false },
        { 44100.0, 2, 1.0f, 0.9f, 0.7f, 120, false },   // gliding all the way towards a second
        { 96000.0, 1, 0.25f, 0.6f, 0.3f, 300, false },
        { 48000.0, 2, 0.0f, 0.9f, 0.8f, 200, true },
        { 44100.0, 1, 0.5f, 1.0f, 1.0f, 200, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, " << c.lines << " lines, time " << c.time << (c.poisoned ? ", poisoned" : ""));
        EngineModel model;
        model.prepare (c.rate);
        const auto k = EngineModel::coefficientsFor ((float) c.rate, c.time, c.feedback, c.level);
        const zr7::EchoSteps steps { k.kd, k.kg, k.kl, k.targetDelay, k.targetFeedback, k.targetLevel };

        // The kernel works on copies of the model's lines.
        EchoLine lines[2];

        for (int l = 0; l < 2; ++l)
        {
            const auto& m = model.lines[l];
            lines[l].samples = m.samples;
            lines[l].writeIndex = m.writeIndex;
            lines[l].lowpassState = m.lowpass;
            lines[l].delaySamples = m.delay;
            lines[l].feedbackGain = m.feedbackGain;
            lines[l].levelGain = m.levelGain;
        }

        EchoLine* const linePointers[] = { &lines[0], &lines[1] };

        juce::Random random (31);

        for (int block = 0; block < c.blocks && ! testing::Test::HasFailure(); ++block)
        {
            juce::AudioBuffer<float> buffer (c.lines, 256);
            fillNoise (buffer, random, 0.5f);

            if (c.poisoned)
                for (int i = random.nextInt (97); i < 256 * c.lines; i += 97)
                    buffer.setSample (i % c.lines, i / c.lines, i % 2 == 0 ? std::numeric_limits<float>::quiet_NaN()
                                                                            : -std::numeric_limits<float>::infinity());

            juce::AudioBuffer<float> expected (buffer);
            model.process (expected, c.time, c.feedback, c.level, 0.0f);

            ASSERT_TRUE (zr7::delayOutlastsTheStride (lines[0], steps));
            float* const channels[] = { buffer.getWritePointer (0), buffer.getWritePointer (c.lines - 1) };
            ASSERT_EQ (zr7::processInStrides (linePointers, channels, c.lines, 256, steps), 256);
            expectBitIdentical (buffer, expected);

            for (int l = 0; l < c.lines; ++l)
            {
                const auto& m = model.lines[l];
                ASSERT_EQ (lines[l].writeIndex, m.writeIndex);
                ASSERT_EQ (std::memcmp (&lines[l].delaySamples, &m.delay, sizeof (float)), 0) << "block " << block;
                ASSERT_EQ (std::memcmp (&lines[l].lowpassState, &m.lowpass, sizeof (float)), 0) << "block " << block;
                ASSERT_EQ (lines[l].feedbackGain, m.feedbackGain);
                ASSERT_EQ (lines[l].levelGain, m.levelGain);
                ASSERT_TRUE (lines[l].samples == m.samples) << "block " << block;
            }
        }
    }
}
