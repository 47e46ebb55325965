#include "audio/MidiScheduler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
    constexpr std::uint8_t sysexStart = 0xf0, sysexEnd = 0xf7;
    constexpr std::uint8_t internalUseId = 0x7d; // MIDI's "non-commercial" manufacturer id

    constexpr int payloadSize = 3 + 8;
}

std::array<std::uint8_t, TimedNote::carrierSize> TimedNote::toCarrier() const noexcept
{
    std::uint8_t payload[payloadSize];
    std::memcpy (payload, bytes.data(), 3);
    std::memcpy (payload + 3, &arrival, 8);

    std::array<std::uint8_t, carrierSize> carrier {};
    carrier[0] = sysexStart;
    carrier[1] = internalUseId;

    // Each byte as its low seven bits and its top bit: every data byte of a
    // system-exclusive message must stay below 0x80.
    for (int i = 0; i < payloadSize; ++i)
    {
        carrier[(size_t) (2 + 2 * i)] = (std::uint8_t) (payload[i] & 0x7f);
        carrier[(size_t) (3 + 2 * i)] = (std::uint8_t) (payload[i] >> 7);
    }

    carrier[carrierSize - 1] = sysexEnd;
    return carrier;
}

std::optional<TimedNote> TimedNote::fromCarrier (const std::uint8_t* data, int size) noexcept
{
    if (size != carrierSize || data[0] != sysexStart || data[1] != internalUseId || data[carrierSize - 1] != sysexEnd)
        return std::nullopt;

    std::uint8_t payload[payloadSize];

    for (int i = 0; i < payloadSize; ++i)
    {
        const auto low = data[2 + 2 * i], high = data[3 + 2 * i];

        if (low > 0x7f || high > 1)
            return std::nullopt;

        payload[i] = (std::uint8_t) (low | (high << 7));
    }

    TimedNote note;
    std::memcpy (note.bytes.data(), payload, 3);
    std::memcpy (&note.arrival, payload + 3, 8);
    return note;
}

//==============================================================================
void MidiScheduler::reset (double sampleRate) noexcept
{
    clock.reset (sampleRate);
    rate = sampleRate;
    start = 0.0;
    blockLength = 0;
    numWaiting = 0;
}

void MidiScheduler::startBlock (double callbackTime, int numSamples) noexcept
{
    start = clock.update (callbackTime, numSamples);
    blockLength = numSamples;
}

bool MidiScheduler::add (const TimedNote& note) noexcept
{
    if (numWaiting == capacity)
        return false;

    waiting[(size_t) numWaiting++] = note;
    return true;
}

double MidiScheduler::positionOf (double arrival) const noexcept
{
    return blockLength + std::floor ((arrival - start) * rate);
}

int MidiScheduler::clampedPosition (double arrival) const noexcept
{
    const auto position = positionOf (arrival);
    return position < 0 ? 0 : position >= blockLength ? std::max (blockLength - 1, 0) : (int) position;
}
