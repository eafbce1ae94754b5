#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** Binds a slider to a parameter as the framework's slider attachment does (the parameter's
    range, skew and grid, its text, double-click to its default, one change gesture per drag)
    but takes the parameter's changes by poll. It never listens on the parameter: a host that
    automates it from its audio thread then makes that thread post nothing to this one (the
    framework's attachment posts a message for every change, allocating on the audio thread
    and taking the message queue's locks). The owner calls poll() from its timer. */
class PolledSliderAttachment : private juce::Slider::Listener
{
public:
    PolledSliderAttachment (juce::RangedAudioParameter&, juce::Slider&);
    ~PolledSliderAttachment() override;

    /** Moves the slider to the parameter's value if that has changed since it was last shown,
        without sending it back to the host. */
    void poll();

private:
    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;

    /** Shows the parameter's value, normalised, on the slider. */
    void show (float value);

    juce::RangedAudioParameter& parameter;
    juce::Slider& slider;
    float shownValue = 0.0f;
    bool showing = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PolledSliderAttachment)
};
