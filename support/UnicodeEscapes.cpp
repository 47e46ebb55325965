#include "support/UnicodeEscapes.h"

#include "support/FileNameBytes.h"

#include <cstdint>

namespace
{
    const char* const replacementCharacter = "\xef\xbf\xbd";   // U+FFFD

    int hexDigitValue (char c)
    {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    /** The code unit of a \uXXXX escape starting at `at`, or -1 if there is none. */
    long escapedUnitAt (const std::string& text, size_t at)
    {
        if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u')
            return -1;

        long unit = 0;

        for (auto i = at + 2; i < at + 6; ++i)
        {
            const auto digit = hexDigitValue (text[i]);

            if (digit < 0)
                return -1;

            unit = unit * 16 + digit;
        }

        return unit;
    }

    bool isHighSurrogate (long unit) { return unit >= 0xd800 && unit <= 0xdbff; }
    bool isLowSurrogate  (long unit) { return unit >= 0xdc00 && unit <= 0xdfff; }

    /** The escape of a file name's byte that is not UTF-8 (FileNameBytes). */
    bool isFileNameByte (long unit) { return unit >= FileNameBytes::firstEscape && unit <= FileNameBytes::firstEscape + 0x7f; }

    void appendUtf8 (std::string& out, uint32_t c)
    {
        // Only characters above U+FFFF come here: four bytes.
        out += (char) (0xf0 | (c >> 18));
        out += (char) (0x80 | ((c >> 12) & 0x3f));
        out += (char) (0x80 | ((c >> 6) & 0x3f));
        out += (char) (0x80 | (c & 0x3f));
    }

    /** Whether the string that closed just before `at` is an object's key. */
    bool isFollowedByColon (const std::string& text, size_t at)
    {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n'))
            ++at;

        return at < text.size() && text[at] == ':';
    }
}

namespace UnicodeEscapes
{
std::string resolve (const std::string& line)
{
    std::string out;
    out.reserve (line.size());

    char quote = 0;             // the quote of the string we are in, or 0
    size_t stringStart = 0;     // where that string's opening quote is in `out`
    bool unusable = false;      // that string holds a character no command can use
    bool isPath = false;        // that string is the value of a "path" key
    std::string lastKey;        // the latest key, as written
    char lastOutside = 0;       // the latest character outside strings, not a space

    const auto replaceUnusable = [&]
    {
        out += replacementCharacter;
        unusable = true;
    };

    for (size_t i = 0; i < line.size(); ++i)
    {
        const auto c = line[i];

        if (quote == 0)
        {
            if (c == 0)
                break;  // as with any C string

            if (c == '"' || c == '\'')
            {
                quote = c;
                stringStart = out.size();
                unusable = false;
                isPath = lastOutside == ':' && lastKey == "path";
            }
            else if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            {
                lastOutside = c;
            }

            out += c;
        }
        else if (c == quote)
        {
            out += c;
            quote = 0;
            lastOutside = c;

            if (isFollowedByColon (line, i + 1))
            {
                lastKey = out.substr (stringStart + 1, out.size() - stringStart - 2);
            }
            else if (unusable)
            {
                out.resize (stringStart);
                out += "null";
            }
        }
        else if (c == 0)
        {
            replaceUnusable();
        }
        else if (c != '\\')
        {
            out += c;
        }
        else if (const auto unit = escapedUnitAt (line, i); unit < 0)
        {
            // Another escape: passed on whole, so the escaped character never ends the string.
            if (i + 1 < line.size() && line[i + 1] == 0)
            {
                replaceUnusable();
            }
            else
            {
                out += c;

                if (i + 1 < line.size())
                    out += line[i + 1];
            }

            ++i;
        }
        else if (const auto low = escapedUnitAt (line, i + 6); isHighSurrogate (unit) && isLowSurrogate (low))
        {
            appendUtf8 (out, (uint32_t) (0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00)));
            i += 11;
        }
        else
        {
            if (isPath && isFileNameByte (unit))
                out.append (line, i, 6);
            else if (unit == 0 || isHighSurrogate (unit) || isLowSurrogate (unit))
                replaceUnusable();
            else
                out.append (line, i, 6);

            i += 5;
        }
    }

    return out;
}
}
