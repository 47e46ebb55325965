#include "app/CommandOutcome.h"

#include "app/Replies.h"

#include <utility>

CommandOutcome::CommandOutcome (juce::var replyToGive, bool wasDone, juce::String why)
    : ownReply (std::move (replyToGive)), carriedOut (wasDone), refusal (std::move (why))
{
}

CommandOutcome CommandOutcome::reply (juce::var reply)               { return { std::move (reply), true, {} }; }
CommandOutcome CommandOutcome::done()                                { return { {}, true, {} }; }
CommandOutcome CommandOutcome::refused (const juce::String& why)     { return { {}, false, why }; }

juce::var CommandOutcome::replyFor (const std::optional<juce::var>& replyId) const
{
    if (! replyId.has_value())
        return ownReply;

    if (! ownReply.isVoid())
        return Replies::withId (*replyId, ownReply);

    return Replies::withId (*replyId, carriedOut ? Replies::done() : Replies::refused (refusal));
}
