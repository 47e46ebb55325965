#include "hosting/LaterTurnDisposal.h"

#include <gtest/gtest.h>

namespace
{
    /** Counts its instances, to show which ones have been destroyed. */
    struct Probe
    {
        explicit Probe (int& counter) : alive (counter) { ++alive; }
        ~Probe() { --alive; }
        int& alive;
    };
}

// One turn of the message loop is what happens between two calls of advance:
// the pipe's callback calls it at most once per turn.
TEST (LaterTurnDisposal, DestroysOnlyWhatCameBeforeThePreviousTurn)
{
    int alive = 0;
    LaterTurnDisposal<Probe> disposal;

    // Turn N: A is retired, the pipe is written.
    disposal.add (std::make_unique<Probe> (alive));

    // Turn N+1: a command retires B; the pipe's callback, fetched in the same
    // poll, runs after it and must leave both alive (B's editor's callback of
    // this turn may still come).
    disposal.add (std::make_unique<Probe> (alive));
    EXPECT_TRUE (disposal.advance());
    EXPECT_EQ (alive, 2);

    // Turn N+2: both were retired before the previous turn's callback.
    EXPECT_FALSE (disposal.advance());
    EXPECT_EQ (alive, 0);
    EXPECT_TRUE (disposal.isEmpty());
}

TEST (LaterTurnDisposal, WhatComesAfterACallWaitsForTheSecondCallAfterIt)
{
    int alive = 0;
    LaterTurnDisposal<Probe> disposal;

    disposal.add (std::make_unique<Probe> (alive));
    EXPECT_TRUE (disposal.advance());
    disposal.add (std::make_unique<Probe> (alive));   // later in the same turn
    EXPECT_TRUE (disposal.advance());
    EXPECT_EQ (alive, 1);
    EXPECT_FALSE (disposal.advance());
    EXPECT_EQ (alive, 0);

    disposal.add (std::make_unique<Probe> (alive));
    disposal.add (nullptr);
    disposal.clear();
    EXPECT_EQ (alive, 0);
    EXPECT_TRUE (disposal.isEmpty());
}
