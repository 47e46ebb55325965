#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace orvane::testplugin
{

// A small editor of the plugin's own: its name over a slider bound to "gain".
// It knows nothing of the variant, so it is compiled once for all bundles.
class TestEditor final : public juce::AudioProcessorEditor
{
public:
    TestEditor (juce::AudioProcessor&, juce::RangedAudioParameter& gain);

    void paint (juce::Graphics&) override;
    void resized() override;

    static constexpr int width = 420, height = 260;

private:
    juce::Label title;
    juce::Slider gainSlider { juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight };
    juce::SliderParameterAttachment gainAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TestEditor)
};

} // namespace orvane::testplugin
