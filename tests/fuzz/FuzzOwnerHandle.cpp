// The owner-handle reader on any "ownerWindow" value a parent might send.

#include "support/GuardedJson.h"
#include "windows/OwnerHandle.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Text reaches this code only through the command reader, which lets only
    // well-formed UTF-8 through (JUCE's String relies on it).
    const std::string bytes (reinterpret_cast<const char*> (data), size);

    if (bytes.find ('\0') != std::string::npos || ! GuardedJson::isValidUtf8 (bytes.c_str()))
        return 0;

    const auto text = juce::String::fromUTF8 (bytes.c_str());

    auto* command = new juce::DynamicObject();
    command->setProperty ("ownerWindow", text);
    ownerHandleFrom (juce::var (command));

    // The same text as a whole JSON command line, as the reader passes it on.
    ownerHandleFrom (GuardedJson::parseLine ("{\"type\": \"editor\", \"ownerWindow\": " + bytes + "}"));
    return 0;
}
