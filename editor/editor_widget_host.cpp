/*
 * Answers the widgets by forwarding to the editor or from three small stores kept here: open wheel
 * gestures by parameter index, the tuning ladder and the modulation rings. A wheel step opens a
 * host change gesture that the idle tick later closes, so those two methods work as a pair. The
 * ladder is read on construction and again after a plug-in sync. The exciter summary is not
 * stored: a call works it out afresh from the bridge and the parameters.
 */
#include "editor/editor_widget_host.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "editor/editor.h"
#include "editor/widgets/exciter_state.h"
#include "editor/widgets/named_values.h"
#include "framework/param.h"

namespace qvskia {

namespace {
constexpr int kExciterMix = 33;
constexpr int kFirstEnvelopeParam = 27;
constexpr int kLastEnvelopeParam = 32;
constexpr double kDefaultTolerance = 1e-6;
constexpr int kExternalKind = 10;
} // namespace

// Queries the editor at once, so the editor has to be able to answer QueryStatus before it makes
// this host.
EditorWidgetHost::EditorWidgetHost(Editor& editor) : editor_(editor) {
    RefreshTuning();
}

const EditorBridge& EditorWidgetHost::Bridge() const {
    return editor_.bridge;
}

void EditorWidgetHost::SetNamedValue(const char* name, double value, int slot) {
    editor_.SetNamedValue(name, value, slot);
}

void EditorWidgetHost::SyncFromPlugin() {
    editor_.SyncFromPlugin();
    RefreshTuning();
}

void EditorWidgetHost::NoteWheelStep(int paramIndex) {
    // Further notches of an open gesture just move its time forward, so one begin is matched by
    // one end.
    if (!WheelGestureOpen(paramIndex))
        editor_.BeginInformHostOfParamChangeFromUI(paramIndex);
    wheelGestureTimes_[paramIndex] = Clock::now();
}

void EditorWidgetHost::EndStaleWheelGestures(Clock::time_point now) {
    for (auto it = wheelGestureTimes_.begin(); it != wheelGestureTimes_.end();) {
        if (std::chrono::duration<double>(now - it->second).count() > kWheelGestureSeconds) {
            editor_.EndInformHostOfParamChangeFromUI(it->first);
            // erase returns the next entry, which is why this branch does not advance the
            // iterator.
            it = wheelGestureTimes_.erase(it);
        } else {
            ++it;
        }
    }
}

double EditorWidgetHost::InputTime() const {
    return editor_.inputClock.Time(Now());
}

void EditorWidgetHost::ReleaseGestures() {
    editor_.ReleaseGestures();
}

void EditorWidgetHost::ShowOverlay(int index, int arg) {
    editor_.ShowOverlay(index, arg);
}

void EditorWidgetHost::ShowPopupMenu(qvg::Control& owner, qvg::PopupMenu& menu, const gfx::Rect& anchor) {
    editor_.OpenControlMenu(owner, menu, anchor);
}

void EditorWidgetHost::ToggleChainDiagram() {
    editor_.ToggleChainDiagram();
}

ModIndicator EditorWidgetHost::ModIndicatorFor(int target) const {
    return target >= 0 && target < kModIndicatorCount ? indicators_[size_t(target)] : ModIndicator{};
}

std::vector<ModMenuItem> EditorWidgetHost::ModMenuEntries(int target) const {
    if (Bridge().getStateJson == nullptr) {
        return {};
    }
    // A zero read time marks the editor's copy of the slots as stale.
    if (editor_.lastModReadTime == Clock::time_point{}) {
        editor_.ReadModSlots(Clock::now()); // a change since the last tick: the menu shows it
    }
    return BuildModMenu(editor_.modSlots, target, true);
}

void EditorWidgetHost::StepModIndicators(const std::array<float, kModIndicatorCount>& values, float dt) {
    for (int t = 0; t < kModIndicatorCount; ++t)
        StepModIndicator(indicators_[size_t(t)], t, values[size_t(t)], std::isfinite(values[size_t(t)]), dt);
}

bool EditorWidgetHost::AnyModIndicatorActive() const {
    return std::any_of(indicators_.begin(), indicators_.end(), [](const ModIndicator& m) { return m.activity > 0; });
}

ExcitationChainState EditorWidgetHost::ReadExcitationChain() const {
    const EditorBridge& b = editor_.bridge;
    const qvf::Param* model = editor_.GetParam(0);
    const ExciterState s = ReadExciterState(b, model != nullptr ? model->Value() : 0.0);
    const int k = ExciterState::EffectiveKind(s);
    ExcitationChainState chain;
    // Slot B counts when its kind differs from slot A's: with A at 3, B at 5 is active but B at 3
    // is not, nor is B at 10 without an external input.
    chain.slotBActive = s.nonSynthModel && k != 0 && s.slotBKind != 0 && s.slotBKind != k &&
                        !(s.slotBKind == kExternalKind && !s.externalAvailable);
    if (const qvf::Param* mix = editor_.GetParam(kExciterMix))
        chain.exciterMix = mix->GetNormalized();
    for (int i = kFirstEnvelopeParam; i <= kLastEnvelopeParam && k != 0; ++i) {
        const qvf::Param* p = editor_.GetParam(i);
        // Compared in normalised units, so one tolerance serves parameters of different ranges.
        if (p != nullptr &&
            std::fabs(p->GetNormalized() - p->ToNormalized(p->Default())) >= kDefaultTolerance)
            chain.envelopeInUse = true;
    }
    // With cutoff -1, resonance -1 and mode 0 the filter is not manual; a cutoff of 800 makes it
    // so. Without a getter it counts as manual, and the null test comes first to keep NamedValue
    // from running.
    chain.filterManual = b.getValueByName == nullptr ||
                         !(NamedValue(b, "excitationCutoffHz") < 0 &&
                           NamedValue(b, "excitationResonance") < 0 && NamedValue(b, "excitationMode") <= 0);
    return chain;
}

float EditorWidgetHost::ChromeAlpha() const {
    return editor_.vizMaximized && !editor_.overlayOpen ? editor_.chromeAlpha : 1.0f;
}

void EditorWidgetHost::RefreshTuning() {
    // The defaults go in first, so a reply that does not parse to an object leaves an empty ladder
    // and 12 degrees.
    ladder_.clear();
    degreesPerPeriod_ = 12;
    const nlohmann::json context =
        nlohmann::json::parse(editor_.QueryStatus("tuning.pitchContext"), nullptr, false);
    if (!context.is_object())
        return;
    if (const auto it = context.find("ladder"); it != context.end() && it->is_array())
        for (const nlohmann::json& v : *it)
            if (v.is_number() && std::isfinite(v.get<double>()))
                ladder_.push_back(v.get<float>());
    if (const auto it = context.find("degreesPerPeriod"); it != context.end() && it->is_number())
        degreesPerPeriod_ = TruncatedInt(it->get<double>());
}

} // namespace qvskia
