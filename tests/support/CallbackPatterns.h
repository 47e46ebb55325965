#pragma once

// Audio devices' callback patterns, made up with known truth, and what the MIDI
// scheduler makes of notes arriving among them: the unit tests judge it, and
// bench/CallbackPatternBench.cpp prints it.
//
// A device plays sample m at a fixed time after origin + m × period; it asks for
// each block on that line or later (never earlier). Notes arrive at random times
// and should each be played a fixed latency after their arrival on that line.

#include "audio/MidiScheduler.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace callbackpatterns
{
    constexpr double rate = 48000.0;
    constexpr double origin = 1000.0;   ///< the line's time for the device's sample 0

    /** One callback: the block it asks for, and when it starts. */
    struct Callback
    {
        std::int64_t deviceSample = 0;  ///< the device's own count: counts blocks it skipped
        int length = 0;
        double time = 0.0;
    };

    struct Pattern
    {
        std::string name;
        int nominalBlock = 512;         ///< the buffer size the device reports
        std::vector<Callback> callbacks;
    };

    /** Wake-up jitter: exponential, 30 µs on average, as a quiet machine's scheduler gives. */
    struct Jitter
    {
        explicit Jitter (unsigned seed) : random (seed) {}
        double operator()() { return wakeUp (random); }

        std::mt19937 random;
        std::exponential_distribution<double> wakeUp { 1.0 / 30.0e-6 };
    };

    /** `seconds` of callbacks from a generator of (length, samples late) per block. */
    template <typename NextBlock>
    Pattern makePattern (std::string name, int nominalBlock, double seconds, unsigned seed, NextBlock nextBlock)
    {
        Pattern pattern { std::move (name), nominalBlock, {} };
        Jitter jitter (seed);
        std::int64_t m = 0;

        for (int k = 0; m < (std::int64_t) (seconds * rate); ++k)
        {
            const auto block = nextBlock (k, m);
            pattern.callbacks.push_back ({ m, block.length, origin + (double) (m + block.late) / rate + jitter() });
            m += block.length + block.skippedAfter;
        }

        return pattern;
    }

    struct Block { int length; int late = 0; int skippedAfter = 0; };

    /** The five kinds of device a parent's machine may have. */
    inline std::vector<Pattern> allPatterns (double seconds = 20.0)
    {
        const auto halfway = (int) (seconds * rate / 512 / 2);

        return {
            makePattern ("steady 512", 512, seconds, 1, [] (int, std::int64_t) { return Block { 512 }; }),
            // PulseAudio or PipeWire behind ALSA: four 128-sample blocks at once, every 512.
            makePattern ("bursty 4 x 128 per 512", 128, seconds, 2, [] (int, std::int64_t m)
                         { return Block { 128, 384 - (int) (m % 512) }; }),
            makePattern ("alternating 480 / 96", 480, seconds, 3, [] (int k, std::int64_t)
                         { return Block { k % 2 == 0 ? 480 : 96 }; }),
            makePattern ("one wake-up 0.85 block late", 512, seconds, 4, [halfway] (int k, std::int64_t)
                         { return Block { 512, k == halfway ? (int) (0.85 * 512) : 0 }; }),
            // The device played two blocks without asking for them.
            makePattern ("an overrun of two blocks", 512, seconds, 5, [halfway] (int k, std::int64_t)
                         { return Block { 512, 0, k == halfway ? 1024 : 0 }; }),
        };
    }

    /** Where the notes went, against where each should have gone, in samples. */
    struct Placement
    {
        std::vector<double> errors;     ///< placed - ideal, one per note
        int late = 0;                   ///< notes whose place had gone by when their block was rendered
        int notes = 0;
    };

    /** Sends a note every `every` seconds (at random phases) through a scheduler
        that sees the pattern's callbacks, leaving out the first second while the
        clock finds its line. */
    inline Placement place (const Pattern& pattern, double every = 0.005, unsigned seed = 7)
    {
        MidiScheduler scheduler;
        scheduler.reset (rate, pattern.nominalBlock);
        MidiInbox inbox;
        juce::MidiBuffer midi;
        MidiScheduler::reserveFor (midi);

        std::mt19937 random (seed);
        std::uniform_real_distribution<double> phase (0.0, every);
        std::vector<double> arrivals;

        for (auto t = origin + 1.0; t < pattern.callbacks.back().time - 0.1; t += every)
            arrivals.push_back (t + phase (random));

        Placement result;
        size_t sent = 0, placed = 0;

        for (const auto& callback : pattern.callbacks)
        {
            while (sent < arrivals.size() && arrivals[sent] < callback.time)
                inbox.push ({ { 0x90, 60, 100 }, arrivals[sent++] });

            midi.clear();
            scheduler.placeDue (callback.time, callback.length, inbox, midi);

            for (const auto metadata : midi)
            {
                const auto arrival = arrivals[placed++];
                const auto ideal = std::floor ((arrival - origin) * rate) + scheduler.deviceClock().latency();
                const auto actual = (double) (callback.deviceSample + metadata.samplePosition);
                result.errors.push_back (actual - ideal);
                result.late += ideal < (double) callback.deviceSample ? 1 : 0;
            }
        }

        result.notes = (int) placed;
        return result;
    }

    /** The q-quantile of the errors' sizes. */
    inline double quantileOfSize (std::vector<double> errors, double q)
    {
        for (auto& e : errors)
            e = std::abs (e);

        std::sort (errors.begin(), errors.end());
        return errors.empty() ? 0.0 : errors[(size_t) std::min ((double) errors.size() - 1, q * (double) errors.size())];
    }
}
