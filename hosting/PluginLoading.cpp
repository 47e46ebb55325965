#include "app/ExpectedJuceAssertion.h"
#include "app/Host.h"

#include "hosting/InstrumentRule.h"
#include "hosting/KeptModules.h"
#include "hosting/LoadTexts.h"
#include "hosting/PluginListing.h"
#include "hosting/PluginPaths.h"
#include "hosting/PluginScanner.h"
#include "hosting/StateFileNaming.h"
#include "hosting/StateText.h"
#include "hosting/Vst2Opening.h"

#if JUCE_LINUX || JUCE_BSD
 #include <fcntl.h>
 #include <unistd.h>
#endif
#include "windows/NativeWindow.h"

namespace
{
   #if JUCE_LINUX || JUCE_BSD
    /** Makes the pipe's read end ready for the message loop's next poll. */
    void askForTurn (int pipeWriteEnd)
    {
        const char wake = 1;
        [[maybe_unused]] const auto written = ::write (pipeWriteEnd, &wake, 1);
    }
   #endif
}

void Host::loadPlugin (const juce::var& command)
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto path = PluginPaths::withoutTrailingSeparators (command["path"].toString());

    // The plugin type asked for by its identifier, or the file's first type.
    const auto id = command["id"].toString();

    // The same type again only takes a new state; nothing is reloaded.
    if (plugin != nullptr && PluginPaths::nameTheSameFile (pluginPath, path)
         && (id.isEmpty() ? pluginIsFirstType : id == pluginId))
    {
        restoreStateFromMessage (command);
        sendStatus (true, plugin->getName());
        return;
    }

    // A child process asks the formats, so that a broken module cannot take
    // the host, and the plugin playing in it, down with it.
    juce::OwnedArray<juce::PluginDescription> types;
    const auto scan = PluginScanner::findTypesInChildProcess (path, types);

    const auto chosen = std::find_if (types.begin(), types.end(), [&] (const juce::PluginDescription* type)
    {
        return id.isEmpty() || PluginListing::identifierOf (*type) == id;
    });

    if (chosen == types.end())
    {
        sendStatus (false, scan == PluginScanner::Outcome::timedOut ? LoadTexts::tookTooLong
                         : scan == PluginScanner::Outcome::crashed  ? LoadTexts::crashedOpening
                                                                     : LoadTexts::noPluginFound);
        return;
    }

    // Not while the device is lost: the plugin is prepared when a device starts.
    auto* device = deviceWatch.playingDevice();

    if (device == nullptr)
    {
        sendStatus (false, LoadTexts::noAudioDevice);
        return;
    }

    const auto blockSize = device->getCurrentBufferSizeSamples();
    const auto sampleRate = device->getCurrentSampleRate();

    juce::String error;
    Vst2Opening::useDeviceFormat (sampleRate, blockSize);
    auto instance = formatManager.createPluginInstance (**chosen, sampleRate, blockSize, error);

    // Whatever the plugin set up while it was created must not be able to end us.
    NativeWindow::keepErrorsHarmless();

    if (instance == nullptr)
    {
        sendStatus (false, error);
        return;
    }

    KeptModules::keepLoaded (**chosen);

    // Judged as created, before its buses are enabled.
    if (! InstrumentRule::canPlay (*instance))
    {
        sendStatus (false, LoadTexts::notAnInstrument);
        return;
    }

    // The swap. The outgoing plugin saves its state while it still plays; its
    // editor goes before it; the player lets go of it before it is destroyed.
    saveState();
    editorWindow.reset();

    // A plugin stuck in its audio callback cannot be let go of, nor anything
    // swapped in behind it: the watchdog ends the host, as it would anyway.
    if (! player.play (nullptr))
        player.endWithStuckPlugin (PluginWatchdog::exitCode);

    retirePlugin (std::move (plugin));
    plugin = std::move (instance);
    plugin->enableAllBuses();
    pluginPath = path;
    pluginId = PluginListing::identifierOf (**chosen);
    pluginIsFirstType = chosen == types.begin();
    stateFile = StateFileNaming::stateFileFor (command["stateDirectory"].toString(), pluginPath);

    // The state is in place before the first block the new plugin renders.
    if (! restoreStateFromMessage (command) && stateFile.existsAsFile())
    {
        juce::MemoryBlock saved;

        // A file larger than a plugin can be handed (its count is an int) is
        // refused unread, like a state text with an impossible count.
        if (stateFile.getSize() <= StateText::maxStateBytes && stateFile.loadFileAsData (saved))
        {
            // As with a state from the command: a zero byte past the end, for
            // plugins that read their state as a C string.
            const auto size = (int) saved.getSize();
            saved.append ("", 1);
            plugin->setStateInformation (saved.getData(), size);
        }
    }

    player.play (plugin.get());
    sendStatus (true, plugin->getName());
}

// Message thread.
void Host::retirePlugin (std::unique_ptr<juce::AudioPluginInstance> outgoing)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (outgoing == nullptr)
        return;

   #if JUCE_LINUX || JUCE_BSD
    // JUCE's Linux message loop works in turns: it polls its descriptors,
    // then calls the callback of every one that was ready, and a posted
    // message is handled within the turn it was posted in. A pipe of our own,
    // written to now, can only be found ready at the start of a later turn.
    // Its callback may run in the same turn as the command that retired a
    // plugin, after it, so it destroys only what was retired before its
    // previous call (LaterTurnDisposal), and asks for one more turn while
    // anything is left.
    static const auto laterTurn = []
    {
        int fds[2];

        if (::pipe2 (fds, O_CLOEXEC | O_NONBLOCK) != 0)
            return -1;

        juce::LinuxEventLoop::registerFdCallback (fds[0], [readEnd = fds[0], writeEnd = fds[1]] (int)
        {
            char drained[64];
            while (::read (readEnd, drained, sizeof (drained)) > 0) {}

            if (auto* host = dynamic_cast<Host*> (juce::JUCEApplication::getInstance()))
            {
                const auto expected = vst3RunLoopLeftoverExpected();

                if (host->retiredPlugins.advance())
                    askForTurn (writeEnd);
            }
        });

        return fds[1];
    }();

    if (laterTurn >= 0)
    {
        retiredPlugins.add (std::move (outgoing));
        askForTurn (laterTurn);
    }
   #endif

    const auto expected = vst3RunLoopLeftoverExpected();
    outgoing.reset(); // elsewhere, or without the pipe: at once
}
