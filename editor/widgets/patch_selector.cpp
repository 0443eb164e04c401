/*
 * Offers a list of options for a named value, or toggles that value when toggleMode is set. A
 * press builds the menu from items_ and the optional callbacks, and the answer comes back through
 * OnPopupMenuSelection, which writes the value or calls onChoose and then syncs the editor.
 * AttachIntSource fills those callbacks from the exciter state, so the same class serves as the
 * exciter selector.
 */
#include "editor/widgets/patch_selector.h"

#include <algorithm>

#include "drawing/drawing_helpers.h"
#include "editor/widgets/exciter_state.h"
#include "editor/widgets/named_values.h"
#include "editor/widgets/widget_host.h"
#include "gfx/canvas.h"

namespace qvskia {

namespace {
constexpr uint32_t kTileFill = 0xFF291E18, kTileIcon = 0xFFDF6A3C;
constexpr uint32_t kFill = 0xFF191A1D;
constexpr uint32_t kLabel = 0xFF8D7F65, kText = 0xFFE8DCC4, kTextDisabled = 0xFF8D7F65;
constexpr uint32_t kSeedLabel = 0xFFB8A98B, kChevrons = 0xFFB8A98B;
constexpr unsigned kDimAlpha = 90;
constexpr int kRegularIcon = 2, kScatterIcon = 3;

// The state is read again for every call, so the callbacks do not work from a stale copy.
ExciterState FreshState(WidgetHost& editor, const qvg::Control& c) {
    return ReadExciterState(editor.Bridge(), ParamPlain(c, 0));
}
} // namespace

PatchSelector::PatchSelector(WidgetHost& editor, const gfx::Rect& rect, std::string name, std::string label,
                             std::vector<std::string> items, int valueOffset, int slot, int enabledLimit)
    : Control(rect), editor_(editor), name_(std::move(name)), label_(std::move(label)),
      items_(std::move(items)), valueOffset_(valueOffset), slot_(slot), enabledLimit_(enabledLimit) {
}

int PatchSelector::CurrentIndex() const {
    if (currentIndex)
        return currentIndex();
    // With a base of 1, a stored 3 gives index 2. The result is not clamped: a value outside the
    // list is shown as "Custom" and ticks nothing.
    return NamedInt(editor_.Bridge(), name_.c_str(), slot_) - valueOffset_;
}

std::string PatchSelector::Text() const {
    if (captionText)
        return captionText();
    const int i = CurrentIndex();
    return i >= 0 && i < int(items_.size()) ? items_[size_t(i)] : "Custom";
}

// A negative limit means no limit; a limit of 4 disables items 4 and up. The callback can disable
// further items but cannot enable one beyond the limit.
bool PatchSelector::ItemDisabled(int i) const {
    return (enabledLimit_ >= 0 && i >= enabledLimit_) || (isDisabled && isDisabled(i));
}

void PatchSelector::OnMouseDown(float, float, const qvg::MouseMod&) {
    if (IsDisabled())
        return;
    // The tile flips between exactly 0 and 1, with anything above 0.5 counting as on, and returns
    // before a menu is built.
    if (toggleMode) {
        editor_.SetNamedValue(name_.c_str(), NamedFlag(editor_.Bridge(), name_.c_str(), slot_) ? 0.0 : 1.0,
                              slot_);
        editor_.SyncFromPlugin();
        SetDirty();
        return;
    }
    menu_.Clear();
    const int tick = CurrentIndex();
    for (int i = 0; i < int(items_.size()); ++i) {
        if (items_[size_t(i)] == "-") {
            menu_.AddSeparator();
            continue;
        }
        // Hidden items are skipped while i keeps counting, so callbacks and AddItem still receive
        // the position in items_.
        if (isHidden && isHidden(i))
            continue;
        const bool checked = isChecked ? isChecked(i) : i == tick;
        menu_.AddItem(items_[size_t(i)], i, !ItemDisabled(i), checked);
    }
    editor_.ShowPopupMenu(*this, menu_, GetRect());
}

void PatchSelector::OnPopupMenuSelection(qvg::PopupMenu* menu, int) {
    if (menu == nullptr)
        return;
    const int k = menu->GetChosenItemIdx();
    if (k < 0 || ItemDisabled(k))
        return; // a disabled item the menu let through changes nothing
    if (onChoose)
        onChoose(k);
    else
        editor_.SetNamedValue(name_.c_str(), k + valueOffset_, slot_);
    // The sync runs after either path, since a choice may change what other controls show.
    editor_.SyncFromPlugin();
    SetDirty();
}

void PatchSelector::DrawSeedTile(gfx::Canvas& c) {
    const gfx::Rect& r = GetRect();
    const float cx = r.CenterX();
    const bool regular = NamedValue(editor_.Bridge(), name_.c_str(), slot_) > 0.5;
    gfx::Paint p;
    MakePaint(p, kTileFill);
    c.DrawRoundRect(gfx::Rect::MakeLTRB(cx - 19, r.top, cx + 19, r.top + 38), 5, 5, p);
    DrawGlyphIcon(&c, regular ? kRegularIcon : kScatterIcon, cx, r.top + 19, 20, kTileIcon);
    DrawMonoText(&c, "SEED", cx, r.top + 54, 10, kSeedLabel, true, true);
    DrawMonoText(&c, regular ? "REGULAR" : "SCATTER", cx, r.top + 69, 10, kLabel, false, true);
}

void PatchSelector::Draw(gfx::Canvas& c) {
    // Only the predicate fades the whole control; a disabled selector changes its text colour
    // instead.
    const bool dim = dimPredicate && dimPredicate();
    const gfx::Rect layerBounds = DrawBounds(); // the control only, not the whole view
    if (dim)
        c.SaveLayerAlpha(&layerBounds, kDimAlpha);
    if (toggleMode) {
        DrawSeedTile(c);
    } else {
        const gfx::Rect& r = GetRect();
        gfx::Paint p;
        MakePaint(p, kFill);
        c.DrawRoundRect(r, 5, 5, p);
        const bool tall = r.Height() > 35;
        if (tall)
            DrawUiText(&c, label_, r.left + 11, r.top + 15, 10, kLabel, true, false);
        const bool narrow = r.Width() < 80;
        const bool chevrons = r.Width() >= 56;
        const float size = narrow ? 9.0f : 12.5f;
        const float inset = narrow ? 4.0f : 11.0f;
        // The text gets what the inset and the chevrons leave. A width of 100 gives 100 - 11 - 24
        // = 65; a width of 50 is narrow and has no chevrons, so it gives 50 - 4 - 4 = 42.
        const std::string text =
            FitUiText(Text(), r.Width() - inset - (chevrons ? 24.0f : 4.0f), size, false);
        DrawUiText(&c, text, r.left + inset, r.top + (tall ? 33 : 20), size,
                   IsDisabled() ? kTextDisabled : kText, false, false);
        if (chevrons)
            DrawUpDownChevrons(&c, r.right - 14, r.CenterY(), 8, kChevrons);
    }
    if (dim)
        c.Restore();
}

// The callbacks are stored in the selector and refer back to it and to the editor. The editor must
// outlive them, and the selector must stay at its address.
void AttachIntSource(WidgetHost& editor, PatchSelector& selector) {
    const qvg::Control& c = selector;
    selector.currentIndex = [&editor, &c] { return ExciterState::KnobLayout(FreshState(editor, c)); };
    selector.onChoose = [&editor](int i) { editor.SendMessage("exciterA", std::to_string(i)); };
    selector.isDisabled = [&editor, &c](int i) {
        const ExciterState s = FreshState(editor, c);
        const int kind = ExciterItemKind(i);
        // An item with a kind needs a non-synth model and must differ from the kind in slot B;
        // kind 10 also needs the external source. An item without a kind is barred only if it is
        // item 9 and that source is unavailable.
        if (kind >= 0)
            return !s.nonSynthModel || kind == s.slotBKind || (kind == 10 && !s.externalAvailable);
        return i == 9 && !s.externalAvailable;
    };
    selector.isHidden = [&editor, &c](int i) {
        const ExciterState s = FreshState(editor, c);
        // Item 10 stays visible without a voice while vocalSynth is set and the mode is 6, so the
        // current choice does not vanish from the menu.
        return i == 10 && !(s.voiceAvailable || (s.vocalSynth && s.mode == 6));
    };
    selector.captionText = [&editor, &c]() -> std::string {
        static const char* const kClassicNames[6] = {"Classic",   "Mallet", "Pluck",
                                                     "Particles", "Flow",   "Noise"};
        const ExciterState s = FreshState(editor, c);
        const int t = ExciterState::KnobLayout(s);
        if (t == 10 && !s.voiceAvailable)
            return "Vocal Synth (mallet)";
        // A layout of -1 is captioned with a classic name. Mode 6 with vocalSynth but no voice
        // reads "Mallet (classic)". Modes above 6 on a synth model, and mode 9 without the
        // external source, read "Classic (classic)". What remains is clamped, so mode 8 on a
        // non-synth model reads "Noise (classic)".
        if (t == -1) {
            int m = s.mode;
            if (s.vocalSynth && s.mode == 6 && !s.voiceAvailable)
                m = 1;
            if ((!s.nonSynthModel && s.mode > 6) || (!s.externalAvailable && s.mode == 9))
                m = 0;
            return std::string(kClassicNames[std::clamp(m, 0, 5)]) + " (classic)";
        }
        return t >= 0 && t < kExciterItemCount ? kExciterItemLabels[t] : "";
    };
}

} // namespace qvskia
