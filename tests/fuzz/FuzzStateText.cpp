// The state text decoder against JUCE's own, which it must match wherever
// JUCE's is safe to run (a plain count of up to six digits).

#include "hosting/StateText.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size);
    const auto decoded = StateText::decode (text);

    const auto count = text.upToFirstOccurrenceOf (".", false, false);
    const bool plainCount = text.contains (".") && count.isNotEmpty() && count.length() <= 6
                            && count.containsOnly ("0123456789");

    if (plainCount)
    {
        juce::MemoryBlock expected;

        if (! decoded || ! expected.fromBase64Encoding (text)
             || expected != juce::MemoryBlock (decoded->bytes.get(), (size_t) decoded->size))
            std::abort();
    }

    return 0;
}
