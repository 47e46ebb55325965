// Prints where the MIDI scheduler puts notes among the callbacks of each kind
// of device a parent's machine may have (tests/support/CallbackPatterns.h):
// the placement error against the ideal, in samples, and how many notes were
// late. Synthetic patterns with known truth; a figure, not a test.

#include "CallbackPatterns.h"

#include <cstdio>

int main (int argc, char** argv)
{
    const auto seconds = argc > 1 ? std::atof (argv[1]) : 60.0;
    using namespace callbackpatterns;

    std::printf ("MIDI placement on synthetic callback patterns, %.0f s each at %.0f Hz, a note every 5 ms:\n", seconds, rate);

    for (const auto& pattern : allPatterns (seconds))
    {
        const auto placement = place (pattern);
        std::printf ("  %-30s notes %6d  error p50 %.2f  p99 %.2f  max %.1f samples  late %d\n",
                     pattern.name.c_str(), placement.notes,
                     quantileOfSize (placement.errors, 0.5), quantileOfSize (placement.errors, 0.99),
                     quantileOfSize (placement.errors, 1.0), placement.late);
    }

    return 0;
}
