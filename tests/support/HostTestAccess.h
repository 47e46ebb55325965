#pragma once

// The one way the unit tests reach inside the application object: making one,
// and installing a plugin instance and its state file directly, for what no
// plugin file can show end to end.

#include "app/Host.h"

struct HostTestAccess
{
    /** An application object made as the entry point makes one: JUCE asserts
        that it is created only where a factory for it has been registered. */
    static std::unique_ptr<Host> makeHost()
    {
        juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return new Host(); };
        auto host = std::make_unique<Host>();
        juce::JUCEApplicationBase::createInstance = nullptr;
        return host;
    }

    /** Makes `instance` the loaded plugin, with `stateFile` as its state file. */
    static void install (Host& host, std::unique_ptr<juce::AudioPluginInstance> instance, const juce::File& stateFile)
    {
        host.plugin.replace (std::move (instance), {}, {}, true, stateFile);
    }
};
