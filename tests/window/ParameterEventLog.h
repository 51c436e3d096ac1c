#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <mutex>
#include <vector>

// What a host hears from one parameter of a hosted plug-in, in the order it heard it: change gestures
// beginning and ending, and new values. Listens from construction to destruction.
class ParameterEventLog : private juce::AudioProcessorParameter::Listener
{
public:
    enum class Kind
    {
        gestureBegin,
        gestureEnd,
        valueChange
    };

    struct Event
    {
        Kind kind;
        float value; // the normalised value, for a value change
    };

    explicit ParameterEventLog(juce::AudioProcessorParameter& parameter);
    ~ParameterEventLog() override;

    ParameterEventLog(const ParameterEventLog&) = delete;
    ParameterEventLog& operator=(const ParameterEventLog&) = delete;

    std::vector<Event> events() const;
    int count(Kind kind) const;

private:
    void parameterValueChanged(int parameterIndex, float newValue) override;
    void parameterGestureChanged(int parameterIndex, bool gestureIsStarting) override;
    void add(Event event);

    juce::AudioProcessorParameter& parameter;
    mutable std::mutex mutex; // the host may hear from the plug-in on any thread
    std::vector<Event> log;
};

// The log as one line per event, for a failure message.
juce::String describe(const std::vector<ParameterEventLog::Event>& events);
