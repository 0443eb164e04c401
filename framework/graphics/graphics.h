#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/graphics/input_event.h"
#include "framework/graphics/popup_menu.h"
#include "framework/graphics/text_field.h"
#include "gfx/color.h"
#include "gfx/rect.h"

namespace gfx {
class Canvas;
class GpuContext;
class Surface;
} // namespace gfx

namespace qvg {

class Clipboard;
class Control;
class EditorDelegate;

// The drawing side of an open editor: its size in design units, the scales from design units to
// pixels, the controls (drawn in order, the last on top), hit testing and pointer capture, the
// popup menu and text entry drawn over the controls, and the surface it draws one frame into.
// Pointer positions given to it are design units. UI thread; drawing needs the surface's GL
// context current.
class Graphics {
public:
    Graphics(EditorDelegate& delegate, int width, int height, int fps = 30, float drawScale = 1.0f);
    ~Graphics();
    Graphics(const Graphics&) = delete;
    Graphics& operator=(const Graphics&) = delete;

    EditorDelegate& GetDelegate() const { return delegate_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    int FPS() const { return fps_; }
    float GetDrawScale() const { return drawScale_; }
    float GetScreenScale() const { return screenScale_; }
    // Pixels per design unit.
    float GetTotalScale() const { return drawScale_ * screenScale_; }
    int PixelWidth() const;
    int PixelHeight() const;
    // A scale outside (0, 8] is ignored.
    void SetScreenScale(float scale);
    // Design size, clamped into the delegate's limits. With layout on resize the delegate lays the
    // controls out again; with needsPlatformResize the delegate is asked to resize the host view.
    void Resize(int width, int height, float drawScale, bool needsPlatformResize);
    void SetLayoutOnResize(bool on) { layoutOnResize_ = on; }
    // Size changes (after Resize or SetScreenScale) for whoever owns the surface.
    std::function<void()> onResize;

    // Controls.
    Control* AttachControl(std::unique_ptr<Control> control);
    template <class T, class... Args> T* Attach(Args&&... args) {
        return static_cast<T*>(AttachControl(std::make_unique<T>(std::forward<Args>(args)...)));
    }
    int NControls() const { return int(controls_.size()); }
    Control* GetControl(int index) const;
    void RemoveAllControls();
    void SetAllControlsDirty();
    // An area (design units) to draw again in the next frame: a place a control left, or a part of
    // a control that changed on its own (a lamp of the scene).
    void SetDirtyRect(const gfx::Rect& rect);
    // Something is to be drawn: a control (shown, or hidden since the last frame) or an area.
    bool IsDirty() const;
    // The topmost shown, enabled control that takes the pointer at the point.
    Control* ControlAt(float x, float y) const;

    // Pointer and keys. Moves with a button held drag the control that took the press.
    void OnMouseDown(float x, float y, const MouseMod& mod);
    void OnMouseUp(float x, float y, const MouseMod& mod);
    void OnMouseMove(float x, float y, const MouseMod& mod);
    void OnMouseDblClick(float x, float y, const MouseMod& mod);
    void OnMouseWheel(float x, float y, const MouseMod& mod, float delta);
    // The pointer left the window.
    void OnMouseOut();
    // True when a menu, the text entry or a control used the key.
    bool OnKeyDown(float x, float y, const KeyPress& key);
    Control* GetCapturedControl() const { return captured_; }
    Control* GetMouseOverControl() const { return mouseOver_; }
    // Forgets the capture without telling the control.
    void ReleaseMouseCapture() { captured_ = nullptr; }

    // The popup menu, drawn over everything: the owner hears of the choice (or the dismissal) through
    // OnPopupMenuSelection. Opening another menu dismisses the open one.
    void CreatePopupMenu(Control& owner, PopupMenu& menu, const gfx::Rect& anchor, int valIndex = 0);
    bool IsPopupMenuOpen() const { return menuView_.IsOpen(); }
    void DismissPopupMenu();
    const PopupMenuView& GetPopupMenuView() const { return menuView_; }
    // Raised with true when a menu opens and false when it closes.
    std::function<void(bool open)> onPopupMenu;

    // A one-line text entry over the bounds; Return or a click elsewhere commits it to the owner's
    // OnTextEntryCompletion, Escape cancels.
    void CreateTextEntry(Control& owner, const gfx::Rect& bounds, const std::string& text,
                         float fontSize = 13.0f, int valIndex = 0);
    bool IsInTextEntry() const { return textOwner_ != nullptr; }
    Control* GetTextEntryControl() const { return textOwner_; }
    TextField* GetTextField() { return IsInTextEntry() ? &textField_ : nullptr; }
    const gfx::Rect& GetTextEntryRect() const { return textRect_; }
    void CommitTextEntry();
    void CancelTextEntry();
    // The window's clipboard (it outlives the graphics' use of it or is set back to null).
    void SetClipboard(Clipboard* clipboard);
    Clipboard* GetClipboard() const { return clipboard_; }

    // Drawing. The surface is in pixels (design size times the total scale). The picture lives in an
    // offscreen target kept between frames (the surface itself when offscreen); a frame draws
    // again only the dirty areas, each scissored, then copies them to a window's surface. A window
    // surface that does not keep its pixels between frames (keepsContents false) gets the whole
    // picture every frame; one that does gets it whole after a change of surface, a whole frame or
    // SetPresentPending, and only the areas drawn otherwise.
    void SetSurface(gfx::GpuContext* context, std::shared_ptr<gfx::Surface> surface,
                    bool keepsContents = false);
    // Headless drawing (tests, screenshots): an offscreen render target of the pixel size on the
    // context (current), made again whenever the size or scale changes. False when none was made.
    bool AttachOffscreenSurface(gfx::GpuContext* context);
    gfx::Surface* GetSurface() const { return surface_.get(); }
    gfx::GpuContext* GetGpuContext() const { return context_; }
    void SetBackgroundColor(gfx::Color color) { background_ = color; }
    // The kept picture: what the window shows, whatever the size of the screen (null before a frame).
    gfx::Surface* GetPicture() const { return offscreen_ ? surface_.get() : picture_.get(); }
    // The window lost what it showed (an expose): the next Draw copies the whole picture to it again.
    void SetPresentPending() { presentPending_ = true; }
    // Draws one frame when something is dirty (or the whole view with force); true when it drew
    // or presented.
    // A frame without anything dirty issues no GL call.
    bool Draw(bool force = false);
    std::uint64_t FramesDrawn() const { return frames_; }
    // The areas the last frame drew, device pixels (one, the whole surface, for a full frame).
    int LastFrameAreaCount() const { return areaCount_; }
    const gfx::IRect& LastFrameArea(int i) const { return areas_[std::size_t(i)]; }
    // The areas the last frame copied into a window's surface, device pixels (none when it had no
    // window surface or copied nothing).
    int LastCopyCount() const { return copyCount_; }
    const gfx::IRect& LastCopy(int i) const { return copies_[std::size_t(i)]; }

private:
    static constexpr int kMaxAreas = 8;
    static constexpr std::size_t kMaxDirtyRects = 64;
    void UpdateMouseOver(float x, float y, const MouseMod& mod);
    void FinishMenu(bool chosen);
    void SizeChanged();
    // Fills areas_ with the device rectangles to draw; false when there are none.
    bool CollectAreas(bool full);
    void AddArea(gfx::IRect area);
    void DrawArea(gfx::Canvas& canvas, const gfx::IRect& area, bool whole);
    gfx::Surface* PrepareTarget(bool* fresh);
    // Copies the picture to the window's surface: the areas, or the whole when whole.
    void Present(gfx::Surface& picture, bool whole);

    EditorDelegate& delegate_;
    int width_;
    int height_;
    int fps_;
    float drawScale_;
    float screenScale_ = 1.0f;
    bool layoutOnResize_ = false;
    std::vector<std::unique_ptr<Control>> controls_;
    Control* captured_ = nullptr;
    Control* mouseOver_ = nullptr;
    float lastX_ = 0.0f, lastY_ = 0.0f;

    PopupMenuView menuView_;
    Control* menuOwner_ = nullptr;
    int menuValIndex_ = 0;

    TextField textField_;
    Control* textOwner_ = nullptr;
    gfx::Rect textRect_;
    float textFontSize_ = 13.0f;
    int textValIndex_ = 0;
    bool textDragging_ = false;
    Clipboard* clipboard_ = nullptr;
    std::uint64_t textEntrySerial_ = 0; // one more for each entry opened

    gfx::GpuContext* context_ = nullptr;
    std::shared_ptr<gfx::Surface> surface_;
    gfx::Color background_ = 0xFF0D0E10;
    bool offscreen_ = false;
    bool forceNext_ = true;
    bool presentPending_ = false;
    bool surfaceKept_ = false;
    std::shared_ptr<gfx::Surface> picture_;
    std::vector<gfx::Rect> dirtyRects_;
    std::array<gfx::IRect, kMaxAreas> areas_{};
    int areaCount_ = 0;
    std::array<gfx::IRect, kMaxAreas> copies_{};
    int copyCount_ = 0;
    std::uint64_t frames_ = 0;
};

} // namespace qvg
