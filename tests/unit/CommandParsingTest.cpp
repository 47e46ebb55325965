#include "app/CommandParsing.h"

#include <gtest/gtest.h>

TEST (CommandParsing, CountsOnlyBracketsOutsideStringsOfTheFirstValue)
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
        EXPECT_EQ (CommandParsing::nestingDepth (test.text), test.depth) << test.text;
}

TEST (CommandParsing, RefusesOnlyWhatIsNestedTooDeep)
{
    const auto nested = [] (int levels) { return std::string ((size_t) levels, '[') + std::string ((size_t) levels, ']'); };

    EXPECT_TRUE (CommandParsing::parseLine (nested (CommandParsing::maxNesting)).isArray());
    EXPECT_TRUE (CommandParsing::parseLine (nested (CommandParsing::maxNesting + 1)).isVoid());
    EXPECT_TRUE (CommandParsing::parseLine (std::string (1000000, '[')).isVoid());
    EXPECT_TRUE (CommandParsing::parseLine (std::string (1000000, '{')).isVoid());

    const auto quit = CommandParsing::parseLine (R"({"type":"quit"} )" + std::string (100000, '['));
    EXPECT_EQ (quit["type"].toString(), "quit");
}

TEST (CommandParsing, AZeroByteEndsTheLine)
{
    const std::string line ("{\"type\":\"quit\"}\0{\"type\":\"load\"}", 32);
    EXPECT_EQ (CommandParsing::parseLine (line)["type"].toString(), "quit");
}
