// The owner-handle reader on any "ownerWindow" value a parent might send.

#include "windows/OwnerHandle.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size);

    auto* command = new juce::DynamicObject();
    command->setProperty ("ownerWindow", text);
    ownerHandleFrom (juce::var (command));

    // The same text as a whole JSON command, as it arrives.
    ownerHandleFrom (juce::JSON::parse ("{\"type\": \"editor\", \"ownerWindow\": " + text + "}"));
    return 0;
}
