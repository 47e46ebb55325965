// The plugin scan cache's reader: any text a damaged or foreign cache file can
// hold is refused or read without harm, and whatever it accepts, written
// again, reads back.

#include "hosting/ScanCache.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Whatever bytes a cache file holds.
    const std::string bytes (reinterpret_cast<const char*> (data), size);

    ScanCache cache;

    if (cache.fromText (bytes) && ! ScanCache().fromText (cache.toText()))
        std::abort();

    return 0;
}
