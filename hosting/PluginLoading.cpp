#include "app/ExpectedJuceAssertion.h"
#include "app/Host.h"

#include "hosting/PluginScanner.h"
#include "hosting/StateFileNaming.h"
#include "hosting/StateText.h"

#if JUCE_LINUX || JUCE_BSD
 #include <fcntl.h>
 #include <unistd.h>
#endif
#include "windows/NativeWindow.h"

namespace
{
    // The parent shows these to its users as they are (UTF-8 source text).
    const auto noPluginFound   = juce::String::fromUTF8 ("Nenhum instrumento VST encontrado neste arquivo.");
    const auto noAudioDevice   = juce::String::fromUTF8 ("Dispositivo de áudio indisponível.");
    const auto notAnInstrument = juce::String::fromUTF8 ("Selecione um instrumento VST com entrada MIDI e saída de áudio.");
}

void Host::loadPlugin (const juce::var& command)
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto path = command["path"].toString();

    // The same file again only takes a new state; nothing is reloaded.
    if (plugin != nullptr && pluginPath.equalsIgnoreCase (path))
    {
        restoreStateFromMessage (command);
        sendStatus (true, plugin->getName());
        return;
    }

    // A child process asks the formats, so that a broken module cannot take
    // the host, and the plugin playing in it, down with it.
    juce::OwnedArray<juce::PluginDescription> types;
    PluginScanner::findTypesInChildProcess (path, types);

    if (types.isEmpty())
    {
        sendStatus (false, noPluginFound);
        return;
    }

    // Not while the device is lost: the plugin is prepared when a device starts.
    auto* device = deviceWatch.playingDevice();

    if (device == nullptr)
    {
        sendStatus (false, noAudioDevice);
        return;
    }

    const auto blockSize = device->getCurrentBufferSizeSamples();
    const auto sampleRate = device->getCurrentSampleRate();

    juce::String error;
    auto instance = formatManager.createPluginInstance (*types.getFirst(), sampleRate, blockSize, error);

    // Whatever the plugin set up while it was created must not be able to end us.
    NativeWindow::keepErrorsHarmless();

    if (instance == nullptr)
    {
        sendStatus (false, error);
        return;
    }

    // Judged as created, before its buses are enabled.
    if (! instance->acceptsMidi() || instance->getTotalNumOutputChannels() == 0)
    {
        sendStatus (false, notAnInstrument);
        return;
    }

    // The swap. The outgoing plugin saves its state while it still plays; its
    // editor goes before it; the player lets go of it before it is destroyed.
    saveState();
    editorWindow.reset();
    player.play (nullptr);
    retirePlugin (std::move (plugin));
    plugin = std::move (instance);
    plugin->enableAllBuses();
    pluginPath = path;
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
    // written to now, can only be found ready at the start of a later turn:
    // its callback is where the outgoing plugins are destroyed.
    static const auto laterTurn = []
    {
        int fds[2];

        if (::pipe2 (fds, O_CLOEXEC | O_NONBLOCK) != 0)
            return -1;

        juce::LinuxEventLoop::registerFdCallback (fds[0], [readEnd = fds[0]] (int)
        {
            char drained[64];
            while (::read (readEnd, drained, sizeof (drained)) > 0) {}

            if (auto* host = dynamic_cast<Host*> (juce::JUCEApplication::getInstance()))
            {
                const auto expected = vst3RunLoopLeftoverExpected();
                host->retiredPlugins.clear();
            }
        });

        return fds[1];
    }();

    if (laterTurn >= 0)
    {
        retiredPlugins.push_back (std::move (outgoing));
        const char wake = 1;
        [[maybe_unused]] const auto written = ::write (laterTurn, &wake, 1);
    }
   #endif

    const auto expected = vst3RunLoopLeftoverExpected();
    outgoing.reset(); // elsewhere, or without the pipe: at once
}
