#pragma once
// Overlay 1, the eight modulation slots: the slot list with breathe above it, and the selected slot's
// kind, shape, rate, polarity, Euclidean rhythm and routes. The panel keeps a read-only copy of the
// slots; every edit is a message to the processor, after which it reads the state again. While shown
// it re-reads the slots, the live readouts and breathe 15 times a second. Immediate-mode: every draw
// rebuilds the hit regions the pointer tests. UI thread.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "editor/panels/mod_panel_model.h"
#include "editor/widgets/widget_host.h"
#include "framework/graphics/control.h"
#include "framework/graphics/popup_menu.h"

namespace qvskia {

struct ModHitRegion {
    gfx::Rect rect; // an empty rectangle never hits
    std::function<void(float)> action;
    bool draggable = false;
    float defaultValue = 0.5f;
    double value = 0.0; // where the wheel starts
};

class ModPanel final : public qvg::Control {
public:
    static constexpr std::int64_t kRefreshPeriodNs = 66'666'666; // 1/15 s

    ModPanel(WidgetHost& host, const gfx::Rect& rect, std::function<void()> closeAction, int initialSlot);

    void Draw(gfx::Canvas& canvas) override;
    void OnMouseDown(float x, float y, const qvg::MouseMod& mod) override;
    void OnMouseUp(float x, float y, const qvg::MouseMod& mod) override;
    void OnMouseDrag(float x, float y, float dx, float dy, const qvg::MouseMod& mod) override;
    void OnMouseDblClick(float x, float y, const qvg::MouseMod& mod) override;
    void OnMouseWheel(float x, float y, const qvg::MouseMod& mod, float delta) override;
    bool OnKeyDown(float x, float y, const qvg::KeyPress& key) override;
    void OnPopupMenuSelection(qvg::PopupMenu* menu, int valIndex) override;
    // Paced: re-reads the state every 1/15 s while shown and answers dirty then.
    bool IsDirty() override;
    void Hide(bool hide) override;

    void Refresh();
    bool Send(const char* name, const nlohmann::json& payload);
    void EditSlotField(const char* field, const nlohmann::json& value);
    void ShowTargetMenu(int route);
    void SelectSlot(int slot);

    // Steady-clock nanoseconds; tests replace it.
    std::function<std::int64_t()> clockNs;

    std::function<void()> closeAction;
    int selectedSlot = 0;
    int dragRegion = -1;
    int menuRoute = -1;
    ModSlots slots{};
    std::vector<ModHitRegion> regions;
    std::vector<int> candidateTargets;
    gfx::Rect pressedRect;
    qvg::PopupMenu targetMenu;
    std::array<double, kModSlotCount> phase{}, output{};
    std::array<ModHistory, kModSlotCount> history{};
    bool live = false; // the readouts exist
    bool breatheEnabled = false;
    double breatheDepth = 0.25;
    std::int64_t lastRefreshNs = 0;

private:
    int RegionAt(float x, float y, bool slidersFirstToLast) const;
    void DrawButton(gfx::Canvas& c, const gfx::Rect& r, const std::string& label, bool active,
                    std::function<void()> action, bool enabled = true);
    void DrawSlider(gfx::Canvas& c, const gfx::Rect& r, double value, const std::string& label,
                    std::function<void(float)> action, float defaultValue);
    void DrawStepper(gfx::Canvas& c, int field, const char* name, const char* key, int value, int low,
                     int high);
    void DrawSlotList(gfx::Canvas& c, const ModPanelLayout& l);
    void DrawSlotEditor(gfx::Canvas& c, const ModPanelLayout& l);
    void DrawRoutes(gfx::Canvas& c, const ModPanelLayout& l);

    WidgetHost& host_;
};

} // namespace qvskia
