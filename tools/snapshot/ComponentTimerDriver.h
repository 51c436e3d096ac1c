#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>

// Runs the timers of a component and of everything inside it on a clock that the caller advances,
// the way the message loop runs them on the wall clock. A headless tool has no message loop
// (modal loops are off in this build), and a clock of its own lets the timers tick in step with the
// audio it processes however fast that goes. Only timers that are components are found.
class ComponentTimerDriver
{
public:
    // The clock starts at `startMs`; the timers running by then count their periods from there.
    explicit ComponentTimerDriver(juce::Component& rootComponent, double startMs = 0.0)
        : root(rootComponent)
    {
        advanceTo(startMs);
    }

    // Moves the clock to `nowMs` and calls every running timer once for each period that ended by
    // then, counted from when the driver first saw it running. Components may come and go, and
    // timers start and stop, between calls and inside the callbacks.
    void advanceTo(double nowMs);

    // Callbacks made so far.
    int callbackCount() const noexcept { return callbacks; }

private:
    void collect(juce::Component& component,
                 juce::Array<juce::Component::SafePointer<juce::Component>>& into);
    void runDue(juce::Component::SafePointer<juce::Component> component, double nowMs);

    juce::Component& root;
    std::map<const juce::Timer*, double> nextDueMs;
    int callbacks = 0;
};
