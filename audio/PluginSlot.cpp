#include "audio/PluginSlot.h"

#include "support/ExpectedJuceAssertion.h"

#include <vector>

namespace
{
    /** Room for a block longer than the device announced (some devices hand
        over more now and then); a longer one is silent rather than allocated for. */
    constexpr int minimumSpareSamples = 8192;

    struct ChannelCounts
    {
        int ins = 0, outs = 0;

        juce::AudioProcessor::BusesLayout toLayout() const
        {
            return { { juce::AudioChannelSet::canonicalChannelSet (ins) },
                     { juce::AudioChannelSet::canonicalChannelSet (outs) } };
        }
    };

    /** The layout to ask of the plugin: the device's outputs and no inputs, or
        failing that its own main inputs, or as many inputs as outputs (all of
        which read silence: the device has no inputs). As JUCE's own player chooses. */
    ChannelCounts layoutFor (const juce::AudioProcessor& plugin, int deviceOutputs)
    {
        const auto defaultIns = plugin.getBusesLayout().getNumChannels (true, 0);
        const ChannelCounts candidates[] { { 0, deviceOutputs }, { defaultIns, deviceOutputs }, { deviceOutputs, deviceOutputs } };

        for (const auto& candidate : candidates)
            if (plugin.checkBusesLayoutSupported (candidate.toLayout()))
                return candidate;

        return candidates[0];
    }

    /** The position a plugin may ask for while it renders: samples played since it was prepared. */
    class PlayHead final : private juce::AudioPlayHead
    {
    public:
        PlayHead (juce::AudioProcessor& pluginToServe, juce::uint64 samplesPlayed, double rate)
            : plugin (pluginToServe), samples (samplesPlayed), seconds ((double) samplesPlayed / rate)
        {
            if (useThisPlayHead)
                plugin.setPlayHead (this);
        }

        ~PlayHead() override
        {
            if (useThisPlayHead)
                plugin.setPlayHead (nullptr);
        }

    private:
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setTimeInSamples ((juce::int64) samples);
            info.setTimeInSeconds (seconds);
            return info;
        }

        juce::AudioProcessor& plugin;
        juce::uint64 samples;
        double seconds;
        bool useThisPlayHead = plugin.getPlayHead() == nullptr;
    };
}

/** One plugin as the audio thread plays it: the layout it was prepared with and
    the channel pointers a block hands it, all sized on the message thread. */
struct PluginSlot::Playing
{
    juce::AudioProcessor* plugin = nullptr;
    bool prepared = false;
    double rate = 0.0;
    ChannelCounts layout;
    std::vector<float*> channels;
    juce::AudioBuffer<float> spare;   ///< channels the device does not have
    juce::uint64 samplesPlayed = 0;
    bool mono = false;                ///< renders one channel, which both of the device's first two play
};

PluginSlot::PluginSlot() : playing (std::make_unique<Playing>()) {}

PluginSlot::~PluginSlot() = default;

// Message thread.
std::unique_ptr<PluginSlot::Playing> PluginSlot::makeReady (juce::AudioProcessor* plugin) const
{
    auto ready = std::make_unique<Playing>();
    ready->plugin = plugin;

    if (plugin == nullptr || rate <= 0.0 || blockSize <= 0)
        return ready;

    ready->layout = layoutFor (*plugin, deviceOutputs);

    {
        // JUCE asserts that the plugin took the layout. A one-channel
        // instrument cannot take a stereo one; it renders its one channel,
        // which render() copies into the second.
        const ExpectedJuceAssertion layoutRefusal { plugin->getTotalNumOutputChannels() == 1 ? "juce_AudioProcessor.cpp" : nullptr, 355, 362 };
        plugin->setPlayConfigDetails (ready->layout.ins, ready->layout.outs, rate, blockSize);
    }

    plugin->setProcessingPrecision (juce::AudioProcessor::singlePrecision);
    plugin->prepareToPlay (rate, blockSize);

    const auto width = std::max ({ ready->layout.ins, ready->layout.outs, deviceOutputs, 1 });
    ready->channels.assign ((size_t) width, nullptr);
    ready->spare.setSize (width, std::max (blockSize, minimumSpareSamples));
    ready->prepared = true;
    ready->rate = rate;
    ready->mono = plugin->getTotalNumOutputChannels() == 1;
    return ready;
}

// Message thread.
bool PluginSlot::swapIn (std::unique_ptr<Playing>& next, std::chrono::milliseconds patience)
{
    std::unique_lock<std::timed_mutex> lock (handOver, std::defer_lock);

    if (! lock.try_lock_for (patience))
        return false;

    std::swap (playing, next);
    return true;
}

// Message thread.
bool PluginSlot::hold (juce::AudioProcessor* plugin, std::chrono::milliseconds patience)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (plugin == held)
        return true;

    // Prepared before the hand-over, while the audio thread goes on playing.
    auto next = makeReady (plugin);

    if (! swapIn (next, patience))
    {
        if (next->prepared)
            plugin->releaseResources();

        return false;
    }

    held = plugin;

    // `next` is what the audio thread gave back: released after the hand-over.
    if (next->prepared)
        next->plugin->releaseResources();

    return true;
}

// Message thread, no block running.
void PluginSlot::deviceStarting (double sampleRate, int newBlockSize, int numOutputs)
{
    JUCE_ASSERT_MESSAGE_THREAD

    rate = sampleRate;
    blockSize = newBlockSize;
    deviceOutputs = numOutputs;

    if (playing->prepared)
        playing->plugin->releaseResources();

    auto next = makeReady (held);
    [[maybe_unused]] const auto swapped = swapIn (next, std::chrono::milliseconds (0));
    jassert (swapped); // no block runs while a device starts
}

// Message thread, the device stopped.
void PluginSlot::deviceStopped()
{
    JUCE_ASSERT_MESSAGE_THREAD

    rate = 0.0;
    blockSize = 0;

    if (! playing->prepared)
        return;

    auto next = makeReady (held); // unprepared: no device
    [[maybe_unused]] const auto swapped = swapIn (next, std::chrono::milliseconds (0));
    jassert (swapped);

    next->plugin->releaseResources();
}

// Audio thread.
bool PluginSlot::render (float* const* outputs, int numOutputs, int numSamples, juce::MidiBuffer& midi) noexcept
{
    std::unique_lock<std::timed_mutex> lock (handOver, std::try_to_lock);
    auto* p = lock.owns_lock() ? playing.get() : nullptr;

    const auto silence = [&]
    {
        for (int c = 0; c < numOutputs; ++c)
            if (outputs[c] != nullptr)
                juce::FloatVectorOperations::clear (outputs[c], numSamples);

        return false;
    };

    if (p == nullptr || ! p->prepared || numSamples > p->spare.getNumSamples())
        return silence();

    // The device has no inputs: every channel starts silent, inputs and outputs
    // alike. Outputs the device has are rendered in place; the rest go to spare channels.
    const auto width = (int) p->channels.size();

    for (int c = 0; c < width; ++c)
    {
        auto* channel = (c < p->layout.outs && c < numOutputs && outputs[c] != nullptr) ? outputs[c]
                                                                                       : p->spare.getWritePointer (c);
        juce::FloatVectorOperations::clear (channel, numSamples);
        p->channels[(size_t) c] = channel;
    }

    juce::AudioBuffer<float> buffer (p->channels.data(), std::max (p->layout.ins, p->layout.outs), numSamples);
    auto& plugin = *p->plugin;

    const juce::ScopedLock pluginsOwnLock (plugin.getCallbackLock());
    const PlayHead playHead (plugin, p->samplesPlayed, p->rate);
    p->samplesPlayed += (juce::uint64) numSamples;

    if (plugin.isSuspended())
        return silence();

    rendersBegun.fetch_add (1, std::memory_order_relaxed);
    inside.store (true, std::memory_order_release);

    plugin.processBlock (buffer, midi);

    inside.store (false, std::memory_order_release);

    // A one-channel plugin is heard on both of the first two channels.
    if (p->mono && numOutputs > 1 && outputs[1] != nullptr && outputs[1] != p->channels[0])
        juce::FloatVectorOperations::copy (outputs[1], p->channels[0], numSamples);

    return true;
}

// Any thread.
PluginSlot::Progress PluginSlot::progress() const noexcept
{
    return { rendersBegun.load (std::memory_order_relaxed), inside.load (std::memory_order_acquire) };
}
