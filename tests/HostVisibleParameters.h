#pragma once

// What a host shows of each parameter of a fresh instance, in the host's order. Shared by the
// in-process parameter tests and the tests that host the built bundles, so both hold the plug-in
// to the same table.
struct HostVisibleParameter
{
    const char* id;
    const char* name;
    const char* defaultText;
    const char* label;
};

inline constexpr HostVisibleParameter hostVisibleParameters[] = {
    {"threshold", "Threshold", "0.0 dB", "dB"},
    {"attack", "Attack", "10.0 ms", "ms"},
    {"release", "Release", "100.0 ms", "ms"},
    {"autoGain", "Auto Gain", "Off", ""},
    {"detMode", "Detection", "RMS", ""},
    {"delta", "Delta", "Off", ""},
    {"depthAmt", "Depth", "100 %", "%"},
    {"stereoLink", "Stereo Link", "100 %", "%"},
    {"msBalance", "Mid/Side", "OFF", "%"},
    {"linkMode", "Link Mode", "Stereo Link", ""},
    {"scHpfFreq", "SC HPF Freq", "20", "Hz"},
    {"scHpfSlope", "SC HPF Slope", "48 dB/oct", ""},
    {"scLpfFreq", "SC LPF Freq", "20000", "Hz"},
    {"scLpfSlope", "SC LPF Slope", "48 dB/oct", ""},
    {"scBellFreq", "Bell Freq", "632", "Hz"},
    {"scBellGain", "Bell Bias", "0.0 dB", "dB"},
    {"scBellQ", "Bell Q", "Q 1.00", ""},
    {"extSc", "External SC", "Off", ""},
    {"tilt", "Threshold Tilt", "0.0", "dB/oct"},
    {"agSpeedAmt", "Auto Gain Speed", "50 %", "%"},
    {"output", "Output", "0.0 dB", "dB"},
    {"agAnchor", "Auto Gain Anchor", "Off", ""},
    {"agAttackMs", "Auto Gain Attack", "350", " ms"},
    {"agReleaseMs", "Auto Gain Release", "600 ms", " ms"},
    {"bandsPerOct", "Resolution", "10 %", ""},
    {"detDirect", "Direct Detection", "On", ""},
    {"hugThreshold", "Exact", "On", ""},
};
