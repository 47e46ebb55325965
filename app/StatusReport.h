#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/**
    What the "status" command tells the parent: the loaded plugin, whether a
    recording runs, and the device the host plays on. Plain values, gathered
    by the host on the message thread and turned into the reply here.
*/
struct StatusReport
{
    struct Plugin
    {
        juce::String name, path;    ///< the plugin's name, and its path as "load" named it
        juce::String id;            ///< its type's identifier, as the plugin list names it
    };

    struct Device
    {
        juce::String type, name;    ///< the device layer's names ("JACK", "system")
        double sampleRate = 0;
        int blockSize = 0;
    };

    std::optional<Plugin> plugin;   ///< none while no plugin is loaded
    bool recording = false;
    std::optional<Device> device;   ///< none while the device is lost
    std::optional<Device> chosenDevice;  ///< the device the parent chose last, none before it chose one

    /** The reply, its keys always in this order:
        {"ok": true, "plugin": {"name", "path", "id"} or null, "recording": bool,
         "device": {"type", "name", "sampleRate", "blockSize"} or null,
         "chosenDevice": the same or null}.
        A whole sample rate is written without a fraction (48000, not 48000.0).
    */
    juce::var toReply() const;

    /** {"type", "name", "sampleRate", "blockSize"}, or null for none. */
    static juce::var describe (const std::optional<Device>& device);

    /** A sample rate as the replies write it: a whole rate without a fraction. */
    static juce::var rate (double sampleRate);
};
