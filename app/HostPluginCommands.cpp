#include "app/Host.h"

#include "app/Replies.h"
#include "hosting/LoadTexts.h"
#include "hosting/PluginListing.h"
#include "hosting/PluginOpening.h"
#include "hosting/PluginParameters.h"
#include "hosting/PluginPaths.h"
#include "hosting/PluginPrograms.h"
#include "hosting/StateFileNaming.h"
#include "hosting/StateText.h"
#include "support/FileNameBytes.h"
#include "support/HostClock.h"
#include "windows/NativeWindow.h"

#include <thread>

// Message thread.
juce::var Host::loadPlugin (const juce::var& command)
{
    JUCE_ASSERT_MESSAGE_THREAD

    // The notes and mixes read after this line wait for it (LiveCommands):
    // they play once it is over, whatever it came to, on what it left playing.
    const juce::ScopeGuard releaseLiveCommands { [this] { live->loadDone (plugin.get() != nullptr); } };

    const auto path = PluginPaths::withoutTrailingSeparators (FileNameBytes::pathFromJson (command["path"]));

    // The plugin type asked for by its identifier, or the file's first type.
    const auto id = command["id"].toString();

    // The same type again only takes a new state; nothing is reloaded.
    if (plugin.isSameType (path, id))
    {
        restoreStateFromMessage (command);
        pluginWatch.takeAsKnown();
        return Replies::status (true, plugin.get()->getName());
    }

    const auto found = PluginOpening::findType (path, id);

    if (found.type == nullptr)
    {
        return Replies::status (false, found.error);
    }

    // Not while the device is lost: the plugin is prepared when a device starts.
    auto* device = deviceWatch.playingDevice();

    if (device == nullptr)
    {
        return Replies::status (false, LoadTexts::noAudioDevice);
    }

    auto opened = PluginOpening::open (formatManager, *found.type,
                                       device->getCurrentSampleRate(), device->getCurrentBufferSizeSamples());

    // Whatever the plugin set up while it was created must not be able to end us.
    NativeWindow::keepErrorsHarmless();

    if (opened.instance == nullptr)
    {
        return Replies::status (false, opened.error);
    }

    // The swap. The outgoing plugin saves its state while it still plays; its
    // editor goes before it; the player lets go of it before it is destroyed.
    saveState();
    editorWindow.reset();
    pluginWatch.unwatch();

    // A plugin stuck in its audio callback cannot be let go of, nor anything
    // swapped in behind it: the watchdog ends the host, as it would anyway.
    if (! player.play (nullptr))
        player.endWithStuckPlugin (PluginWatchdog::exitCode);

    plugin.replace (std::move (opened.instance), path, PluginListing::identifierOf (*found.type), found.isFirst,
                    StateFileNaming::stateFileFor (command["stateDirectory"].toString(), path));

    // The state is in place before the first block the new plugin renders.
    if (! restoreStateFromMessage (command))
        plugin.applySavedState();

    pluginWatch.watch (*plugin.get(), plugin.midiControllerStandIns());
    player.play (plugin.get());
    return Replies::status (true, plugin.get()->getName());
}

// Message thread.
bool Host::restoreStateFromMessage (const juce::var& command)
{
    JUCE_ASSERT_MESSAGE_THREAD

    auto* object = command.getDynamicObject();

    if (object == nullptr || ! object->hasProperty ("state"))
        return false;

    const auto& text = object->getProperty ("state");
    return text.isString() && plugin.applyStateText (text.toString());
}

// Message thread.
void Host::saveState()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (plugin.get() == nullptr || ! plugin.hasStateFile())
        return;

    letParameterChangesSettle();
    plugin.saveState (plugin.currentState());
}

// Message thread.
juce::var Host::stateReply()
{
    JUCE_ASSERT_MESSAGE_THREAD

    // Asked for once: the reply and the file hold the same state.
    letParameterChangesSettle();
    const auto state = plugin.currentState();
    plugin.saveState (state);

    auto* reply = new juce::DynamicObject();
    reply->setProperty ("ok", true);
    reply->setProperty ("state", StateText::encode (state));
    return juce::var (reply);
}

// The commands that reach a loaded plugin's programs and parameters without its
// editor. The plugin's state is its own: a program or value set here is in the
// next "state" reply and state file because the plugin gives it there. A
// VST3 plugin built with JUCE takes a value its host sets while it plays into
// its processor only at the next block, and writes its state from the
// processor; so a state asked for right after a change waits until a block
// has rendered with it (letParameterChangesSettle).

juce::var Host::programsReply()
{
    JUCE_ASSERT_MESSAGE_THREAD
    return PluginPrograms::listReply (*plugin.get(), plugin.learntProgramNames());
}

juce::var Host::selectProgram (const juce::var& command)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto reply = PluginPrograms::select (*plugin.get(), command);

    // The reply waits until a block has rendered with the new program: a
    // JUCE-built VST3 plugin selects it again on the audio thread at its next
    // block, which would undo a value the parent sets right after the reply
    // if both reached that block together.
    if ((bool) reply["ok"])
    {
        noteUnsettledParameters();
        letParameterChangesSettle();

        // The parent chose it, and what it brings: no events for them.
        pluginWatch.takeAsKnown();
    }

    return reply;
}

juce::var Host::parametersReply()
{
    JUCE_ASSERT_MESSAGE_THREAD
    return PluginParameters::listReply (*plugin.get(), plugin.midiControllerStandIns());
}

bool Host::setParameter (const juce::var& command)
{
    JUCE_ASSERT_MESSAGE_THREAD

    // Like "mix", no reply of its own: a parent dragging a knob sends dozens a
    // second. An unknown parameter or a value that is no number is ignored.
    juce::AudioProcessorParameter* set = nullptr;

    if (! PluginParameters::apply (*plugin.get(), command, plugin.midiControllerStandIns(), &set))
        return false;

    pluginWatch.parentSet (*set);

    noteUnsettledParameters();
    return true;
}

void Host::noteUnsettledParameters()
{
    JUCE_ASSERT_MESSAGE_THREAD
    samplesAtParameterChange = player.samplesPlayed();
    parametersUnsettled = true;
}

void Host::letParameterChangesSettle()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (! parametersUnsettled)
        return;

    parametersUnsettled = false;

    // A block callback that began after the change renders with it; once the
    // one after that has begun too, the first has finished. Callbacks do not
    // overlap, so two advances of the played-sample count seen after the
    // change are enough. A device that plays no more is not waited for long.
    const auto giveUpAt = hostClockMs() + 250.0;
    auto seen = samplesAtParameterChange;

    for (int advances = 0; advances < 2 && hostClockMs() < giveUpAt;)
    {
        const auto now = player.samplesPlayed();

        if (now != seen)
        {
            seen = now;
            ++advances;
            continue;
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
}
