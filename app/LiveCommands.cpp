#include "app/LiveCommands.h"

#include "app/MixCommands.h"
#include "app/Replies.h"
#include "support/EndingRequest.h"

// Reader thread.
std::optional<LiveCommands::Taken> LiveCommands::take (const juce::var& command, double arrivalTime)
{
    const auto type = command["type"].toString();

    if (type == "load")
    {
        ++loadsRead;
        return std::nullopt;
    }

    const auto isMidi = type == "midi";

    if (! isMidi && type != "mix")
        return std::nullopt;

    const std::lock_guard<std::mutex> open (openLock);

    if (closed || EndingRequest::requested())
        return Taken::ending;

    const auto toQueueing = [] (MidiPath::Queueing queueing)
    {
        return queueing == MidiPath::Queueing::inboxFull ? Taken::inboxFull : Taken::queued;
    };

    if (! isMidi)
        return toQueueing (path.queueMix (mixSettingsFromCommand (command), arrivalTime, loadsRead));

    // With every load read so far done, the flag is as those lines left it;
    // a note after a load still under way goes in, and waits for it.
    const auto loadUnderWay = path.loadsDoneSoFar() < loadsRead;

    if (! loadUnderWay && ! pluginLoaded.load (std::memory_order_relaxed))
        return Taken::noPlugin;

    const auto bytes = midiBytesFromCommand (command);

    if (! bytes)
        return Taken::badMidi;

    return toQueueing (path.queue (*bytes, arrivalTime, loadsRead));
}

// Message thread.
void LiveCommands::loadDone (bool loaded) noexcept
{
    // The flag first: a reader that sees the load done sees what it left.
    pluginLoaded.store (loaded, std::memory_order_relaxed);
    path.loadDone();
}

// Message thread.
void LiveCommands::close()
{
    const std::lock_guard<std::mutex> guard (openLock);
    closed = true;
}

// Message thread.
CommandOutcome LiveCommands::outcome (const juce::var& command, Taken taken, bool loaded)
{
    // A note after a load that left no plugin went in, and is dropped by the
    // audio thread with nothing to play it on: no plugin, as without the load.
    if (command["type"].toString() == "midi" && ! loaded)
        return CommandOutcome::refused (Replies::noPlugin);

    switch (taken)
    {
        case Taken::badMidi:    return CommandOutcome::refused (Replies::badMidi);
        case Taken::inboxFull:  return CommandOutcome::refused (Replies::inboxFull);
        case Taken::noPlugin:   return CommandOutcome::refused (Replies::noPlugin);
        case Taken::queued:     break;
        case Taken::ending:     break;  // the reader answers none; a caller without one hears it was taken
    }

    return CommandOutcome::done();
}
