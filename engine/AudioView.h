#pragma once

// A non-owning view of a block of float channels, as the host hands them over.
struct AudioView
{
    float* const* channels = nullptr;
    int numChannels = 0;
    int numSamples = 0;

    float* channel(int index) const noexcept { return index < numChannels ? channels[index] : nullptr; }
};
