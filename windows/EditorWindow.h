#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

/**
    The plugin editor's window: the plugin's own editor, or a generic one for
    a plugin without. Closing it only hides it: the window and the editor in
    it are kept until the plugin goes (the owner deletes the window before the
    plugin it shows). Message thread only.
*/
class EditorWindow : public juce::DocumentWindow
{
public:
    /** A window holding an editor for `plugin`, centred, not yet shown
        (OwnedWindows::showOwnedBy shows it). */
    static std::unique_ptr<EditorWindow> forPlugin (juce::AudioProcessor& plugin);

    void closeButtonPressed() override;

    /** A plugin's editor may have no size for a moment (a VST2 editor while
        it opens its view again): the window then keeps its size rather than
        shrinking to its borders, and follows the editor once it has one. */
    void childBoundsChanged (juce::Component* child) override;

private:
    EditorWindow();
};
