#pragma once

/** What the echo sounds like: the knobs' curves, where the glides start and how fast they
    go, the low-pass in the feedback path and the line's length. Framework-free, so that the
    engine, its tests and the benchmarks' peer all build the same effect to these numbers. */
namespace zr7::engine
{
// The same literal, and so the same float, as juce::MathConstants<float>::twoPi; the
// processor checks the two agree.
constexpr float twoPi = static_cast<float> (2 * 3.141592653589793238L);

// The knobs' curves: 20 ms x 50^time, and feedback^1.5 x 0.8.
constexpr float timeCurveBase = 50.0f;
constexpr float baseDelayMs = 20.0f;
constexpr float feedbackExponent = 1.5f;
constexpr float feedbackScale = 0.8f;

// Where the glides start (the knobs' defaults through the curves), and how fast they go.
constexpr float startDelaySeconds = 0.14142136f;
constexpr float startFeedbackGain = 0.16565023f;
constexpr float startLevel = 0.5f;
constexpr float delaySmoothingSeconds = 0.025f;
constexpr float gainSmoothingSeconds = 0.01f;

constexpr float lowpassCutoffHz = 3500.0f;
constexpr float lowpassConstant = twoPi * lowpassCutoffHz; // 21991.148

// The line: about 1.05 s of samples plus a small margin (the delay stays short of its end
// by the line's own clamp margin).
constexpr float lineFactor = 1.05f;
constexpr int lineFloor = 60;
constexpr int lineMargin = 4;
} // namespace zr7::engine
