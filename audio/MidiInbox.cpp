#include "audio/MidiInbox.h"

// Message thread.
bool MidiInbox::push (const TimedNote& note) noexcept
{
    int start1, size1, start2, size2;
    fifo.prepareToWrite (1, start1, size1, start2, size2);

    if (size1 == 0)
    {
        droppedNotes.fetch_add (1, std::memory_order_relaxed);
        return false;
    }

    notes[(size_t) start1] = note;
    fifo.finishedWrite (1);
    return true;
}

// Audio thread.
const TimedNote* MidiInbox::peek() const noexcept
{
    int start1, size1, start2, size2;
    fifo.prepareToRead (1, start1, size1, start2, size2);
    return size1 > 0 ? &notes[(size_t) start1] : nullptr;
}

// Audio thread.
void MidiInbox::pop() noexcept
{
    fifo.finishedRead (1);
}
