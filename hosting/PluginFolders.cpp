#include "hosting/PluginFolders.h"

#include <set>

#if JUCE_WINDOWS
 #include <windows.h>
#else
 #include <climits>
 #include <cstdlib>
#endif

namespace
{
   #if JUCE_WINDOWS
    const char* const moduleExtension = ".dll";
   #else
    const char* const moduleExtension = ".so";
   #endif

    /** A plugin's name has something before its extension: ~/.vst3 is the
        folder of the user's VST3 plugins, not a bundle. */
    bool isPluginEntry (const juce::File& file)
    {
        return file.getFileName() != file.getFileExtension()
            && (file.hasFileExtension (".vst3") || (file.existsAsFile() && file.hasFileExtension (moduleExtension)));
    }

    /** The folder with every link on its way resolved: two names of one folder
        give the same text. Empty when it cannot be resolved. */
    juce::String resolvedFolder (const juce::File& folder)
    {
       #if JUCE_WINDOWS
        const auto handle = CreateFileW (folder.getFullPathName().toWideCharPointer(), 0,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);

        if (handle == INVALID_HANDLE_VALUE)
            return {};

        std::wstring path (32768, L'\0');
        const auto length = GetFinalPathNameByHandleW (handle, path.data(), (DWORD) path.size(), FILE_NAME_NORMALIZED);
        CloseHandle (handle);

        if (length == 0 || length >= path.size())
            return {};

        path.resize (length);
        return juce::String (path.c_str()).toLowerCase();
       #else
        char path[PATH_MAX];
        return ::realpath (folder.getFullPathName().toRawUTF8(), path) != nullptr ? juce::String::fromUTF8 (path) : juce::String();
       #endif
    }

    juce::String expanded (const char* variable, const char* below)
    {
        const auto root = juce::SystemStats::getEnvironmentVariable (variable, {});
        return root.isEmpty() ? juce::String() : juce::File (root).getChildFile (below).getFullPathName();
    }

    struct Walk
    {
        std::set<juce::String> seenFolders, listed;
        juce::StringArray found;

        void entry (const juce::File& file)
        {
            if (listed.insert (file.getFullPathName()).second)
                found.add (file.getFullPathName());
        }

        void folder (const juce::File& dir)
        {
            const auto resolved = resolvedFolder (dir);

            if (resolved.isEmpty() || ! seenFolders.insert (resolved).second)
                return;

            auto children = dir.findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, false);

            // By name, byte for byte: the same order on every machine and run.
            std::sort (children.begin(), children.end(), [] (const juce::File& a, const juce::File& b)
            {
                return a.getFileName().compare (b.getFileName()) < 0;
            });

            for (const auto& child : children)
            {
                if (isPluginEntry (child))
                    entry (child);
                else if (child.isDirectory())
                    folder (child);
            }
        }
    };
}

namespace PluginFolders
{
juce::StringArray defaultFolders()
{
   #if JUCE_WINDOWS
    juce::StringArray folders { expanded ("CommonProgramFiles", "VST3"),
                                expanded ("ProgramFiles", "VSTPlugins"),
                                expanded ("ProgramFiles", "Steinberg\\VSTPlugins"),
                                expanded ("CommonProgramFiles", "VST2"),
                                expanded ("CommonProgramFiles", "Steinberg\\VST2") };
   #else
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    juce::StringArray folders { home.getChildFile (".vst3").getFullPathName(),
                                "/usr/lib/vst3",
                                "/usr/local/lib/vst3",
                                home.getChildFile (".vst").getFullPathName(),
                                "/usr/lib/vst",
                                "/usr/local/lib/vst",
                                "/usr/lib/lxvst" };
   #endif

    folders.removeEmptyStrings();
    return folders;
}

juce::StringArray findPluginFiles (const juce::StringArray& folders)
{
    Walk walk;

    for (const auto& name : folders)
    {
        const juce::File place (name);

        if (isPluginEntry (place))
            walk.entry (place);
        else if (place.isDirectory())
            walk.folder (place);
    }

    return walk.found;
}
}
