#pragma once

// The one way the unit tests reach inside the application object: installing a
// plugin instance and its state file directly, for what no plugin file can show
// end to end.

#include "app/Host.h"

struct HostTestAccess
{
    /** Makes `instance` the loaded plugin, with `stateFile` as its state file. */
    static void install (Host& host, std::unique_ptr<juce::AudioPluginInstance> instance, const juce::File& stateFile)
    {
        host.plugin = std::move (instance);
        host.stateFile = stateFile;
    }
};
