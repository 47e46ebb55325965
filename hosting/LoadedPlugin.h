#pragma once

#include "hosting/LaterTurnDisposal.h"
#include "hosting/StateText.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

class LoopWakeUp;

/**
    The plugin the host has loaded: the instance, the file and type it was
    loaded from, its state file, and the instances it replaced on their way
    out. Message thread only.

    The host takes the instance out of the player before it replaces or
    unloads it: this class never touches the audio thread.
*/
class LoadedPlugin
{
public:
    LoadedPlugin();
    ~LoadedPlugin();

    /** The instance, or nullptr while none is loaded. */
    juce::AudioPluginInstance* get() const noexcept     { return instance.get(); }

    /** The path as "load" named it; empty while none is loaded. */
    const juce::String& path() const noexcept           { return pluginPath; }

    /** The loaded type's identifier in the plugin list (PluginListing::identifierOf);
        empty while none is loaded. */
    const juce::String& typeId() const noexcept         { return pluginId; }

    /** Which of its parameters stand for MIDI controllers
        (PluginParameters::midiControllerStandInsOf), learnt as it was loaded. */
    const std::vector<bool>& midiControllerStandIns() const noexcept { return standIns; }

    /** The names of its programs where it names them only when current
        (PluginPrograms::learnNames), learnt as it was loaded; else empty. */
    const juce::StringArray& learntProgramNames() const noexcept { return programNames; }

    /** Whether `path` and `id` name the loaded type: the same file (as the
        system names files, PluginPaths), and the same identifier, or none
        while the file's first type is loaded. */
    bool isSameType (const juce::String& path, const juce::String& id) const;

    /** Makes `next` the loaded plugin, with all its buses enabled; the one it
        replaces is retired (see below). `typeId` is its identifier in the
        plugin list, `isFirstType` whether it is the file's first type, and
        `stateFile` where its state is kept (none: juce::File()). */
    void replace (std::unique_ptr<juce::AudioPluginInstance> next, const juce::String& path,
                  const juce::String& typeId, bool isFirstType, const juce::File& stateFile);

    /** Gives the plugin a state text, as the "state" reply gives it. Returns
        false, changing nothing, for a text that does not decode or that holds
        another plugin's state (see applyState). */
    bool applyStateText (const juce::String& text);

    /** Gives the plugin the state in its state file, if there is one to read
        that holds this plugin's state. */
    void applySavedState();

    /** Whether the plugin has a state file to keep its state in. */
    bool hasStateFile() const noexcept                  { return stateFile != juce::File(); }

    /** The plugin's state as it gives it now. */
    juce::MemoryBlock currentState() const;

    /** Writes a state the plugin gave to its state file, if it has one (an
        empty state never replaces a saved one). A failed write is reported on
        standard error and otherwise ignored. */
    void saveState (const juce::MemoryBlock& state) const;

    /** Destroys the instance and every retired one (shut-down, once the
        player has let go and no callback of the message loop can run). */
    void unload();

private:
    /** Gives the plugin a state, unless the state names another plugin
        (StateOwner), which is refused with one line on stderr naming
        `whereFrom`. The plugin does not render meanwhile. */
    bool applyState (const StateText::Decoded& state, const juce::String& whereFrom);

    /** Destroys an instance that a swap replaced on a later turn of the
        message loop than this one. JUCE 7.0.5's VST3 host frees its run loop
        with the last VST3 instance, while a callback of that run loop,
        fetched for the current turn before the instance went (its editor's
        descriptor was ready), may still be called after it: destroying the
        instance in this turn is a use after free. */
    void retire (std::unique_ptr<juce::AudioPluginInstance> outgoing);

    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::String pluginPath;
    juce::String pluginId;          ///< the loaded type's identifier (PluginListing::identifierOf)
    bool pluginIsFirstType = false; ///< the loaded type is the first one in its file
    juce::File stateFile;
    std::vector<bool> standIns;     ///< see midiControllerStandIns
    juce::StringArray programNames; ///< see learntProgramNames

    LaterTurnDisposal<juce::AudioPluginInstance> retired;
    std::unique_ptr<LoopWakeUp> laterTurn;  ///< made at the first retirement

    JUCE_DECLARE_NON_COPYABLE (LoadedPlugin)
};
