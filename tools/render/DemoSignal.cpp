#include "DemoSignal.h"

#include <cmath>
#include <vector>

namespace zr7
{
namespace
{
struct Note
{
    double startSeconds;
    double frequency;
    double lengthSeconds;
    float pan; // 0 = left, 1 = right
};

/** One plucked string: a burst of noise circulating through a damped two-point average. */
void pluck (juce::AudioBuffer<float>& out, const Note& note, juce::Random& random)
{
    const auto period = juce::jmax (2, juce::roundToInt (demoSampleRate / note.frequency));
    std::vector<float> string ((size_t) period);

    for (auto& sample : string)
        sample = random.nextFloat() * 2.0f - 1.0f;

    const auto start = juce::roundToInt (note.startSeconds * demoSampleRate);
    const auto length = juce::roundToInt (note.lengthSeconds * demoSampleRate);
    const auto fadeLength = juce::roundToInt (0.03 * demoSampleRate);
    const auto left = std::cos (note.pan * juce::MathConstants<float>::halfPi);
    const auto right = std::sin (note.pan * juce::MathConstants<float>::halfPi);

    size_t index = 0;

    for (int i = 0; i < length && start + i < out.getNumSamples(); ++i)
    {
        const auto next = (index + 1) % string.size();
        const auto value = string[index];
        string[index] = 0.4985f * (value + string[next]);
        index = next;

        // A short fade at the end stands in for the player's damping hand.
        const auto fade = juce::jmin (1.0f, (float) (length - i) / (float) fadeLength);
        out.addSample (0, start + i, value * fade * left);
        out.addSample (1, start + i, value * fade * right);
    }
}
} // namespace

juce::AudioBuffer<float> makeDemoPhrase()
{
    // A rising figure in E minor pentatonic and a held low note, with silence after it.
    const Note phrase[] = {
        { 0.00, 329.63, 0.30, 0.30f },
        { 0.25, 392.00, 0.30, 0.45f },
        { 0.50, 440.00, 0.30, 0.55f },
        { 0.75, 587.33, 0.30, 0.70f },
        { 1.00, 659.26, 0.60, 0.60f },
        { 1.60, 164.81, 0.90, 0.50f },
    };

    juce::AudioBuffer<float> out (2, juce::roundToInt (3.0 * demoSampleRate));
    out.clear();

    juce::Random random (0x5a72);

    for (const auto& note : phrase)
        pluck (out, note, random);

    const auto peak = out.getMagnitude (0, out.getNumSamples());

    if (peak > 0.0f)
        out.applyGain (juce::Decibels::decibelsToGain (-6.0f) / peak);

    return out;
}
} // namespace zr7
