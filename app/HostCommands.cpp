#include "app/Host.h"

#include "app/DeviceReplies.h"
#include "app/Replies.h"
#include "app/ReplyId.h"
#include "app/ReplyChannel.h"
#include "app/StatusReport.h"
#include "support/FileNameBytes.h"
#include "support/ReplyFormat.h"
#include "windows/AudioSettingsDialog.h"
#include "windows/NativeWindow.h"
#include "windows/OwnedWindows.h"
#include "windows/OwnerHandle.h"

// Message thread.
void Host::handleCommand (const juce::var& command, double arrivalTime)
{
    JUCE_ASSERT_MESSAGE_THREAD

    // With a reply id the command answers whatever it came to, "quit" too:
    // its reply is written here, before the quit it posted is taken.
    const auto replyId = ReplyId::of (command);
    const auto reply = runCommand (command, arrivalTime).replyFor (replyId);

    if (! reply.isVoid())
        ReplyChannel::writeLine (ReplyFormat::toJsonLine (reply));
}

// Message thread.
void Host::answerLiveCommand (const juce::var& command, LiveCommands::Taken taken)
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto reply = LiveCommands::outcome (command, taken, plugin.get() != nullptr).replyFor (ReplyId::of (command));

    if (! reply.isVoid())
        ReplyChannel::writeLine (ReplyFormat::toJsonLine (reply));
}

// Message thread. Every line comes here, a line that is not JSON as a void
// var: what the host cannot use is refused, which only a command with a
// reply id hears of.
CommandOutcome Host::runCommand (const juce::var& command, double arrivalTime)
{
    const auto type = command["type"].toString();

    // The commands that need no plugin.
    if (type == "load")
        return CommandOutcome::reply (loadPlugin (command));

    if (type == "record-start")
        return CommandOutcome::reply (startRecording (command));

    if (type == "record-stop")
        return CommandOutcome::reply (stopRecording());

    if (type == "status")
        return CommandOutcome::reply (statusReply());

    if (type == "devices")
        return CommandOutcome::reply (devicesReply());

    if (type == "device")
        return CommandOutcome::reply (switchDevice (command));

    // "midi" and "mix" come from the reader by way of answerLiveCommand; a
    // caller without a reader (the fuzzer) hands them here, the same road.
    if (type == "midi" || type == "mix")
        return LiveCommands::outcome (command, *live->take (command, arrivalTime), plugin.get() != nullptr);

    if (type == "audio")
        return showAudioSettings (command) ? CommandOutcome::done() : CommandOutcome::refused (Replies::noWindows);

    if (type == "events")
        return CommandOutcome::reply (setEvents (command) ? Replies::done() : Replies::refused (Replies::badSwitch));

    if (type == "quit")
    {
        // Posts the quit; the reply is written before the loop gets to it.
        quit();
        return CommandOutcome::done();
    }

    // The commands that reach the plugin, ignored while none is loaded.
    static const juce::StringArray pluginCommands { "state", "editor", "programs", "program",
                                                    "parameters", "set-parameter" };

    if (! pluginCommands.contains (type))
        return CommandOutcome::refused (Replies::unknownCommand);

    if (plugin.get() == nullptr)
        return CommandOutcome::refused (Replies::noPlugin);

    if (type == "state")
        return CommandOutcome::reply (stateReply());

    if (type == "editor")
        return showEditor (command) ? CommandOutcome::done() : CommandOutcome::refused (Replies::noWindows);

    if (type == "programs")
        return CommandOutcome::reply (programsReply());

    if (type == "program")
        return CommandOutcome::reply (selectProgram (command));

    if (type == "parameters")
        return CommandOutcome::reply (parametersReply());

    // "set-parameter"
    return setParameter (command) ? CommandOutcome::done() : CommandOutcome::refused (Replies::badParameter);
}

// Message thread.
juce::var Host::statusReply()
{
    JUCE_ASSERT_MESSAGE_THREAD

    StatusReport report;

    if (auto* instance = plugin.get())
        report.plugin = StatusReport::Plugin { instance->getName(), plugin.path(), plugin.typeId() };

    report.recording = player.recorder().isRecording();

    if (auto* device = deviceWatch.playingDevice())
        report.device = StatusReport::Device { device->getTypeName(), device->getName(),
                                               device->getCurrentSampleRate(), device->getCurrentBufferSizeSamples() };

    report.chosenDevice = DeviceReplies::reported (deviceWatch.chosenDevice());
    return report.toReply();
}

// Message thread.
juce::var Host::startRecording (const juce::var& command)
{
    JUCE_ASSERT_MESSAGE_THREAD

    auto* device = deviceWatch.playingDevice();
    const auto path = FileNameBytes::pathFromJson (command["path"]);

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
bool Host::showEditor (const juce::var& command)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (! OwnedWindows::canShowWindows())
        return false;

    if (editorWindow == nullptr)
        editorWindow = EditorWindow::forPlugin (*plugin.get());

    OwnedWindows::showOwnedBy (*editorWindow, ownerHandleFrom (command));

    // Some plugins bring up their toolkit only once their editor is on screen.
    NativeWindow::keepErrorsHarmless();
    return true;
}

// Message thread.
bool Host::showAudioSettings (const juce::var& command)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (! OwnedWindows::canShowWindows())
        return false;

    auto* dialog = AudioSettingsDialog::open (deviceManager);

    if (dialog == nullptr)
        return false;

    OwnedWindows::showOwnedBy (*dialog, ownerHandleFrom (command));
    return true;
}

// Message thread.
bool Host::setEvents (const juce::var& command)
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto& on = command["on"];

    if (! on.isBool())
        return false;

    events.setOn ((bool) on);
    pluginWatch.setPublishing ((bool) on);
    return true;
}

// Message thread.
void Host::deviceLost()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (! player.recorder().isRecording())
        return;

    player.recorder().cutShort();

    auto* event = new juce::DynamicObject();
    event->setProperty ("event", "recording");
    event->setProperty ("state", "ended");
    event->setProperty ("reason", "deviceLost");
    events.post (juce::var (event));
}

// Message thread.
void Host::tellDevice (bool back, const juce::String& device)
{
    JUCE_ASSERT_MESSAGE_THREAD

    auto* event = new juce::DynamicObject();
    event->setProperty ("event", "device");
    event->setProperty ("state", back ? "back" : "lost");
    event->setProperty ("device", device);
    events.post (juce::var (event));
}
