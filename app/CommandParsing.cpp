#include "app/CommandParsing.h"

namespace CommandParsing
{
int nestingDepth (const char* text, int limit)
{
    int depth = 0, deepest = 0;
    char quote = 0;

    for (auto p = text; *p != 0; ++p)
    {
        const auto c = *p;

        if (quote != 0)
        {
            if (c == '\\' && p[1] != 0)
                ++p;                          // an escaped character never ends the string
            else if (c == quote)
                quote = 0;
        }
        else if (c == '"' || c == '\'')       // JUCE also reads single-quoted strings
        {
            quote = c;
        }
        else if (c == '[' || c == '{')
        {
            deepest = std::max (deepest, ++depth);

            if (deepest > limit)
                break;
        }
        else if (c == ']' || c == '}')
        {
            // The parser stops after the first complete value and ignores the rest.
            if (--depth <= 0)
                break;
        }
    }

    return deepest;
}

juce::var parseLine (const std::string& line)
{
    if (nestingDepth (line.c_str()) > maxNesting)
        return {};

    // A zero byte ends the text, as with any C string.
    return juce::JSON::parse (juce::String::fromUTF8 (line.c_str()));
}
}
