// The state text decoder against JUCE's own, which it must match wherever
// JUCE's is safe to run (a plain count of up to six digits).

#include "support/GuardedJson.h"
#include "hosting/StateText.h"

#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Text reaches this code only through the command reader, which lets only
    // well-formed UTF-8 through (JUCE's String relies on it).
    const std::string bytes (reinterpret_cast<const char*> (data), size);

    if (bytes.find ('\0') != std::string::npos || ! GuardedJson::isValidUtf8 (bytes.c_str()))
        return 0;

    const auto text = juce::String::fromUTF8 (bytes.c_str());
    const auto decoded = StateText::decode (text);

    const auto count = text.upToFirstOccurrenceOf (".", false, false);
    const bool plainCount = text.contains (".") && count.isNotEmpty() && count.length() <= 6
                            && count.containsOnly ("0123456789");

    if (plainCount)
    {
        juce::MemoryBlock expected;

        if (! decoded || ! expected.fromBase64Encoding (text)
             || expected.getSize() != (size_t) decoded->size
             || (decoded->size > 0 && std::memcmp (expected.getData(), decoded->bytes.get(), expected.getSize()) != 0))
            std::abort();
    }

    return 0;
}
