#include "app/Host.h"

#include "app/MixCommands.h"
#include "app/Replies.h"
#include "app/ReplyChannel.h"
#include "app/StatusReport.h"
#include "support/ReplyFormat.h"
#include "windows/AudioSettingsDialog.h"
#include "windows/NativeWindow.h"
#include "windows/OwnedWindows.h"
#include "windows/OwnerHandle.h"

// Message thread.
void Host::handleCommand (const juce::var& command, double arrivalTime)
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto reply = runCommand (command, arrivalTime);

    if (! reply.isVoid())
        ReplyChannel::writeLine (ReplyFormat::toJsonLine (reply));
}

// Message thread. The names are tested in this order; the first match decides.
// A command that needs a plugin is ignored while none is loaded.
juce::var Host::runCommand (const juce::var& command, double arrivalTime)
{
    const auto type = command["type"].toString();
    const auto loaded = plugin.get() != nullptr;

    if (type == "load")
        return loadPlugin (command);

    if (type == "state" && loaded)
        return stateReply();

    if (type == "record-start")
        return startRecording (command);

    if (type == "record-stop")
        return stopRecording();

    if (type == "mix")
        player.toneStage().set (mixSettingsFromCommand (command));
    else if (type == "midi" && loaded)
    {
        if (const auto bytes = midiBytesFromCommand (command))
            player.midi().queue (*bytes, arrivalTime);
    }
    else if (type == "editor" && loaded)
        showEditor (command);
    else if (type == "audio")
        showAudioSettings (command);
    else if (type == "status")
        return statusReply();
    else if (type == "programs" && loaded)
        return programsReply();
    else if (type == "program" && loaded)
        return selectProgram (command);
    else if (type == "parameters" && loaded)
        return parametersReply();
    else if (type == "set-parameter" && loaded)
        setParameter (command);
    else if (type == "quit")
        quit();

    return {};
}

// Message thread.
juce::var Host::statusReply()
{
    JUCE_ASSERT_MESSAGE_THREAD

    StatusReport report;

    if (auto* instance = plugin.get())
        report.plugin = StatusReport::Plugin { instance->getName(), plugin.path() };

    report.recording = player.recorder().isRecording();

    if (auto* device = deviceWatch.playingDevice())
        report.device = StatusReport::Device { device->getTypeName(), device->getName(),
                                               device->getCurrentSampleRate(), device->getCurrentBufferSizeSamples() };

    return report.toReply();
}

// Message thread.
juce::var Host::startRecording (const juce::var& command)
{
    JUCE_ASSERT_MESSAGE_THREAD

    auto* device = deviceWatch.playingDevice();
    const auto path = command["path"].toString();

    // An empty path would name the working directory itself.
    const auto started = device != nullptr
                      && path.isNotEmpty()
                      && player.recorder().start (juce::File::getCurrentWorkingDirectory().getChildFile (path),
                                                  device->getCurrentSampleRate());

    return Replies::status (started, "Gravacao VST");
}

// Message thread.
juce::var Host::stopRecording()
{
    JUCE_ASSERT_MESSAGE_THREAD

    player.recorder().stop();
    return Replies::status (! player.recorder().failed(), "Gravacao VST finalizada");
}

// Message thread.
void Host::showEditor (const juce::var& command)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (! OwnedWindows::canShowWindows())
        return;

    if (editorWindow == nullptr)
        editorWindow = EditorWindow::forPlugin (*plugin.get());

    OwnedWindows::showOwnedBy (*editorWindow, ownerHandleFrom (command));

    // Some plugins bring up their toolkit only once their editor is on screen.
    NativeWindow::keepErrorsHarmless();
}

// Message thread.
void Host::showAudioSettings (const juce::var& command)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (! OwnedWindows::canShowWindows())
        return;

    if (auto* dialog = AudioSettingsDialog::open (deviceManager))
        OwnedWindows::showOwnedBy (*dialog, ownerHandleFrom (command));
}
