#pragma once

// Everything the engine takes from the parameters, once per block, in engine units. The engine keeps
// the applied copy (limited to its ranges), and its stages read their settings from it.
struct EngineSettings
{
    double thresholdDb = 0.0;
    double attackMs = 10.0;
    double releaseMs = 150.0;
    double hpfHz = 20.0;
    int hpfSections = 1;
    double lpfHz = 20000.0;
    int lpfSections = 1;
    bool autoGainOn = false;
    bool peakMode = false;
    bool deltaMode = false;
    double linkAmount = 1.0; // 0..1
    double depth = 1.0;      // 0..2
    bool externalSidechain = false;
    double tiltDbPerOct = 0.0;
    double autoGainSpeed = 1.0;
    double autoGainRiseSeconds = 0.35; // make-up time constants, times the speed
    double autoGainFallSeconds = 0.6;
    double bellHz = 1000.0;
    double bellGainDb = 0.0;
    double bellQ = 1.0;
};
