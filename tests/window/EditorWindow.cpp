/*
 * Puts a plug-in's editor into a plain desktop component and keeps that window at the editor's
 * size by listening to it.
 */
#include "tests/window/EditorWindow.h"

EditorWindow::EditorWindow(juce::AudioProcessor& plugin, juce::Point<int> topLeft)
    : editor_(plugin.createEditorIfNeeded())
{
    window.setOpaque(true);
    window.setTopLeftPosition(topLeft);
    if (editor_ != nullptr)
    {
        window.setSize(editor_->getWidth(), editor_->getHeight());
        window.addAndMakeVisible(*editor_);
        // The window already has the editor's size here; later changes arrive through the
        // listener.
        editor_->addComponentListener(this);
    }
    window.addToDesktop(0);
    window.setVisible(true);
}

EditorWindow::~EditorWindow()
{
    // Unregistered first, so that no callback arrives while the editor is being destroyed.
    if (editor_ != nullptr)
        editor_->removeComponentListener(this);
    // The editor goes before its window, as a host closes a plug-in window.
    editor_.reset();
}

unsigned long EditorWindow::nativeWindow() const
{
    auto* peer = window.getPeer();
    return peer != nullptr ? static_cast<unsigned long>(
                                 reinterpret_cast<juce::pointer_sized_uint>(peer->getNativeHandle()))
                           : 0;
}

void EditorWindow::componentMovedOrResized(juce::Component& component, bool, bool wasResized)
{
    // A move alone leaves the window as it is.
    if (wasResized)
        window.setSize(component.getWidth(), component.getHeight());
}
