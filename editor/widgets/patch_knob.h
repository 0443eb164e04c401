#pragma once
// A rotary knob on a value the plug-in holds by name (a patch value or a hidden "__" value): it
// reads and writes through the editor's bridge and its named-value write path, with no host
// gesture. Linear or logarithmic; the excitation filter's automatic settings and the motor rate
// have their own travel. UI thread.
#include <functional>
#include <string>

#include "editor/widgets/knob_face.h"
#include "editor/widgets/knob_maths.h"
#include "editor/widgets/mod_assign_menu.h"
#include "framework/graphics/control.h"

namespace qvskia {

class WidgetHost;

class PatchKnob : public qvg::Control {
public:
    PatchKnob(WidgetHost& editor, const gfx::Rect& rect, std::string name, std::string label, double minimum,
              double maximum, int slot = -1, std::string suffix = {});

    void Draw(gfx::Canvas& canvas) override;
    void OnMouseDown(float x, float y, const qvg::MouseMod& mod) override;
    void OnMouseDrag(float x, float y, float dx, float dy, const qvg::MouseMod& mod) override;
    void OnMouseUp(float x, float y, const qvg::MouseMod& mod) override;
    void OnMouseDblClick(float x, float y, const qvg::MouseMod& mod) override;
    void OnMouseWheel(float x, float y, const qvg::MouseMod& mod, float delta) override;
    void OnPopupMenuSelection(qvg::PopupMenu* menu, int valIndex) override;

    double CurrentPosition() const;
    void SetPosition(double position);
    // The named value, with the motor rate's fallback for a non-finite rate.
    double Value() const;
    std::string ValueText() const;

    const std::string& Name() const { return name_; }
    // The modulation target whose ring the knob shows.
    int ModTarget() const { return modMenu_.Target(); }
    bool logarithmic = false;
    bool integer = false;
    double defaultValue = 0;
    float sizeOverride = 0;
    std::function<std::string()> labelProvider;
    std::function<std::string()> valueText;
    std::function<bool()> dimPredicate;

private:
    NamedRange Range() const { return {minimum_, maximum_, logarithmic}; }

    WidgetHost& editor_;
    std::string name_;
    std::string label_;
    double minimum_, maximum_;
    int slot_;
    std::string suffix_;
    ModAssignMenu modMenu_;
    KnobFaceCache faceCache_;
    bool dragging_ = false;
    double dragPosition_ = 0;
};

// Gives the vocal body knob its morph text (MALE, M>F n%, FEMALE, F>C n%, CHILD).
void AttachValueText(WidgetHost& editor, PatchKnob& knob);

} // namespace qvskia
