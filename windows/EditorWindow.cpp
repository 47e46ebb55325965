#include "windows/EditorWindow.h"

#include "windows/NativeWindow.h"

EditorWindow::EditorWindow()
    : juce::DocumentWindow ("Orvane VST", juce::Colours::darkgrey, juce::DocumentWindow::allButtons, true)
{
}

std::unique_ptr<EditorWindow> EditorWindow::forPlugin (juce::AudioProcessor& plugin)
{
    JUCE_ASSERT_MESSAGE_THREAD

    auto* editor = plugin.createEditorIfNeeded();

    if (editor == nullptr)
        editor = new juce::GenericAudioProcessorEditor (plugin);

    // Creating it may have brought up the plugin's own toolkit, and with
    // it the toolkit's idea of what an X error deserves.
    NativeWindow::keepErrorsHarmless();

    std::unique_ptr<EditorWindow> window (new EditorWindow());
    window->setUsingNativeTitleBar (true);
    window->setContentOwned (editor, true);
    window->setResizable (true, false);
    window->centreWithSize (window->getWidth(), window->getHeight());
    return window;
}

void EditorWindow::closeButtonPressed()
{
    // The window and the editor in it are kept for the next "editor".
    setVisible (false);
}

void EditorWindow::childBoundsChanged (juce::Component* child)
{
    if (child != nullptr && child == getContentComponent() && child->getBounds().isEmpty())
        return;

    juce::DocumentWindow::childBoundsChanged (child);
}
