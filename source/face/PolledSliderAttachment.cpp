/*
 * Binds a slider to a ranged parameter in both directions without listening on the parameter.
 * poll(), called by the owner, pulls the parameter's 0 to 1 value and moves the slider through
 * show(). The slider's listener callbacks send the user's moves and drags back to the host. The
 * `showing` flag is set only while show() writes the slider, so those writes never return to the
 * host as changes. shownValue lets poll() skip values it has already shown.
 */
#include "PolledSliderAttachment.h"

#include <cmath>

PolledSliderAttachment::PolledSliderAttachment (juce::RangedAudioParameter& parameterIn, juce::Slider& sliderIn) :
    parameter (parameterIn),
    slider (sliderIn)
{
    auto& p = parameter;
    slider.valueFromTextFunction = [&p] (const juce::String& text)
    { return (double) p.convertFrom0to1 (p.getValueForText (text)); };
    slider.textFromValueFunction = [&p] (double value)
    { return p.getText (p.convertTo0to1 ((float) value), 0); };
    slider.setDoubleClickReturnValue (true, parameter.convertFrom0to1 (parameter.getDefaultValue()));

    // The slider works in the parameter's own units through the parameter's own range, so
    // that a drag lands on the values the parameter can hold.
    auto range = parameter.getNormalisableRange();

    // Each lambda changes its own copy of the parameter's range to the bounds the slider passes
    // in, then converts through it, so the slider keeps the parameter's mapping, skew and
    // snapping.
    juce::NormalisableRange<double> sliderRange{
        (double) range.start,
        (double) range.end,
        [range] (double start, double end, double normalised) mutable
        {
            range.start = (float) start;
            range.end = (float) end;
            return (double) range.convertFrom0to1 ((float) normalised);
        },
        [range] (double start, double end, double mapped) mutable
        {
            range.start = (float) start;
            range.end = (float) end;
            return (double) range.convertTo0to1 ((float) mapped);
        },
        [range] (double start, double end, double mapped) mutable
        {
            range.start = (float) start;
            range.end = (float) end;
            return (double) range.snapToLegalValue ((float) mapped);
        }};
    sliderRange.interval = range.interval;
    sliderRange.skew = range.skew;
    sliderRange.symmetricSkew = range.symmetricSkew;
    slider.setNormalisableRange (sliderRange);

    // The listener is added only after this first show, so the starting value is never sent to the
    // host.
    show (parameter.getValue());
    slider.valueChanged();
    slider.addListener (this);
}

PolledSliderAttachment::~PolledSliderAttachment()
{
    slider.removeListener (this);
}

void PolledSliderAttachment::poll()
{
    const auto value = parameter.getValue();

    // NaN never equals itself: a parameter holding one is shown once, not at every poll.
    const auto unchanged = value == shownValue || (std::isnan (value) && std::isnan (shownValue));

    if (!unchanged)
        show (value);
}

void PolledSliderAttachment::show (float value)
{
    shownValue = value;
    // The flag returns to its earlier value when this scope ends, so nested shows stay covered.
    const juce::ScopedValueSetter<bool> showingValue (showing, true);
    // The notification must be synchronous: sliderValueChanged then runs while `showing` is still
    // true. An asynchronous one would arrive after the flag was reset and echo the value to the
    // host.
    slider.setValue (parameter.convertFrom0to1 (value), juce::sendNotificationSync);
}

void PolledSliderAttachment::sliderValueChanged (juce::Slider*)
{
    if (showing)
        return;

    const auto value = parameter.convertTo0to1 ((float) slider.getValue());

    // When the slider lands on the value the parameter already holds, for example after snapping,
    // nothing is sent to the host.
    if (parameter.getValue() != value)
        parameter.setValueNotifyingHost (value);
}

void PolledSliderAttachment::sliderDragStarted (juce::Slider*)
{
    parameter.beginChangeGesture();
}

void PolledSliderAttachment::sliderDragEnded (juce::Slider*)
{
    parameter.endChangeGesture();
}
