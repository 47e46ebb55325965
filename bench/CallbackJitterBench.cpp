// Prints how evenly the audio device's callbacks arrive: each callback's start
// on the host clock, against a straight line fitted through all of them, and
// what the host's device clock (the line under the callbacks) leaves of that jitter. Opens the default
// output device, as the host does, for the number of seconds given (default 10).
// A figure, not a test: bench/midi_timing_bench.py runs it beside the host.
// A second argument names a file to write the callback times to, one a line.

#include "audio/DeviceClock.h"
#include "support/HostClock.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

namespace
{
    struct TimeRecorder : juce::AudioIODeviceCallback
    {
        explicit TimeRecorder (size_t capacity)     { times.resize (capacity); }

        void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs,
                                               int numSamples, const juce::AudioIODeviceCallbackContext&) override
        {
            const auto now = hostClockSeconds();

            for (int c = 0; c < numOutputs; ++c)
                if (outputs[c] != nullptr)
                    juce::FloatVectorOperations::clear (outputs[c], numSamples);

            const auto n = count.load();

            if (n < times.size())
            {
                times[n] = now;
                blockSizes.store (numSamples);
                count.store (n + 1);
            }
        }

        void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
        void audioDeviceStopped() override {}

        std::vector<double> times;
        std::atomic<size_t> count { 0 };
        std::atomic<int> blockSizes { 0 };
    };

    /** Distances, in seconds, from the least-squares line through the block
        times against the number of the device's block each belongs to. The
        number is counted in nominal block lengths from the first, so a block
        the device skipped (an overrun) does not shift the ones after it.
    */
    std::vector<double> offLine (const std::vector<double>& values, double blockSeconds)
    {
        std::vector<double> xs;

        for (auto v : values)
            xs.push_back (std::round ((v - values.front()) / blockSeconds));

        const auto n = (double) values.size();
        double sx = 0, sy = 0, sxx = 0, sxy = 0;

        for (size_t i = 0; i < values.size(); ++i)
        {
            const auto x = xs[i], y = values[i] - values.front();
            sx += x; sy += y; sxx += x * x; sxy += x * y;
        }

        const auto slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
        const auto offset = (sy - slope * sx) / n;
        std::vector<double> errors;

        for (size_t i = 0; i < values.size(); ++i)
            errors.push_back (std::abs (values[i] - values.front() - (offset + slope * xs[i])));

        return errors;
    }

    void print (const char* label, std::vector<double> errors)
    {
        std::sort (errors.begin(), errors.end());
        const auto at = [&] (double q) { return errors[(size_t) std::min ((double) errors.size() - 1, q * (double) errors.size())]; };
        std::printf ("  %s: p50 %.3f ms, p99 %.3f ms, max %.3f ms\n", label,
                     at (0.5) * 1000, at (0.99) * 1000, errors.back() * 1000);
    }
}

int main (int argc, char** argv)
{
    const auto seconds = argc > 1 ? std::atof (argv[1]) : 10.0;
    juce::ScopedJuceInitialiser_GUI juce;

    juce::AudioDeviceManager devices;
    const auto error = devices.initialise (0, 2, nullptr, true);

    if (error.isNotEmpty() || devices.getCurrentAudioDevice() == nullptr)
    {
        std::printf ("no audio device: %s\n", error.toRawUTF8());
        return 1;
    }

    auto* device = devices.getCurrentAudioDevice();
    const auto rate = device->getCurrentSampleRate();
    TimeRecorder recorder ((size_t) (seconds * rate / 16) + 16);

    devices.addAudioCallback (&recorder);
    std::this_thread::sleep_for (std::chrono::duration<double> (seconds));
    devices.removeAudioCallback (&recorder);

    std::vector<double> times (recorder.times.begin(), recorder.times.begin() + (long) recorder.count.load());

    // The first second is left out: the device and the filter are settling.
    const auto skip = (size_t) (rate / std::max (1, recorder.blockSizes.load()));

    if (times.size() < skip + 16)
    {
        std::printf ("too few callbacks: %zu\n", times.size());
        return 1;
    }

    DeviceClock clock;
    clock.reset (rate, recorder.blockSizes.load());
    std::vector<double> filtered;

    for (auto t : times)
    {
        clock.startBlock (t, recorder.blockSizes.load());
        filtered.push_back (clock.blockTime());
    }

    std::printf ("audio callbacks on %s (%s), %.0f Hz, %d-sample blocks, %zu callbacks:\n",
                 device->getName().toRawUTF8(), device->getTypeName().toRawUTF8(), rate,
                 recorder.blockSizes.load(), times.size());
    if (argc > 2)
        if (auto* f = std::fopen (argv[2], "w"))
        {
            for (auto t : times)
                std::fprintf (f, "%.9f\n", t);
            std::fclose (f);
        }

    const auto blockSeconds = recorder.blockSizes.load() / rate;
    const auto skipped = (long) std::round ((times.back() - times.front()) / blockSeconds) + 1 - (long) times.size();
    std::printf ("  callbacks the device skipped (overruns): %ld\n", skipped);
    print ("callback start off the fitted line", offLine ({ times.begin() + (long) skip, times.end() }, blockSeconds));
    print ("device clock's block times off the line", offLine ({ filtered.begin() + (long) skip, filtered.end() }, blockSeconds));
    return 0;
}
