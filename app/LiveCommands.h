#pragma once

#include "app/CommandOutcome.h"
#include "audio/MidiPath.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

/**
    "midi" and "mix", the commands of live playing, taken by the reader thread
    straight to the audio thread (MidiPath), stamped with their arrival: no
    command the message thread is busy with holds them up.

    Only a "load" does, as the order of the lines asks: whatever comes after
    a "load" line plays once that load is done (its plugin swapped in, or the
    load failed), on what it left playing. Such events go into the inbox at
    once, marked with the loads before them, and the audio thread holds them
    until the message thread reports those loads done (`loadDone`); the reader
    never waits for it.

    Without a plugin (and no "load" under way) a note is dropped here, as the
    message thread did. A command with a reply id is answered by the message
    thread, at its place among the other replies (`outcome`). Once the host is
    ending (EndingRequest, `close`) live commands are dropped, as the lines
    after a "quit" are.

    Shared by the host and the reader thread, which may still read a line
    while the host takes itself apart: after `close` nothing reaches the path.
*/
class LiveCommands
{
public:
    explicit LiveCommands (MidiPath& pathToUse) : path (pathToUse) {}

    /** What the reader did with a live command: queued, or why not. */
    enum class Taken
    {
        queued,
        noPlugin,       ///< a note while no plugin plays and no "load" is under way
        badMidi,        ///< "data" holds no three values
        inboxFull,
        ending          ///< dropped, unanswered: the host is ending
    };

    /** Reader thread: every line read, in order (and, for a caller without
        a reader, the message thread: the fuzzer). A "midi" or "mix" is queued
        for the audio thread here and what became of it returned; any other
        line returns nothing, a "load" after being counted. */
    std::optional<Taken> take (const juce::var& command, double arrivalTime);

    /** Message thread: a "load" is done; whether a plugin plays now. */
    void loadDone (bool pluginLoaded) noexcept;

    /** Message thread, as the host ends, before the path goes: no live
        command reaches it from now on. */
    void close();

    /** Message thread, at the command's turn among the others: the outcome
        of a live command the reader took. Whether a plugin is loaded is
        judged now, when every "load" before the command is done. */
    static CommandOutcome outcome (const juce::var& command, Taken taken, bool pluginLoaded);

private:
    MidiPath& path;
    std::mutex openLock;                        ///< held by `take`; only `close` ever waits for it
    bool closed = false;
    std::uint64_t loadsRead = 0;                ///< reader thread
    std::atomic<bool> pluginLoaded { false };   ///< as the loads done so far left it
};
