#include "support/GuardedJson.h"

#include "support/UnicodeEscapes.h"

namespace GuardedJson
{
Shape shapeOf (const char* text)
{
    Shape shape;
    int depth = 0, digits = 0;
    bool inExponent = false, inFraction = false;
    char quote = 0;

    for (auto p = text; *p != 0; ++p)
    {
        const auto c = *p;

        if (quote == 0 && c >= '0' && c <= '9')
        {
            if (digits++ == 0)
            {
                const auto isE = [] (char e) { return e == 'e' || e == 'E'; };
                const auto before = p - text;
                inExponent = (before >= 1 && isE (p[-1]))
                          || (before >= 2 && (p[-1] == '+' || p[-1] == '-') && isE (p[-2]));
                inFraction = before >= 1 && p[-1] == '.';
            }

            // Digits after the point go to the double reader, which keeps only
            // as many as a double holds: however many there are, they are safe.
            if (! inFraction)
                shape.longestDigits = std::max (shape.longestDigits, digits);

            if (inExponent)
                shape.longestExponent = std::max (shape.longestExponent, digits);
        }
        else
        {
            digits = 0;
        }

        if (quote != 0)
        {
            if (c == '\\' && p[1] != 0)
                ++p;                          // an escaped character never ends the string
            else if (c == quote)
                quote = 0;
        }
        else if (c == '-')
        {
            auto next = p + 1;

            while (*next == ' ' || *next == '\t' || *next == '\r' || *next == '\n')
                ++next;

            if (*next < '0' || *next > '9')
                shape.strayMinus = true;
        }
        else if (c == '"' || c == '\'')      // JUCE also reads single-quoted strings
        {
            quote = c;
        }
        else if (c == '[' || c == '{')
        {
            shape.depth = std::max (shape.depth, ++depth);

            if (shape.depth > maxNesting)
                break;
        }
        else if (c == ']' || c == '}')
        {
            // The parser stops after the first complete value and ignores the rest.
            if (--depth <= 0)
                break;
        }
    }

    return shape;
}

bool isValidUtf8 (const char* text)
{
    for (auto p = reinterpret_cast<const unsigned char*> (text); *p != 0;)
    {
        const auto lead = *p++;

        if (lead < 0x80)
            continue;

        int extra;
        juce::uint32 c, lowest;

        if ((lead & 0xe0) == 0xc0)      { extra = 1; c = lead & 0x1fu; lowest = 0x80; }
        else if ((lead & 0xf0) == 0xe0) { extra = 2; c = lead & 0x0fu; lowest = 0x800; }
        else if ((lead & 0xf8) == 0xf0) { extra = 3; c = lead & 0x07u; lowest = 0x10000; }
        else                            return false;

        for (int i = 0; i < extra; ++i, ++p)
        {
            if ((*p & 0xc0) != 0x80)     // also stops at the terminating zero
                return false;

            c = (c << 6) | (*p & 0x3fu);
        }

        if (c < lowest || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff))
            return false;
    }

    return true;
}

void skipByteOrderMark (std::string& firstLine)
{
    if (firstLine.compare (0, 3, "\xef\xbb\xbf") == 0)
        firstLine.erase (0, 3);
}

juce::var parseLine (const std::string& line)
{
    const auto text = UnicodeEscapes::resolve (line);

    if (! isValidUtf8 (text.c_str()))
        return {};

    const auto shape = shapeOf (text.c_str());

    if (shape.depth > maxNesting || shape.longestDigits > maxDigits
         || shape.longestExponent > maxExponentDigits || shape.strayMinus)
        return {};

    // No zero byte is left in it: one outside a string has ended the text.
    return juce::JSON::parse (juce::String::fromUTF8 (text.data(), (int) text.size()));
}
}
