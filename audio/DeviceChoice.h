#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

/**
    An output device as the parent names it: the device layer's type and
    device names ("JACK", "system"), and the rate and block size it should
    play at (0: the device's own choice). Plain values, any thread.
*/
struct DeviceChoice
{
    juce::String type, name;
    double sampleRate = 0;
    int blockSize = 0;

    /** The device as it plays now: its names, rate and block size. */
    static DeviceChoice of (juce::AudioIODevice& device)
    {
        return { device.getTypeName(), device.getName(), device.getCurrentSampleRate(), device.getCurrentBufferSizeSamples() };
    }

    /** The same device, whatever its rate and block size. */
    bool namesSameDevice (const DeviceChoice& other) const { return type == other.type && name == other.name; }

    /** "<type>: <name>", as the stderr lines name a device. */
    juce::String describe() const { return type + ": " + name; }

    bool operator== (const DeviceChoice& other) const
    {
        return namesSameDevice (other) && sampleRate == other.sampleRate && blockSize == other.blockSize;
    }

    bool operator!= (const DeviceChoice& other) const { return ! operator== (other); }
};
