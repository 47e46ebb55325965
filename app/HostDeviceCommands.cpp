// The audio device commands of the host: "devices" and "device".

#include "app/Host.h"

#include "app/DeviceReplies.h"
#include "app/Replies.h"
#include "audio/DeviceOpening.h"

namespace
{
    /** A whole positive number of the command, 0 when the key is missing, -1 for anything else. */
    double positiveNumber (const juce::var& command, const char* key)
    {
        const auto& value = command[key];

        if (value.isVoid())
            return 0;

        if ((value.isInt() || value.isInt64() || value.isDouble()) && (double) value > 0)
            return (double) value;

        return -1;
    }

    std::optional<DeviceChoice> playing (juce::AudioIODevice* device)
    {
        if (device == nullptr)
            return std::nullopt;

        return DeviceChoice::of (*device);
    }
}

// Message thread.
juce::var Host::devicesReply()
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto offers = DeviceOpening::list (deviceManager);
    return DeviceReplies::list (offers, playing (deviceWatch.playingDevice()), deviceWatch.chosenDevice());
}

// Message thread.
juce::var Host::switchDevice (const juce::var& command)
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto rate = positiveNumber (command, "sampleRate");
    const auto blockSize = positiveNumber (command, "blockSize");
    const DeviceChoice wanted { command["deviceType"].toString(), command["name"].toString(),
                                juce::jmax (0.0, rate), juce::jmax (0, (int) blockSize) };

    // Everything that can be refused before the device that plays is touched.
    // A recording keeps its one rate and its time: the parent stops it first.
    if (player.recorder().isRecording())
        return Replies::refused (DeviceReplies::recordingRuns);

    auto* type = DeviceOpening::findType (deviceManager, wanted.type);

    if (type == nullptr)
        return Replies::refused (DeviceReplies::unknownType);

    if (! DeviceOpening::listsOutput (*type, wanted.name))
        return Replies::refused (DeviceReplies::unknownDevice);

    if (rate < 0 || (double) (int) blockSize != blockSize)
        return Replies::refused (rate < 0 ? DeviceReplies::refusedRate : DeviceReplies::refusedBlockSize);

    auto* current = deviceWatch.playingDevice();
    const auto before = playing (current);

    if (before.has_value() && before->namesSameDevice (wanted))
    {
        if (wanted.sampleRate > 0 && ! current->getAvailableSampleRates().contains (wanted.sampleRate))
            return Replies::refused (DeviceReplies::refusedRate);

        if (wanted.blockSize > 0 && ! current->getAvailableBufferSizes().contains (wanted.blockSize))
            return Replies::refused (DeviceReplies::refusedBlockSize);
    }

    auto error = DeviceOpening::open (deviceManager, wanted);

    // The manager takes the nearest rate and block size a device has: the
    // parent asked for these, so another is a refusal.
    if (error.isEmpty())
    {
        const auto opened = DeviceChoice::of (*deviceManager.getCurrentAudioDevice());

        if (wanted.sampleRate > 0 && opened.sampleRate != wanted.sampleRate)
            error = DeviceReplies::refusedRate;
        else if (wanted.blockSize > 0 && opened.blockSize != wanted.blockSize)
            error = DeviceReplies::refusedBlockSize;
    }

    if (error.isNotEmpty())
    {
        // The device that played before plays again, as it was.
        if (before.has_value())
            DeviceOpening::open (deviceManager, *before);

        return Replies::refused (error);
    }

    const auto now = DeviceChoice::of (*deviceManager.getCurrentAudioDevice());
    deviceWatch.choose (now);
    return DeviceReplies::switched (now);
}
