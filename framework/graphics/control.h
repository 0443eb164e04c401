#pragma once
#include <string>

#include "framework/graphics/input_event.h"
#include "gfx/rect.h"

namespace gfx {
class Canvas;
}
namespace qvf {
class Param;
}

namespace qvg {

class EditorDelegate;
class Graphics;
class PopupMenu;

// The base of everything drawn in and clicked on in an editor. Rectangles are in design units:
// `rect` is where the control draws, `targetRect` where it takes the pointer. A control bound to a
// parameter holds its normalised value; it changes the parameter only through the delegate's
// gesture calls (begin, value, end). UI thread.
class Control {
public:
    static constexpr int kNoParameter = -1;

    explicit Control(const gfx::Rect& bounds, int paramIndex = kNoParameter);
    virtual ~Control() = default;
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    virtual void Draw(gfx::Canvas& canvas) { (void)canvas; }

    virtual void OnMouseDown(float x, float y, const MouseMod& mod);
    virtual void OnMouseUp(float x, float y, const MouseMod& mod);
    virtual void OnMouseDrag(float x, float y, float dx, float dy, const MouseMod& mod);
    // By default a double click is a second press.
    virtual void OnMouseDblClick(float x, float y, const MouseMod& mod) { OnMouseDown(x, y, mod); }
    // delta: wheel notches, positive away from the user.
    virtual void OnMouseWheel(float x, float y, const MouseMod& mod, float delta);
    virtual void OnMouseOver(float x, float y, const MouseMod& mod);
    virtual void OnMouseOut();
    // True when the control used the key; otherwise the editor sees it.
    virtual bool OnKeyDown(float x, float y, const KeyPress& key);
    // The rectangles changed (Relayout, resize).
    virtual void OnResize() {}
    // Called once the control belongs to a graphics.
    virtual void OnAttached() {}
    // A popup menu this control opened closed: menu is the (sub)menu whose item was chosen, null
    // when the menu was dismissed.
    virtual void OnPopupMenuSelection(PopupMenu* menu, int valIndex);
    // A text entry this control opened was committed with this text.
    virtual void OnTextEntryCompletion(const std::string& text, int valIndex);
    // The delegate moves the control to a parameter value (host automation, a state restore).
    virtual void SetValueFromDelegate(double normalized);
    virtual bool IsHit(float x, float y) const { return targetRect_.Contains(x, y); }

    const gfx::Rect& GetRect() const { return rect_; }
    const gfx::Rect& GetTargetRect() const { return targetRect_; }
    // A move redraws the place it leaves as well as the new one.
    void SetRect(const gfx::Rect& r);
    void SetTargetRect(const gfx::Rect& r) { targetRect_ = r; }
    // Both rectangles at once, as a layout pass moves a control: forgets the hover state and
    // tells the control with OnResize.
    void SetTargetAndDrawRects(const gfx::Rect& r);

    int GetParamIdx() const { return paramIndex_; }
    void SetParamIdx(int index) { paramIndex_ = index; }
    // The delegate's mirror of the bound parameter, or null.
    const qvf::Param* GetParam() const;
    double GetValue() const { return value_; }
    void SetValue(double normalized);

    // Panels that refresh on showing override it; they call the base to apply the change.
    virtual void Hide(bool hide);
    bool IsHidden() const { return hidden_; }
    void SetDisabled(bool disable);
    bool IsDisabled() const { return disabled_; }
    // Controls that never take the pointer (labels, decorations) are skipped by hit testing.
    void SetIgnoreMouse(bool ignore) { ignoreMouse_ = ignore; }
    bool GetIgnoreMouse() const { return ignoreMouse_; }
    bool GetMouseIsOver() const { return mouseIsOver_; }
    void SetMouseIsOver(bool over) { mouseIsOver_ = over; }

    // Drawing a control redraws only its area (`DrawBounds`) and what overlaps it.
    void SetDirty(bool dirty = true) { dirty_ = dirty; }
    bool DirtyFlag() const { return dirty_; }
    // Where the control's drawing may reach: its rectangle and a margin for strokes and anti-aliased
    // edges that stand over it. Controls that draw further out widen it.
    static constexpr float kDrawMargin = 2.0f;
    virtual gfx::Rect DrawBounds() const { return rect_.Inset(-kDrawMargin, -kDrawMargin); }
    // The control paints every pixel of its rectangle opaque (a background), so nothing under it
    // needs clearing first.
    virtual bool IsOpaque() const { return false; }
    // Asked of every shown control before each frame: a control that paces its own redraws (live
    // readouts) answers true when its time has come. The base answers the dirty flag.
    virtual bool IsDirty() { return dirty_; }

    Graphics* GetUI() const { return graphics_; }
    EditorDelegate* GetDelegate() const;
    // Private to Graphics.
    void SetGraphics(Graphics* graphics) { graphics_ = graphics; }
    bool InPicture() const { return inPicture_; }
    void SetInPicture(bool in) { inPicture_ = in; }

private:
    gfx::Rect rect_;
    gfx::Rect targetRect_;
    int paramIndex_ = kNoParameter;
    double value_ = 0.0;
    bool hidden_ = false;
    bool disabled_ = false;
    bool ignoreMouse_ = false;
    bool mouseIsOver_ = false;
    bool dirty_ = true;
    bool inPicture_ = false; // drawn into the kept picture by the last frame
    Graphics* graphics_ = nullptr;
};

} // namespace qvg
