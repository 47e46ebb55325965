// Prints how long JUCE's plugin formats and the plugin itself take to get a
// plugin ready to play: finding its types in the file, creating the instance
// at 48 kHz / 512 samples, and preparing it. These are the plugin's own share
// of a "load"; bench/load_bench.py sets them against the whole command.
//
//     orvane-bench-plugin-instantiation PLUGIN_PATH [RUNS]

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace
{
    double medianOf (std::vector<double> values)
    {
        std::sort (values.begin(), values.end());
        return values[values.size() / 2];
    }

    double millisecondsSince (double start)
    {
        return juce::Time::getMillisecondCounterHiRes() - start;
    }
}

int main (int argc, char* argv[])
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: %s PLUGIN_PATH [RUNS]\n", argv[0]);
        return 2;
    }

    const juce::String path (argv[1]);
    const int runs = argc > 2 ? std::max (1, atoi (argv[2])) : 5;

    juce::ScopedJuceInitialiser_GUI juce;
    juce::AudioPluginFormatManager formats;
    formats.addFormat (new juce::VST3PluginFormat());
    formats.addFormat (new juce::VSTPluginFormat());

    std::vector<double> scan, create, prepare;

    for (int run = 0; run < runs; ++run)
    {
        juce::OwnedArray<juce::PluginDescription> types;
        auto start = juce::Time::getMillisecondCounterHiRes();

        for (auto* format : formats.getFormats())
            format->findAllTypesForFile (types, path);

        scan.push_back (millisecondsSince (start));

        if (types.isEmpty())
        {
            std::fprintf (stderr, "no plugin type found in %s\n", argv[1]);
            return 1;
        }

        juce::String error;
        start = juce::Time::getMillisecondCounterHiRes();
        auto instance = formats.createPluginInstance (*types.getFirst(), 48000.0, 512, error);
        create.push_back (millisecondsSince (start));

        if (instance == nullptr)
        {
            std::fprintf (stderr, "%s\n", error.toRawUTF8());
            return 1;
        }

        start = juce::Time::getMillisecondCounterHiRes();
        instance->enableAllBuses();
        instance->prepareToPlay (48000.0, 512);
        prepare.push_back (millisecondsSince (start));
        instance->releaseResources();
    }

    std::printf ("plugin: %s (%d runs in one process; the first run includes loading the module)\n", argv[1], runs);
    std::printf ("  find types:      first %7.2f ms, median %7.2f ms\n", scan.front(), medianOf (scan));
    std::printf ("  create instance: first %7.2f ms, median %7.2f ms\n", create.front(), medianOf (create));
    std::printf ("  prepare:         first %7.2f ms, median %7.2f ms\n", prepare.front(), medianOf (prepare));
    return 0;
}
