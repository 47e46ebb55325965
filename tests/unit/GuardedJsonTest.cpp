#include "support/GuardedJson.h"

#include <gtest/gtest.h>

TEST (GuardedJson, CountsOnlyWhatIsOutsideStringsOfTheFirstValue)
{
    struct Case { const char* text; int depth; };

    for (const auto& test : { Case { R"({"type":"quit"})",                         1 },
                              Case { R"({"type":"midi","data":[144,60,100]})",     2 },
                              Case { R"({"path":"[[[[{{{{"})",                     1 },
                              Case { R"({"path":"a\"[[[[\\"})",                    1 },
                              Case { R"({'path':'[[[[\'[[[['})",                   1 },
                              Case { R"({"type":"quit"} [[[[[[[[[[[[)",             1 },
                              Case { R"(  [[[]]])",                                3 },
                              Case { R"(hello)",                                   0 },
                              Case { R"()",                                        0 } })
        EXPECT_EQ (GuardedJson::shapeOf (test.text).depth, test.depth) << test.text;

    EXPECT_EQ (GuardedJson::shapeOf (R"({"data":[144,1234567,-12.5e300]})").longestDigits, 7);
    EXPECT_EQ (GuardedJson::shapeOf (R"({"x":0.1234567890123456789e12})").longestDigits, 2);
    EXPECT_EQ (GuardedJson::shapeOf (R"({"path":"12345678901234567890123"})").longestDigits, 0);
}

TEST (GuardedJson, RefusesOnlyWhatIsNestedTooDeep)
{
    const auto nested = [] (int levels) { return std::string ((size_t) levels, '[') + std::string ((size_t) levels, ']'); };

    EXPECT_TRUE (GuardedJson::parseLine (nested (GuardedJson::maxNesting)).isArray());
    EXPECT_TRUE (GuardedJson::parseLine (nested (GuardedJson::maxNesting + 1)).isVoid());
    EXPECT_TRUE (GuardedJson::parseLine (std::string (1000000, '[')).isVoid());
    EXPECT_TRUE (GuardedJson::parseLine (std::string (1000000, '{')).isVoid());

    // Numbers whose digits would overflow JUCE's 64-bit accumulator are read as doubles.
    EXPECT_EQ (GuardedJson::parseLine (R"({"type":"mix","volume":123456789012345678})")["volume"].toString(), "123456789012345678");
    EXPECT_TRUE (GuardedJson::parseLine (R"({"type":"mix","volume":1234567890123456789})")["volume"].isDouble());
    EXPECT_TRUE (GuardedJson::parseLine (R"([77777777777777777777777[[{"t"]]])").isVoid());
    EXPECT_EQ ((double) GuardedJson::parseLine (R"({"volume":0.30000000000000004})")["volume"], 0.30000000000000004);

    // Digits after the point are read as a double, never gathered in an integer.
    EXPECT_EQ (GuardedJson::parseLine (R"({"type":"record-stop","x":0.1234567890123456789})")["type"].toString(), "record-stop");
    EXPECT_NEAR ((double) GuardedJson::parseLine (R"({"volume":-12.50000000000000000000000000001e-1})")["volume"], -1.25, 1e-12);
    EXPECT_DOUBLE_EQ ((double) GuardedJson::parseLine (R"({"volume":1234567890123456789.5})")["volume"], 1234567890123456789.5);
    EXPECT_EQ ((double) GuardedJson::parseLine (R"({"volume":1e-300})")["volume"], 1e-300);
    EXPECT_TRUE (GuardedJson::parseLine (R"({"volume":1e+999999999})")["volume"].isDouble());
    EXPECT_TRUE (GuardedJson::parseLine (R"({"volume":33e3320000009})").isVoid());
    EXPECT_TRUE (GuardedJson::parseLine (R"({"volume":1E-1234567890})").isVoid());
    EXPECT_EQ ((double) GuardedJson::parseLine (R"({"pan": - 0.5, "x": "-m"})")["pan"], -0.5);
    EXPECT_TRUE (GuardedJson::parseLine (R"({"ownerWindow": -m049777999977799999})").isVoid());

    const auto quit = GuardedJson::parseLine (R"({"type":"quit"} )" + std::string (100000, '['));
    EXPECT_EQ (quit["type"].toString(), "quit");
}

TEST (GuardedJson, AZeroByteEndsTheLine)
{
    const std::string line ("{\"type\":\"quit\"}\0{\"type\":\"load\"}", 32);
    EXPECT_EQ (GuardedJson::parseLine (line)["type"].toString(), "quit");
}

TEST (GuardedJson, AcceptsOnlyWellFormedUtf8)
{
    struct Case { const char* text; bool valid; };

    for (const auto& test : { Case { "plain ascii",                     true },
                              Case { "\xc3\xa1udio \xf0\x9f\x8e\xb9",   true },   // 2- and 4-byte forms
                              Case { "\xed\x9f\xbf \xef\xbf\xbf",       true },   // U+D7FF, U+FFFF
                              Case { "\xf4\x8f\xbf\xbf",                 true },   // U+10FFFF
                              Case { "\xc3",                           false },  // cut short
                              Case { "\xe0\xdd\x70",                   false },  // a continuation missing
                              Case { "\x80",                           false },  // stray continuation
                              Case { "\xc0\xaf",                       false },  // overlong "/"
                              Case { "\xe0\x80\xaf",                   false },  // overlong, 3 bytes
                              Case { "\xed\xa0\x80",                   false },  // a surrogate
                              Case { "\xf4\x90\x80\x80",               false },  // above U+10FFFF
                              Case { "\xf8\x88\x80\x80\x80",           false },  // 5-byte form
                              Case { "\xff",                           false } })
        EXPECT_EQ (GuardedJson::isValidUtf8 (test.text), test.valid) << test.text;

    EXPECT_TRUE (GuardedJson::parseLine ("{\"type\": \"quit\", \"x\": \"\xe0\xdd\"}").isVoid());
}

TEST (GuardedJson, SkipsOnlyAByteOrderMarkAtTheStart)
{
    std::string line ("\xef\xbb\xbf{\"type\":\"state\"}");
    GuardedJson::skipByteOrderMark (line);
    EXPECT_EQ (GuardedJson::parseLine (line)["type"].toString(), "state");

    std::string withoutMark (R"({"type":"state"})");
    GuardedJson::skipByteOrderMark (withoutMark);
    EXPECT_EQ (withoutMark, R"({"type":"state"})");
}

TEST (GuardedJson, EscapedPairsAboveTheBasicPlaneMakeOneCharacter)
{
    const auto keyboard = juce::String::fromUTF8 ("\xf0\x9f\x8e\xb9");   // U+1F3B9

    for (const auto* line : { R"({"path":"/t/\ud83c\udfb9.wav"})",
                              R"({"path":"/t/\uD83C\uDFB9.wav"})",
                              R"({"path":'/t/\ud83c\udfb9.wav'})" })
        EXPECT_EQ (GuardedJson::parseLine (line)["path"].toString(), "/t/" + keyboard + ".wav") << line;

    // The highest and the lowest pair; escapes around them are left to JUCE.
    EXPECT_EQ (GuardedJson::parseLine (R"({"p":"\udbff\udfff\u00e1\n\\ud83c"})")["p"].toString(),
               juce::String::fromUTF8 ("\xf4\x8f\xbf\xbf\xc3\xa1\n\\ud83c"));
}

namespace
{
    /** A literal's bytes, zero bytes included. */
    template <size_t size>
    std::string bytesOf (const char (&text)[size])  { return std::string (text, size - 1); }
}

TEST (GuardedJson, AStringNoCommandCanUseReadsAsMissing)
{
    struct Case { const char* name; std::string line; };

    // U+0000, escaped or raw, and surrogates without their partner.
    for (const auto& test : { Case { "escaped zero",  R"({"type":"record-start","path":"take\u0000.wav"})" },
                              Case { "raw zero",      bytesOf ("{\"type\":\"record-start\",\"path\":\"take\0.wav\"}") },
                              Case { "escaped raw zero", bytesOf ("{\"type\":\"record-start\",\"path\":\"take\\\0.wav\"}") },
                              Case { "lone high",     R"({"type":"record-start","path":"\ud83c.wav"})" },
                              Case { "high at end",   R"({"type":"record-start","path":"\ud83c"})" },
                              Case { "two highs",     R"({"type":"record-start","path":"\ud83c\ud83c"})" },
                              Case { "lone low",      R"({"type":"record-start","path":"\udfb9"})" },
                              Case { "single quotes", R"({"type":'record-start',"path":'a\u0000'})" } })
    {
        const auto command = GuardedJson::parseLine (test.line);
        EXPECT_EQ (command["type"].toString(), "record-start") << test.name;
        EXPECT_TRUE (command.getDynamicObject() != nullptr && command.getDynamicObject()->hasProperty ("path")) << test.name;
        EXPECT_TRUE (command["path"].isVoid()) << test.name;
    }

    // In a key, the key is kept under a name the host never reads.
    const auto command = GuardedJson::parseLine (R"({"type":"state", "pa\u0000th" : "x", "path\ud800": 1})");
    EXPECT_EQ (command["type"].toString(), "state");
    EXPECT_EQ (command.getDynamicObject()->getProperties().size(), 3);
    EXPECT_TRUE (command["path"].isVoid());

    // Inside arrays too; a zero byte outside a string still ends the line.
    EXPECT_TRUE (GuardedJson::parseLine (R"({"data":["\u0000", 1]})")["data"][0].isVoid());
    EXPECT_EQ ((int) GuardedJson::parseLine (R"({"data":["\u0000", 1]})")["data"][1], 1);
}

TEST (GuardedJson, AWholeNumberTooLongForAnIntegerIsReadAsADouble)
{
    struct Case { const char* text; const char* rewritten; };

    for (const auto& c : { Case { R"({"index": 10000000000000000000})", R"({"index": 1.0000000000000000000e19})" },
                           Case { R"([-12345678901234567890.25e-3, 7])", R"([-1.234567890123456789025e16, 7])" },
                           Case { R"([123456789012345678901E+2])", R"([1.23456789012345678901e22])" },
                           Case { R"({"t":"10000000000000000000", "n": 999999999999999999})",
                                  R"({"t":"10000000000000000000", "n": 999999999999999999})" },
                           Case { R"({"t":"a\"10000000000000000000"})", R"({"t":"a\"10000000000000000000"})" },
                           Case { R"([10000000000000000000e1234567890])", R"([10000000000000000000e1234567890])" } })
    {
        EXPECT_EQ (GuardedJson::withLongIntegersAsDoubles (c.text), c.rewritten) << c.text;
    }

    EXPECT_DOUBLE_EQ ((double) GuardedJson::parseLine (R"({"type":"program","index":10000000000000000000})")["index"], 1e19);
    EXPECT_DOUBLE_EQ ((double) GuardedJson::parseLine (R"({"n":-98765432109876543210})")["n"], -98765432109876543210.0);
    EXPECT_EQ (GuardedJson::parseLine (R"({"type":"status","t":1700000000123456789})")["type"].toString(), "status");
    EXPECT_TRUE (GuardedJson::parseLine (R"([10000000000000000000e1234567890])").isVoid());
}
