#pragma once

#include <juce_core/juce_core.h>

/**
    Makes a WAV file's header describe the data the file really holds.

    A recording whose writes failed part-way (a full disk) keeps the header
    its writer last wrote, which counts data that never reached the disk. This
    finds the data chunk (the writer decides what comes before it), cuts the
    file to whole frames and sets the RIFF and data sizes, or the ds64 chunk's
    of an RF64 file, from the file's real length. Rewriting those few bytes
    takes no new room on the disk.

    Any thread but the audio thread (it reads and writes the file); the file
    must not be open for writing elsewhere. Returns false, changing nothing,
    when the file holds no complete WAV header up to its data chunk.
*/
bool fitWavHeaderToFile (const juce::File& file);
