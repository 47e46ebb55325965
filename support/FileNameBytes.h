#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string>

/**
    File names that are not UTF-8, carried through JSON without loss.

    Names are bytes on Linux, and a name may hold bytes that are not UTF-8
    (a file copied from an older system, a name in Latin-1). JUCE keeps the
    name's bytes as they are in its String, and opens the file by them.
    JSON text must be UTF-8, so in what the host writes each byte that is not
    part of well-formed UTF-8 is written as the lone surrogate \udcXX (XX the
    byte, 80 to ff): the escape Python's "surrogateescape" gives file names,
    which JSON readers in Python and JavaScript keep and write back
    unchanged. Where a path comes back in ("load", "record-start", the scan
    cache), such surrogates are turned back into their bytes. Text that is
    UTF-8 is written and read byte for byte as it is.

    On Windows names are UTF-16 and JUCE gives them as UTF-8: nothing is
    escaped there but an unpaired UTF-16 surrogate in a name, which comes
    back as it was.

    Every function here is pure and runs on any thread.
*/
namespace FileNameBytes
{
    /** The length of the well-formed UTF-8 character starting at `text` (no
        overlong form, no surrogate, nothing above U+10FFFF): 1 for ASCII,
        0 where no character starts (a stray or missing continuation byte, a
        byte that never starts one). `text` is not at its terminating zero. */
    int wellFormedLength (const unsigned char* text);

    /** The first surrogate of the escapes, for the byte 0x80; the byte 0xff is
        0xdcff. Bytes below 0x80 are always UTF-8 and never escaped. */
    constexpr juce::juce_wchar firstEscape = 0xdc80;

    /** Whether JUCE's String holds these bytes (up to a zero byte) as they
        are and safely. JUCE reads a String's bytes as UTF-8 without checking:
        an overlong form or a byte it reads as U+0000 makes it copy more bytes
        than it allotted, and a multi-byte start too close to the end makes it
        step past the end. Names with stray bytes that are clear of those
        (such as Latin-1 letters) are held. */
    bool juceHoldsAsTheyAre (const char* bytes);

    /** A path as JUCE's JSON parser gave it, with the escapes turned back
        into their bytes: unchanged when it holds none. Nothing when the bytes
        would not be held safely (juceHoldsAsTheyAre). */
    std::optional<juce::String> pathFromJson (const juce::String& parsed);

    /** pathFromJson of a command's or a record's value; an empty String when
        it is not a string, or holds what no path can. */
    juce::String pathFromJson (const juce::var& value);
}
