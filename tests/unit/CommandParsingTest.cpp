#include "app/CommandParsing.h"

#include <gtest/gtest.h>

TEST (CommandParsing, CountsOnlyWhatIsOutsideStringsOfTheFirstValue)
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
        EXPECT_EQ (CommandParsing::shapeOf (test.text).depth, test.depth) << test.text;

    EXPECT_EQ (CommandParsing::shapeOf (R"({"data":[144,1234567,-12.5e300]})").longestDigits, 7);
    EXPECT_EQ (CommandParsing::shapeOf (R"({"x":0.1234567890123456789e12})").longestDigits, 2);
    EXPECT_EQ (CommandParsing::shapeOf (R"({"path":"12345678901234567890123"})").longestDigits, 0);
}

TEST (CommandParsing, RefusesOnlyWhatIsNestedTooDeep)
{
    const auto nested = [] (int levels) { return std::string ((size_t) levels, '[') + std::string ((size_t) levels, ']'); };

    EXPECT_TRUE (CommandParsing::parseLine (nested (CommandParsing::maxNesting)).isArray());
    EXPECT_TRUE (CommandParsing::parseLine (nested (CommandParsing::maxNesting + 1)).isVoid());
    EXPECT_TRUE (CommandParsing::parseLine (std::string (1000000, '[')).isVoid());
    EXPECT_TRUE (CommandParsing::parseLine (std::string (1000000, '{')).isVoid());

    // Numbers whose digits would overflow JUCE's 64-bit accumulator.
    EXPECT_EQ (CommandParsing::parseLine (R"({"type":"mix","volume":123456789012345678})")["volume"].toString(), "123456789012345678");
    EXPECT_TRUE (CommandParsing::parseLine (R"({"type":"mix","volume":1234567890123456789})").isVoid());
    EXPECT_TRUE (CommandParsing::parseLine (R"([77777777777777777777777[[{"t"]]])").isVoid());
    EXPECT_EQ ((double) CommandParsing::parseLine (R"({"volume":0.30000000000000004})")["volume"], 0.30000000000000004);

    // Digits after the point are read as a double, never gathered in an integer.
    EXPECT_EQ (CommandParsing::parseLine (R"({"type":"record-stop","x":0.1234567890123456789})")["type"].toString(), "record-stop");
    EXPECT_NEAR ((double) CommandParsing::parseLine (R"({"volume":-12.50000000000000000000000000001e-1})")["volume"], -1.25, 1e-12);
    EXPECT_TRUE (CommandParsing::parseLine (R"({"volume":1234567890123456789.5})").isVoid());
    EXPECT_EQ ((double) CommandParsing::parseLine (R"({"volume":1e-300})")["volume"], 1e-300);
    EXPECT_TRUE (CommandParsing::parseLine (R"({"volume":1e+999999999})")["volume"].isDouble());
    EXPECT_TRUE (CommandParsing::parseLine (R"({"volume":33e3320000009})").isVoid());
    EXPECT_TRUE (CommandParsing::parseLine (R"({"volume":1E-1234567890})").isVoid());
    EXPECT_EQ ((double) CommandParsing::parseLine (R"({"pan": - 0.5, "x": "-m"})")["pan"], -0.5);
    EXPECT_TRUE (CommandParsing::parseLine (R"({"ownerWindow": -m049777999977799999})").isVoid());

    const auto quit = CommandParsing::parseLine (R"({"type":"quit"} )" + std::string (100000, '['));
    EXPECT_EQ (quit["type"].toString(), "quit");
}

TEST (CommandParsing, AZeroByteEndsTheLine)
{
    const std::string line ("{\"type\":\"quit\"}\0{\"type\":\"load\"}", 32);
    EXPECT_EQ (CommandParsing::parseLine (line)["type"].toString(), "quit");
}

TEST (CommandParsing, AcceptsOnlyWellFormedUtf8)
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
        EXPECT_EQ (CommandParsing::isValidUtf8 (test.text), test.valid) << test.text;

    EXPECT_TRUE (CommandParsing::parseLine ("{\"type\": \"quit\", \"x\": \"\xe0\xdd\"}").isVoid());
}
