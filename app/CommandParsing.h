#pragma once

#include <juce_core/juce_core.h>

#include <string>

/**
    Parsing one input line into a command.

    JUCE's JSON parser descends one level of recursion for every "[" or "{",
    and so does the destruction of what it built: a line of a million "["
    would overflow the stack. Such a line is treated like any other line that
    is not valid JSON.
*/
namespace CommandParsing
{
    /** Deeper nesting than this is refused. Commands nest two levels at most. */
    constexpr int maxNesting = 512;

    /** How deep the first JSON value on the line nests, counting only
        brackets and braces outside strings; stops counting past `limit`. */
    int nestingDepth (const char* text, int limit = maxNesting);

    /** The parsed line: JUCE's JSON::parse of its UTF-8 text (ending at a zero
        byte), or a void var for a line nested deeper than maxNesting. */
    juce::var parseLine (const std::string& line);
}
