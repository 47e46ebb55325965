#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/**
    Keeps a plugin's module loaded for the life of the process once a plugin
    has been made from it.

    JUCE's VST2 host unloads a module when its last instance goes. A module
    that brought a toolkit of its own cannot always be loaded again in the
    same process: amsynth's GTK editor, shown after amsynth was swapped away
    and back, ends the process (GTK's types are registered a second time).
    Hosts that live with such plugins never unload a module, and nor do we.
    (JUCE's VST3 host already keeps every module it opened until the end.)
*/
namespace KeptModules
{
    /** Message thread: marks the module the plugin was made from, which is
        loaded now, never to be unloaded. */
    void keepLoaded (const juce::PluginDescription& plugin);
}
