/*
 * Connects the editor to the window-mode switching. EditorWindow adapts a
 * juce::AudioProcessorEditor to the Window interface. Each TovrinEditor method builds one on the
 * stack, bundles references to the editor's own mode members into the matching state struct, and
 * calls the shared function. Because the structs hold references, every flag, size and anchor the
 * switching records is written straight into the editor.
 */
#include "editor/PluginEditor.h"

#include "editor/WindowModes.h"

namespace
{
// The editor's real window for the mode switching.
class EditorWindow final : public tovrin::windowModes::Window
{
public:
    explicit EditorWindow (juce::AudioProcessorEditor& e)
        : editor (e)
    {
    }

    juce::Point<int> getSize() const override { return { editor.getWidth(), editor.getHeight() }; }

    void setSize (juce::Point<int> size) override
    {
        // Passes the current x and y back, so only the width and height change.
        editor.setBounds (editor.getX(), editor.getY(), size.x, size.y);
    }

    void setResizeLimits (int minW, int minH, int maxW, int maxH) override
    {
        editor.setResizeLimits (minW, minH, maxW, maxH);
    }

    juce::Rectangle<int> getScreenBounds() const override { return editor.getScreenBounds(); }

    std::optional<juce::Rectangle<int>> getPeerBounds() const override
    {
        // The peer is the native window holding the editor. With no peer this getter answers
        // nothing, and setPeerBounds below does nothing.
        if (auto* peer = editor.getPeer())
            return peer->getBounds();
        return std::nullopt;
    }

    void setPeerBounds (juce::Rectangle<int> bounds) override
    {
        if (auto* peer = editor.getPeer())
            peer->setBounds (bounds, false);
    }

    std::vector<tovrin::windowModes::DisplayAreas> getDisplays() const override
    {
        std::vector<tovrin::windowModes::DisplayAreas> result;
        // Copies the total and user area of each display in Desktop order; an index from
        // displayHoldingMost refers back to this order.
        for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
            result.push_back ({ display.totalArea, display.userArea });
        return result;
    }

    std::optional<juce::Rectangle<int>> getPrimaryUserArea() const override
    {
        if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
            return display->userArea;
        return std::nullopt;
    }

private:
    juce::AudioProcessorEditor& editor;
};
} // namespace

void TovrinEditor::toggleMaximize()
{
    EditorWindow window (*this);
    tovrin::windowModes::toggleMaximize (window, { isMaximized, sizeBeforeMaximize });
}

bool TovrinEditor::setDropsCompact (bool compact)
{
    EditorWindow window (*this);
    return tovrin::windowModes::setDropsCompact (window, { isDropsCompact, sizeBeforeCompact, compactAnchor, compactAnchorValid }, compact);
}

void TovrinEditor::setUpdateGate (bool gated)
{
    EditorWindow window (*this);
    tovrin::windowModes::setUpdateGate (window, { isUpdateGated, sizeBeforeUpdateGate }, gated);
}
