#pragma once
// The preset browser's model: the rows the plug-in publishes, the tab and search filter, and the
// list geometry the drawing and the pointer share. Pure state and arithmetic, no bridge, no canvas.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "gfx/rect.h"

namespace qvskia {

// A-Z to a-z byte by byte (the search and the refusal texts are matched so).
std::string LowerAscii(std::string text);

inline constexpr int kPresetTabCount = 7;
inline constexpr int kPresetKeepTab = 7; // the KEEP chip takes the cell after the last offered tab

struct PresetBrowser {
    gfx::Rect bounds;
    nlohmann::json status = nlohmann::json::object();
    std::vector<nlohmann::json> rows;
    std::vector<int> visibleRows;
    std::string searchText;
    std::string statusMessage;
    int tab = 0;
    int scrollRow = 0;
    int selectedRow = -1;

    // The "presets" object: status, rows (objects only, in order) and the message from its "error".
    void SetState(const nlohmann::json& presets);
    // Copies "currentID", "name", "dirty" and "holdKey" of a "presets.status" object.
    void MergeStatus(const nlohmann::json& small);

    static const char* TabLabel(int tab);
    static const char* TabKind(int tab); // null for ALL and FAVORITES
    bool AnyRowOfKind(const char* kind) const;
    bool TabVisible(int tab) const;
    void ApplyFilter();
    void SelectCurrent();

    int Count() const { return int(visibleRows.size()); }
    const nlohmann::json& Row(int i) const { return rows[std::size_t(visibleRows[std::size_t(i)])]; }
    std::string RowText(int i, const char* key) const;
    bool RowFlag(int i, const char* key) const;
    bool IsCurrentRow(int i) const;
    bool IsGroupStart(int i) const;
    std::string CurrentId() const;
    std::string CurrentName() const;
    bool Dirty() const;
    bool HoldKey() const;

    // Layout (design units).
    float ChipWidth() const { return (bounds.Width() - 34) / 4; }
    float ListTop() const { return bounds.top + (statusMessage.empty() ? 148.0f : 170.0f); }
    float ListBottom() const { return bounds.bottom - 88; }
    float ListHeight() const { return ListBottom() - ListTop(); }
    gfx::Rect ListRect() const;
    gfx::Rect CloseRect() const;
    gfx::Rect SearchRect() const;
    gfx::Rect TabRect(int position) const;
    // The cell of a tab (or kPresetKeepTab); empty for a tab not offered.
    gfx::Rect TabCell(int tab) const;
    gfx::Rect RowRect(int i) const;
    gfx::Rect StarRect(const gfx::Rect& row) const;
    gfx::Rect DeleteRect(const gfx::Rect& row) const;
    gfx::Rect UpRect() const;
    gfx::Rect DownRect() const;
    gfx::Rect PromptRect() const;
    gfx::Rect BottomRect(int k) const;
    gfx::Rect ScrollBarRect() const;
    int VisibleRowCount() const;
    int MaxScrollRow() const;
    float ThumbHeight() const;
    float ThumbTop() const;
    // "1-5 / 47"
    std::string CounterText() const;
    // The hint of an empty list.
    std::string EmptyText() const;
};

} // namespace qvskia
