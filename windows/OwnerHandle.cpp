#include "windows/OwnerHandle.h"

juce::int64 ownerHandleFrom (const juce::var& command)
{
    // String::getHexValue64, with the digits gathered in an unsigned integer:
    // more than sixteen digits keep the last sixteen, as the parent would
    // expect, where JUCE's signed shift would be undefined behaviour.
    const auto text = command["ownerWindow"].toString();
    juce::uint64 handle = 0;

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto digit = juce::CharacterFunctions::getHexDigitValue (*p);

        if (digit >= 0)
            handle = (handle << 4) | (juce::uint64) digit;
    }

    return (juce::int64) handle;
}
