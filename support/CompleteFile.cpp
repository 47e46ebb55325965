#include "support/CompleteFile.h"

#include "support/PendingFile.h"

namespace CompleteFile
{
bool replaceWithData (const juce::File& target, const void* data, size_t size)
{
    PendingFile pending (target);

    if (! pending.isOpen())
        return false;

    pending.output()->write (data, size);
    return pending.commit();
}
}
