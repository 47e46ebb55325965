#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/**
    The id a parent gives a command so that it can tell which reply is the
    command's: a command that carries one gets exactly one reply, with the
    same id as its first key (CommandOutcome::replyFor).

    It is the command's "id", except for "load" and "set-parameter", whose
    "id" has named a plugin type and a parameter since before commands had
    ids: those two carry theirs as "replyId". Any thread.
*/
namespace ReplyId
{
    /** The key that holds the reply id in a command of this "type". */
    juce::Identifier keyFor (const juce::String& type);

    /** The command's reply id: a text or a whole number (of up to 18 digits:
        GuardedJson reads longer ones as doubles).
        Anything else (null, true, 1.5, a list, a text JSON reading could not
        keep) reads as no id, so that the command answers as it does without
        one. */
    std::optional<juce::var> of (const juce::var& command);
}
