#include "windows/OwnerHandle.h"

juce::int64 ownerHandleFrom (const juce::var& command)
{
    return command["ownerWindow"].toString().getHexValue64();
}
