/*
 * Routes pointer and key input to the controls of an editor and redraws the parts that changed. An
 * open menu gets input first, then a text entry, then the control that is captured or under the
 * pointer. Changes gather as dirty controls, dirty rectangles or a force flag; Draw turns them
 * into a few pixel areas, repaints these in a kept picture and copies them to the window's
 * surface. The capture, hover, menu and text owners are plain pointers to controls, so they must
 * be reset before the controls are destroyed.
 */
#include "framework/graphics/graphics.h"

#include <algorithm>
#include <cmath>

#include "framework/graphics/clipboard.h"
#include "framework/graphics/control.h"
#include "framework/graphics/editor_delegate.h"
#include "gfx/canvas.h"
#include "gfx/font.h"
#include "gfx/gpu_context.h"
#include "gfx/surface.h"

namespace qvg {

namespace {
constexpr float kMaxScale = 8.0f;
// Extra pixels two areas may cover when drawn as one: a pass of its own redraws the scene behind.
constexpr long kMergeSlackPixels = 24 * 1024;
// Areas covering more of the view than this are drawn as one whole frame.
constexpr float kWholeFrameShare = 0.6f;

// Widened before multiplying, so a large product is not computed in int.
long Area(const gfx::IRect& r) {
    return r.IsEmpty() ? 0 : long(r.Width()) * long(r.Height());
}

gfx::IRect Union(const gfx::IRect& a, const gfx::IRect& b) {
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

// Strict comparisons: areas that only share an edge, such as 0 to 10 and 10 to 20, do not overlap.
bool Overlaps(const gfx::IRect& a, const gfx::IRect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Drawing and pointer hit testing both take their font from here; if they differed, a click would
// land on the wrong character.
gfx::Font TextEntryFont(float size) {
    return gfx::Font(gfx::FontManager::Default().MatchFamilyStyle("Segoe UI", gfx::FontStyle::Normal()),
                     size);
}
} // namespace

// Sizes and rate are raised to at least 1, and a draw scale that is zero, negative or NaN becomes
// 1. SetDirtyRect never holds more than the reserved count, so it does not reallocate.
Graphics::Graphics(EditorDelegate& delegate, int width, int height, int fps, float drawScale)
    : delegate_(delegate), width_(std::max(width, 1)), height_(std::max(height, 1)), fps_(std::max(fps, 1)),
      drawScale_(drawScale > 0.0f ? drawScale : 1.0f) {
    dirtyRects_.reserve(kMaxDirtyRects);
}

Graphics::~Graphics() {
    // A pending paste request captures this object, so it has to be cancelled before the object
    // goes.
    SetClipboard(nullptr);
}

void Graphics::SetClipboard(Clipboard* clipboard) {
    if (clipboard_ != nullptr && clipboard_ != clipboard) {
        clipboard_->CancelRequest(); // its answer would reach a graphics that no longer takes it
    }
    clipboard_ = clipboard;
}

// Rounded to the nearest pixel: 101 units at scale 1.5 are 151.5, giving 152. Never below 1, so a
// surface can be made.
int Graphics::PixelWidth() const {
    return std::max(1, int(std::lround(float(width_) * GetTotalScale())));
}

int Graphics::PixelHeight() const {
    return std::max(1, int(std::lround(float(height_) * GetTotalScale())));
}

void Graphics::SetScreenScale(float scale) {
    // Written as a negated range so that NaN is refused too. An unchanged scale returns early and
    // spares a new surface.
    if (!(scale > 0.0f && scale <= kMaxScale) || scale == screenScale_) {
        return;
    }
    screenScale_ = scale;
    SizeChanged();
}

// The offscreen surface is remade before onResize runs, so the listener finds it at the new size.
void Graphics::SizeChanged() {
    SetAllControlsDirty();
    if (offscreen_) {
        AttachOffscreenSurface(context_);
    }
    if (onResize) {
        onResize();
    }
}

void Graphics::Resize(int width, int height, float drawScale, bool needsPlatformResize) {
    // Comes first so that the members, the delegate and the layout below all work with the
    // constrained size. A draw scale of zero or less keeps the current one.
    delegate_.ConstrainEditorSize(width, height);
    if (drawScale > 0.0f) {
        drawScale_ = drawScale;
    }
    width_ = width;
    height_ = height;
    delegate_.SetEditorSize(width, height);
    if (needsPlatformResize) {
        delegate_.EditorResizeFromUI(width, height, true);
    }
    if (layoutOnResize_) {
        delegate_.LayoutUI(this);
    }
    SizeChanged();
}

// Takes ownership; the returned pointer stays valid until RemoveAllControls or destruction. The
// control knows its graphics and is already in the list when OnAttached runs, so it can use both
// there.
Control* Graphics::AttachControl(std::unique_ptr<Control> control) {
    if (control == nullptr) {
        return nullptr;
    }
    Control* c = control.get();
    c->SetGraphics(this);
    controls_.push_back(std::move(control));
    c->OnAttached();
    c->SetDirty();
    return c;
}

Control* Graphics::GetControl(int index) const {
    return index >= 0 && index < NControls() ? controls_[std::size_t(index)].get() : nullptr;
}

// Every pointer into the list is dropped before the controls die. The menu and text owners get no
// callback, since they are about to be destroyed.
void Graphics::RemoveAllControls() {
    menuView_.Close();
    menuOwner_ = nullptr;
    textOwner_ = nullptr;
    captured_ = nullptr;
    mouseOver_ = nullptr;
    controls_.clear();
    forceNext_ = true;
}

void Graphics::SetAllControlsDirty() {
    for (auto& c : controls_) {
        c->SetDirty();
    }
    forceNext_ = true;
}

void Graphics::SetDirtyRect(const gfx::Rect& rect) {
    // A forced frame redraws everything, so single areas need not be kept.
    if (rect.IsEmpty() || forceNext_) {
        return;
    }
    if (dirtyRects_.size() >= kMaxDirtyRects) {
        dirtyRects_.clear();
        forceNext_ = true; // that many areas: the whole view costs no more
        return;
    }
    dirtyRects_.push_back(rect);
}

bool Graphics::IsDirty() const {
    // Every shown control is asked, even when a frame is already due: the paced ones refresh then.
    bool dirty = forceNext_ || presentPending_ || !dirtyRects_.empty();
    for (const auto& c : controls_) {
        // A hidden control counts only while the last frame still shows it and its flag is set:
        // its old pixels must be painted over once.
        if (c->IsHidden() ? c->InPicture() && c->DirtyFlag() : c->IsDirty()) {
            dirty = true;
        }
    }
    return dirty;
}

// Walks backwards because later controls are drawn on top. Hidden, disabled and mouse-ignoring
// controls let the point through to those beneath.
Control* Graphics::ControlAt(float x, float y) const {
    for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) {
        Control* c = it->get();
        if (!c->IsHidden() && !c->IsDisabled() && !c->GetIgnoreMouse() && c->IsHit(x, y)) {
            return c;
        }
    }
    return nullptr;
}

void Graphics::OnMouseDown(float x, float y, const MouseMod& mod) {
    lastX_ = x;
    lastY_ = y;
    if (menuView_.IsOpen()) {
        const auto outcome = menuView_.OnMouseDown(x, y);
        if (outcome != PopupMenuView::Outcome::kOpen) {
            FinishMenu(outcome == PopupMenuView::Outcome::kChosen);
        }
        forceNext_ = true;
        return;
    }
    if (textOwner_ != nullptr) {
        if (textRect_.Contains(x, y)) {
            textField_.SetCursor(textField_.IndexAt(x, textRect_.left + 6.0f, TextEntryFont(textFontSize_)),
                                 mod.shift);
            textDragging_ = true;
            forceNext_ = true;
            return;
        }
        CommitTextEntry(); // a click elsewhere keeps what was typed, then goes on
    }
    // Looked up after the commit, whose callback may have changed which control is shown or
    // enabled here.
    Control* c = ControlAt(x, y);
    if (c == nullptr) {
        return;
    }
    // Set before the call because the handler may open a menu or text entry, and both clear the
    // capture. Setting it afterwards would bring it back.
    captured_ = c;
    c->OnMouseDown(x, y, mod);
}

void Graphics::OnMouseUp(float x, float y, const MouseMod& mod) {
    if (menuView_.IsOpen()) {
        if (menuView_.OnMouseUp(x, y) == PopupMenuView::Outcome::kChosen) {
            FinishMenu(true);
        }
        forceNext_ = true;
        return;
    }
    textDragging_ = false;
    // The capture is released before the handler runs. Hover is refreshed afterwards because it
    // was not tracked during the drag.
    if (Control* c = captured_) {
        captured_ = nullptr;
        c->OnMouseUp(x, y, mod);
    }
    UpdateMouseOver(x, y, mod);
}

void Graphics::OnMouseMove(float x, float y, const MouseMod& mod) {
    // Taken before the last position is overwritten; a drag handler gets the step since the
    // previous event, not the distance from the press.
    const float dx = x - lastX_;
    const float dy = y - lastY_;
    lastX_ = x;
    lastY_ = y;
    if (menuView_.IsOpen()) {
        menuView_.OnMouseMove(x, y, mod.left);
        forceNext_ = true;
        return;
    }
    if (textDragging_ && textOwner_ != nullptr) {
        textField_.SetCursor(textField_.IndexAt(x, textRect_.left + 6.0f, TextEntryFont(textFontSize_)),
                             true);
        forceNext_ = true;
        return;
    }
    // Without a held button or touch the move counts as hover even if a capture is still set, so a
    // release that never arrived does not keep dragging.
    if (captured_ != nullptr && (mod.left || mod.right || mod.middle || mod.IsTouch())) {
        captured_->OnMouseDrag(x, y, dx, dy, mod);
        return;
    }
    UpdateMouseOver(x, y, mod);
}

void Graphics::OnMouseDblClick(float x, float y, const MouseMod& mod) {
    // A menu or text entry treats the second click as an ordinary press.
    if (menuView_.IsOpen() || textOwner_ != nullptr) {
        OnMouseDown(x, y, mod);
        return;
    }
    lastX_ = x;
    lastY_ = y;
    if (Control* c = ControlAt(x, y)) {
        captured_ = c;
        c->OnMouseDblClick(x, y, mod);
    }
}

void Graphics::OnMouseWheel(float x, float y, const MouseMod& mod, float delta) {
    if (menuView_.IsOpen()) {
        menuView_.OnWheel(delta);
        forceNext_ = true;
        return;
    }
    if (Control* c = ControlAt(x, y)) {
        c->OnMouseWheel(x, y, mod, delta);
    }
}

// Only the hover ends; a captured control keeps its drag outside the window.
void Graphics::OnMouseOut() {
    if (mouseOver_ != nullptr) {
        mouseOver_->OnMouseOut();
        mouseOver_ = nullptr;
    }
}

bool Graphics::OnKeyDown(float x, float y, const KeyPress& key) {
    if (menuView_.IsOpen()) {
        const auto outcome = menuView_.OnKey(key);
        if (outcome != PopupMenuView::Outcome::kOpen) {
            FinishMenu(outcome == PopupMenuView::Outcome::kChosen);
        }
        forceNext_ = true;
        return true;
    }
    if (textOwner_ != nullptr) {
        switch (textField_.OnKey(key, clipboard_)) {
        case TextField::Action::kCommit:
            CommitTextEntry();
            break;
        case TextField::Action::kCancel:
            CancelTextEntry();
            break;
        case TextField::Action::kPaste:
            if (clipboard_ != nullptr) {
                // The answer may come from another client later; it goes only into this same entry.
                clipboard_->RequestText([this, entry = textEntrySerial_](const std::string& text) {
                    // If the paste was asked for in entry 3 and entry 4 is open when the answer
                    // comes, the serials differ and the text is dropped.
                    if (textOwner_ != nullptr && entry == textEntrySerial_) {
                        textField_.Insert(text);
                        forceNext_ = true;
                    }
                });
            }
            break;
        case TextField::Action::kNone:
            break;
        }
        forceNext_ = true;
        // An open entry swallows every key, even one it has no use for, so none reaches a control
        // behind it.
        return true;
    }
    // A control being dragged gets keys ahead of the one under the pointer.
    Control* target = captured_ != nullptr ? captured_ : mouseOver_;
    return target != nullptr && !target->IsHidden() && !target->IsDisabled() && target->OnKeyDown(x, y, key);
}

// The old control hears that the pointer left before the new one hears of it. OnMouseOver is sent
// on every call, not just on entry.
void Graphics::UpdateMouseOver(float x, float y, const MouseMod& mod) {
    Control* c = ControlAt(x, y);
    if (c != mouseOver_ && mouseOver_ != nullptr) {
        mouseOver_->OnMouseOut();
    }
    mouseOver_ = c;
    if (c != nullptr) {
        c->OnMouseOver(x, y, mod);
    }
}

void Graphics::CreatePopupMenu(Control& owner, PopupMenu& menu, const gfx::Rect& anchor, int valIndex) {
    if (menuView_.IsOpen()) {
        DismissPopupMenu();
    }
    // An open text entry is discarded here, whereas CreateTextEntry commits the one it replaces.
    CancelTextEntry();
    menuView_.Open(&menu, anchor, float(width_), float(height_), lastX_, lastY_);
    if (!menuView_.IsOpen()) {
        owner.OnPopupMenuSelection(nullptr, valIndex); // an empty menu is dismissed at once
        return;
    }
    menuOwner_ = &owner;
    menuValIndex_ = valIndex;
    // The control that opened the menu keeps no capture: the menu takes the pointer now.
    captured_ = nullptr;
    forceNext_ = true;
    if (onPopupMenu) {
        onPopupMenu(true);
    }
}

void Graphics::DismissPopupMenu() {
    if (menuView_.IsOpen()) {
        menuView_.Close();
        FinishMenu(false);
    }
}

// The owner is moved to a local and cleared before the callbacks, so OnPopupMenuSelection may open
// another menu without this one's state overwriting it. A null menu tells the owner that nothing
// was chosen.
void Graphics::FinishMenu(bool chosen) {
    Control* owner = menuOwner_;
    menuOwner_ = nullptr;
    forceNext_ = true;
    if (onPopupMenu) {
        onPopupMenu(false);
    }
    if (owner != nullptr) {
        owner->OnPopupMenuSelection(chosen ? menuView_.ChosenMenu() : nullptr, menuValIndex_);
    }
}

void Graphics::CreateTextEntry(Control& owner, const gfx::Rect& bounds, const std::string& text,
                               float fontSize, int valIndex) {
    DismissPopupMenu();
    if (textOwner_ != nullptr) {
        // The earlier owner gets its text before the fields below are overwritten for the new one.
        CommitTextEntry();
    }
    textOwner_ = &owner;
    ++textEntrySerial_;
    textRect_ = bounds;
    textFontSize_ = fontSize > 0.0f ? fontSize : 13.0f;
    textValIndex_ = valIndex;
    textField_.SetText(text);
    textField_.SelectAll();
    captured_ = nullptr;
    forceNext_ = true;
}

void Graphics::CommitTextEntry() {
    Control* owner = textOwner_;
    if (owner == nullptr) {
        return;
    }
    // Cleared before the callback, so a commit from inside it finds no owner and returns.
    textOwner_ = nullptr;
    textDragging_ = false;
    forceNext_ = true;
    owner->OnTextEntryCompletion(textField_.Text(), textValIndex_);
    // Runs after the owner has taken the text, so every control is redrawn with whatever the new
    // value changed.
    SetAllControlsDirty();
}

// The owner is not told; the typed text is simply dropped.
void Graphics::CancelTextEntry() {
    if (textOwner_ != nullptr) {
        textOwner_ = nullptr;
        textDragging_ = false;
        SetAllControlsDirty();
    }
}

bool Graphics::AttachOffscreenSurface(gfx::GpuContext* context) {
    if (context == nullptr) {
        return false;
    }
    context->MakeCurrent();
    auto surface = gfx::Surface::MakeRenderTarget(
        context, gfx::ImageInfo::Make(PixelWidth(), PixelHeight(), gfx::kN32_ColorType));
    // On failure the previous surface is left in place.
    if (surface == nullptr) {
        return false;
    }
    SetSurface(context, std::move(surface));
    // Must follow SetSurface, which resets this flag.
    offscreen_ = true;
    return true;
}

void Graphics::SetSurface(gfx::GpuContext* context, std::shared_ptr<gfx::Surface> surface,
                          bool keepsContents) {
    // The kept picture belongs to the old context. With the same context it survives, and
    // PrepareTarget replaces it only if the size differs.
    if (surface == nullptr || context != context_) {
        picture_.reset(); // with the old context still current
    }
    offscreen_ = false;
    surfaceKept_ = keepsContents;
    copyCount_ = 0;
    context_ = context;
    surface_ = std::move(surface);
    forceNext_ = true;
}

// Picks what to draw into: the surface itself when offscreen, otherwise the kept picture. Sets
// fresh when the target has no usable earlier frame, which makes the caller draw everything. If no
// picture could be made, the next Draw tries again.
gfx::Surface* Graphics::PrepareTarget(bool* fresh) {
    *fresh = false;
    if (offscreen_) {
        return surface_.get();
    }
    if (picture_ == nullptr || picture_->Width() != surface_->Width() ||
        picture_->Height() != surface_->Height()) {
        picture_ = gfx::Surface::MakeRenderTarget(
            context_, gfx::ImageInfo::Make(surface_->Width(), surface_->Height(), gfx::kN32_ColorType));
        *fresh = true;
    }
    if (picture_ == nullptr) {
        *fresh = true; // no offscreen target: whole frames straight into the window
        return surface_.get();
    }
    return picture_.get();
}

// Merges the area with any it overlaps or lies near. Two 100x100 areas 100 pixels apart span 30000
// pixels, under 20000 plus the slack of 24576, so they become one; 900 apart they span 110000 and
// stay separate. The stored areas therefore never overlap.
void Graphics::AddArea(gfx::IRect a) {
    if (a.IsEmpty()) {
        return;
    }
    for (int i = 0; i < areaCount_;) {
        const gfx::IRect& b = areas_[std::size_t(i)];
        const gfx::IRect u = Union(a, b);
        if (Overlaps(a, b) || Area(u) <= Area(a) + Area(b) + kMergeSlackPixels) {
            a = u;
            // The last entry fills the gap; order among areas does not matter.
            areas_[std::size_t(i)] = areas_[std::size_t(--areaCount_)];
            i = 0; // the grown area may now meet one already passed
            continue;
        }
        ++i;
    }
    // No free slot: the area that would grow least is taken out, joined with the new one and added
    // again. That frees a slot, so the inner call cannot get here a second time.
    if (areaCount_ == kMaxAreas) {
        int best = 0;
        long bestGrowth = -1;
        for (int i = 0; i < areaCount_; ++i) {
            const long growth = Area(Union(a, areas_[std::size_t(i)])) - Area(areas_[std::size_t(i)]);
            if (bestGrowth < 0 || growth < bestGrowth) {
                best = i;
                bestGrowth = growth;
            }
        }
        const gfx::IRect u = Union(a, areas_[std::size_t(best)]);
        areas_[std::size_t(best)] = areas_[std::size_t(--areaCount_)];
        AddArea(u);
        return;
    }
    areas_[std::size_t(areaCount_++)] = a;
}

// Converts dirty controls and rectangles from design units to pixel areas, clipped to the surface.
// A forced or full frame skips this and yields one area covering it all.
bool Graphics::CollectAreas(bool full) {
    const gfx::IRect whole{0, 0, surface_->Width(), surface_->Height()};
    areaCount_ = 0;
    if (full || forceNext_) {
        areas_[0] = whole;
        areaCount_ = 1;
        return true;
    }
    const float s = GetTotalScale();
    const auto add = [&](const gfx::Rect& r) {
        // Rounded outwards so that partly covered pixels are redrawn too: a left edge of 10.3 at
        // scale 1.5 is 15.45 and goes to 15.
        AddArea(gfx::IRect::RoundOut({r.left * s, r.top * s, r.right * s, r.bottom * s}).Intersect(whole));
    };
    for (const auto& c : controls_) {
        if (c->IsHidden() ? c->InPicture() && c->DirtyFlag() : c->IsDirty()) {
            add(c->DrawBounds());
        }
    }
    for (const gfx::Rect& r : dirtyRects_) {
        add(r);
    }
    long covered = 0;
    for (int i = 0; i < areaCount_; ++i) {
        covered += Area(areas_[std::size_t(i)]);
    }
    // Areas don't overlap, so the sum counts no pixel twice. On a 1000x800 surface the limit is
    // 480000 pixels.
    if (float(covered) >= kWholeFrameShare * float(Area(whole))) {
        areas_[0] = whole;
        areaCount_ = 1;
    }
    return areaCount_ > 0;
}

void Graphics::DrawArea(gfx::Canvas& canvas, const gfx::IRect& area, bool whole) {
    const float s = GetTotalScale();
    const int saved = canvas.Save();
    // The clip is given in pixels, so it has to be set before the design scale is applied.
    canvas.ResetMatrix();
    if (!whole) {
        canvas.ClipRect({float(area.left), float(area.top), float(area.right), float(area.bottom)});
    }
    const Control* back = controls_.empty() ? nullptr : controls_.front().get();
    // An opaque, shown first control that spans the whole view paints over everything, so clearing
    // beneath it would be wasted.
    const bool covered = back != nullptr && !back->IsHidden() && back->IsOpaque() &&
                         back->GetRect().left <= 0.0f && back->GetRect().top <= 0.0f &&
                         back->GetRect().right >= float(width_) && back->GetRect().bottom >= float(height_);
    if (!covered) {
        canvas.Clear(background_);
    }
    canvas.Scale(s, s);
    // Back to design units to compare with control bounds: pixel 150 at scale 1.5 is 100.
    const gfx::Rect design{float(area.left) / s, float(area.top) / s, float(area.right) / s,
                           float(area.bottom) / s};
    for (auto& c : controls_) {
        // Clean controls that touch the area are drawn as well, because the area is rebuilt from
        // the background up.
        if (!c->IsHidden() && (whole || c->DrawBounds().Intersects(design))) {
            c->Draw(canvas);
        }
    }
    // The entry and the menu are drawn over every area (the scissor keeps them to it).
    if (textOwner_ != nullptr) {
        textField_.Draw(canvas, textRect_, TextEntryFont(textFontSize_));
    }
    if (menuView_.IsOpen()) {
        menuView_.Draw(canvas);
    }
    // Undoes clip and scale so the next area starts from the same state.
    canvas.RestoreToCount(saved);
}

void Graphics::Present(gfx::Surface& picture, bool whole) {
    // A surface that does not keep its pixels needs the full picture even when only a small area
    // was redrawn.
    if (whole || !surfaceKept_) {
        copies_[0] = {0, 0, picture.Width(), picture.Height()};
        copyCount_ = 1;
    } else {
        // The surface still holds the last frame: only what this one drew differs.
        copies_ = areas_;
        copyCount_ = areaCount_;
    }
    for (int i = 0; i < copyCount_; ++i) {
        picture.CopyTo(*surface_, copies_[std::size_t(i)]);
    }
}

// Draws one frame in a fixed order: choose the target, collect areas, paint them, clear the dirty
// state, then copy to the window. The flags are cleared last because collecting and presenting
// still read them.
bool Graphics::Draw(bool force) {
    if (surface_ == nullptr || context_ == nullptr || !(force || IsDirty())) {
        return false;
    }
    context_->MakeCurrent();
    bool fresh = false;
    gfx::Surface* target = PrepareTarget(&fresh);
    const gfx::IRect whole{0, 0, target->Width(), target->Height()};
    copyCount_ = 0;
    if (!CollectAreas(force || fresh)) {
        // Nothing needs repainting, but the window may have lost its content; the kept picture is
        // then copied as it is. When the target is the surface itself there is nothing to copy
        // from.
        if (!presentPending_ || target == surface_.get()) {
            presentPending_ = false;
            return false;
        }
        Present(*target, true);
        context_->Flush();
        presentPending_ = false;
        return true;
    }
    // Compared by extent, so it also catches areas that CollectAreas widened to the whole view.
    const bool wholeFrame = areaCount_ == 1 && areas_[0] == whole;
    gfx::Canvas* canvas = target->GetCanvas();
    for (int i = 0; i < areaCount_; ++i) {
        DrawArea(*canvas, areas_[std::size_t(i)], wholeFrame);
    }
    for (auto& c : controls_) {
        c->SetDirty(false);
        // Records what this frame shows, so that a control hidden later is painted over once.
        c->SetInPicture(!c->IsHidden());
    }
    dirtyRects_.clear();
    // The picture's drawing is flushed before it is copied, so the copy contains this frame.
    canvas->Flush();
    if (target != surface_.get()) {
        // A pending present needs the full copy, because pixels outside the redrawn areas were
        // lost as well.
        Present(*target, wholeFrame || presentPending_);
    }
    context_->Flush();
    forceNext_ = false;
    presentPending_ = false;
    ++frames_;
    return true;
}

} // namespace qvg
