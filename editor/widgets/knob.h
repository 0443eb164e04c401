#pragma once
// A rotary knob on one of the 71 host parameters: vertical drag with a hold-still fine mode, wheel
// notches (stepped for divisions and synced times), double-click reset, the modulation menu on the
// right button, and the face, label and value text of the main scene. UI thread.
#include <functional>
#include <string>

#include "editor/widgets/knob_face.h"
#include "editor/widgets/mod_assign_menu.h"
#include "framework/graphics/control.h"

namespace qvskia {

class WidgetHost;

class Knob : public qvg::Control {
public:
    Knob(WidgetHost& editor, const gfx::Rect& rect, int paramIndex, std::string label = {});

    void Draw(gfx::Canvas& canvas) override;
    void OnMouseDown(float x, float y, const qvg::MouseMod& mod) override;
    void OnMouseDrag(float x, float y, float dx, float dy, const qvg::MouseMod& mod) override;
    void OnMouseUp(float x, float y, const qvg::MouseMod& mod) override;
    void OnMouseDblClick(float x, float y, const qvg::MouseMod& mod) override;
    void OnMouseWheel(float x, float y, const qvg::MouseMod& mod, float delta) override;
    void OnPopupMenuSelection(qvg::PopupMenu* menu, int valIndex) override;
    void OnTextEntryCompletion(const std::string& text, int valIndex) override;

    // The pointer's position 0..1 for the parameter's value, and the value a position sets.
    double CurrentPosition() const;
    void SetPosition(double position);
    int HeadRole() const;
    std::string ValueText() const;
    std::string Label() const;
    bool Dragging() const { return dragging_; }

    std::function<std::string()> labelProvider;
    std::function<std::string()> valueText;
    float sizeOverride = 0; // an explicit face diameter; 0 follows the rectangle

    ModAssignMenu& Menu() { return modMenu_; }
    // The modulation target whose ring the knob shows.
    int ModTarget() const { return modMenu_.Target(); }

private:
    bool Dimmed() const;

    WidgetHost& editor_;
    std::string label_;
    ModAssignMenu modMenu_;
    KnobFaceCache faceCache_;
    bool dragging_ = false;
    double dragPosition_ = 0;
    float anchorX_ = 0, anchorY_ = 0;
    double anchorTime_ = 0;
    double wheelPosition_ = 0;
    double wheelSteps_ = 0;
    double lastWheelTime_ = -1e9;
};

// Gives a vocal knob its own text: glide in ms, vibrato in cents, the others as percentages.
void AttachParamValueText(Knob& knob);

} // namespace qvskia
