#include "hosting/KeptModules.h"

#if JUCE_WINDOWS
 #include <windows.h>
#else
 #include <dlfcn.h>
#endif

namespace KeptModules
{
void keepLoaded (const juce::PluginDescription& plugin)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (plugin.pluginFormatName != "VST")
        return;

    // JUCE's VST2 host loads the module from the file the description names.
    // Both calls only find a module that is loaded already, and pin it.
    const auto& file = plugin.fileOrIdentifier;

   #if JUCE_WINDOWS
    HMODULE module = nullptr;
    GetModuleHandleExW (GET_MODULE_HANDLE_EX_FLAG_PIN, file.toWideCharPointer(), &module);
   #else
    if (auto* module = ::dlopen (file.toRawUTF8(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE))
        ::dlclose (module); // our reference only: RTLD_NODELETE outlives it
   #endif
}
}
