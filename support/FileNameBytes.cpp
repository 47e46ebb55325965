#include "support/FileNameBytes.h"

#include <cstring>

namespace FileNameBytes
{
int wellFormedLength (const unsigned char* text)
{
    const auto lead = text[0];

    if (lead < 0x80)
        return 1;

    int extra;
    juce::uint32 c, lowest;

    if ((lead & 0xe0) == 0xc0)      { extra = 1; c = lead & 0x1fu; lowest = 0x80; }
    else if ((lead & 0xf0) == 0xe0) { extra = 2; c = lead & 0x0fu; lowest = 0x800; }
    else if ((lead & 0xf8) == 0xf0) { extra = 3; c = lead & 0x07u; lowest = 0x10000; }
    else                            return 0;

    for (int i = 1; i <= extra; ++i)
    {
        if ((text[i] & 0xc0) != 0x80)     // also stops at the terminating zero
            return 0;

        c = (c << 6) | (text[i] & 0x3fu);
    }

    if (c < lowest || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff))
        return 0;

    return extra + 1;
}

bool juceHoldsAsTheyAre (const char* bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*> (bytes);
    const auto* end = p + std::strlen (bytes);

    while (p < end)
    {
        if (wellFormedLength (p) > 0)
        {
            p += wellFormedLength (p);
            continue;
        }

        // As JUCE's CharPointer_UTF8 reads a character: the leading ones of
        // the first byte (up to three) say how many bytes follow; reading
        // stops early at a byte that does not continue it, stepping does not.
        juce::uint32 c = *p, mask = 0x7f, bit = 0x40;
        int declared = 0;

        while ((c & bit) != 0 && bit > 0x8)
        {
            mask >>= 1;
            bit >>= 1;
            ++declared;
        }

        if (end - p <= declared)
            return false;                 // stepping over it would pass the end

        c &= mask;
        int read = 1;

        for (; read <= declared && (p[read] & 0xc0) == 0x80; ++read)
            c = (c << 6) | (p[read] & 0x3fu);

        const auto needed = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;

        if (c == 0 || needed < read)
            return false;                 // JUCE would allot fewer bytes than it copies

        p += read;
    }

    return true;
}

std::optional<juce::String> pathFromJson (const juce::String& parsed)
{
    const auto isEscape = [] (juce::juce_wchar c) { return c >= firstEscape && c <= firstEscape + 0x7f; };

    bool escaped = false;

    for (const auto c : parsed)
        escaped = escaped || isEscape (c);

    if (! escaped)
        return parsed;

    std::string bytes;

    for (const auto c : parsed)
    {
        if (isEscape (c))
        {
            bytes += (char) (0x80 + (c - firstEscape));
        }
        else
        {
            char utf8[4];
            const auto length = juce::CharPointer_UTF8::getBytesRequiredFor (c);
            juce::CharPointer_UTF8 (utf8).write (c);
            bytes.append (utf8, length);
        }
    }

    if (! juceHoldsAsTheyAre (bytes.c_str()))
        return std::nullopt;

    // The bytes as they are: what JUCE opens the file by.
    return juce::String (juce::CharPointer_UTF8 (bytes.c_str()));
}

juce::String pathFromJson (const juce::var& value)
{
    return value.isString() ? pathFromJson (value.toString()).value_or (juce::String()) : juce::String();
}
}
