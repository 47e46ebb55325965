#include "app/Host.h"

#include "app/ReplyChannel.h"
#include "app/ReplyFormat.h"
#include "hosting/PluginParameters.h"
#include "hosting/PluginPrograms.h"

#include <thread>

// The commands that reach a loaded plugin's programs and parameters without its
// editor. The plugin's state is its own: a program or value set here is in the
// next "state" reply and state file because the plugin gives it there. A
// VST3 plugin built with JUCE takes a value its host sets while it plays into
// its processor only at the next block, and writes its state from the
// processor; so a state asked for right after a change waits until a block
// has rendered with it (letParameterChangesSettle).

void Host::sendPrograms()
{
    JUCE_ASSERT_MESSAGE_THREAD
    ReplyChannel::writeLine (ReplyFormat::toJsonLine (PluginPrograms::listReply (*plugin)));
}

void Host::selectProgram (const juce::var& command)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto reply = PluginPrograms::select (*plugin, command);

    // The reply waits until a block has rendered with the new program: a
    // JUCE-built VST3 plugin selects it again on the audio thread at its next
    // block, which would undo a value the parent sets right after the reply
    // if both reached that block together.
    if ((bool) reply["ok"])
    {
        noteUnsettledParameters();
        letParameterChangesSettle();
    }

    ReplyChannel::writeLine (ReplyFormat::toJsonLine (reply));
}

void Host::sendParameters()
{
    JUCE_ASSERT_MESSAGE_THREAD
    ReplyChannel::writeLine (ReplyFormat::toJsonLine (PluginParameters::listReply (*plugin)));
}

void Host::setParameter (const juce::var& command)
{
    JUCE_ASSERT_MESSAGE_THREAD

    // Like "mix", no reply: a parent dragging a knob sends dozens a second.
    // An unknown parameter or a value that is no number is ignored.
    if (PluginParameters::apply (*plugin, command))
        noteUnsettledParameters();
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
    const auto giveUpAt = juce::Time::getMillisecondCounterHiRes() + 250.0;
    auto seen = samplesAtParameterChange;

    for (int advances = 0; advances < 2 && juce::Time::getMillisecondCounterHiRes() < giveUpAt;)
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
