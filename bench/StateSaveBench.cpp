// Prints what saving a state file costs: the host's CompleteFile, which syncs
// the file before its rename and the folder after it, beside JUCE's
// File::replaceWithData, which syncs nothing, at state sizes from 1 kB to
// 1 MB, in a folder given as the argument (the system's temporary folder by
// default: the disk under it decides the figures). A figure, not a test.

#include "support/CompleteFile.h"

#include <chrono>
#include <cstdio>

namespace
{
    template <typename Save>
    double millisecondsPerSave (Save&& save, int rounds)
    {
        const auto start = std::chrono::steady_clock::now();

        for (int i = 0; i < rounds; ++i)
            if (! save())
                return -1.0;

        return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count() / rounds;
    }
}

int main (int argc, char** argv)
{
    const auto folder = (argc > 1 ? juce::File::getCurrentWorkingDirectory().getChildFile (argv[1])
                                  : juce::File::getSpecialLocation (juce::File::tempDirectory))
                            .getNonexistentChildFile ("orvane-state-save-bench", {}, false);
    folder.createDirectory();
    const auto target = folder.getChildFile ("2f7b061b7aa21b0f.bin");
    constexpr int rounds = 50;

    std::printf ("state save, ms per save over %d saves, in %s\n", rounds, folder.getParentDirectory().getFullPathName().toRawUTF8());
    std::printf ("%10s %16s %20s\n", "bytes", "synced (host)", "unsynced (JUCE)");

    for (const size_t size : { (size_t) 1024, (size_t) 65536, (size_t) 1 << 20 })
    {
        juce::MemoryBlock state (size);
        juce::Random (7).fillBitsRandomly (state.getData(), state.getSize());

        const auto synced = millisecondsPerSave ([&] { return CompleteFile::replaceWithData (target, state.getData(), size); }, rounds);
        const auto unsynced = millisecondsPerSave ([&] { return target.replaceWithData (state.getData(), size); }, rounds);

        std::printf ("%10zu %16.3f %20.3f\n", size, synced, unsynced);
    }

    folder.deleteRecursively();
    return 0;
}
