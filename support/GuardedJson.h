#pragma once

#include <juce_core/juce_core.h>

#include <string>

/**
    Reading one line of JSON that may come from anywhere (a command line, a
    file another process could have damaged) without trusting it.

    JUCE's JSON parser descends one level of recursion for every "[" or "{",
    and so does the destruction of what it built: a line of a million "["
    would overflow the stack. Such a line, and others JUCE cannot take safely,
    are treated like any other line that is not valid JSON.
*/
namespace GuardedJson
{
    /** Deeper nesting than this is refused. Commands nest two levels at most. */
    constexpr int maxNesting = 512;

    /** Longer runs of digits before a decimal point (or in a whole number)
        than this would overflow JUCE's parser, which gathers those digits in
        a signed 64-bit integer (undefined behaviour): parseLine reads such a
        number as a double instead (withLongIntegersAsDoubles). Digits after
        the point are not limited. */
    constexpr int maxDigits = 18;

    /** Longer exponents than this are refused: JUCE reads them into an int. */
    constexpr int maxExponentDigits = 9;

    /** What the JSON parser would meet in the first value on a line, counting
        only what is outside strings. */
    struct Shape
    {
        int depth = 0;          ///< deepest nesting of brackets and braces (counting stops past maxNesting)
        int longestDigits = 0;  ///< longest run of digits not after a decimal point
        int longestExponent = 0; ///< longest run of digits after an "e" or "E" (and a sign)
        bool strayMinus = false; ///< a "-" not followed by a digit (JUCE would read any character as one)
    };

    Shape shapeOf (const char* text);

    /** True for well-formed UTF-8 (no stray or missing continuation bytes, no
        overlong forms, no surrogates, nothing above U+10FFFF), up to a zero byte.
        JUCE's String trusts its input to be UTF-8 and overruns its own buffer
        on some malformed sequences, so nothing else may reach it. */
    bool isValidUtf8 (const char* text);

    /** Removes a UTF-8 byte-order mark from the start of the input's first
        line: Windows programs and some frameworks write one before the text. */
    void skipByteOrderMark (std::string& firstLine);

    /** The same text with every number whose whole part has more than
        maxDigits digits (outside strings) written with one digit before the
        point and the exponent to match (10000000000000000000 becomes
        1.0000000000000000000e19), which JUCE's parser reads as a double:
        what the writers of such numbers (JavaScript, Python) mean by them.
        A number whose exponent is itself too long is left as it is. */
    std::string withLongIntegersAsDoubles (const std::string& text);

    /** The parsed line: JUCE's JSON::parse of its UTF-8 text (ending at a zero
        byte outside strings), with its Unicode escapes resolved first (see
        UnicodeEscapes), or a void var, like any line that is not JSON, for a line that is
        not valid UTF-8, is nested deeper than maxNesting, has an exponent of
        more than maxExponentDigits digits, or a "-" before something not a
        number. A number with a long whole part reads as a double
        (withLongIntegersAsDoubles). */
    juce::var parseLine (const std::string& line);
}
