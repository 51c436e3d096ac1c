/*
 * Draws the naming overlay and turns its keys and buttons into two callbacks. Return and SAVE both
 * go through commit, Escape and CANCEL through cancel, and the owner decides what happens next,
 * including whether the panel closes or shows a message. The panel doesn't judge the name itself.
 * Painting and layout both start from boxBounds, so the drawn box and the controls stay aligned at
 * any window size.
 */
#include "editor/PresetNamePanel.h"

#include "editor/EditorLayout.h"
#include "editor/Palette.h"

namespace
{
// The alpha 0xcc is 204 of 255, so about a fifth of what lies beneath still shows through.
const juce::Colour coverColour{0xcc0a0b0d};
const juce::Colour fieldColour{0xff101317};

void styleButton(juce::TextButton& button, juce::LookAndFeel& lookAndFeel, juce::Colour textColour)
{
    button.setLookAndFeel(&lookAndFeel);
    button.setColour(juce::TextButton::buttonColourId, palette::panelColour);
    button.setColour(juce::TextButton::buttonOnColourId, palette::panelColour);
    button.setColour(juce::ComboBox::outlineColourId, palette::edgeColour);
    button.setColour(juce::TextButton::textColourOffId, textColour);
}
} // namespace

PresetNamePanel::PresetNamePanel(juce::LookAndFeel& buttonLookAndFeel, const juce::String& initialName)
{
    title.setText(titleText, juce::dontSendNotification);
    title.setJustificationType(juce::Justification::centred);
    title.setColour(juce::Label::textColourId, palette::headerTextColour);

    nameEditor.setMultiLine(false);
    nameEditor.setJustification(juce::Justification::centred);
    // Set before the text, because a TextEditor's font applies to text added afterwards. For the
    // same reason resized uses applyFontToAllText.
    nameEditor.setFont(juce::Font(fontHeight));
    nameEditor.setText(initialName, false);
    nameEditor.setColour(juce::TextEditor::backgroundColourId, fieldColour);
    nameEditor.setColour(juce::TextEditor::textColourId, palette::textColour);
    nameEditor.setColour(juce::TextEditor::outlineColourId, palette::edgeColour);
    nameEditor.setColour(juce::TextEditor::focusedOutlineColourId,
                         palette::amberColour.withAlpha(juce::uint8(0x99)));
    nameEditor.setColour(juce::CaretComponent::caretColourId, palette::blueColour);
    nameEditor.onReturnKey = [this] { commit(); };
    nameEditor.onEscapeKey = [this] { cancel(); };

    styleButton(saveButton, buttonLookAndFeel, palette::amberColour);
    styleButton(cancelButton, buttonLookAndFeel, palette::dimTextColour);
    saveButton.onClick = [this] { commit(); };
    cancelButton.onClick = [this] { cancel(); };

    addAndMakeVisible(title);
    addAndMakeVisible(nameEditor);
    addAndMakeVisible(saveButton);
    addAndMakeVisible(cancelButton);
}

PresetNamePanel::~PresetNamePanel()
{
    // The look-and-feel is borrowed from the creator, so the buttons let go of it before they are
    // destroyed.
    saveButton.setLookAndFeel(nullptr);
    cancelButton.setLookAndFeel(nullptr);
}

// Passes the text exactly as typed. The test matters because calling an empty std::function
// throws.
void PresetNamePanel::commit()
{
    if (onCommit)
        onCommit(nameEditor.getText());
}

void PresetNamePanel::cancel()
{
    if (onCancel)
        onCancel();
}

// The message and its colour stay until the next message or the end of the panel, as nothing here
// puts the title back.
void PresetNamePanel::showMessage(const juce::String& message)
{
    title.setText(message, juce::dontSendNotification);
    title.setColour(juce::Label::textColourId, palette::pinkColour);
}

void PresetNamePanel::focusName()
{
    nameEditor.grabKeyboardFocus();
    nameEditor.selectAll();
}

// Centres the box and keeps 40 pixels free on each side in narrow windows: a width of 800 gives a
// 420 box at x = 190, a width of 400 gives a 320 box at x = 40.
juce::Rectangle<int> PresetNamePanel::boxBounds() const
{
    const int w = getWidth(), h = getHeight();
    const int boxWidth = juce::jmin(w - 80, 420);
    return {(w - boxWidth) / 2, (h - boxHeight) / 2, boxWidth, boxHeight};
}

void PresetNamePanel::paint(juce::Graphics& g)
{
    g.fillAll(coverColour);
    const auto box = boxBounds().toFloat();
    // Inset by half a pixel so that the one-pixel outline falls on whole pixels instead of
    // blurring over two.
    const auto outline =
        juce::Rectangle<float>(box.getX() + 0.5f, box.getY() + 0.5f, juce::jmax(0.0f, box.getWidth() - 1.0f),
                               juce::jmax(0.0f, box.getHeight() - 1.0f));
    const float corner = 13.0f * juce::jmax(EditorLayout::scaleFor(getWidth()), 0.5f);
    g.setColour(palette::translucentPanelColour());
    g.fillRoundedRectangle(outline, corner);
    g.setColour(palette::edgeColour);
    g.drawRoundedRectangle(outline, corner, 1.0f);
}

void PresetNamePanel::resized()
{
    title.setFont(juce::Font(fontHeight));
    nameEditor.applyFontToAllText(juce::Font(fontHeight));
    const auto box = boxBounds();
    const int x = box.getX() + 28, y = box.getY();
    // For a 420 box, inner is 364, the 300 field is indented by 32, and the buttons are 176 each
    // with a gap of 12. The last row ends at 138 of the box's 166 pixels.
    const int inner = juce::jmax(0, box.getWidth() - 56);
    const int field = juce::jmin(inner, 300);
    const int save = juce::jmin(inner, inner / 2 - 6);
    const int gap = juce::jmin(inner - save, 12);
    title.setBounds(x, y + 22, inner, 24);
    nameEditor.setBounds(x + (inner - field) / 2, y + 56, field, 34);
    saveButton.setBounds(x, y + 104, save, 34);
    cancelButton.setBounds(x + save + gap, y + 104, inner - save - gap, 34);
}
