/*
 * Turns the bridge's answers into a TuningView, lays the panel out and draws from it, and turns
 * presses into messages or named values. View() reads the bridge anew for layout, hit tests and
 * drawing, so the lower section moves as soon as the scale mode changes. Drawing and hit tests
 * share the same content rectangles: the canvas is shifted up by the scroll, and a press has the
 * scroll added to its y. Scale edits, tuning choices and imports go out in one order: release
 * gestures, send, sync. A running file dialog is polled from Draw.
 */
#include "editor/panels/tuning_panel.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "content/pitch_context.h"
#include "drawing/drawing_helpers.h"
#include "editor/panels/panel_drawing.h"
#include "editor/panels/panel_file_dialog.h"
#include "framework/graphics/graphics.h"

namespace qvskia {

namespace {

constexpr uint32_t kText = 0xFFE8DCC4;
constexpr uint32_t kMuted = 0xFFB8A98B;
constexpr uint32_t kDim = 0xFF8D7F65;
constexpr uint32_t kAction = 0xFFDF6A3C;
constexpr uint32_t kRule = 0xFF343639;
constexpr uint32_t kAccent = 0xFFBE6B44;
constexpr uint32_t kBoxFaceOn = 0xFF333033;
constexpr uint32_t kBoxFaceOff = 0xFF191A1D;
constexpr uint32_t kBoxBorderOff = 0xFF3B3C40;
constexpr float kHeaderHeight = 42;
constexpr float kWheelStep = 42;
// The slider covers 415 to 415 + 51 = 466 Hz. SetRefFromX and Draw both work from this pair, so
// the knob follows the pointer to within the rounding to whole hertz.
constexpr double kRefLowHz = 415, kRefSpanHz = 51, kRefDefaultHz = 440;
constexpr const char* kStandardName = "STANDARD / 12 TET";
constexpr const char* kSharpNoteNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

// A missing callback and a non-finite answer both read as 0, so the int casts in TuningView::Read
// do not meet NaN or infinity.
double Value(const EditorBridge& b, const char* name) {
    const double v = b.getValueByName != nullptr ? b.getValueByName(b.userData, name, -1) : 0.0;
    return std::isfinite(v) ? v : 0.0;
}

std::string PatchString(const EditorBridge& b, const char* name) {
    return b.getPatchString != nullptr ? b.getPatchString(b.userData, name) : std::string();
}

// Parses without exceptions: malformed text gives a discarded value, for which is_object() and
// is_array() are false, so callers must test the type before use.
nlohmann::json Status(const EditorBridge& b, const char* topic) {
    return nlohmann::json::parse(b.getStatus != nullptr ? b.getStatus(b.userData, topic) : "{}", nullptr,
                                 false);
}

// The % operator keeps the sign of the dividend, hence the added 12: note -1 gives -1, then 11,
// which is B.
int NoteClass(int note) {
    return ((note % 12) + 12) % 12;
}

// Skips entries that are not numbers and cuts fractions towards zero: [0, 4.7, null, 7] gives 0,
// 4, 7. Order and duplicates stay as they came.
std::vector<int> WholeNumbers(const nlohmann::json& array) {
    std::vector<int> out;
    for (const nlohmann::json& v : array) {
        if (v.is_number()) {
            out.push_back(int(v.get<double>()));
        }
    }
    return out;
}

// A choice box: the tuning drop-down and the load button.
void DrawChoiceBox(gfx::Canvas& canvas, const gfx::Rect& r, const std::string& text, bool highlighted,
                   bool enabled) {
    FillRoundRect(canvas, r, 7, highlighted ? kBoxFaceOn : kBoxFaceOff);
    StrokeRoundRect(canvas, r, 7, highlighted ? kAccent : kBoxBorderOff, 1);
    const uint32_t colour = !enabled ? kDim : highlighted ? kText : kMuted;
    DrawUiText(&canvas, text, r.CenterX(), r.CenterY() + 4, 11, colour, true, true);
}

} // namespace

TuningView TuningView::Read(const EditorBridge& b) {
    TuningView v;
    v.root = int(Value(b, "rootNote"));
    v.scaleId = int(Value(b, "scaleID"));
    v.tuningActive = Value(b, "__tuningActive") > 0.5;
    // Value() would turn a missing callback into 0 degrees, so the ordinary count of 12 is given
    // directly.
    v.degrees = b.getValueByName != nullptr ? Value(b, "__tuningDegrees") : 12.0;
    v.refA4 = Value(b, "tuningRefA4");
    v.customSclName = PatchString(b, "tuningCustomSclName");
    v.bankName = PatchString(b, "tuningBankName");
    // The processor reports the last tuning error as plain text; "{}" is the no-callback answer.
    v.error = b.getStatus != nullptr ? b.getStatus(b.userData, "tuning.error") : std::string();
    if (v.error == "{}") {
        v.error.clear();
    }
    return v;
}

// The degree count matters just while a tuning is active: a leftover count of 19 with the tuning
// off still allows custom editing, and so does an active 12-note tuning.
bool TuningView::CustomScaleMode() const {
    if (tuningActive && degrees != 12) {
        return false;
    }
    return scaleId > kFirstCustomScaleId - 1;
}

// Clamps instead of failing, so a scale id below the first custom one reads as slot 0. Check
// CustomScaleMode() before editing by slot, as the press and menu handlers do.
int TuningView::CustomSlot() const {
    return std::clamp(scaleId - kFirstCustomScaleId, 0, kCustomScaleCount - 1);
}

// The custom file's name wins over the bank's. While no tuning is active neither is shown, even if
// one is still stored.
std::string TuningView::TuningName() const {
    const std::string& name = customSclName.empty() ? bankName : customSclName;
    return name.empty() || !tuningActive ? kStandardName : name;
}

std::string TuningView::CustomHeading() const {
    return "CUSTOM " + std::to_string(CustomSlot() + 1) + " / " + kSharpNoteNames[NoteClass(root)];
}

// Cells are intervals from the root, not fixed notes: with root 2 (D), cell 0 reads D and cell 11
// gives 13, class 1, C#.
std::string TuningView::CellLabel(int cell) const {
    return kSharpNoteNames[NoteClass(root + cell)];
}

std::string TuningView::RefLabel() const {
    // Keeps the cast to long long in range. The cast drops the fraction, so 440.9 shows as 440.
    const double hz = std::clamp(refA4, -1e9, 1e9);
    return "REF / A4 = " + std::to_string(static_cast<long long>(hz)) + " Hz";
}

// The slot is not consulted for the state's list; it picks the entry in the status fallback. An
// empty array counts as an answer and is returned as it is, while malformed JSON, a missing key or
// a slot outside the array moves on to the next source.
std::vector<int> ReadCustomIntervals(const EditorBridge& bridge, int slot) {
    if (bridge.getStateJson != nullptr) {
        const nlohmann::json state =
            nlohmann::json::parse(bridge.getStateJson(bridge.userData), nullptr, false);
        if (state.is_object()) {
            const auto params = state.find("params");
            // The list may sit inside a "params" object or directly at the top level of the state.
            const nlohmann::json& root = params != state.end() && params->is_object() ? *params : state;
            const auto list = root.find("customScaleIntervals");
            if (list != root.end() && list->is_array()) {
                return WholeNumbers(*list);
            }
        }
    }
    const nlohmann::json scales = Status(bridge, "customScales");
    if (scales.is_array() && slot >= 0 && std::size_t(slot) < scales.size() &&
        scales[std::size_t(slot)].is_array()) {
        return WholeNumbers(scales[std::size_t(slot)]);
    }
    return {0, 2, 4, 5, 7, 9, 11};
}

// Works on a copy, and nullopt tells the caller to send nothing. Cell 4 on {0, 7} gives {0, 4, 7},
// sorted; cell 4 again gives {0, 7}, where a press on 7 is refused.
std::optional<std::vector<int>> ToggleInterval(const std::vector<int>& intervals, int cell) {
    if (cell <= 0 || cell > 11) {
        return std::nullopt;
    }
    std::vector<int> out = intervals;
    const auto it = std::find(out.begin(), out.end(), cell);
    if (it == out.end()) {
        out.push_back(cell);
        std::sort(out.begin(), out.end());
        return out;
    }
    if (out.size() < 3) {
        return std::nullopt; // two notes are the least a scale keeps
    }
    out.erase(it);
    return out;
}

// A non-finite fraction counts as 0, the low end. The middle of the slider gives 415 + 25.5 =
// 440.5, which rounds to 441, so 440 lies slightly left of it.
double RefPitchForFraction(double fraction) {
    const double v = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
    return std::round(kRefLowHz + kRefSpanHz * v);
}

TuningPanel::TuningPanel(WidgetHost& host, const gfx::Rect& rect, std::function<void()> close,
                         std::function<void(bool)> onDialogActive)
    : qvg::Control(rect), host_(host), close_(std::move(close)), onDialogActive_(std::move(onDialogActive)),
      dialog_(std::make_unique<qvg::ProcessFileDialog>()) {
}

void TuningPanel::OnShown() {
    scroll = 0;
    contentDrag_ = refDrag_ = false;
}

// The content height beyond the panel, or 0 when all of it fits. Custom mode with an active tuning
// needs 270 + 136 = 406, so a panel 300 tall scrolls by 106.
float TuningPanel::MaxScroll() const {
    return std::max(View().ContentHeight() - GetRect().Height(), 0.0f);
}

// Two rows of six. The 70 is a margin of 20 on both sides plus five gaps of 6. In a panel 370 wide
// the cells are 50 wide, and cell 7 (column 1, row 1) starts at left + 76, top + 105.
gfx::Rect TuningPanel::CellRect(int cell) const {
    const gfx::Rect& r = GetRect();
    const float w = (r.Width() - 70) / 6;
    const float x = r.left + 20 + float(cell % 6) * (w + 6);
    const float y = r.top + 70 + float(cell / 6) * 35;
    return gfx::Rect::MakeXYWH(x, y, w, 29);
}

// The second row of cells ends at top + 134 and CopyRect starts at top + 166, so this rectangle
// overlaps neither.
gfx::Rect TuningPanel::ClearRect() const {
    const gfx::Rect& r = GetRect();
    return gfx::Rect::MakeLTRB(r.left + 20, r.top + 139, r.left + 75, r.top + 164);
}

gfx::Rect TuningPanel::CopyRect() const {
    const gfx::Rect& r = GetRect();
    return gfx::Rect::MakeLTRB(r.left + 20, r.top + 166, r.left + 220, r.top + 191);
}

// Moves with the scale mode: the box starts 270 + 17 = 287 below the panel's top in custom mode
// and 107 below it otherwise.
gfx::Rect TuningPanel::TuningBoxRect() const {
    const gfx::Rect& r = GetRect();
    const float o = View().SectionOffset();
    return gfx::Rect::MakeLTRB(r.left + 20, r.top + o + 17, r.right - 20, r.top + o + 51);
}

gfx::Rect TuningPanel::LoadRect() const {
    const gfx::Rect& r = GetRect();
    const float o = View().SectionOffset();
    return gfx::Rect::MakeLTRB(r.left + 20, r.top + o + 62, r.left + 135, r.top + o + 91);
}

gfx::Rect TuningPanel::RefSliderRect() const {
    const gfx::Rect& r = GetRect();
    const float o = View().SectionOffset();
    return gfx::Rect::MakeLTRB(r.left + 20, r.top + o + 102, r.right - 20, r.top + o + 122);
}

// Screen coordinates, unlike the content rectangles: the button is in the header, which does not
// scroll, so test it with the raw pointer y.
gfx::Rect TuningPanel::CloseRect() const {
    const gfx::Rect& r = GetRect();
    return gfx::Rect::MakeLTRB(r.right - 74, r.top + 8, r.right - 10, r.top + 38);
}

void TuningPanel::Send(const char* name, const std::string& payload) {
    host_.SendMessage(name, payload);
}

void TuningPanel::SetRefFromX(float x) {
    const gfx::Rect& r = GetRect();
    // The track starts 20 inside the left edge and ends 20 inside the right. The floor of 1
    // prevents a division by zero in a very narrow panel. On a track of 400, a pointer 100 along
    // gives 0.25, so 427.75, rounded to 428.
    const double fraction = (x - (r.left + 20)) / std::max(r.Width() - 40, 1.0f);
    host_.SetNamedValue("tuningRefA4", RefPitchForFraction(fraction), -1);
    SetDirty();
}

void TuningPanel::EditCustomScale(const std::vector<int>& intervals) {
    host_.ReleaseGestures();
    // The slot is read at the moment of sending, so the edit goes to the custom scale selected
    // then.
    const nlohmann::json payload = {{"slot", View().CustomSlot()}, {"intervals", intervals}};
    Send("customScale.edit", payload.dump());
    host_.SyncFromPlugin();
    SetDirty();
}

// The order of the tests matters. The close button comes first, then the header swallows the press
// so that content scrolled beneath it cannot be hit, and what remains is tested with the scroll
// added.
void TuningPanel::OnMouseDown(float x, float y, const qvg::MouseMod& mod) {
    (void)mod;
    contentDrag_ = refDrag_ = false;
    if (CloseRect().Contains(x, y)) {
        if (close_) {
            close_();
        }
        return;
    }
    const gfx::Rect& r = GetRect();
    if (y < r.top + kHeaderHeight) {
        return;
    }
    const float cy = y + scroll;
    const TuningView v = View();
    if (v.CustomScaleMode()) {
        for (int cell = 0; cell < 12; ++cell) {
            if (CellRect(cell).Contains(x, cy)) {
                if (auto edited = ToggleInterval(ReadCustomIntervals(host_.Bridge(), v.CustomSlot()), cell)) {
                    EditCustomScale(*edited);
                }
                // Reached for a refused toggle too, so a press on the root cell does not go on to
                // start a scroll drag.
                return;
            }
        }
        if (ClearRect().Contains(x, cy)) {
            // Leaves the root and the fifth, the smallest size ToggleInterval allows.
            EditCustomScale({0, 7});
            return;
        }
        if (CopyRect().Contains(x, cy)) {
            ShowMenu(MenuKind::kCopyScale, CopyRect());
            return;
        }
    }
    if (TuningBoxRect().Contains(x, cy)) {
        ShowMenu(MenuKind::kTuning, TuningBoxRect());
    } else if (LoadRect().Contains(x, cy)) {
        ImportScala();
    } else if (v.tuningActive && RefSliderRect().Contains(x, cy)) {
        refDrag_ = true;
        SetRefFromX(x);
    } else if (MaxScroll() > 0) {
        contentDrag_ = true;
        dragStartY_ = y;
        dragStartScroll_ = scroll;
    }
}

void TuningPanel::OnMouseDrag(float x, float y, float dx, float dy, const qvg::MouseMod& mod) {
    (void)dx, (void)dy, (void)mod;
    if (refDrag_) {
        SetRefFromX(x);
    }
    if (contentDrag_) {
        // Measured from the press, not from the last move, so rounding and clamping do not add up.
        // A press at y 200 with scroll 10, dragged to 150, gives 60.
        scroll = std::clamp(dragStartScroll_ + dragStartY_ - y, 0.0f, MaxScroll());
        SetDirty();
    }
}

void TuningPanel::OnMouseUp(float x, float y, const qvg::MouseMod& mod) {
    (void)x, (void)y, (void)mod;
    contentDrag_ = refDrag_ = false;
}

void TuningPanel::OnMouseDblClick(float x, float y, const qvg::MouseMod& mod) {
    if (View().tuningActive && RefSliderRect().Contains(x, y + scroll)) {
        host_.SetNamedValue("tuningRefA4", kRefDefaultHz, -1);
        SetDirty();
        return;
    }
    // Away from the slider a double click counts as a press, so the second of two quick presses on
    // a cell still toggles it.
    OnMouseDown(x, y, mod);
}

void TuningPanel::OnMouseWheel(float x, float y, const qvg::MouseMod& mod, float delta) {
    (void)x, (void)y, (void)mod;
    // A positive delta moves towards the top, 42 per unit.
    scroll = std::clamp(scroll - delta * kWheelStep, 0.0f, MaxScroll());
    SetDirty();
}

void TuningPanel::OnResize() {
    // A taller panel lowers MaxScroll(), which can leave the old offset out of range.
    scroll = std::clamp(scroll, 0.0f, MaxScroll());
}

// Builds the menu so that an item's index identifies the choice: scale ids run from 0 in order,
// and bankIds grows with the tuning items. The rectangle comes in content coordinates and is
// shifted to the screen at the end.
void TuningPanel::ShowMenu(MenuKind kind, const gfx::Rect& contentRect) {
    if (qvg::Graphics* g = GetUI(); g != nullptr && g->IsPopupMenuOpen()) {
        g->DismissPopupMenu(); // before the menu it shows is refilled
    }
    menuKind = kind;
    menu.Clear();
    bankIds.clear();
    if (kind == MenuKind::kCopyScale) {
        for (int id = 0; id < kBuiltinScaleCount; ++id) {
            menu.AddItem(ScaleLabel(id), id);
        }
    } else {
        const TuningView v = View();
        const EditorBridge& b = host_.Bridge();
        menu.AddItem(kStandardName, 0, true, !v.tuningActive);
        // Takes index 0 so that the bank ids line up with the menu items. The selection handler
        // treats 0 separately and does not send this text.
        bankIds.push_back("STANDARD");
        const nlohmann::json banks = Status(b, "tuningBanks");
        const std::string current = PatchString(b, "tuningBankName");
        if (banks.is_array()) {
            for (const nlohmann::json& bank : banks) {
                if (!bank.is_object()) {
                    continue;
                }
                // A missing key reads as null and fails the is_string() test below. value() throws
                // on anything but an object, which is why that is checked first.
                const nlohmann::json id = bank.value("id", nlohmann::json());
                const nlohmann::json name = bank.value("name", nlohmann::json());
                if (!id.is_string() || !name.is_string() || id.get<std::string>().empty() ||
                    name.get<std::string>().empty()) {
                    // Skips before either list grows, so the indices of menu and bankIds stay
                    // equal.
                    continue;
                }
                const bool ticked = current == name.get<std::string>() || current == id.get<std::string>();
                menu.AddItem(name.get<std::string>(), int(bankIds.size()), true, ticked);
                bankIds.push_back(id.get<std::string>());
            }
        }
    }
    host_.ShowPopupMenu(*this, menu, contentRect.Offset(0, -scroll));
}

// The index is checked against the list that menuKind names. Copying a scale also checks the
// custom mode again, because the state may have changed while the menu was open.
void TuningPanel::OnPopupMenuSelection(qvg::PopupMenu* chosen, int valIndex) {
    (void)valIndex;
    if (chosen == nullptr) {
        return;
    }
    const int k = chosen->GetChosenItemIdx();
    if (menuKind == MenuKind::kTuning && k >= 0 && k < int(bankIds.size())) {
        host_.ReleaseGestures();
        if (k == 0) {
            Send("tuningStandard", "");
        } else {
            Send("tuningBank", bankIds[std::size_t(k)]); // the id itself, not JSON
        }
        host_.SyncFromPlugin();
    } else if (menuKind == MenuKind::kCopyScale && k >= 0 && k < kBuiltinScaleCount &&
               View().CustomScaleMode()) {
        EditCustomScale(BuiltinScaleIntervals(k));
    }
    SetDirty();
}

void TuningPanel::ImportScala() {
    if (dialog_ == nullptr || dialog_->Busy()) {
        return;
    }
    qvg::FileDialogRequest request;
    request.mode = qvg::FileDialogRequest::Mode::kOpen;
    request.title = "Load Scala tuning";
    request.filters = {{"Scala tuning (*.scl)", {"*.scl"}}, {"Text files", {"*.txt"}}, {"All files", {"*"}}};
    dialogError_.clear(); // before the dialog starts: one that cannot start answers at once
    // The callback captures this, so it must not run after the panel is gone.
    OpenPanelDialog(dialog_.get(), request, onDialogActive_,
                    [this](const qvg::FileDialogResult& result) { OnDialogResult(result); });
    SetDirty();
}

std::string TuningPanel::ErrorText() const {
    return dialogError_.empty() ? View().error : dialogError_;
}

void TuningPanel::OnDialogResult(const qvg::FileDialogResult& result) {
    if (!TakeDialogPath(result, onDialogActive_, *this, dialogError_)) {
        return;
    }
    host_.ReleaseGestures();
    // The grant has to come before the import message that carries the same path.
    if (grant_) {
        grant_(FilePurpose::ScalaImport, result.path);
    }
    Send("tuningImport", result.path);
    host_.SyncFromPlugin();
    SetDirty();
}

void TuningPanel::Draw(gfx::Canvas& canvas) {
    // Polled before the view is read, so what a finished dialog changes is already in this frame.
    if (dialog_ != nullptr && dialog_->Busy()) {
        dialog_->Poll();
    }
    gfx::Canvas* c = &canvas;
    const gfx::Rect& r = GetRect();
    const float L = r.left, T = r.top, R = r.right, B = r.bottom, H = r.Height();
    const TuningView v = View();
    DrawPanelFrame(c, r);
    DrawUiText(c, "TUNING", L + 20, T + 29, 15, kText, true, false);
    DrawCloseButton(c, R, T);

    const float content = v.ContentHeight();
    const float m = std::max(content - H, 0.0f);
    // The content can shrink without any event here: leaving custom mode moves the section from
    // 270 up to 90.
    scroll = std::clamp(scroll, 0.0f, m);
    if (m > 0) {
        // The thumb has the visible share of the track, at least 24. With H 300 and content 406
        // the track is 246 and the thumb about 182, leaving about 64 to travel over a scroll range
        // of 106. The m > 0 test also guards the division.
        const float track = H - 54;
        const float h = std::max(24.0f, track * H / content);
        const float y = T + 42 + (track - h) * scroll / m;
        FillRoundRect(canvas, gfx::Rect::MakeLTRB(R - 8, y, R - 5, y + h), 1.5f, kDim);
    }
    canvas.Save();
    // Keeps scrolled content out of the header and off the scroll bar, which is drawn before the
    // clip at R - 8.
    canvas.ClipRect(gfx::Rect::MakeLTRB(L, T + kHeaderHeight, R - 10, B - 4));
    canvas.Translate(0, -scroll);

    const float b = v.SectionOffset();
    if (v.CustomScaleMode()) {
        const std::vector<int> intervals = ReadCustomIntervals(host_.Bridge(), v.CustomSlot());
        DrawUiText(c, v.CustomHeading(), L + 20, T + 57, 12, kMuted, true, false);
        DrawUiText(c, std::to_string(intervals.size()) + " notes", R - 48, T + 57, 12, kDim, false, true);
        for (int i = 0; i < 12; ++i) {
            const bool in = std::find(intervals.begin(), intervals.end(), i) != intervals.end();
            const gfx::Rect cell = CellRect(i);
            FillRoundRect(canvas, cell, 7, in ? kBoxFaceOn : kBoxFaceOff);
            StrokeRoundRect(canvas, cell, 7, in ? kAccent : kBoxBorderOff, 1);
            // The root's label stays dim even when it is in the scale, as its cell cannot be
            // toggled.
            const uint32_t colour = i == 0 ? kDim : in ? kText : kMuted;
            DrawUiText(c, v.CellLabel(i), cell.CenterX(), cell.CenterY() + 4, 11, colour, true, true);
        }
        DrawUiText(c, "CLEAR", L + 20, T + 156, 12, kAction, true, false);
        DrawUiText(c, "root always in / 2 notes minimum", L + 80, T + 156, 11, kDim, false, false);
        DrawUiText(c, "COPY FROM A SCALE...", L + 20, T + 182, 12, kAction, true, false);
        static const char* const kHelp[3] = {"Intervals from the root: the scale moves when you",
                                             "change the root. Editing this slot does not change",
                                             "sounds already saved on it. A preset stores its own copy."};
        for (int k = 0; k < 3; ++k) {
            DrawUiText(c, kHelp[k], L + 20, T + 206 + 15.0f * float(k), 12, kDim, false, false);
        }
    } else {
        DrawUiText(c, "Select a Custom scale in AUTO to edit its notes.", L + 20, T + 57, 12, kDim, false,
                   false);
    }

    DrawLine(c, L + 20, T + b - 13, R - 20, T + b - 13, kRule, 1);
    DrawUiText(c, "TUNING", L + 20, T + b + 5, 12, kMuted, true, false);
    const gfx::Rect box = TuningBoxRect();
    DrawChoiceBox(canvas, box, v.TuningName(), true, true);
    DrawUpDownChevrons(c, R - 32, box.CenterY(), 6, kMuted);
    DrawChoiceBox(canvas, LoadRect(), "Load .scl...", false, true);
    if (const std::string error = ErrorText(); !error.empty()) {
        DrawUiText(c, error, L + 20, T + b + 96, 10, kMuted, false, false);
    }
    if (v.tuningActive) {
        DrawUiText(c, v.RefLabel(), L + 155, T + b + 81, 10, kMuted, false, false);
        const float y = T + b + 112, x0 = L + 20, x1 = R - 20;
        // The stored pitch may lie outside the slider's range; the clamp keeps the knob on the
        // track. 440 Hz gives 25 / 51, about 0.49.
        const float fraction = std::clamp(float((v.refA4 - kRefLowHz) / kRefSpanHz), 0.0f, 1.0f);
        const float x = x0 + (x1 - x0) * fraction;
        DrawLine(c, x0, y, x1, y, kRule, 3);
        DrawLine(c, x0, y, x, y, kAccent, 3);
        gfx::Paint knob;
        MakePaint(knob, kText);
        canvas.DrawCircle(x, y, 5, knob);
    }
    canvas.Restore();
    SetDirty(dialog_ != nullptr && dialog_->Busy());
}

} // namespace qvskia
