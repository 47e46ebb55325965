#pragma once

#include <juce_core/juce_core.h>

/**
    Where plugins are installed, and the plugin files found there.
*/
namespace PluginFolders
{
    /** Any thread: the folders VST3 and VST2 plugins are installed in on this
        system, for the current user and for all users, whether they exist or
        not. On Windows: %CommonProgramFiles%\VST3, %ProgramFiles%\VSTPlugins,
        %ProgramFiles%\Steinberg\VSTPlugins, %CommonProgramFiles%\VST2 and
        %CommonProgramFiles%\Steinberg\VST2. On Linux: ~/.vst3, /usr/lib/vst3,
        /usr/local/lib/vst3, ~/.vst, /usr/lib/vst, /usr/local/lib/vst and
        /usr/lib/lxvst. */
    juce::StringArray defaultFolders();

    /** Any thread: the plugin files in these folders and every folder below
        them, each once, folder by folder in the order given and by name within
        a folder, so that the same tree always gives the same list. A VST3
        bundle (a folder named *.vst3) is one entry, never looked into; a VST2
        module is a *.so file (*.dll on Windows). A folder reached again, by a
        link or a link loop, is not listed again; a folder that does not exist
        or cannot be read gives nothing; a plugin file named in place of a
        folder is listed itself. Names are absolute paths. */
    juce::StringArray findPluginFiles (const juce::StringArray& folders);
}
