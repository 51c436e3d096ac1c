#pragma once

#include "tests/host/HostedPlugin.h"

// The built LV2 bundle, loaded through JUCE's LV2 hosting. LV2 hosts find plug-ins by URI among the
// bundles on their search path, and the first bundle found for a URI wins: a copy installed in a
// standard location would be taken instead of the built one, which is refused here rather than
// tested.
HostedPlugin loadBuiltLv2(double sampleRate, int blockSize);
