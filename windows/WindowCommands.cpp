#include "app/Host.h"

#include "windows/NativeWindow.h"
#include "windows/OwnerHandle.h"

#include <iostream>

namespace
{
    /** Without a window system JUCE "shows" windows without a native peer, and
        embedding a plugin's editor then crashes: the commands are skipped.
        Called before any window is made, which also readies the display for
        JUCE's windows (NativeWindow_x11.cpp). */
    bool canShowWindows()
    {
        if (NativeWindow::isWindowSystemAvailable())
            return true;

        static bool told = false;

        if (! told)
            std::cerr << "No window system (no X display): \"editor\" and \"audio\" do nothing" << std::endl;

        told = true;
        return false;
    }
}

Host::Window::Window()
    : juce::DocumentWindow ("Orvane VST", juce::Colours::darkgrey, juce::DocumentWindow::allButtons, true)
{
}

void Host::Window::closeButtonPressed()
{
    // The window and the editor in it are kept for the next "editor".
    setVisible (false);
}

void Host::Window::childBoundsChanged (juce::Component* child)
{
    if (child != nullptr && child == getContentComponent() && child->getBounds().isEmpty())
        return;

    juce::DocumentWindow::childBoundsChanged (child);
}

// Message thread.
void Host::showEditor (const juce::var& command)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (! canShowWindows())
        return;

    if (editorWindow == nullptr)
    {
        auto* editor = plugin->createEditorIfNeeded();

        if (editor == nullptr)
            editor = new juce::GenericAudioProcessorEditor (*plugin);

        // Creating it may have brought up the plugin's own toolkit, and with
        // it the toolkit's idea of what an X error deserves.
        NativeWindow::keepErrorsHarmless();

        auto window = std::make_unique<Window>();
        window->setUsingNativeTitleBar (true);
        window->setContentOwned (editor, true);
        window->setResizable (true, false);
        window->centreWithSize (window->getWidth(), window->getHeight());
        window->setVisible (true);
        editorWindow = std::move (window);
    }

    showWindow (*editorWindow, command);

    // Some plugins bring up their toolkit only once their editor is on screen.
    NativeWindow::keepErrorsHarmless();
}

// Message thread.
void Host::showAudioSettings (const juce::var& command)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (! canShowWindows())
        return;

    juce::DialogWindow::LaunchOptions options;

    auto* selector = new juce::AudioDeviceSelectorComponent (deviceManager,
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
    if (auto* dialog = options.launchAsync())
        showWindow (*dialog, command);
}

// Message thread; at shut-down, after the message loop has ended.
void Host::closeAudioSettings()
{
    JUCE_ASSERT_MESSAGE_THREAD

    // An open drop-down list is a modal window of its own, which belongs to its
    // menu: JUCE deletes it with the menu, at the latest when JUCE shuts down.
    // So it is only dismissed here, never deleted.
    juce::PopupMenu::dismissAllActiveMenus();

    // What stays modal are the dialogs. The modal-component manager deletes a
    // dismissed dialog from the message loop, which has ended by now, and a
    // dialog refers to deviceManager: deleting one ends its modal state, and
    // the manager lets go of it.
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

// Message thread.
void Host::showWindow (juce::Component& window, const juce::var& command)
{
    JUCE_ASSERT_MESSAGE_THREAD

    window.setVisible (true);

    const auto owner = ownerHandleFrom (command);

    if (auto* peer = window.getPeer())
    {
        auto* handle = peer->getNativeHandle();
        NativeWindow::setOwnerIfLive (handle, owner);
        NativeWindow::raiseToTop (handle);
        NativeWindow::requestForeground (handle);
    }

    window.toFront (true);
}
