/*
 * Lets one label serve as drag handle and text field for its slider. Outside editing, a press that
 * isn't a right click is forwarded to the slider, with its drags and release, and forwardingDrag
 * remembers that the slider has been given a press it must see released.
 */
#include "editor/controls/ClickEditValueLabel.h"

#include "editor/Palette.h"
#include "editor/controls/GlowKnobSlider.h"
#include "editor/controls/PointerQueries.h"

ClickEditValueLabel::ClickEditValueLabel(juce::Slider& ownerSlider)
    : owner(ownerSlider)
{
    setRepaintsOnMouseActivity(true);
}

void ClickEditValueLabel::mouseDown(const juce::MouseEvent& e)
{
    if (isBeingEdited())
    {
        juce::Label::mouseDown(e);
        return;
    }
    if (e.mods.isRightButtonDown())
        return;
    forwardingDrag = true;
    // The slider expects positions in its own coordinates, so the event is converted first.
    owner.mouseDown(e.getEventRelativeTo(&owner));
}

void ClickEditValueLabel::mouseDrag(const juce::MouseEvent& e)
{
    if (isBeingEdited())
        juce::Label::mouseDrag(e);
    else if (forwardingDrag)
        owner.mouseDrag(e.getEventRelativeTo(&owner));
}

void ClickEditValueLabel::mouseUp(const juce::MouseEvent& e)
{
    if (isBeingEdited())
    {
        juce::Label::mouseUp(e);
        return;
    }
    if (forwardingDrag)
    {
        forwardingDrag = false;
        // The slider gets its release before the editor can open below, so its drag has ended by
        // the time a value is typed.
        owner.mouseUp(e.getEventRelativeTo(&owner));
    }
    if (!e.mouseWasDraggedSinceMouseDown())
        showEditor();
}

void ClickEditValueLabel::mouseDoubleClick(const juce::MouseEvent&)
{
    showEditor();
}

bool ClickEditValueLabel::isOwnerHot() const
{
    // A glow knob applies its own rule, which can exclude the area outside the drawn circle. Other
    // sliders are judged by the pointer query alone.
    if (const auto* knob = dynamic_cast<const GlowKnobSlider*>(&owner))
        return knob->isKnobHot();
    return pointer::isPressedOrTouchedOver(owner);
}

void ClickEditValueLabel::paint(juce::Graphics& g)
{
    // Brighter while the owning slider is pressed or glowing.
    setColour(juce::Label::textColourId,
              isOwnerHot() ? palette::textColour.brighter(0.18f) : palette::textColour);
    getLookAndFeel().drawLabel(g, *this);
}
