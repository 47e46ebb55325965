#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

/**
    The audio-settings dialog: JUCE's device selector for the host's device
    manager, kept at one stereo output and no inputs. Modal, and deleted by
    JUCE when it is dismissed. Message thread only.
*/
namespace AudioSettingsDialog
{
    /** Opens a new dialog; returns it (owned by JUCE), or nullptr. */
    juce::Component* open (juce::AudioDeviceManager& devices);

    /** Closes every dialog, and any drop-down menu, still open: at shut-down,
        after the message loop has ended, before the device manager goes. */
    void closeAll();
}
