#include "app/Host.h"

#include "app/CommandReader.h"
#include "app/QuitSignals.h"
#include "app/RenderMode.h"
#include "app/Replies.h"
#include "app/ReplyChannel.h"
#include "app/ScanMode.h"
#include "hosting/PluginScanner.h"
#include "support/ReplyFormat.h"
#include "windows/AudioSettingsDialog.h"

// Both come from the build's project name and version (CMakeLists.txt).
const juce::String Host::getApplicationName()    { return JUCE_APPLICATION_NAME_STRING; }
const juce::String Host::getApplicationVersion() { return JUCE_APPLICATION_VERSION_STRING; }

void Host::initialise (const juce::String&)
{
    // As the system handed them over (on Windows from the UTF-16 command line).
    const auto arguments = getCommandLineParameterArray();

    // A host started by another to scan a plugin file does only that.
    PluginScanner::runScanIfRequested (arguments);

    // The plugin list: no device, no commands, only the list on stdout.
    if (ScanMode::isRequested (arguments))
    {
        ignoreBrokenPipe();
        setApplicationReturnValue (ScanMode::runFromCommandLine (arguments));
        quit();
        return;
    }

    // The offline render: no device, no commands, its own lines on stdout.
    if (RenderMode::isRequested (arguments))
    {
        ignoreBrokenPipe();
        setApplicationReturnValue (RenderMode::runFromCommandLine (arguments));
        quit();
        return;
    }

    // A parent that closes our stdout must not kill us with SIGPIPE, and a
    // termination signal should shut down as cleanly as "quit" does.
    ignoreBrokenPipe();
    routeTerminationSignalsToSystemQuit();

    // From here on, what plugins print goes to stderr, never into the replies.
    ReplyChannel::claimStandardOutput();

    formatManager.addFormat (new juce::VST3PluginFormat());
    formatManager.addFormat (new juce::VSTPluginFormat());

    auto error = DeviceWatch::openDefaultOutput (deviceManager);

    if (error.isNotEmpty())
    {
        ReplyChannel::writeLine (ReplyFormat::toJsonLine (Replies::status (false, error)));
        quit();
        return;
    }

    deviceManager.addAudioCallback (&player);
    deviceWatch.tellLossAndReturn ([this] (bool back, const juce::String& device) { tellDevice (back, device); });
    deviceWatch.start();

    CommandReader::start (live,
                          [] (const juce::var& command, double arrivalTime)
                          {
                              if (auto* host = dynamic_cast<Host*> (juce::JUCEApplication::getInstance()))
                                  host->handleCommand (command, arrivalTime);
                          },
                          [] (const juce::var& command, LiveCommands::Taken taken)
                          {
                              if (auto* host = dynamic_cast<Host*> (juce::JUCEApplication::getInstance()))
                                  host->answerLiveCommand (command, taken);
                          });
}

void Host::shutdown()
{
    // The reader may still be reading: nothing more reaches the player from it.
    live->close();

    // No device is opened again while the host takes itself apart.
    deviceWatch.stop();

    // However the plugin behaves, the ending asked for comes within a few
    // seconds: a plugin stuck in its audio callback now ends the process, with
    // exit code 0, once it has held the ending for a short while.
    player.hostEnding();

    // First what does not depend on the plugin: the recording is complete
    // whatever the plugin does next.
    player.recorder().stop();

    saveState();
    player.endingSaved();
    editorWindow.reset();
    AudioSettingsDialog::closeAll();

    if (! player.play (nullptr, std::chrono::milliseconds ((int) (PluginWatchdog::stuckWhileEnding * 1000))))
        player.endWithStuckPlugin (0);

    deviceManager.removeAudioCallback (&player);
    pluginWatch.unwatch();
    plugin.unload();
}
