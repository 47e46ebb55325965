#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

/**
    Notices the changes a plugin makes to its own parameters and program that
    the parent did not ask for (its editor, MIDI it plays, a program it
    selects itself) and hands each on as an event (PluginParameters::changeEvent,
    PluginPrograms::changeEvent).

    A plugin reports a parameter change on whatever thread it makes it on,
    its audio thread included. That report only raises a flag preallocated
    for the parameter: nothing waits, allocates or writes there. A timer on
    the message thread looks at the flags, and its program, while publishing
    is on: a parameter whose value is not the one the parent knows (the last
    one told it, or set by "set-parameter") is told at most once per
    minimumGapMs, with its value at that moment (the newest wins).

    Message thread, but for the plugin's report (any thread).
*/
class PluginChangeWatch : private juce::AudioProcessorListener,
                          private juce::Timer
{
public:
    using Sink = std::function<void (const juce::var& event)>;

    explicit PluginChangeWatch (Sink sink);
    ~PluginChangeWatch() override;

    /** The shortest time between two events for one parameter. */
    static constexpr double minimumGapMs = 50.0;

    /** How often the flags and the program are looked at while publishing. */
    static constexpr int intervalMs = 20;

    /** Message thread, while the plugin does not play: watches `plugin`,
        leaving out the parameters `standIns` flags (none when empty). What it
        is now is what the parent knows. */
    void watch (juce::AudioProcessor& plugin, const std::vector<bool>& standIns);

    /** Message thread: stops watching (before the plugin goes). */
    void unwatch();

    /** Message thread: starts or stops telling changes. What the plugin is
        when it starts is what the parent knows. */
    void setPublishing (bool on);

    /** Message thread: the parent changed the plugin ("load" with a state,
        "program"): what it is now is what the parent knows. */
    void takeAsKnown();

    /** Message thread: "set-parameter" set `parameter`: its value is known. */
    void parentSet (juce::AudioProcessorParameter& parameter);

    /** Message thread: tells what changed since the last look, as it stands
        at `nowMs` (the timer's work; tests call it directly). */
    void publishDue (double nowMs);

private:
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void timerCallback() override;

    Sink sink;
    juce::AudioProcessor* plugin = nullptr;

    // Raised by the plugin's report, on any thread; sized before it can report.
    std::unique_ptr<std::atomic<bool>[]> changed;
    std::atomic<bool> anyChanged { false };
    int count = 0;

    // Message thread.
    std::vector<bool> watched;      ///< its own parameters (not controller stand-ins)
    std::vector<float> known;       ///< the value the parent knows
    std::vector<double> lastToldMs; ///< when each was last told
    int knownProgram = 0;

    JUCE_DECLARE_NON_COPYABLE (PluginChangeWatch)
};
