// The plugin scan cache's reader: any text a damaged or foreign cache file can
// hold is refused or read without harm, and whatever it accepts, written
// again, reads back.

#include "app/CommandParsing.h"
#include "hosting/ScanCache.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // The cache is read as text only when it is well-formed UTF-8 without a zero byte.
    const std::string bytes (reinterpret_cast<const char*> (data), size);

    if (bytes.find ('\0') != std::string::npos || ! CommandParsing::isValidUtf8 (bytes.c_str()))
        return 0;

    ScanCache cache;

    if (cache.fromText (juce::String::fromUTF8 (bytes.c_str())) && ! ScanCache().fromText (cache.toText()))
        std::abort();

    return 0;
}
