#include "TestEditor.h"

namespace orvane::testplugin
{

TestEditor::TestEditor (juce::AudioProcessor& owner, juce::RangedAudioParameter& gain)
    : AudioProcessorEditor (owner),
      gainAttachment (gain, gainSlider)
{
    title.setText (owner.getName(), juce::dontSendNotification);
    title.setFont (juce::Font (22.0f, juce::Font::bold));
    title.setJustificationType (juce::Justification::centred);
    title.setColour (juce::Label::textColourId, juce::Colours::white);
    addAndMakeVisible (title);

    gainSlider.setName ("gain");
    addAndMakeVisible (gainSlider);

    setSize (width, height);
}

void TestEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff1e2228));
}

void TestEditor::resized()
{
    auto area = getLocalBounds().reduced (24);
    title.setBounds (area.removeFromTop (area.getHeight() / 2));
    gainSlider.setBounds (area.withSizeKeepingCentre (area.getWidth(), 40));
}

} // namespace orvane::testplugin
