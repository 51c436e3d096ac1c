#pragma once

#include "display/DetectorEqDisplay.h"
#include "state/ParameterIds.h"
#include "tests/GuiTestSupport.h"
#include "tests/TestSupport.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace graph_editing
{
// What a host hears of the processor's parameters: every change gesture and value change, in order.
class HostGestureLog : public juce::AudioProcessorListener
{
public:
    explicit HostGestureLog(juce::AudioProcessor& observed)
        : processor(observed)
    {
        processor.addListener(this);
    }
    ~HostGestureLog() override { processor.removeListener(this); }

    // The events of one parameter as letters: B a gesture's begin, C a value change, E its end.
    std::string of(const char* id) const
    {
        const int index = indexOf(id);
        std::string letters;
        for (const auto& event : events)
            if (event.index == index)
                letters += event.kind;
        return letters;
    }

    // The parameters that heard anything, in the order they first did.
    std::vector<int> touched() const
    {
        std::vector<int> indices;
        for (const auto& event : events)
            if (std::find(indices.begin(), indices.end(), event.index) == indices.end())
                indices.push_back(event.index);
        return indices;
    }

    int indexOf(const char* id) const
    {
        for (auto* parameter : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
                ranged->getParameterID() == id)
                return parameter->getParameterIndex();
        return -1;
    }

    void clear() { events.clear(); }

    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float) override
    {
        events.push_back({index, 'C'});
    }
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override
    {
        events.push_back({index, 'B'});
    }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override
    {
        events.push_back({index, 'E'});
    }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}

private:
    struct Event
    {
        int index;
        char kind;
    };
    juce::AudioProcessor& processor;
    std::vector<Event> events;
};

// One begin, at least one value change, one end: what a host records as a single move.
inline bool isOneGesture(const std::string& letters)
{
    return letters.size() >= 3 && letters.front() == 'B' && letters.back() == 'E' &&
           letters.substr(1, letters.size() - 2).find_first_not_of('C') == std::string::npos;
}

// A real display at the reference size on a real processor, the mouse driven through its handlers.
struct GraphEditing : ::testing::Test
{
    VorlexAudioProcessor processor;
    std::unique_ptr<DetectorEqDisplay> display;
    std::unique_ptr<gui_test::Gesture> mouse;
    std::unique_ptr<HostGestureLog> host;

    void SetUp() override
    {
        display = std::make_unique<DetectorEqDisplay>(processor);
        display->setSize(960, 540);
        mouse = std::make_unique<gui_test::Gesture>(*display);
        host = std::make_unique<HostGestureLog>(processor);
    }

    void TearDown() override { juce::ModifierKeys::currentModifiers = {}; }

    void set(const char* id, float value) { testing_support::setParameter(processor, id, value); }
    float value(const char* id) { return testing_support::parameterValue(processor, id); }
    GraphGeometry geometry() const { return display->geometry(); }

    // Sets values before the test's own edits, out of the host log.
    void given(std::initializer_list<std::pair<const char*, float>> values)
    {
        for (const auto& [id, v] : values)
            set(id, v);
        host->clear();
    }

    void dragWith(juce::ModifierKeys mods, juce::Point<float> to)
    {
        display->mouseDrag(mouse->event(to, mods, 1));
    }

    static juce::ModifierKeys held(int flags)
    {
        return juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier | flags);
    }

    // A double-click as the framework delivers it: a click, then a second press counting two clicks.
    void doubleClick(juce::Point<float> point)
    {
        mouse->click(point);
        display->mouseDown(at(point, 2));
        display->mouseDoubleClick(at(point, 2));
        display->mouseUp(at(point, 2));
    }

    juce::MouseEvent at(juce::Point<float> point, int clicks = 1) const
    {
        return mouse->event(point, {}, clicks);
    }

    juce::TextEditor& valueEditor()
    {
        for (auto* child : display->getChildren())
            if (auto* editor = dynamic_cast<juce::TextEditor*>(child))
                return *editor;
        throw std::logic_error("the display has no type-in field");
    }

    // Types over whatever the field shows, as a user would, through the field's input restrictions.
    void type(const juce::String& text)
    {
        auto& editor = valueEditor();
        editor.selectAll();
        editor.insertTextAtCaret(text);
    }
};
} // namespace graph_editing
