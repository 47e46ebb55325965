#include "hosting/StateText.h"

#include <gtest/gtest.h>

namespace
{
    std::vector<juce::uint8> bytesOf (const StateText::Decoded& decoded)
    {
        auto* p = reinterpret_cast<const juce::uint8*> (decoded.bytes.get());
        return { p, p + decoded.size };
    }

    std::optional<std::vector<juce::uint8>> decode (const char* text)
    {
        auto decoded = StateText::decode (juce::String::fromUTF8 (text));
        return decoded ? std::optional (bytesOf (*decoded)) : std::nullopt;
    }

    juce::String encode (std::vector<juce::uint8> bytes)
    {
        return StateText::encode (juce::MemoryBlock (bytes.data(), bytes.size()));
    }
}

TEST (StateText, WorkedExamples)
{
    EXPECT_EQ (encode ({ 0x61, 0x62, 0x63 }), "3.gI1X");
    EXPECT_EQ (encode ({}), "0.");
    EXPECT_EQ (encode ({ 0x00 }), "1...");
    EXPECT_EQ (encode ({ 0xff }), "1.+C");

    EXPECT_EQ (decode ("3.gI1X"), (std::vector<juce::uint8> { 0x61, 0x62, 0x63 }));
    EXPECT_EQ (decode ("0."), std::vector<juce::uint8> {});
    EXPECT_EQ (decode ("1..."), std::vector<juce::uint8> { 0x00 });
    EXPECT_EQ (decode ("1.+C"), std::vector<juce::uint8> { 0xff });
}

TEST (StateText, RoundTripsEveryByteValueAndOddLengths)
{
    for (size_t length : { 1u, 2u, 3u, 4u, 5u, 255u, 256u, 1001u })
    {
        std::vector<juce::uint8> bytes (length);
        for (size_t i = 0; i < length; ++i)
            bytes[i] = (juce::uint8) (i * 37 + 11);

        const auto text = encode (bytes);
        EXPECT_EQ (decode (text.toRawUTF8()), bytes) << length;

        juce::MemoryBlock juceDecoded;
        ASSERT_TRUE (juceDecoded.fromBase64Encoding (text));
        EXPECT_EQ (juceDecoded, juce::MemoryBlock (bytes.data(), bytes.size())) << length;
    }
}

TEST (StateText, LenientReadingAsJuceDoes)
{
    using Bytes = std::vector<juce::uint8>;

    EXPECT_EQ (decode ("5.gI1X"), (Bytes { 0x61, 0x62, 0x63, 0, 0 }));          // count larger than data: zero padded
    EXPECT_EQ (decode ("2.gI1X"), (Bytes { 0x61, 0x62 }));                      // smaller: surplus dropped
    EXPECT_EQ (decode ("3.g I\n1~X!"), (Bytes { 0x61, 0x62, 0x63 }));            // outside "+".."z": skipped
    EXPECT_EQ (decode ("1./["), (Bytes { 0 }));                                 // in range, not in the alphabet: 0
    EXPECT_EQ (decode ("  +3xyz.gI1X"), (Bytes { 0x61, 0x62, 0x63 }));           // white space, sign, stop at non-digit
    EXPECT_EQ (decode ("abc.gI1X"), Bytes {});                                  // no digits: count 0

    // Only the first "." separates; a later one is a data character of value 0.
    // Everything above must read exactly as JUCE's own decoder reads it.
    for (auto* text : { "3.gI.1X", "5.gI1X", "2.gI1X", "3.g I\n1~X!", "1./[", "  +3xyz.gI1X", "abc.gI1X" })
    {
        juce::MemoryBlock expected;
        ASSERT_TRUE (expected.fromBase64Encoding (text));
        const auto* p = static_cast<const juce::uint8*> (expected.getData());
        EXPECT_EQ (decode (text), Bytes (p, p + expected.getSize())) << text;
    }
}

TEST (StateText, RefusesTextsItCannotHandOver)
{
    for (auto* text : { "", "3gI1X", "-1.AAAA", "2147483648.", "1099511627776.", "99999999999999999999999999." })
        EXPECT_FALSE (decode (text).has_value()) << text;

    EXPECT_TRUE (decode ("  -0.").has_value());
}
