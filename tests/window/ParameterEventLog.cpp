/*
 * Turns the listener callbacks of one parameter into a list of events that can be counted, copied
 * or printed. Both callbacks go through add(), which appends under the mutex, and the readers take
 * the same mutex. describe() takes no lock, because it works on a list handed to it, such as the
 * copy from events().
 */
#include "tests/window/ParameterEventLog.h"

#include <algorithm>

ParameterEventLog::ParameterEventLog(juce::AudioProcessorParameter& parameterToLog)
    : parameter(parameterToLog)
{
    parameter.addListener(this);
}

ParameterEventLog::~ParameterEventLog()
{
    parameter.removeListener(this);
}

std::vector<ParameterEventLog::Event> ParameterEventLog::events() const
{
    // The copy is made before the lock is released, so the caller's list stays unchanged while
    // callbacks keep appending.
    const std::lock_guard<std::mutex> lock(mutex);
    return log;
}

int ParameterEventLog::count(Kind kind) const
{
    const std::lock_guard<std::mutex> lock(mutex);
    return static_cast<int>(
        std::count_if(log.begin(), log.end(), [kind](const Event& event) { return event.kind == kind; }));
}

void ParameterEventLog::parameterValueChanged(int, float newValue)
{
    add({Kind::valueChange, newValue});
}

void ParameterEventLog::parameterGestureChanged(int, bool gestureIsStarting)
{
    // Gesture events carry 0 as a filler value, which describe() leaves out.
    add({gestureIsStarting ? Kind::gestureBegin : Kind::gestureEnd, 0.0f});
}

void ParameterEventLog::add(Event event)
{
    const std::lock_guard<std::mutex> lock(mutex);
    log.push_back(event);
}

juce::String describe(const std::vector<ParameterEventLog::Event>& events)
{
    juce::String text;
    for (const auto& event : events)
    {
        switch (event.kind)
        {
            case ParameterEventLog::Kind::gestureBegin:
                text << "begin gesture\n";
                break;
            case ParameterEventLog::Kind::gestureEnd:
                text << "end gesture\n";
                break;
            case ParameterEventLog::Kind::valueChange:
                text << "value " << event.value << "\n";
                break;
        }
    }
    return text;
}
