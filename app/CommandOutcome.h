#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/**
    What one command came to: the reply it gives, or, for a command that gives
    none ("midi", "mix", "set-parameter", "editor", "audio", "quit", and any
    line the host ignores), whether it was carried out.

    Without a reply id only a reply is written, as the protocol has always
    been; with one, every command answers once (replyFor). Any thread.
*/
class CommandOutcome
{
public:
    /** The command gives this reply. */
    static CommandOutcome reply (juce::var reply);

    /** The command gives no reply of its own and was carried out. */
    static CommandOutcome done();

    /** The command gives no reply of its own and was not carried out: why,
        in the parent's language. */
    static CommandOutcome refused (const juce::String& why);

    /** The object to write: without a reply id the reply, or a void var for
        none; with one, the reply with "id" first, {"id": …, "ok": true} for
        done and {"id": …, "ok": false, "error": why} for refused. */
    juce::var replyFor (const std::optional<juce::var>& replyId) const;

private:
    CommandOutcome (juce::var replyToGive, bool wasDone, juce::String why);

    juce::var ownReply;      ///< void for a command that gives none
    bool carriedOut;
    juce::String refusal;
};
