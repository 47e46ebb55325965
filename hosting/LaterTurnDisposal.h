#pragma once

#include <memory>
#include <vector>

/**
    Objects set aside to be destroyed on a later turn of the message loop
    than the one that set them aside.

    JUCE's Linux message loop polls its descriptors at the start of a turn and
    then calls the callback of every descriptor that was ready, even when an
    earlier callback of the same turn removed it. A plugin destroyed in the
    turn it was retired can take with it what such a callback, already
    fetched, refers to (see LoadedPlugin::retire). A callback of this turn
    cannot tell which objects came in this turn, so each goes through two
    stages: `advance`, called once per turn at most, destroys what the
    previous call had set waiting and sets waiting what came since. What it
    destroys therefore came before a call made on an earlier turn.

    Message thread only.
*/
template <typename Object>
class LaterTurnDisposal
{
public:
    /** Takes the object; it lives on until the second `advance` from now. */
    void add (std::unique_ptr<Object> object)
    {
        if (object != nullptr)
            arrived.push_back (std::move (object));
    }

    /** Destroys what was waiting, sets waiting what has arrived. Returns true
        while something is left, for which `advance` must run on a later turn. */
    bool advance()
    {
        waiting.clear();
        std::swap (waiting, arrived);
        return ! waiting.empty();
    }

    /** Destroys everything at once (at shut-down, once no callback can run). */
    void clear()
    {
        waiting.clear();
        arrived.clear();
    }

    bool isEmpty() const noexcept   { return waiting.empty() && arrived.empty(); }

private:
    std::vector<std::unique_ptr<Object>> arrived, waiting;
};
