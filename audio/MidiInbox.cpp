#include "audio/MidiInbox.h"

// The producer thread.
bool MidiInbox::push (const TimedEvent& event) noexcept
{
    int start1, size1, start2, size2;
    fifo.prepareToWrite (1, start1, size1, start2, size2);

    if (size1 == 0)
    {
        droppedEvents.fetch_add (1, std::memory_order_relaxed);
        return false;
    }

    events[(size_t) start1] = event;
    fifo.finishedWrite (1);
    return true;
}

// Audio thread.
const TimedEvent* MidiInbox::peek() const noexcept
{
    int start1, size1, start2, size2;
    fifo.prepareToRead (1, start1, size1, start2, size2);
    return size1 > 0 ? &events[(size_t) start1] : nullptr;
}

// Audio thread.
void MidiInbox::pop() noexcept
{
    fifo.finishedRead (1);
}
