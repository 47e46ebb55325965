#include "windows/OwnerHandle.h"

#include <gtest/gtest.h>

TEST (OwnerHandle, ReadsTheHexadecimalDigitsAndSkipsTheRest)
{
    struct Case { const char* json; juce::int64 expected; };

    for (const auto& test : { Case { R"({"ownerWindow":"1a2B"})",              0x1a2b },
                              Case { R"({"ownerWindow":"0x1a2B"})",            0x1a2b },
                              Case { R"({"ownerWindow":"0X00000000004C0A12"})", 0x4c0a12 },
                              Case { R"({"ownerWindow":"<4c0a12>"})",          0x4c0a12 },
                              Case { R"({"ownerWindow":"ffffffffffffffff"})",   -1 },
                              Case { R"({"ownerWindow":"123ffffffffffffffff4"})", (juce::int64) 0xfffffffffffffff4ull },  // the last sixteen digits
                              Case { R"({"ownerWindow":12345})",               0x12345 },  // decimal digits read as hex
                              Case { R"({"ownerWindow":"zz"})",                0 },
                              Case { R"({"ownerWindow":""})",                  0 },
                              Case { R"({"ownerWindow":null})",                0 },
                              Case { R"({"type":"editor"})",                   0 } })
        EXPECT_EQ (ownerHandleFrom (juce::JSON::parse (juce::String (test.json))), test.expected) << test.json;
}
