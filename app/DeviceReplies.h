#pragma once

#include "app/StatusReport.h"
#include "audio/DeviceChoice.h"
#include "audio/DeviceOpening.h"

#include <optional>
#include <vector>

/**
    The replies of "devices" and "device", and their texts. Any thread.
*/
namespace DeviceReplies
{
    /** A device as "status", "devices" and "device" describe it. */
    std::optional<StatusReport::Device> reported (const std::optional<DeviceChoice>& device);

    /** {"ok": true, "devices": [{"type", "name", "sampleRates": [...], "blockSizes": [...]}, ...],
         "current": <device> or null, "chosen": <device> or null}. */
    juce::var list (const std::vector<DeviceOpening::Offer>& offers,
                    const std::optional<DeviceChoice>& current,
                    const std::optional<DeviceChoice>& chosen);

    /** {"ok": true, "device": <device>}: a switch that plays. */
    juce::var switched (const DeviceChoice& device);

    // The texts of a switch refused before any device was touched, or of one
    // whose device did not take the rate or block size asked for (the device
    // layer's own text for a device that would not open).
    inline const juce::String unknownType      = juce::String::fromUTF8 ("Tipo de dispositivo de áudio inexistente.");
    inline const juce::String unknownDevice    = juce::String::fromUTF8 ("Dispositivo de áudio inexistente.");
    inline const juce::String refusedRate      = juce::String::fromUTF8 ("Taxa de amostragem não suportada pelo dispositivo.");
    inline const juce::String refusedBlockSize = juce::String::fromUTF8 ("Tamanho de bloco não suportado pelo dispositivo.");
    inline const juce::String recordingRuns    = juce::String::fromUTF8 ("Pare a gravação antes de trocar o dispositivo de áudio.");
}
