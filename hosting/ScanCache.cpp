#include "hosting/ScanCache.h"

#include "support/GuardedJson.h"
#include "support/CompleteFile.h"
#include "support/FileNameBytes.h"
#include "support/RegularFile.h"
#include "support/ReplyFormat.h"

#include <algorithm>
#include <optional>

#if JUCE_WINDOWS
 #include <windows.h>
#else
 #include <sys/stat.h>
#endif

namespace
{
    // A cache written by another version of the host may describe plugins by
    // other rules: it is not used. The format number changes with the layout
    // or the rules.
    const char* const kind = "Orvane VST Host plugin scan cache";
    const int layout = 3;

    // Layout 2 called a type an instrument without its own claim to be one.
    // Its files are still used where the verdict stands by the type's
    // category; a file with a type the category does not settle (it may
    // claim to be an instrument by the VST2 synth flag, which layout 2 did
    // not keep) is scanned again.
    const int layoutWithoutClaims = 2;

    bool verdictsStand (const PluginListing::FileResult& file)
    {
        return std::none_of (file.types.begin(), file.types.end(), [] (const PluginListing::Type& t)
        {
            return t.instrument && ! PluginListing::categoryClaimsInstrument (t.format, t.category);
        });
    }

    juce::String hostVersion() { return JUCE_APPLICATION_VERSION_STRING; }

    // Far more than the plugins of any machine need (about 300 bytes a file).
    constexpr size_t maxFileBytes = 64 * 1024 * 1024;

}

namespace
{
    /** One file system entry as the fingerprint sees it. */
    struct EntryStat
    {
        juce::int64 size = 0;
        juce::int64 modifiedNs = 0, changedNs = 0;   ///< since the system's epoch
        juce::uint64 device = 0, file = 0;           ///< which file it is
    };

    /** `followLink`: a link is taken for the file it names (the module a
        plugin path names is what gets loaded); else for itself (inside a
        bundle, whose walk follows no link). */
    std::optional<EntryStat> statOf (const juce::File& entry, bool followLink)
    {
       #if JUCE_WINDOWS
        const auto handle = CreateFileW (entry.getFullPathName().toWideCharPointer(), 0,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_BACKUP_SEMANTICS | (followLink ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);

        if (handle == INVALID_HANDLE_VALUE)
            return std::nullopt;

        BY_HANDLE_FILE_INFORMATION info {};
        const auto got = GetFileInformationByHandle (handle, &info) != 0;
        CloseHandle (handle);

        if (! got)
            return std::nullopt;

        const auto join = [] (DWORD high, DWORD low) { return ((juce::uint64) high << 32) | low; };

        // FILETIMEs count 100 ns; the creation time stands in for a change
        // time: a file copied over another keeps neither.
        return EntryStat { (juce::int64) join (info.nFileSizeHigh, info.nFileSizeLow),
                           (juce::int64) join (info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime) * 100,
                           (juce::int64) join (info.ftCreationTime.dwHighDateTime, info.ftCreationTime.dwLowDateTime) * 100,
                           info.dwVolumeSerialNumber, join (info.nFileIndexHigh, info.nFileIndexLow) };
       #else
        struct stat info {};

        const auto path = entry.getFullPathName().toRawUTF8();

        if ((followLink ? ::stat (path, &info) : ::lstat (path, &info)) != 0)
            return std::nullopt;

        const auto ns = [] (const timespec& t) { return (juce::int64) t.tv_sec * 1000000000 + t.tv_nsec; };
        return EntryStat { (juce::int64) info.st_size, ns (info.st_mtim), ns (info.st_ctim),
                           (juce::uint64) info.st_dev, (juce::uint64) info.st_ino };
       #endif
    }

    juce::String textOf (const EntryStat& e)
    {
        return juce::String (e.size) + ":" + juce::String (e.modifiedNs) + ":" + juce::String (e.changedNs)
             + ":" + juce::String::toHexString ((juce::int64) e.device) + ":" + juce::String::toHexString ((juce::int64) e.file);
    }
}

ScanCache::Fingerprint ScanCache::fingerprintOf (const juce::File& plugin)
{
    if (! plugin.isDirectory())
    {
        const auto stat = plugin.existsAsFile() ? statOf (plugin, true) : std::nullopt;
        return { stat ? textOf (*stat) : juce::String() };
    }

    // A bundle: everything in it, each entry's time and identity counted.
    auto bundle = statOf (plugin, true).value_or (EntryStat {});
    juce::uint64 identities = bundle.file;
    int entries = 0;

    for (const auto& entry : juce::RangedDirectoryIterator (plugin, true, "*", juce::File::findFilesAndDirectories,
                                                             juce::File::FollowSymlinks::no))
    {
        if (const auto stat = statOf (entry.getFile(), false))
        {
            if (! entry.isDirectory())
                bundle.size += stat->size;

            bundle.modifiedNs = std::max (bundle.modifiedNs, stat->modifiedNs);
            bundle.changedNs = std::max (bundle.changedNs, stat->changedNs);
            identities = identities * 1000003u + stat->file;
            ++entries;
        }
    }

    bundle.file = identities;
    return { "bundle:" + juce::String (entries) + ":" + textOf (bundle) };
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
    storedHere.clear();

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
    if (result.failure == PluginListing::Failure::notScanned)
        return;

    entries[result.path] = { scanned, result };
    storedHere.insert (result.path);
}

bool ScanCache::save (const juce::File& file) const
{
    const auto text = toText();
    return file.getParentDirectory().createDirectory()
        && CompleteFile::replaceWithData (file, text.data(), text.size());
}

bool ScanCache::saveMerged (const juce::File& file) const
{
    // One lock per cache file, across processes (JUCE's: a locked file in
    // /var/tmp on Linux, a named mutex on Windows).
    juce::InterProcessLock lock ("orvane-scan-cache-" + juce::String::toHexString (file.getFullPathName().hashCode64()));
    const juce::InterProcessLock::ScopedLockType held (lock);

    ScanCache merged;

    if (file.existsAsFile())
        merged.load (file);

    for (const auto& [path, entry] : entries)
    {
        if (storedHere.count (path) != 0)
            merged.entries[path] = entry;
        else
            merged.entries.insert ({ path, entry });
    }

    return merged.save (file);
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
        o->setProperty ("fingerprint", entry.fingerprint.text);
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

    const auto withoutClaims = root["layout"] == juce::var (layoutWithoutClaims);

    if (! root.isObject() || root["kind"] != juce::var (kind) || (root["layout"] != juce::var (layout) && ! withoutClaims)
         || root["host"] != juce::var (hostVersion()) || root["files"].getArray() == nullptr)
        return false;

    std::map<juce::String, Entry> read;

    for (const auto& record : *root["files"].getArray())
    {
        // A name that is not UTF-8 comes back as its bytes.
        const auto path = FileNameBytes::pathFromJson (record["path"]);
        const auto result = juce::File::isAbsolutePath (path) ? PluginListing::fromRecord (path, record) : std::nullopt;

        const auto& fingerprint = record["fingerprint"];

        if (! result.has_value() || ! fingerprint.isString() || fingerprint.toString().isEmpty())
            return false;

        if (! withoutClaims || verdictsStand (*result))
            read[path] = { { fingerprint.toString() }, *result };
    }

    entries = std::move (read);
    return true;
}
