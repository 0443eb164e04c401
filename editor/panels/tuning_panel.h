#pragma once
// Overlay 6, tuning: edits the pitch classes of the current custom scale, chooses standard
// tuning or a built-in Scala bank, imports a Scala file and sets the reference pitch of A4 while a
// tuning is active. It owns no tuning state: it reads through the bridge and changes things with
// messages and named values. UI thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/file_purpose.h"
#include "editor/widgets/widget_host.h"
#include "framework/graphics/control.h"
#include "framework/graphics/file_dialog.h"
#include "framework/graphics/popup_menu.h"

namespace qvskia {

// What one draw or press reads of the tuning through the bridge.
struct TuningView {
    int root = 0;
    int scaleId = 0;
    bool tuningActive = false;
    double degrees = 12;
    double refA4 = 440;
    std::string customSclName, bankName, error;

    static TuningView Read(const EditorBridge& bridge);
    // A non-12-note Scala tuning turns custom editing off.
    bool CustomScaleMode() const;
    int CustomSlot() const; // 0..3
    // Top of the "TUNING" section below the panel's top.
    float SectionOffset() const { return CustomScaleMode() ? 270.0f : 90.0f; }
    float ContentHeight() const { return SectionOffset() + (tuningActive ? 136.0f : 100.0f); }
    std::string TuningName() const;
    std::string CustomHeading() const; // "CUSTOM 2 / D"
    std::string CellLabel(int cell) const;
    std::string RefLabel() const; // "REF / A4 = 440 Hz"
};

// The current custom scale's intervals: the state's "customScaleIntervals", else the
// "customScales" status entry of the slot, else the major scale.
std::vector<int> ReadCustomIntervals(const EditorBridge& bridge, int slot);
// The list after a press on cell i: none when nothing changes (the root, or the last two notes).
std::optional<std::vector<int>> ToggleInterval(const std::vector<int>& intervals, int cell);
// The reference pitch for a slider position, whole hertz from 415 to 466.
double RefPitchForFraction(double fraction);

class TuningPanel final : public qvg::Control {
public:
    TuningPanel(WidgetHost& host, const gfx::Rect& rect, std::function<void()> close,
                std::function<void(bool)> onDialogActive);

    void Draw(gfx::Canvas& canvas) override;
    void OnMouseDown(float x, float y, const qvg::MouseMod& mod) override;
    void OnMouseUp(float x, float y, const qvg::MouseMod& mod) override;
    void OnMouseDrag(float x, float y, float dx, float dy, const qvg::MouseMod& mod) override;
    void OnMouseDblClick(float x, float y, const qvg::MouseMod& mod) override;
    void OnMouseWheel(float x, float y, const qvg::MouseMod& mod, float delta) override;
    void OnResize() override;
    void OnPopupMenuSelection(qvg::PopupMenu* menu, int valIndex) override;

    // The editor opens the panel again: back to the top, no drag.
    void OnShown();
    float MaxScroll() const;
    // Content rectangles (subtract the scroll for the screen).
    gfx::Rect CellRect(int cell) const;
    gfx::Rect ClearRect() const;
    gfx::Rect CopyRect() const;
    gfx::Rect TuningBoxRect() const;
    gfx::Rect LoadRect() const;
    gfx::Rect RefSliderRect() const;
    gfx::Rect CloseRect() const;
    void SetRefFromX(float x);
    void EditCustomScale(const std::vector<int>& intervals);
    void ImportScala();
    void SetFileDialog(std::unique_ptr<qvg::FileDialog> dialog) { dialog_ = std::move(dialog); }
    // The processor honours only a path granted through this, so each chosen path goes here first.
    void SetPathGrant(GrantChosenPath grant) { grant_ = std::move(grant); }

    enum class MenuKind { kNone, kCopyScale, kTuning };
    MenuKind menuKind = MenuKind::kNone;
    std::vector<std::string> bankIds;
    qvg::PopupMenu menu;
    float scroll = 0;

    // The error line: a failed file dialog's text, else the processor's last tuning error.
    std::string ErrorText() const;

private:
    TuningView View() const { return TuningView::Read(host_.Bridge()); }
    void ShowMenu(MenuKind kind, const gfx::Rect& contentRect);
    void Send(const char* name, const std::string& payload);
    void OnDialogResult(const qvg::FileDialogResult& result);

    WidgetHost& host_;
    std::function<void()> close_;
    std::function<void(bool)> onDialogActive_;
    std::unique_ptr<qvg::FileDialog> dialog_;
    GrantChosenPath grant_;
    std::string dialogError_; // shown in the error line until the next dialog
    float dragStartY_ = 0, dragStartScroll_ = 0;
    bool contentDrag_ = false, refDrag_ = false;
};

} // namespace qvskia
