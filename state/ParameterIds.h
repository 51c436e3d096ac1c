/*
 * Holds the strings that join the parameter layout, the saved state and the migration code: a
 * parameter is created under one of them, and its child in the state tree carries the same string
 * as its "id" property. Changing a string therefore cuts existing sessions and presets off from
 * that setting unless a migration step renames the old id; renaming only the C++ constant has no
 * such effect.
 */
#pragma once

// The identifiers by which every part of the plug-in addresses a setting, in the host's order.
namespace ParamId
{
inline constexpr const char* threshold = "threshold";
inline constexpr const char* attack = "attack";
inline constexpr const char* release = "release";
inline constexpr const char* autoGain = "autoGain";
inline constexpr const char* detMode = "detMode";
inline constexpr const char* delta = "delta";
inline constexpr const char* depthAmt = "depthAmt";
inline constexpr const char* stereoLink = "stereoLink";
inline constexpr const char* msBalance = "msBalance";
inline constexpr const char* linkMode = "linkMode";
inline constexpr const char* scHpfFreq = "scHpfFreq";
inline constexpr const char* scHpfSlope = "scHpfSlope";
inline constexpr const char* scLpfFreq = "scLpfFreq";
inline constexpr const char* scLpfSlope = "scLpfSlope";
inline constexpr const char* scBellFreq = "scBellFreq";
inline constexpr const char* scBellGain = "scBellGain";
inline constexpr const char* scBellQ = "scBellQ";
inline constexpr const char* extSc = "extSc";
inline constexpr const char* tilt = "tilt";
inline constexpr const char* agSpeedAmt = "agSpeedAmt";
inline constexpr const char* output = "output";
inline constexpr const char* agAnchor = "agAnchor";
inline constexpr const char* agAttackMs = "agAttackMs";
inline constexpr const char* agReleaseMs = "agReleaseMs";
inline constexpr const char* bandsPerOct = "bandsPerOct";
inline constexpr const char* detDirect = "detDirect";
inline constexpr const char* hugThreshold = "hugThreshold";

// Written by hand, so a new identifier needs this raised as well as an entry in the layout.
inline constexpr int count = 27;
} // namespace ParamId
