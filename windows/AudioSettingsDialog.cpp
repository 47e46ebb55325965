#include "windows/AudioSettingsDialog.h"

namespace AudioSettingsDialog
{
juce::Component* open (juce::AudioDeviceManager& devices)
{
    JUCE_ASSERT_MESSAGE_THREAD

    juce::DialogWindow::LaunchOptions options;

    auto* selector = new juce::AudioDeviceSelectorComponent (devices,
                                                             0, 0,      // inputs
                                                             2, 2,      // outputs: kept at a stereo pair
                                                             false,     // MIDI inputs
                                                             false,     // MIDI output
                                                             true,      // channels as stereo pairs
                                                             false);    // advanced options in view
    selector->setSize (500, 450);
    options.content.setOwned (selector);
    options.dialogTitle = juce::String::fromUTF8 ("Áudio do VST");
    options.dialogBackgroundColour = juce::Colours::darkgrey;
    options.useNativeTitleBar = true;

    // Modal, and deleted by JUCE when it is dismissed.
    return options.launchAsync();
}

void closeAll()
{
    JUCE_ASSERT_MESSAGE_THREAD

    // An open drop-down list is a modal window of its own, which belongs to its
    // menu: JUCE deletes it with the menu, at the latest when JUCE shuts down.
    // So it is only dismissed here, never deleted.
    juce::PopupMenu::dismissAllActiveMenus();

    // What stays modal are the dialogs. The modal-component manager deletes a
    // dismissed dialog from the message loop, which has ended by now, and a
    // dialog refers to the device manager: deleting one ends its modal state,
    // and the manager lets go of it.
    auto* modal = juce::ModalComponentManager::getInstanceWithoutCreating();

    if (modal == nullptr)
        return;

    juce::Array<juce::Component::SafePointer<juce::DialogWindow>> dialogs;

    for (int i = 0; i < modal->getNumModalComponents(); ++i)
        if (auto* dialog = dynamic_cast<juce::DialogWindow*> (modal->getModalComponent (i)))
            dialogs.add (dialog);

    for (auto& dialog : dialogs)
        delete dialog.getComponent();
}
}
