/*
 * Calls the timers inside a component tree by hand, component by component, against a table of due
 * times that is rebuilt from the tree at each advance.
 */
#include "tools/snapshot/ComponentTimerDriver.h"

void ComponentTimerDriver::advanceTo(double nowMs)
{
    juce::Array<juce::Component::SafePointer<juce::Component>> components;
    collect(root, components);

    // Only timers running now are carried over, so one seen stopped, or gone with its component,
    // loses its due time and would start a fresh period later.
    std::map<const juce::Timer*, double> stillRunning;
    for (const auto& component : components)
        if (auto* timer = dynamic_cast<juce::Timer*>(component.getComponent()); timer != nullptr)
            if (timer->isTimerRunning())
            {
                const auto known = nextDueMs.find(timer);
                stillRunning[timer] =
                    known != nextDueMs.end() ? known->second : nowMs + timer->getTimerInterval();
            }
    nextDueMs = std::move(stillRunning);

    for (const auto& component : components)
        runDue(component, nowMs);
}

void ComponentTimerDriver::collect(juce::Component& component,
                                   juce::Array<juce::Component::SafePointer<juce::Component>>& into)
{
    into.add(&component);
    for (auto* child : component.getChildren())
        collect(*child, into);
}

// A callback may stop its timer, delete components or start other timers; those started are
// picked up at the next call.
void ComponentTimerDriver::runDue(juce::Component::SafePointer<juce::Component> component, double nowMs)
{
    auto* timer = dynamic_cast<juce::Timer*>(component.getComponent());
    if (timer == nullptr)
        return;
    auto due = nextDueMs.find(timer);
    while (component != nullptr && due != nextDueMs.end() && due->second <= nowMs && timer->isTimerRunning())
    {
        // Moved on before the callback, which may delete the timer. With a 40 ms interval first
        // due at 40, advancing to 100 calls it twice and leaves 120.
        due->second += timer->getTimerInterval();
        ++callbacks;
        timer->timerCallback();
        due = nextDueMs.find(timer);
    }
}
