#pragma once

#include "audio/DeviceChoice.h"

#include <ostream>
#include <vector>

/**
    Opening and listing the output devices JUCE's device types offer, always
    with two output channels and no input. Message thread only.

    A device is opened through the manager's own device-setup path, with the
    type set directly: the manager's way of changing the type
    (setCurrentAudioDeviceType) waits 1.5 s after closing a device.
*/
namespace DeviceOpening
{
    /** Opens `choice` (its rate and block size, or the device's own when
        0); returns the device layer's error text, empty when it plays. On
        failure no device is open. */
    juce::String open (juce::AudioDeviceManager& manager, const DeviceChoice& choice);

    /** Opens the default output of the manager's first type that has
        devices; when that fails, the default output of each other type in
        turn, saying so on `report` when given. Returns the first type's error
        text when none opens, empty when one plays. */
    juce::String openDefault (juce::AudioDeviceManager& manager, std::ostream* report);

    /** The type of that name, or nullptr. */
    juce::AudioIODeviceType* findType (juce::AudioDeviceManager& manager, const juce::String& typeName);

    /** Whether `type` lists an output of that name, after listing its devices again. */
    bool listsOutput (juce::AudioIODeviceType& type, const juce::String& name);

    /** Whether the chosen device could open now: listed by its type, and a
        device made for it (not opened, not started) has outputs and rates.
        Never touches the device that plays. */
    bool canOpen (juce::AudioDeviceManager& manager, const DeviceChoice& choice);

    /** One output device as "devices" lists it. */
    struct Offer
    {
        juce::String type, name;
        juce::Array<double> sampleRates;
        juce::Array<int> blockSizes;
    };

    /** Every output of every type, with the rates and block sizes each takes.
        The playing device's are read from it; another device of the same
        JACK server takes the same; any other is asked through a device made
        for it and never started, so the playing device is not disturbed. */
    std::vector<Offer> list (juce::AudioDeviceManager& manager);
}
