#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/**
    The text form of a plugin state, as JUCE's MemoryBlock writes it: the byte
    count in decimal, a ".", then six bits per character, least significant bit
    first, from the alphabet ".ABC...XYZabc...xyz0123456789+".

    Decoding reads what MemoryBlock::fromBase64Encoding reads, except that a
    count that is negative or larger than a plugin can be handed (2^31 - 1) is
    refused before anything is allocated, and an allocation that fails is a
    refusal too, never an exception.
*/
namespace StateText
{
    /** The largest state the decoder accepts: setStateInformation takes an int count. */
    constexpr juce::int64 maxStateBytes = std::numeric_limits<int>::max();

    /** Encodes bytes in the text form. */
    juce::String encode (const juce::MemoryBlock& state);

    /** A decoded state: its bytes and their count, followed by one zero byte. */
    struct Decoded
    {
        juce::HeapBlock<char> bytes;
        int size = 0;
    };

    /** Decodes a state text. Gives nothing for a text without "." or whose count
        is out of range, or when the memory cannot be had. A count larger than the
        data pads with zero bytes; surplus data is dropped; characters outside
        "+".."z" are skipped.
    */
    std::optional<Decoded> decode (const juce::String& text);
}
