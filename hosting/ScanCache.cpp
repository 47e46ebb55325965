#include "hosting/ScanCache.h"

#include "support/GuardedJson.h"
#include "support/CompleteFile.h"
#include "support/RegularFile.h"
#include "support/ReplyFormat.h"

namespace
{
    // A cache written by another version of the host may describe plugins by
    // other rules: it is not used. The format number changes with the layout.
    const char* const kind = "Orvane VST Host plugin scan cache";
    const int layout = 1;

    juce::String hostVersion() { return JUCE_APPLICATION_VERSION_STRING; }

    // Far more than the plugins of any machine need (about 300 bytes a file).
    constexpr size_t maxFileBytes = 64 * 1024 * 1024;

    bool isWhole (const juce::var& value) { return value.isInt() || value.isInt64(); }
}

ScanCache::Fingerprint ScanCache::fingerprintOf (const juce::File& plugin)
{
    if (! plugin.isDirectory())
        return plugin.existsAsFile() ? Fingerprint { plugin.getSize(), plugin.getLastModificationTime().toMilliseconds() }
                                     : Fingerprint {};

    Fingerprint bundle { 0, plugin.getLastModificationTime().toMilliseconds() };

    for (const auto& entry : juce::RangedDirectoryIterator (plugin, true, "*", juce::File::findFilesAndDirectories,
                                                             juce::File::FollowSymlinks::no))
    {
        if (! entry.isDirectory())
            bundle.size += entry.getFileSize();

        bundle.modified = std::max (bundle.modified, entry.getModificationTime().toMilliseconds());
    }

    return bundle;
}

juce::File ScanCache::defaultFile()
{
   #if JUCE_WINDOWS
    return juce::File::getSpecialLocation (juce::File::windowsLocalAppData)
             .getChildFile (JUCE_APPLICATION_NAME_STRING).getChildFile ("plugin-scan.json");
   #else
    const auto xdg = juce::SystemStats::getEnvironmentVariable ("XDG_CACHE_HOME", {});
    const auto root = juce::File::isAbsolutePath (xdg) ? juce::File (xdg)
                                                        : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".cache");
    return root.getChildFile ("orvane-vst-host").getChildFile ("plugin-scan.json");
   #endif
}

bool ScanCache::load (const juce::File& file)
{
    entries.clear();

    // Only a regular file, its size checked before it is read: a FIFO, a
    // device or a huge sparse file in its place reads as no cache.
    const auto bytes = RegularFile::read (file, (juce::int64) maxFileBytes);

    return bytes.has_value()
        && fromText (std::string (static_cast<const char*> (bytes->getData()), bytes->getSize()));
}

const PluginListing::FileResult* ScanCache::find (const juce::String& path, const Fingerprint& now) const
{
    const auto found = entries.find (path);
    return found != entries.end() && found->second.fingerprint == now ? &found->second.result : nullptr;
}

void ScanCache::store (const PluginListing::FileResult& result, const Fingerprint& scanned)
{
    if (result.failure != PluginListing::Failure::notScanned)
        entries[result.path] = { scanned, result };
}

bool ScanCache::save (const juce::File& file) const
{
    const auto text = toText();
    return file.getParentDirectory().createDirectory()
        && CompleteFile::replaceWithData (file, text.data(), text.size());
}

std::string ScanCache::toText() const
{
    juce::Array<juce::var> files;

    for (const auto& [path, entry] : entries)
    {
        if (! juce::File (path).exists())
            continue;

        auto record = PluginListing::toRecord (entry.result);
        auto* o = record.getDynamicObject();
        o->setProperty ("path", path);
        o->setProperty ("size", entry.fingerprint.size);
        o->setProperty ("modified", entry.fingerprint.modified);
        files.add (record);
    }

    auto* root = new juce::DynamicObject();
    root->setProperty ("kind", kind);
    root->setProperty ("layout", layout);
    root->setProperty ("host", hostVersion());
    root->setProperty ("files", files);

    return ReplyFormat::toJsonLine (juce::var (root)) + "\n";
}

bool ScanCache::fromText (const std::string& text)
{
    entries.clear();

    // A damaged file is read as safely as a command line: bytes that are not
    // UTF-8, a zero byte, numbers JUCE's parser would overflow on, nesting
    // that would exhaust the stack, all read as no cache at all.
    if (text.find ('\0') != std::string::npos)
        return false;

    const auto lineEnd = text.find ('\n');

    if (lineEnd != std::string::npos && text.find_first_not_of ("\r\n", lineEnd) != std::string::npos)
        return false;

    const auto root = GuardedJson::parseLine (text.substr (0, lineEnd));

    if (! root.isObject() || root["kind"] != juce::var (kind) || root["layout"] != juce::var (layout)
         || root["host"] != juce::var (hostVersion()) || root["files"].getArray() == nullptr)
        return false;

    std::map<juce::String, Entry> read;

    for (const auto& record : *root["files"].getArray())
    {
        const auto& path = record["path"];
        const auto result = path.isString() && juce::File::isAbsolutePath (path.toString())
                              ? PluginListing::fromRecord (path.toString(), record) : std::nullopt;

        if (! result.has_value() || ! isWhole (record["size"]) || ! isWhole (record["modified"]))
            return false;

        read[path.toString()] = { { (juce::int64) record["size"], (juce::int64) record["modified"] }, *result };
    }

    entries = std::move (read);
    return true;
}
