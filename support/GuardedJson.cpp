#include "support/GuardedJson.h"

#include "support/FileNameBytes.h"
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
        const auto length = FileNameBytes::wellFormedLength (p);

        if (length == 0)
            return false;

        p += length;
    }

    return true;
}

void skipByteOrderMark (std::string& firstLine)
{
    if (firstLine.compare (0, 3, "\xef\xbb\xbf") == 0)
        firstLine.erase (0, 3);
}

std::string withLongIntegersAsDoubles (const std::string& text)
{
    std::string out;
    out.reserve (text.size());
    char quote = 0;

    const auto isDigit = [] (char c) { return c >= '0' && c <= '9'; };

    for (size_t i = 0; i < text.size();)
    {
        const auto c = text[i];

        if (quote != 0 || c == '"')
        {
            // Inside a string, an escaped character is taken with its backslash.
            if (quote != 0 && c == '\\' && i + 1 < text.size())
            {
                out.append (text, i, 2);
                i += 2;
                continue;
            }

            quote = (quote == 0) ? c : (c == '"' ? 0 : quote);
            out += c;
            ++i;
            continue;
        }

        const auto negative = c == '-' && i + 1 < text.size() && isDigit (text[i + 1]);

        if (! isDigit (c) && ! negative)
        {
            out += c;
            ++i;
            continue;
        }

        // A number: [-] digits [. digits] [e [+-] digits].
        const auto start = i;
        const auto integerStart = negative ? i + 1 : i;
        auto end = integerStart;
        while (end < text.size() && isDigit (text[end])) ++end;
        const auto integerDigits = end - integerStart;

        auto fractionStart = end, fractionEnd = end;

        if (end < text.size() && text[end] == '.')
        {
            fractionStart = end + 1;
            fractionEnd = fractionStart;
            while (fractionEnd < text.size() && isDigit (text[fractionEnd])) ++fractionEnd;
            end = fractionEnd;
        }

        long long exponent = 0;
        auto exponentEnd = end;
        bool exponentReadable = true;

        if (end < text.size() && (text[end] == 'e' || text[end] == 'E'))
        {
            auto p = end + 1;
            const auto minus = p < text.size() && text[p] == '-';
            if (p < text.size() && (text[p] == '+' || text[p] == '-')) ++p;
            const auto digitsStart = p;
            while (p < text.size() && isDigit (text[p])) ++p;

            exponentReadable = p - digitsStart <= (size_t) maxExponentDigits;

            for (auto d = digitsStart; exponentReadable && d < p; ++d)
                exponent = exponent * 10 + (text[d] - '0');

            exponent = minus ? -exponent : exponent;
            exponentEnd = p;
        }

        if (integerDigits <= (size_t) maxDigits || ! exponentReadable)
        {
            out.append (text, start, exponentEnd - start);
        }
        else
        {
            // d.ddd...e(n-1): the same value, with one digit before the point.
            if (negative)
                out += '-';

            out += text[integerStart];
            out += '.';
            out.append (text, integerStart + 1, integerDigits - 1);
            out.append (text, fractionStart, fractionEnd - fractionStart);

            out += 'e';
            out += std::to_string (exponent + (long long) integerDigits - 1);
        }

        i = exponentEnd;
    }

    return out;
}

juce::var parseLine (const std::string& line)
{
    const auto resolved = UnicodeEscapes::resolve (line);

    if (! isValidUtf8 (resolved.c_str()))
        return {};

    const auto text = withLongIntegersAsDoubles (resolved);

    const auto shape = shapeOf (text.c_str());

    if (shape.depth > maxNesting || shape.longestDigits > maxDigits
         || shape.longestExponent > maxExponentDigits || shape.strayMinus)
        return {};

    // No zero byte is left in it: one outside a string has ended the text.
    return juce::JSON::parse (juce::String::fromUTF8 (text.data(), (int) text.size()));
}
}
