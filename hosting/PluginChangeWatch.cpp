#include "hosting/PluginChangeWatch.h"

#include "hosting/PluginParameters.h"
#include "hosting/PluginPrograms.h"
#include "support/HostClock.h"

PluginChangeWatch::PluginChangeWatch (Sink sinkToUse) : sink (std::move (sinkToUse)) {}

PluginChangeWatch::~PluginChangeWatch()
{
    unwatch();
}

// Message thread.
void PluginChangeWatch::watch (juce::AudioProcessor& pluginToWatch, const std::vector<bool>& standIns)
{
    JUCE_ASSERT_MESSAGE_THREAD

    unwatch();
    plugin = &pluginToWatch;
    count = plugin->getParameters().size();
    changed.reset (new std::atomic<bool>[(size_t) count]);

    for (int i = 0; i < count; ++i)
        changed[(size_t) i] = false;

    watched.assign ((size_t) count, true);

    for (size_t i = 0; i < standIns.size() && i < watched.size(); ++i)
        watched[i] = ! standIns[i];

    known.assign ((size_t) count, 0.0f);
    lastToldMs.assign ((size_t) count, -minimumGapMs);
    takeAsKnown();

    // The flags exist before the plugin can report into them.
    plugin->addListener (this);
}

// Message thread.
void PluginChangeWatch::unwatch()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (plugin == nullptr)
        return;

    // JUCE calls listeners under the lock removal takes: once it returns, no
    // report is still running.
    plugin->removeListener (this);
    plugin = nullptr;
    count = 0;
}

// Message thread.
void PluginChangeWatch::setPublishing (bool on)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (on == isTimerRunning())
        return;

    if (on)
    {
        takeAsKnown();
        startTimer (intervalMs);
    }
    else
    {
        stopTimer();
    }
}

// Message thread.
void PluginChangeWatch::takeAsKnown()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (plugin == nullptr)
        return;

    anyChanged = false;
    const auto& parameters = plugin->getParameters();

    for (int i = 0; i < count; ++i)
    {
        changed[(size_t) i] = false;
        known[(size_t) i] = parameters[i]->getValue();
    }

    knownProgram = plugin->getCurrentProgram();
}

// Message thread.
void PluginChangeWatch::parentSet (juce::AudioProcessorParameter& parameter)
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto index = parameter.getParameterIndex();

    if (plugin != nullptr && juce::isPositiveAndBelow (index, count))
        known[(size_t) index] = parameter.getValue();
}

// Any thread: the plugin's own, its audio thread too. Only flags.
void PluginChangeWatch::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float)
{
    if (index >= 0 && index < count)
    {
        changed[(size_t) index].store (true, std::memory_order_relaxed);
        anyChanged.store (true, std::memory_order_release);
    }
}

// Message thread.
void PluginChangeWatch::timerCallback()
{
    publishDue (hostClockMs());
}

// Message thread.
void PluginChangeWatch::publishDue (double nowMs)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (plugin == nullptr)
        return;

    // A program the plugin selected itself; the values it brings follow as
    // parameter events.
    if (const auto program = plugin->getCurrentProgram(); program != knownProgram)
    {
        knownProgram = program;
        sink (PluginPrograms::changeEvent (*plugin));
    }

    if (! anyChanged.exchange (false, std::memory_order_acquire))
        return;

    const auto& parameters = plugin->getParameters();
    auto waiting = false;

    for (int i = 0; i < count; ++i)
    {
        const auto slot = (size_t) i;

        if (! changed[slot].load (std::memory_order_relaxed))
            continue;

        // Told too recently: looked at again at a later tick, with its value then.
        if (nowMs - lastToldMs[slot] < minimumGapMs)
        {
            waiting = true;
            continue;
        }

        changed[slot].store (false, std::memory_order_relaxed);
        auto* parameter = parameters[i];
        const auto value = parameter->getValue();

        if (! watched[slot] || value == known[slot])
            continue;

        known[slot] = value;
        lastToldMs[slot] = nowMs;
        sink (PluginParameters::changeEvent (*parameter));
    }

    if (waiting)
        anyChanged.store (true, std::memory_order_release);
}
