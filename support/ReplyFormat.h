#pragma once

#include <juce_core/juce_core.h>

#include <string>

/**
    Reply lines as the parent reads them.

    The layout is JUCE's one-line JSON ({"a": 1, "b": "x"}: ", " between
    properties, ": " after names, nothing inside the braces), but strings keep
    non-ASCII characters as raw UTF-8 and escape only what JSON requires:
    \" \\ \b \t \n \f \r, and \u00xx (lower-case hex) for any other control.
    A byte that is not part of well-formed UTF-8 (in a file name on Linux) is
    written as \udcXX (FileNameBytes), so every line is valid UTF-8.
*/
namespace ReplyFormat
{
    /** Appends text as a quoted, escaped JSON string in UTF-8. */
    void appendQuoted (std::string& out, const juce::String& text);

    /** The same for bytes up to a zero byte, whatever they are. */
    void appendQuoted (std::string& out, const char* bytes);

    /** Formats a JSON value on one line, without a line end. Objects keep their
        properties in the order they were set. */
    std::string toJsonLine (const juce::var& value);
}
