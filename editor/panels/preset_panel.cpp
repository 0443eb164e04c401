/*
 * Shows the preset browser and turns pointer, wheel, keys, menu, text entry and file dialog
 * answers into preset messages for the plug-in. The model holds rows, filter and geometry, and
 * drawing and hit tests use the same rectangles from it. An action goes through SendAction, which
 * sends the message and then reads the published state again, so the message it leaves in the
 * model describes the outcome. A save or import refused because the name exists is remembered and
 * offered as a replace prompt, and a delete needs a second click. Draw also polls the open dialog
 * and the small status object.
 */
#include "editor/panels/preset_panel.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "content/json_text.h"
#include "drawing/drawing_helpers.h"
#include "editor/panels/panel_drawing.h"
#include "editor/panels/panel_file_dialog.h"
#include "framework/graphics/graphics.h"
#include "gfx/canvas.h"
#include "gfx/paint.h"
#include "gfx/path.h"
#include "gfx/shader.h"

namespace qvskia {

namespace {

constexpr uint32_t kText = 0xFFE8DCC4, kSoftText = 0xFFB8A98B, kDimText = 0xFF8D7F65, kAccent = 0xFFDF6A3C;
constexpr uint32_t kChip = 0xFF24252A, kChipActive = 0xFF68432E;
constexpr const char* kActionFailed = "Preset action could not be completed";

// The export's default extension, which the dialog does not add: a name without it would be hidden by
// the import's "*.json" filter. A file already of the extended name was never offered for
// replacing, so it is kept (empty result).
std::string ExportPathWithExtension(const std::string& path) {
    if (HasExtension(path, ".json")) {
        return path;
    }
    // The error code keeps a failed lookup from throwing, and symlink_status looks at the link
    // itself, so a link with no target counts as an existing file too.
    std::error_code error;
    const std::string extended = path + ".json";
    // A status that cannot be read (a name too long, say) goes on to the export, which reports its error.
    return std::filesystem::exists(std::filesystem::symlink_status(extended, error)) ? std::string() : extended;
}

std::string PresetDialogFailureText(const std::string& error) {
    return error == qvg::kNoDialogAvailable ? "Cannot open preset file dialog: install zenity or kdialog"
                                            : "Cannot open preset file dialog";
}

void DrawFitted(gfx::Canvas& c, const std::string& text, float x, float y, float width, float size, uint32_t color,
                bool bold) {
    DrawUiText(&c, FitUiText(text, width, size, bold), x, y, size, color, bold, false);
}

// A chip or button: filled and bold while active.
void DrawPresetButton(gfx::Canvas& c, const gfx::Rect& r, const std::string& label, bool active) {
    FillRoundRect(c, r, 5, active ? kChipActive : kChip);
    DrawUiText(&c, label, r.CenterX(), r.CenterY() + 4, 11, active ? kText : kSoftText, active, true);
}

// Breaks at the last space whose left part fits; the rest goes 15 px lower, each line fitted.
void DrawTwoLineText(gfx::Canvas& c, const std::string& text, float x, float y, float width) {
    if (MeasureUiText(text, 12, false) <= width) {
        DrawUiText(&c, text, x, y, 12, kSoftText, false, false);
        return;
    }
    // Going from the last space leftwards makes the first line as long as it can be. The test for
    // 0 matters because space - 1 would wrap around and start the search at the end again.
    for (std::size_t space = text.rfind(' '); space != std::string::npos && space > 0;
         space = text.rfind(' ', space - 1)) {
        const std::string first = text.substr(0, space);
        if (MeasureUiText(first, 12, false) <= width) {
            DrawUiText(&c, first, x, y, 12, kSoftText, false, false);
            DrawFitted(c, text.substr(space + 1), x, y + 15, width, 12, kSoftText, false);
            return;
        }
    }
    // No space gives a first line that fits, so the text is shortened on a single line.
    DrawFitted(c, text, x, y, width, 12, kSoftText, false);
}

// Packs three 0..1 channels into an opaque colour. The clamp is needed because the brighter end of
// the heat gradient goes past 1: red at full heat is 0.72 * 1.6 + 0.04 = 1.192.
gfx::Color Channels(float r, float g, float b) {
    auto byte = [](float v) { return uint32_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    return 0xFF000000u | byte(r) << 16 | byte(g) << 8 | byte(b);
}

// Heat from 0 up colours the tile and places a dot on a scale, with values above 1 shown as 1. A
// negative or non-finite heat means there is none, and the tile gets fixed colours and a fixed
// mark instead.
void DrawHeatTile(gfx::Canvas& c, const gfx::Rect& r, double heat) {
    gfx::Paint tile;
    gfx::Color colors[2];
    if (heat >= 0 && std::isfinite(heat)) {
        const float h = float(std::min(heat, 1.0));
        const float r0 = 0.05f + 0.67f * h, g0 = 0.17f + 0.07f * h, b0 = 0.2f - 0.06f * h;
        colors[0] = Channels(r0, g0, b0);
        colors[1] = Channels(r0 * 1.6f + 0.04f, g0 * 1.6f + 0.04f, b0 * 1.6f + 0.02f);
    } else {
        colors[0] = 0xFF744536;
        colors[1] = 0xFF473332;
    }
    tile.SetShader(gfx::Shader::MakeLinearGradient({r.left, r.top}, {r.right, r.bottom}, colors, nullptr, 2));
    c.DrawRRect(gfx::RRect::MakeRectXY(r, 8, 8), tile);
    if (heat >= 0 && std::isfinite(heat)) {
        const float h = float(std::min(heat, 1.0));
        const gfx::Color bar[4] = {0xFF8FD8B4, 0xFFD4A44A, 0xFFDF6A3C, 0xFFE33C2E};
        gfx::Paint barPaint;
        barPaint.SetShader(
            gfx::Shader::MakeLinearGradient({r.left + 4, 0}, {r.right - 4, 0}, bar, nullptr, 4));
        const gfx::Rect barRect = gfx::Rect::MakeLTRB(r.left + 4, r.bottom - 8.5f, r.right - 4, r.bottom - 5.5f);
        c.DrawRRect(gfx::RRect::MakeRectXY(barRect, 1.5f, 1.5f), barPaint);
        // The dot's centre keeps 7.5 from both sides, so with its radius of 3.5 it ends flush with
        // the bar. On a tile 42 wide, a heat of 0.5 puts it 7.5 + 27 * 0.5 = 21 from the left, the
        // middle.
        const float x = r.left + 7.5f + (r.Width() - 15) * h;
        gfx::Paint dot;
        MakePaint(dot, 0xFFFFFFFF);
        c.DrawCircle(x, r.bottom - 7, 3.5f, dot);
        gfx::Paint ring;
        MakeStrokePaint(ring, 0xCC000000, 1.5f);
        c.DrawCircle(x, r.bottom - 7, 3.5f, ring);
    } else {
        DrawLine(&c, r.left + 6, r.bottom - 7, r.right - 6, r.bottom - 7, kAccent, 3);
        DrawLine(&c, r.left + 6, r.bottom - 7, r.left + 15, r.bottom - 7, 0xFF8FD8B4, 3);
        gfx::Paint dot;
        MakePaint(dot, 0xFF1B1C1C);
        c.DrawCircle(r.left + 16, r.bottom - 7, 4.4f, dot);
        MakePaint(dot, kText);
        c.DrawCircle(r.left + 16, r.bottom - 7, 2.8f, dot);
    }
}

void DrawStar(gfx::Canvas& c, float cx, float cy, bool filled) {
    gfx::Path star;
    // Ten corners 36 degrees apart, starting straight up at -90; even ones lie on the outer radius
    // and odd ones on the inner.
    for (int m = 0; m < 10; ++m) {
        const double angle = (m * 36.0 - 90.0) * 3.14159265358979323846 / 180.0;
        const float radius = m % 2 == 0 ? 8.5f : 3.8f;
        const float x = cx + radius * float(std::cos(angle)), y = cy + radius * float(std::sin(angle));
        m == 0 ? star.MoveTo(x, y) : star.LineTo(x, y);
    }
    star.Close();
    gfx::Paint p;
    if (filled) {
        MakePaint(p, 0xFFD4A44A);
    } else {
        MakeStrokePaint(p, kDimText, 1.3f);
    }
    c.DrawPath(star, p);
}

// A refusal that names an existing preset offers the overwrite prompt.
bool NamesExisting(const std::string& message) {
    // The prompt hangs on these two words in the plug-in's message. A refusal worded otherwise is
    // only shown as text.
    const std::string lower = LowerAscii(message);
    return lower.find("exists") != std::string::npos || lower.find("collision") != std::string::npos;
}

// At most the entry's limit of bytes, never half a character.
std::string LimitText(std::string text, std::size_t limit) {
    if (text.size() <= limit) {
        return text;
    }
    // text[cut] is the first byte to go. While it is a UTF-8 continuation byte the cut moves back
    // to the character's start: at a limit of 4, "abcé" has 5 bytes and becomes "abc".
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    text.resize(cut);
    return text;
}

} // namespace

PresetPanel::PresetPanel(const EditorBridge& bridge, const gfx::Rect& rect, std::function<void()> close,
                         std::function<void(bool)> setDialogOpen)
    : qvg::Control(rect), bridge_(bridge), close_(std::move(close)), setDialogOpen_(std::move(setDialogOpen)),
      dialog_(std::make_unique<qvg::ProcessFileDialog>()) {
    model.bounds = rect;
}

// A new height changes how far the list can scroll, so the scroll position is limited again.
void PresetPanel::OnResize() {
    model.bounds = GetRect();
    model.ApplyFilter();
}

void PresetPanel::OnAttached() { OnShown(); }

// Each showing starts without half-confirmed deletes or overwrites. The refresh comes before
// SelectCurrent, which looks for the current id among the rows just read.
void PresetPanel::OnShown() {
    deleteArmedId.clear();
    saveOverwritePending = importOverwritePending = false;
    Refresh(true);
    model.SelectCurrent();
    SetDirty();
}

// With sendRefresh the plug-in is first asked to refresh its presets; without it only the
// published state is read again. If that state cannot be read, the old rows stay and just the
// message changes.
void PresetPanel::Refresh(bool sendRefresh) {
    if (sendRefresh && bridge_.sendMessage != nullptr) {
        bridge_.sendMessage(bridge_.userData, "preset.refresh", "");
    }
    if (bridge_.getStatus == nullptr) {
        model.statusMessage = "Preset browser is unavailable";
        SetDirty();
        return;
    }
    const nlohmann::json presets = ParseJsonOrNull(bridge_.getStatus(bridge_.userData, "presets"));
    if (!presets.is_object()) {
        model.statusMessage = "Cannot read preset browser state";
    } else {
        model.SetState(presets);
    }
    SetDirty();
}

// The order matters: Refresh replaces statusMessage with the error the plug-in published for this
// action, and the general text is used only if the action failed without one. Callers can
// therefore examine statusMessage right after a false result.
bool PresetPanel::SendAction(const char* name, const std::string& payload) {
    const bool ok = bridge_.sendMessage != nullptr && bridge_.sendMessage(bridge_.userData, name, payload);
    Refresh(false);
    if (!ok && model.statusMessage.empty()) {
        model.statusMessage = kActionFailed;
    }
    SetDirty();
    return ok;
}

void PresetPanel::LoadPreset(const std::string& id) {
    if (SendAction("preset.load", id) && close_) {
        close_(); // a sound that loads closes the browser
    }
}

// Search and save share this one entry over the search field. Callers set textEntryKind
// beforehand, since the completion has nothing else to tell the two apart.
void PresetPanel::OpenTextEntry(const std::string& text) {
    if (GetUI() != nullptr) {
        GetUI()->CreateTextEntry(*this, model.SearchRect().Inset(9, 0), LimitText(text, kTextLimit), 13.0f);
    }
}

void PresetPanel::BeginSave() {
    saveOverwritePending = importOverwritePending = false;
    deleteArmedId.clear();
    textEntryKind = kSaveEntry;
    // Reads the raw name instead of CurrentName, so the "Current sound" placeholder is not
    // proposed as a preset name.
    const auto it = model.status.find("name");
    OpenTextEntry(it != model.status.end() && it->is_string() ? it->get<std::string>() : "");
}

// Returns at once. The answer comes later through OnDialogResult, driven by the polling in Draw;
// while a dialog is already open the request is dropped.
void PresetPanel::RunFileDialog(bool exporting) {
    qvg::FileDialogRequest request;
    request.mode = exporting ? qvg::FileDialogRequest::Mode::kSave : qvg::FileDialogRequest::Mode::kOpen;
    request.title = exporting ? "Export preset" : "Import preset";
    request.fileName = exporting ? "Quorvel.json" : "";
    request.filters = {{"Quorvel presets (*.json)", {"*.json"}}, {"All files", {"*"}}};
    OpenPanelDialog(
        dialog_.get(), request, setDialogOpen_,
        [this, exporting](const qvg::FileDialogResult& result) { OnDialogResult(exporting, result); });
}

void PresetPanel::OnDialogResult(bool exporting, const qvg::FileDialogResult& result) {
    // A cancelled or failed dialog ends here, so an overwrite prompt that was already showing
    // stays.
    if (!TakeDialogPath(result, setDialogOpen_, *this, model.statusMessage, PresetDialogFailureText)) {
        return;
    }
    saveOverwritePending = importOverwritePending = false;
    const std::string path = exporting ? ExportPathWithExtension(result.path) : result.path;
    if (path.empty()) {
        model.statusMessage = "A preset with that name already exists";
        SetDirty();
        return;
    }
    // The grant for the chosen path has to be given before the message that makes use of it.
    if (grant_) {
        grant_(exporting ? FilePurpose::PresetExport : FilePurpose::PresetImport, path);
    }
    // An export never leads to the replace prompt. For a refused import the path is kept, because
    // the prompt sends the same one again.
    if (!SendAction(exporting ? "preset.export" : "preset.import", path) && !exporting &&
        NamesExisting(model.statusMessage)) {
        pendingImportPath = path;
        importOverwritePending = true;
    }
}

void PresetPanel::DragScrollTo(float y) {
    const float track = model.ListHeight() - model.ThumbHeight();
    if (track > 0) {
        // The thumb's travel is mapped to the scroll rows and rounded. With a list height of 400
        // and a thumb of 160 the track is 240, so a thumb top 120 down gives 0.5, and of 6 scroll
        // rows that is row 3.
        const float f = std::clamp((y - thumbGrabOffset - model.ListTop()) / track, 0.0f, 1.0f);
        model.scrollRow = int(float(model.MaxScrollRow()) * f + 0.5f);
    } else {
        model.scrollRow = 0;
    }
    wheelAccumulator = 0;
    model.ApplyFilter();
    SetDirty();
}

// The first region hit takes the click, so the order of the tests decides where regions overlap.
// The list rows come last, and among them only those drawn whole are tested.
void PresetPanel::OnMouseDown(float x, float y, const qvg::MouseMod& mod) {
    if (model.CloseRect().Contains(x, y)) {
        if (close_) {
            close_();
        }
        return;
    }
    for (int t = 0; t < kPresetTabCount; ++t) {
        if (model.TabVisible(t) && model.TabCell(t).Contains(x, y)) {
            model.tab = t;
            // Selection and scroll are positions in the filtered list and would point at unrelated
            // rows under another tab.
            model.selectedRow = -1;
            model.scrollRow = 0;
            model.ApplyFilter();
            SetDirty();
            return;
        }
    }
    if (model.TabCell(kPresetKeepTab).Contains(x, y)) {
        SendAction("preset.hold", model.HoldKey() ? "false" : "true");
        return;
    }
    if (model.SearchRect().Contains(x, y)) {
        textEntryKind = kSearchEntry;
        OpenTextEntry(model.searchText);
        return;
    }
    for (int k = 0; k < 4; ++k) {
        if (!model.BottomRect(k).Contains(x, y)) {
            continue;
        }
        if (k == 0) {
            BeginSave();
        } else if (k == 3) {
            Refresh(true);
        } else {
            RunFileDialog(k == 2);
        }
        return;
    }
    // The prompt lies over the UP and DOWN buttons, so it must be tested before them while it is
    // showing.
    if ((saveOverwritePending || importOverwritePending) && model.PromptRect().Contains(x, y)) {
        // The refused import used its grant; the replace confirms the same chosen path.
        if (importOverwritePending && grant_) {
            grant_(FilePurpose::PresetImport, pendingImportPath);
        }
        const bool ok = importOverwritePending ? SendAction("preset.importOverwrite", pendingImportPath)
                                               : SendAction("preset.saveOverwrite", pendingSaveName);
        // A replace that fails leaves the prompt up for another try.
        if (ok) {
            saveOverwritePending = importOverwritePending = false;
        }
        return;
    }
    if (model.UpRect().Contains(x, y) || model.DownRect().Contains(x, y)) {
        const int page = model.VisibleRowCount();
        // Paging down may run past the end; ApplyFilter brings it back to the last page.
        model.scrollRow = model.UpRect().Contains(x, y) ? std::max(model.scrollRow - page, 0) : model.scrollRow + page;
        model.ApplyFilter();
        SetDirty();
        return;
    }
    if (model.MaxScrollRow() > 0 && model.ScrollBarRect().Contains(x, y)) {
        const float top = model.ThumbTop(), height = model.ThumbHeight();
        // A press on the thumb keeps the grabbed point under the pointer. A press elsewhere on the
        // track centres the thumb there, and the drag goes on from that point.
        thumbGrabOffset = y >= top && y <= top + height ? y - top : height * 0.5f;
        thumbDragging = true;
        DragScrollTo(y);
        return;
    }
    if (!model.ListRect().Contains(x, y)) {
        return;
    }
    const int last = std::min(model.scrollRow + model.VisibleRowCount(), model.Count());
    for (int i = model.scrollRow; i < last; ++i) {
        const gfx::Rect row = model.RowRect(i);
        if (!row.Contains(x, y)) {
            continue;
        }
        model.selectedRow = i;
        // The id is copied because an action reads the rows anew, after which position i may
        // belong to another preset.
        const std::string id = model.RowText(i, "id");
        const bool user = model.RowText(i, "kind") == "user";
        if (mod.right) {
            // The menu answers later, so the id is kept, not the row position. The order of the
            // items below must match the indices in OnPopupMenuSelection.
            menuTargetId = id;
            rowMenu.Clear();
            rowMenu.AddItem("Load sound");
            rowMenu.AddItem(model.RowFlag(i, "favorite") ? "Remove favorite" : "Add favorite");
            if (user) {
                rowMenu.AddItem("Delete user preset...");
            }
            if (GetUI() != nullptr) {
                GetUI()->CreatePopupMenu(*this, rowMenu, gfx::Rect::MakeXYWH(x, y, 1, 1));
            }
        } else if (model.StarRect(row).Contains(x, y)) {
            SendAction("preset.favorite", id);
        } else if (user && model.DeleteRect(row).Contains(x, y)) {
            // The first click arms this preset and its button turns to SURE?; the second one
            // deletes. A click on another preset's button arms that one instead, and a click that
            // loads a sound disarms.
            if (deleteArmedId != id) {
                deleteArmedId = id;
                SetDirty();
            } else {
                deleteArmedId.clear();
                SendAction("preset.delete", id);
            }
        } else {
            deleteArmedId.clear();
            LoadPreset(id);
        }
        return;
    }
}

void PresetPanel::OnMouseDrag(float, float y, float, float, const qvg::MouseMod&) {
    if (thumbDragging) {
        DragScrollTo(y);
    }
}

void PresetPanel::OnMouseUp(float, float, const qvg::MouseMod&) { thumbDragging = false; }

void PresetPanel::OnMouseWheel(float, float, const qvg::MouseMod&, float delta) {
    if (delta == 0 || !std::isfinite(delta)) {
        return;
    }
    // One unit of delta is three rows, and fractions are saved up: two events of -0.2 give 0.6 and
    // then 1.2, which scrolls one row and keeps 0.2. A positive delta moves towards the top.
    wheelAccumulator -= 3 * delta;
    const int step = int(wheelAccumulator);
    if (step == 0) {
        return;
    }
    model.scrollRow += step;
    wheelAccumulator -= float(step);
    model.ApplyFilter();
    SetDirty();
    // At either end the saved fraction is dropped, so turning the wheel back is not delayed by it.
    if (model.scrollRow <= 0 || model.scrollRow >= model.MaxScrollRow()) {
        wheelAccumulator = 0;
    }
}

bool PresetPanel::OnKeyDown(float, float, const qvg::KeyPress& key) {
    if (key.key == qvg::kKeyEscape) {
        // Escape with a modifier is reported as not handled and does not close the panel.
        if (key.shift || key.ctrl || key.alt) {
            return false;
        }
        if (close_) {
            close_();
        }
        return true;
    }
    const int n = model.Count();
    if ((key.key == qvg::kKeyUp || key.key == qvg::kKeyDown) && n > 0) {
        const int from = model.selectedRow;
        // With nothing selected, either arrow key picks the first row; after that the selection
        // stops at both ends.
        model.selectedRow = from < 0 ? 0 : std::clamp(from + (key.key == qvg::kKeyUp ? -1 : 1), 0, n - 1);
        if (model.selectedRow < model.scrollRow) {
            model.scrollRow = model.selectedRow;
        }
        // The number of visible rows is asked again at each step because headings change it. It is
        // at least 1, so the loop ends at the latest when the selected row is on top.
        while (model.selectedRow >= model.scrollRow + model.VisibleRowCount()) {
            ++model.scrollRow;
        }
        model.ApplyFilter();
        SetDirty();
        return true;
    }
    if (qvg::IsEnterKey(key.key)) {
        // Enter counts as handled even with no row selected.
        if (model.selectedRow >= 0 && model.selectedRow < n) {
            LoadPreset(model.RowText(model.selectedRow, "id"));
        }
        return true;
    }
    return false;
}

void PresetPanel::OnPopupMenuSelection(qvg::PopupMenu* menu, int) {
    const int item = menu != nullptr ? menu->GetChosenItemIdx() : -1;
    if (item == 0) {
        LoadPreset(menuTargetId);
    } else if (item == 1) {
        SendAction("preset.favorite", menuTargetId);
    } else if (item == 2) {
        // The menu only arms the delete; the file goes when the row's SURE? button is clicked.
        deleteArmedId = menuTargetId;
        model.statusMessage = "Click SURE? beside the preset to delete its file";
        SetDirty();
    }
}

void PresetPanel::OnTextEntryCompletion(const std::string& entered, int) {
    // The kind is taken and cleared before anything else, so each entry is acted on once.
    const unsigned kind = textEntryKind;
    textEntryKind = kNoEntry;
    const std::string text = LimitText(entered, kTextLimit);
    // An empty search text is accepted and clears the filter, while an empty name saves nothing.
    if (kind == kSearchEntry) {
        model.searchText = text;
        model.scrollRow = 0;
        model.selectedRow = -1;
        model.ApplyFilter();
        SetDirty();
    } else if (kind == kSaveEntry && !text.empty()) {
        pendingSaveName = text;
        // The save is sent in any case; the prompt appears only when it is refused with a message
        // that names an existing preset.
        saveOverwritePending = !SendAction("preset.save", text) && NamesExisting(model.statusMessage);
    }
}

void PresetPanel::Draw(gfx::Canvas& c) {
    if (dialog_ != nullptr && dialog_->Busy()) {
        dialog_->Poll();
        SetDirty(); // keep drawing, and polling, until the dialog answers
    }
    if (bridge_.getStatus != nullptr) {
        // Name, unsaved mark and KEEP follow the plug-in on each draw without reading all rows
        // again.
        model.MergeStatus(ParseJsonOrNull(bridge_.getStatus(bridge_.userData, "presets.status")));
    }
    const gfx::Rect& b = model.bounds;
    DrawPanelFrame(&c, b);
    DrawUiText(&c, "PRESETS", b.left + 15, b.top + 29, 15, kText, true, false);
    DrawFitted(c, model.CurrentName() + (model.Dirty() ? "  *" : ""), b.left + 98, b.top + 29, b.Width() - 182, 12,
               kSoftText, false);
    DrawCloseButton(&c, b.right, b.top);

    const gfx::Rect search = model.SearchRect();
    FillRoundRect(c, search, 5, 0xFF0C0D10);
    c.Save();
    // The search text is not shortened, so the clip keeps a long one inside the field.
    c.ClipRect(gfx::Rect::MakeLTRB(b.left + 22, search.top, b.right - 22, search.bottom));
    if (model.searchText.empty()) {
        DrawUiText(&c, "Search sounds and descriptions...", b.left + 24, b.top + 68, 12, kDimText, false, false);
    } else {
        DrawUiText(&c, model.searchText, b.left + 24, b.top + 68, 12, kText, false, false);
    }
    c.Restore();

    for (int t = 0; t < kPresetTabCount; ++t) {
        if (model.TabVisible(t)) {
            DrawPresetButton(c, model.TabCell(t), PresetBrowser::TabLabel(t), t == model.tab);
        }
    }
    DrawPresetButton(c, model.TabCell(kPresetKeepTab), model.HoldKey() ? "KEEP: ON" : "KEEP: OFF", model.HoldKey());

    const int n = model.Count();
    c.Save();
    c.ClipRect(model.ListRect());
    // The same range as in OnMouseDown, so what is drawn and what can be clicked agree.
    const int last = std::min(model.scrollRow + model.VisibleRowCount(), n);
    for (int i = model.scrollRow; i < last; ++i) {
        DrawRow(c, i);
    }
    c.Restore();

    if (model.MaxScrollRow() > 0) {
        const float top = model.ThumbTop();
        FillRoundRect(c, gfx::Rect::MakeLTRB(b.right - 9, top, b.right - 6, top + model.ThumbHeight()), 1.5f, kDimText);
    }
    if (n == 0) {
        DrawFitted(c, model.EmptyText(), b.left + 26, model.ListTop() + 35, b.Width() - 52, 12, kDimText, false);
    }
    DrawUiText(&c, model.CounterText(), b.left + 14, b.bottom - 63, 10, kDimText, false, false);
    DrawUiText(&c, "KEEP holds key & AUTO across presets", b.left + 114, b.bottom - 63, 10, kDimText, false, false);
    DrawPresetButton(c, model.UpRect(), "UP", false);
    DrawPresetButton(c, model.DownRect(), "DOWN", false);
    static const char* const kBottom[4] = {"SAVE CURRENT", "IMPORT", "EXPORT", "REFRESH"};
    for (int k = 0; k < 4; ++k) {
        DrawPresetButton(c, model.BottomRect(k), kBottom[k], false);
    }
    // Drawn after the counter line and the UP and DOWN buttons, which it covers, just as its click
    // test comes before theirs.
    if (saveOverwritePending || importOverwritePending) {
        DrawPresetButton(c, model.PromptRect(), importOverwritePending ? "REPLACE IMPORT?" : "REPLACE EXISTING?", true);
    }
    if (!model.statusMessage.empty()) {
        // ListTop starts the list at 170 instead of 148 while there is a message, which makes the
        // room for this line.
        DrawFitted(c, model.statusMessage, b.left + 15, b.top + 157, b.Width() - 30, 11, kAccent, false);
    }
}

void PresetPanel::DrawRow(gfx::Canvas& c, int i) {
    const gfx::Rect card = model.RowRect(i);
    const float cx = card.left, cr = card.right, y = card.top;
    if (model.IsGroupStart(i)) {
        // The heading goes into the 25 units that RowRect left free above the card for a group
        // start.
        FillRoundRect(c, gfx::Rect::MakeLTRB(cx, y - 19, cx + 3, y - 7), 1, kAccent);
        const std::string group = model.RowText(i, "group");
        DrawUiText(&c, group.empty() ? "SOUNDS" : group, cx + 11, y - 9, 12, kSoftText, true, false);
    }
    const bool current = model.IsCurrentRow(i);
    // The current sound's look wins over the selection's when one row is both.
    if (current) {
        FillRoundRect(c, card, 12, 0xFF17181A);
        StrokeRoundRect(c, card, 12, 0xFF885033, 1.3f);
    } else if (i == model.selectedRow) {
        FillRoundRect(c, card, 12, 0xFF1A1A1C);
        StrokeRoundRect(c, card, 12, 0xFF6B604D, 1);
    } else {
        FillRoundRect(c, card, 12, 0xFF101113);
        StrokeRoundRect(c, card, 12, 0xFF222326, 1);
    }
    const nlohmann::json& row = model.Row(i);
    const auto heat = row.find("heat");
    // A heat that is missing or not a number becomes -1, which picks the tile without a scale.
    DrawHeatTile(c, gfx::Rect::MakeLTRB(cx + 12, y + 17, cx + 54, y + 65),
                 heat != row.end() && heat->is_number() ? heat->get<double>() : -1.0);
    // The 139 is 66 to the left of the text and 73 to its right, which ends it 5 units before the
    // star's click area.
    DrawFitted(c, model.RowText(i, "name"), cx + 66, y + 25, cr - cx - 139, 14, kText, true);
    DrawTwoLineText(c, model.RowText(i, "subtitle"), cx + 66, y + 44, cr - cx - 139);
    DrawStar(c, cr - 49, y + 27, model.RowFlag(i, "favorite"));
    if (current) {
        gfx::Paint disc;
        MakePaint(disc, 0xFF8FD8B4);
        c.DrawCircle(cr - 20, y + 27, 7, disc);
        gfx::Path tick;
        tick.MoveTo(cr - 23, y + 27).LineTo(cr - 21, y + 29).LineTo(cr - 17, y + 24);
        gfx::Paint line;
        MakeStrokePaint(line, 0xFF18352C, 1.3f);
        line.SetStrokeCap(gfx::Paint::Cap::kRound);
        c.DrawPath(tick, line);
    }
    // DELETE is drawn for user presets alone, the same condition its click test uses.
    if (model.RowText(i, "kind") == "user") {
        DrawPresetButton(c, model.DeleteRect(card), model.RowText(i, "id") == deleteArmedId ? "SURE?" : "DELETE",
                         model.RowText(i, "id") == deleteArmedId);
    }
}

} // namespace qvskia
