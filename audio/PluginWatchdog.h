#pragma once

#include "audio/PluginSlot.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <mutex>

/**
    Tells a plugin caught in its audio callback from a slow machine, as a
    watchdog sees it: the same render has been under way on every look, for at
    least a given time between looks. A gap between two looks counts for no
    more than `longestCountedGap`, so a process that was stopped (a debugger,
    SIGSTOP, a machine that swapped) is not taken for a stuck plugin when it
    runs again. Pure logic; one thread at a time.
*/
class StuckRenderJudge
{
public:
    static constexpr double longestCountedGap = 0.5;   ///< seconds

    /** Takes one look at the slot at `now` (seconds); returns for how long the
        render under way has been seen under way (0 when none is). */
    double look (PluginSlot::Progress progress, double now) noexcept;

private:
    bool seenBefore = false;
    PluginSlot::Progress last;
    double lastLook = 0.0;
    double insideFor = 0.0;
};

/**
    Ends the process when the plugin does not come back from its audio callback.

    While the host runs, after `stuckAfter`: such a plugin holds the audio
    device and a core for good, plays nothing, and every later command that
    needs it would wait for ever. One line on stderr names the plugin and the
    exit code is `exitCode`, which a parent takes as a crash of the plugin.
    Five seconds is over fifty times the longest block a device hands a
    plugin (4096 frames at 44.1 kHz, 93 ms), so no working plugin comes near
    it, and short enough for a parent waiting on a "load" to see the host end
    rather than hang.

    Once the host is ending (a quit, the end of input, a signal), after
    `stuckWhileEnding`, with exit code 0: the parent asked for the end, and
    gets it within a few seconds. But first the ending finishes the recording
    and saves the plugin's state, which a plugin stuck in its audio callback
    may still give: that has a bound of its own, `savingWhileEnding` from the
    ending's start, however long the plugin has been stuck (a busy machine
    may take a second or two to write the files).

    Its thread looks four times a second and never touches the plugin.
*/
class PluginWatchdog : private juce::Thread
{
public:
    static constexpr double stuckAfter = 5.0;         ///< seconds, while the host runs
    static constexpr double stuckWhileEnding = 2.0;   ///< seconds, once it is ending
    static constexpr double savingWhileEnding = 4.0;  ///< seconds from the ending's start, to finish the recording and save the state

    /** Like EX_SOFTWARE: the software the host runs failed. */
    static constexpr int exitCode = 70;

    explicit PluginWatchdog (const PluginSlot& slotToWatch);

    /** Message thread: stops the thread. */
    ~PluginWatchdog() override;

    /** Message thread: watches the slot from now on, and names the plugin it
        now holds in the line written if it gets stuck. */
    void watch (const juce::String& pluginName);

    /** Message thread: the host is ending; a stuck plugin may hold it up for
        `stuckWhileEnding` only, once what the ending saves is saved
        (endingSaved), or `savingWhileEnding` has passed. */
    void hostEnding() noexcept;

    /** Message thread: the ending has finished the recording and saved the
        plugin's state. */
    void endingSaved() noexcept;

    /** Any thread: writes the line naming the plugin, with `what` after its
        name, and ends the process with `code` at once, running no destructor:
        the plugin, the device and the player are held by a thread that will
        never return. */
    [[noreturn]] void endProcess (const juce::String& what, int code);

private:
    void run() override;

    const PluginSlot& slot;
    std::atomic<bool> ending { false }, saved { false };
    std::atomic<double> endingSince { 0.0 };   ///< host clock, seconds
    std::mutex nameLock;         ///< guards `pluginName`: message thread and this one
    juce::String pluginName;

    JUCE_DECLARE_NON_COPYABLE (PluginWatchdog)
};
