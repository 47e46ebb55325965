#include "hosting/StateText.h"

namespace StateText
{
juce::String encode (const juce::MemoryBlock& state)
{
    return state.toBase64Encoding();
}

namespace
{
    // The value of each character from '+' (43) to 'z' (122); 0 for those of the
    // range outside the alphabet, as JUCE decodes them.
    constexpr std::array<juce::uint8, 80> makeDecodingTable()
    {
        constexpr char alphabet[] = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
        std::array<juce::uint8, 80> table {};

        for (int value = 0; value < 64; ++value)
            table[(size_t) (alphabet[value] - '+')] = (juce::uint8) value;

        return table;
    }

    constexpr auto decodingTable = makeDecodingTable();

    /** The count before the ".": leading white space, an optional sign, digits.
        Saturates instead of overflowing, so that any huge count is seen as one. */
    juce::int64 readCount (juce::String::CharPointerType p, juce::String::CharPointerType end)
    {
        while (p != end && p.isWhitespace())
            ++p;

        bool negative = false;

        if (p != end && (*p == '-' || *p == '+'))
            negative = (p.getAndAdvance() == '-');

        juce::int64 count = 0;

        for (; p != end && p.isDigit(); ++p)
            count = std::min<juce::int64> (count * 10 + (*p - '0'), maxStateBytes + 1);

        return negative ? -count : count;
    }
}

std::optional<Decoded> decode (const juce::String& text)
{
    const auto start = text.getCharPointer();
    auto dot = start;

    while (! dot.isEmpty() && *dot != '.')
        ++dot;

    if (dot.isEmpty())
        return std::nullopt;

    const auto count = readCount (start, dot);

    if (count < 0 || count > maxStateBytes)
        return std::nullopt;

    Decoded decoded;
    decoded.size = (int) count;

    // calloc: zero-filled, and a null pointer instead of an exception on failure.
    // One zero byte more than the state: some plugins (amsynth) read the state
    // they are given as a C string, and must find its end inside the block.
    decoded.bytes.calloc ((size_t) count + 1);

    if (decoded.bytes == nullptr)
        return std::nullopt;

    auto* out = reinterpret_cast<juce::uint8*> (decoded.bytes.get());
    const auto totalBits = (juce::uint64) count * 8;
    juce::uint64 bitPosition = 0;

    for (auto p = dot + 1; ! p.isEmpty() && bitPosition < totalBits; ++p)
    {
        const auto c = (juce::int64) *p - '+';

        if (c < 0 || c >= (juce::int64) decodingTable.size())
            continue;

        // Six bits, least significant first, spread over at most two bytes.
        const auto value = (juce::uint32) decodingTable[(size_t) c] << (bitPosition & 7);
        const auto byteIndex = (size_t) (bitPosition >> 3);

        out[byteIndex] |= (juce::uint8) value;

        if (byteIndex + 1 < (size_t) count)
            out[byteIndex + 1] |= (juce::uint8) (value >> 8);

        bitPosition += 6;
    }

    return decoded;
}
}
