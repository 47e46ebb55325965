// One input line through parsing and the dispatcher, on a host with no audio
// device, no plugin formats and no window system: every command the parent
// can send, with whatever arguments, must be handled or ignored, never crash.

#include "support/GuardedJson.h"
#include "app/Host.h"

#include <cstdio>
#include <unistd.h>

namespace
{
    Host* host = nullptr;
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    static juce::ScopedJuceInitialiser_GUI juce;
    ::unsetenv ("DISPLAY");

    // Replies are not what is tested here; keep them out of the fuzzer's output.
    std::freopen ("/dev/null", "w", stdout);

    host = new Host();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const std::string line (reinterpret_cast<const char*> (data), size);
    const auto command = GuardedJson::parseLine (line.substr (0, line.find ('\n')));

    // "load" starts a child process of this executable to scan the file,
    // which a fuzzer cannot be; the loading path has end-to-end tests of its own.
    if (command["type"].toString() != "load")
        host->handleCommand (command, hostClockSeconds());

    return 0;
}
