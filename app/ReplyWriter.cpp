#include "app/Host.h"

#include "app/ReplyChannel.h"
#include "app/ReplyFormat.h"
#include "app/StatusReport.h"
#include "hosting/StateText.h"

void Host::sendStatus (bool ok, const juce::String& text)
{
    JUCE_ASSERT_MESSAGE_THREAD

    auto* reply = new juce::DynamicObject();
    reply->setProperty ("ok", ok);
    reply->setProperty (ok ? "name" : "error", text);

    ReplyChannel::writeLine (ReplyFormat::toJsonLine (juce::var (reply)));
}

void Host::sendState()
{
    JUCE_ASSERT_MESSAGE_THREAD

    letParameterChangesSettle();

    juce::MemoryBlock state;
    plugin->getStateInformation (state);

    saveState();

    auto* reply = new juce::DynamicObject();
    reply->setProperty ("ok", true);
    reply->setProperty ("state", StateText::encode (state));

    ReplyChannel::writeLine (ReplyFormat::toJsonLine (juce::var (reply)));
}

void Host::sendHostStatus()
{
    JUCE_ASSERT_MESSAGE_THREAD

    StatusReport report;

    if (plugin != nullptr)
        report.plugin = StatusReport::Plugin { plugin->getName(), pluginPath };

    report.recording = player.isRecording();

    if (auto* device = deviceWatch.playingDevice())
        report.device = StatusReport::Device { device->getTypeName(), device->getName(),
                                               device->getCurrentSampleRate(), device->getCurrentBufferSizeSamples() };

    ReplyChannel::writeLine (ReplyFormat::toJsonLine (report.toReply()));
}
