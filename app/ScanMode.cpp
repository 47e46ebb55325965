#include "app/ScanMode.h"

#include "support/ReplyFormat.h"
#include "hosting/PluginFolders.h"
#include "hosting/PluginScanner.h"
#include "hosting/ScanCache.h"

#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>

namespace
{
    constexpr int usageError = 64; // EX_USAGE

    constexpr int maxJobs = 64;
    constexpr int maxTimeoutSeconds = 3600;

    const juce::String usage = "usage: --scan [--cache FILE | --no-cache] [--jobs 1-64] [--timeout 1-3600 (seconds)] [--] [FOLDER ...]";

    /** A whole number from 1 to `most`, in digits only; nothing otherwise. */
    std::optional<int> countUpTo (const juce::String& text, int most)
    {
        if (text.isEmpty() || text.length() > 9 || ! text.containsOnly ("0123456789"))
            return std::nullopt;

        const auto value = text.getIntValue();
        return value >= 1 && value <= most ? std::optional<int> (value) : std::nullopt;
    }

    /** The files not found in the cache, scanned by `jobs` threads, each
        waiting on one child process at a time; the results are taken in the
        order of the files. */
    class ScanQueue
    {
    public:
        ScanQueue (juce::StringArray filesToScan, std::vector<int> indices, int jobs, int timeLimitMs)
            : files (std::move (filesToScan)), order (std::move (indices)), timeoutMs (timeLimitMs), results (order.size())
        {
            for (int i = 0; i < std::min<int> (jobs, (int) order.size()); ++i)
                workers.emplace_back ([this] { work(); });
        }

        ~ScanQueue()
        {
            stopping = true;

            for (auto& worker : workers)
                worker.join();
        }

        /** Starts no further scan process; those running are waited for on destruction. */
        void stopStarting() { stopping = true; }

        /** The result of the n-th file to scan, once it is there. */
        PluginListing::FileResult take (size_t n)
        {
            std::unique_lock<std::mutex> lock (mutex);
            done.wait (lock, [&] { return results[n].has_value(); });
            return *results[n];
        }

        int childrenStarted() const { return children.load(); }

    private:
        void work()
        {
            for (size_t n; ! stopping && (n = next++) < order.size();)
            {
                const auto& path = files[order[n]];
                std::vector<PluginScanner::FoundType> found;
                const auto outcome = PluginScanner::judgeTypesInChildProcess (path, found, timeoutMs);

                if (outcome != PluginScanner::Outcome::notStarted)
                    ++children;

                std::lock_guard<std::mutex> lock (mutex);
                results[n] = PluginListing::resultOf (path, outcome, found);
                done.notify_all();
            }
        }

        const juce::StringArray files;
        const std::vector<int> order;
        const int timeoutMs;
        std::vector<std::optional<PluginListing::FileResult>> results;
        std::vector<std::thread> workers;
        std::atomic<size_t> next { 0 };
        std::atomic<bool> stopping { false };
        std::atomic<int> children { 0 };
        std::mutex mutex;
        std::condition_variable done;
    };
}

namespace ScanMode
{
bool isRequested (const juce::StringArray& arguments)
{
    return arguments.size() > 0 && arguments[0] == "--scan";
}

Options parse (const juce::StringArray& arguments, const juce::File& workingFolder)
{
    Options options;
    options.cacheFile = ScanCache::defaultFile();
    options.jobs = std::max (2, juce::SystemStats::getNumCpus());
    options.timeoutMs = PluginScanner::timeoutMs;

    const auto refuse = [&] (const juce::String& why)
    {
        if (options.error.isEmpty())
            options.error = why + " (" + usage + ")";
    };

    bool foldersOnly = false;

    for (int i = 1; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];
        const auto value = i + 1 < arguments.size() ? std::optional<juce::String> (arguments[i + 1]) : std::nullopt;

        // A name that looks like an option is one, unless it comes after "--".
        if (foldersOnly || ! argument.startsWith ("-"))
        {
            if (argument.isEmpty())
                refuse ("An empty folder name");
            else
                options.folders.add (workingFolder.getChildFile (argument).getFullPathName());
        }
        else if (argument == "--")
            foldersOnly = true;
        else if (argument == "--cache")
        {
            if (! value || value->isEmpty() || value->startsWith ("-"))
                refuse ("--cache needs a file name");
            else
                options.cacheFile = workingFolder.getChildFile (arguments[++i]);
        }
        else if (argument == "--no-cache")
            options.cacheFile = juce::File();
        else if (argument == "--jobs")
        {
            if (const auto jobs = value ? countUpTo (*value, maxJobs) : std::nullopt)
                options.jobs = *jobs, ++i;
            else
                refuse ("--jobs takes a whole number from 1 to " + juce::String (maxJobs));
        }
        else if (argument == "--timeout")
        {
            if (const auto seconds = value ? countUpTo (*value, maxTimeoutSeconds) : std::nullopt)
                options.timeoutMs = *seconds * 1000, ++i;
            else
                refuse ("--timeout takes a whole number of seconds from 1 to " + juce::String (maxTimeoutSeconds));
        }
        else
            refuse ("Unknown option " + argument);
    }

    return options;
}

int run (const Options& options, const std::function<bool (const juce::var&)>& writeLine)
{
    if (options.error.isNotEmpty())
    {
        std::cerr << options.error << std::endl;
        return usageError;
    }

    const auto files = PluginFolders::findPluginFiles (options.folders.isEmpty() ? PluginFolders::defaultFolders()
                                                                               : options.folders);
    ScanCache cache;
    const auto useCache = options.cacheFile != juce::File();

    if (useCache && options.cacheFile.existsAsFile() && ! cache.load (options.cacheFile))
        std::cerr << "Plugin scan cache " << options.cacheFile.getFullPathName() << " is not one this host wrote: it is scanned anew" << std::endl;

    // What the cache knows is known at once; the rest goes to the scan processes.
    std::vector<ScanCache::Fingerprint> fingerprints;
    std::vector<const PluginListing::FileResult*> known;
    std::vector<int> toScan;

    for (int i = 0; i < files.size(); ++i)
    {
        fingerprints.push_back (ScanCache::fingerprintOf (juce::File (files[i])));
        known.push_back (useCache ? cache.find (files[i], fingerprints.back()) : nullptr);

        if (known.back() == nullptr)
            toScan.push_back (i);
    }

    PluginListing::Totals totals;
    bool reading = true;

    {
        ScanQueue queue (files, toScan, options.jobs, options.timeoutMs);
        size_t scanned = 0;

        for (int i = 0; i < files.size(); ++i)
        {
            const auto result = known[(size_t) i] != nullptr ? *known[(size_t) i] : queue.take (scanned++);

            ++totals.files;
            totals.cached += known[(size_t) i] != nullptr ? 1 : 0;
            totals.plugins += (int) result.types.size();
            totals.instruments += (int) std::count_if (result.types.begin(), result.types.end(),
                                                       [] (const auto& t) { return t.instrument; });
            totals.failed += result.failure != PluginListing::Failure::none ? 1 : 0;

            if (useCache && known[(size_t) i] == nullptr)
                cache.store (result, fingerprints[(size_t) i]);

            for (const auto& line : PluginListing::linesFor (result))
                reading = reading && writeLine (line);

            // Nobody reads the list any more: what is scanned so far is kept,
            // and the scans still running are waited for, but none is started.
            if (! reading)
            {
                queue.stopStarting();
                break;
            }
        }

        totals.children = queue.childrenStarted();
    }

    if (useCache && ! cache.saveMerged (options.cacheFile))
        std::cerr << "Plugin scan cache " << options.cacheFile.getFullPathName() << " could not be written" << std::endl;

    if (reading)
        writeLine (PluginListing::totalsLine (totals));

    return 0;
}

int runFromCommandLine (const juce::StringArray& arguments)
{
    return run (parse (arguments, juce::File::getCurrentWorkingDirectory()), [] (const juce::var& line)
    {
        const auto text = ReplyFormat::toJsonLine (line) + "\n";
        return std::fwrite (text.data(), 1, text.size(), stdout) == text.size() && std::fflush (stdout) == 0;
    });
}
}
