/*
 * Loads the plug-in by its URI through loadPlugin(), then keeps the instance only if the expected
 * binary turns out to be mapped into this process.
 */
#include "tests/host/BuiltLv2.h"

#include <dlfcn.h>

namespace
{
bool isLoadedInThisProcess(const char* sharedObject)
{
    // RTLD_NOLOAD loads nothing: it yields a handle only for an object already resident, and that
    // handle holds a reference which dlclose() must give back.
    void* handle = dlopen(sharedObject, RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr)
        return false;
    dlclose(handle);
    return true;
}
} // namespace

HostedPlugin loadBuiltLv2(double sampleRate, int blockSize)
{
    auto format = std::make_unique<juce::LV2PluginFormat>();
    const juce::FileSearchPath path(juce::File(TVT_LV2_BUNDLE_DIR).getParentDirectory().getFullPathName());
    format->searchPathsForPlugins(path, false, false);
    auto hosted = loadPlugin(std::move(format), TVT_LV2_URI, sampleRate, blockSize);
    if (hosted.instance != nullptr && !isLoadedInThisProcess(TVT_LV2_BINARY))
    {
        hosted.instance.reset();
        hosted.error = "the host took an installed copy of the plug-in instead of " TVT_LV2_BINARY;
    }
    return hosted;
}
