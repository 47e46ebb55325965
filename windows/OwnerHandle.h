#pragma once

#include <juce_core/juce_core.h>

/** The parent's native window handle from a command's "ownerWindow" text: its
    hexadecimal digits, every other character skipped (so "0x" does no harm).
    0, for a missing key or a text without digits, means no owner.
*/
juce::int64 ownerHandleFrom (const juce::var& command);
