/*
 * Holds the state editor controls share: rectangles, a normalised value, hover, visibility.
 * Changes to it raise the dirty flag, which is what the base IsDirty answers before a frame.
 * Setting a value here does not report it to the host, and a control reaches its delegate, and
 * through it the parameter mirror, only once a graphics has been set on it.
 */
#include "framework/graphics/control.h"

#include <algorithm>

#include "framework/graphics/editor_delegate.h"
#include "framework/graphics/graphics.h"

namespace qvg {

Control::Control(const gfx::Rect& bounds, int paramIndex)
    : rect_(bounds), targetRect_(bounds), paramIndex_(paramIndex) {
}

void Control::OnMouseDown(float, float, const MouseMod&) {
}
void Control::OnMouseUp(float, float, const MouseMod&) {
}
void Control::OnMouseDrag(float, float, float, float, const MouseMod&) {
}
void Control::OnMouseWheel(float, float, const MouseMod&, float) {
}

void Control::OnMouseOver(float, float, const MouseMod&) {
    if (!mouseIsOver_) {
        mouseIsOver_ = true;
        SetDirty();
    }
}

void Control::OnMouseOut() {
    if (mouseIsOver_) {
        mouseIsOver_ = false;
        SetDirty();
    }
}

bool Control::OnKeyDown(float, float, const KeyPress&) {
    return false;
}

void Control::OnPopupMenuSelection(PopupMenu*, int) {
}
void Control::OnTextEntryCompletion(const std::string&, int) {
}

void Control::SetValueFromDelegate(double normalized) {
    SetValue(normalized);
}

// Clamps before comparing, so with 1.0 held a call with 1.2 changes nothing and asks for no
// redraw.
void Control::SetValue(double normalized) {
    const double v = std::clamp(normalized, 0.0, 1.0);
    if (v != value_) {
        value_ = v;
        SetDirty();
    }
}

void Control::SetRect(const gfx::Rect& r) {
    // The old area must be reported before rect_ changes, since DrawBounds is computed from it.
    if (graphics_ != nullptr && !hidden_ && !(r == rect_)) {
        graphics_->SetDirtyRect(DrawBounds());
    }
    rect_ = r;
    SetDirty();
}

void Control::SetTargetAndDrawRects(const gfx::Rect& r) {
    if (graphics_ != nullptr && !hidden_ && !(r == rect_)) {
        graphics_->SetDirtyRect(DrawBounds());
    }
    rect_ = r;
    targetRect_ = r;
    // The pointer may no longer be over the moved control, and OnMouseOver only acts while this
    // flag is false.
    mouseIsOver_ = false;
    SetDirty();
    OnResize();
}

const qvf::Param* Control::GetParam() const {
    const EditorDelegate* d = GetDelegate();
    return d != nullptr ? d->GetParam(paramIndex_) : nullptr;
}

void Control::Hide(bool hide) {
    if (hide != hidden_) {
        hidden_ = hide;
        if (hide) {
            mouseIsOver_ = false;
        }
        SetDirty();
    }
}

void Control::SetDisabled(bool disable) {
    if (disable != disabled_) {
        disabled_ = disable;
        SetDirty();
    }
}

EditorDelegate* Control::GetDelegate() const {
    return graphics_ != nullptr ? &graphics_->GetDelegate() : nullptr;
}

} // namespace qvg
