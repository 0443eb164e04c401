/*
 * Answers what the controls of the main view and the setup page ask: whether to show or enable
 * themselves, which text or option to display, and what a click does. Reads go through ParamPlain
 * for parameters, Get for named values, and StatusObject or the cloud and exciter state readers
 * for grouped state. No result is kept here, so conditions, texts and selectors are worked out
 * again on each call. Actions write parameters, named values or messages, or change Editor fields
 * such as page, chainView and bottomTab that the conditions read back. A page change must run
 * LeavePage first and ShowPage last.
 */
#include "editor/main_view_callbacks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "content/json_text.h"
#include "editor/editor.h"
#include "editor/editor_widget_host.h"
#include "editor/widgets/clock_state.h"
#include "editor/widgets/named_values.h"
#include "engine/engine_getters.h"
#include "engine/param_table.h"
#include "framework/param.h"

#include <nlohmann/json.hpp>

namespace qvskia::main_view {

namespace {
constexpr int kExternalKind = 10;
constexpr double kMiddleCutoffHz = 648.07406; // 20 x 1050^0.5, the middle of the log range 20..21000
constexpr int kLowestRoot = 24, kHighestRoot = 84;

// The format must consume exactly one double. Text beyond 47 characters is cut off rather than
// overflowing the buffer.
std::string Format(const char* format, double v) {
    char buf[48];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

// round(x), halves away from zero, as a whole number's text.
std::string Rounded(double v) {
    // Rounding comes first because "%.0f" alone sends exact halves to the even neighbour by
    // default: 2.5 would print as 2, while this gives 3.
    return Format("%.0f", std::round(v));
}

// Heads count from 1 here, so this picks the second and third head, which the engine mode and the
// stretch lock can take out of individual control.
bool IsHeadSlotOfLaterHead(int head) {
    return head == 2 || head == 3;
}

// Falls back to an empty object when the status is not a JSON object, so callers can use find()
// directly and treat failure like an absent field.
nlohmann::json StatusObject(const Editor& e, const char* topic) {
    nlohmann::json j = ParseJsonOrNull(e.QueryStatus(topic));
    return j.is_object() ? j : nlohmann::json::object();
}

std::string RecordingState(const Editor& e) {
    const nlohmann::json j = StatusObject(e, "recording.status");
    const auto it = j.find("state");
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Without a widget host the default state is returned, so callers need no null check.
ExcitationChainState Chain(const Editor& e) {
    return e.widgetHost != nullptr ? e.widgetHost->ReadExcitationChain() : ExcitationChainState{};
}

float LayoutWidth(const Editor& e) {
    return e.layoutKey.width;
}
float LayoutHeight(const Editor& e) {
    return e.layoutKey.height;
}
} // namespace

// Linear search by exact key text; an unknown key gives -1, which the callers test before using
// the index.
int ParamIndex(const char* key) {
    for (int i = 0; i < kParamCount; ++i) {
        if (std::strcmp(param_spec(i)->key, key) == 0) {
            return i;
        }
    }
    return -1;
}

// An unknown key, or an index outside the editor's own parameter range, reads as 0 without any
// error, so a mistyped key looks like a parameter at zero.
double ParamPlain(const Editor& e, const char* key) {
    const int i = ParamIndex(key);
    const qvf::Param* p = i >= 0 && i < e.NParams() ? e.GetParam(i) : nullptr;
    return p != nullptr ? p->Value() : 0.0;
}

void SendParamNormalised(Editor& e, const char* key, double normalised) {
    const int i = ParamIndex(key);
    if (i >= 0 && i < e.NParams()) {
        e.SendParameterValueFromUI(i, normalised);
    }
}

// Takes the value in the parameter's own units and converts it, since the editor's send call
// expects the normalised form. Unknown keys are dropped silently.
void SendParamPlain(Editor& e, const char* key, double plain) {
    const int i = ParamIndex(key);
    if (i >= 0 && i < e.NParams()) {
        e.SendParameterValueFromUI(i, e.GetParam(i)->ToNormalized(plain));
    }
}

// Per-head values use zero-based slots, so callers holding a head number from 1 to 3 pass head -
// 1.
double Get(const Editor& e, const char* name, int slot) {
    return e.GetNamedValue(name, slot);
}

// Lets each caller pick its own answer when the bridge has no getter: the filter knobs stay
// available on a physical resonator, the filter does not count as following, and a head's caption
// says OFF unless it is unavailable.
bool CanReadValues(const Editor& e) {
    return e.bridge.getValueByName != nullptr;
}

void Send(const Editor& e, const char* name, const std::string& payload) {
    if (e.bridge.sendMessage != nullptr) {
        e.bridge.sendMessage(e.bridge.userData, name, payload);
    }
}

// The resonator model is passed in because the exciter state depends on it as well as on what the
// bridge reports.
ExciterState Exciter(const Editor& e) {
    return ReadExciterState(e.bridge, ParamPlain(e, "resonatorModel"));
}

int CloudMode(const Editor& e) {
    return ReadCloudState(e.bridge).engineMode;
}
bool ParticlesClock(const Editor& e) {
    return ReadCloudState(e.bridge).particlesClock;
}
bool HeadsLocked(const Editor& e) {
    return ReadCloudState(e.bridge).stretchHeadsLocked;
}

// ---- conditions ----

bool ChainOpen(const Editor& e) {
    return e.chainView;
}
bool ChainClosed(const Editor& e) {
    return !e.chainView;
}
// Limited to the standalone program, and hidden there only while the visualisation is maximised
// with the bench skin.
bool RecordButtonShown(const Editor& e) {
    return Get(e, "__standalone") > 0.5 && !(e.vizMaximized && TruncatedInt(Get(e, "__visualSkin")) == kBenchSkin);
}
// Any one of an active slot B, an envelope in use or a manual filter replaces the selector with
// the chain badge, as a single source would no longer describe the chain. ChainBadgeShown is the
// exact opposite, so the two never show together.
bool SourceSelectorShown(const Editor& e) {
    const ExcitationChainState c = Chain(e);
    return !(c.slotBActive || c.envelopeInUse || c.filterManual);
}
bool ChainBadgeShown(const Editor& e) {
    return !SourceSelectorShown(e);
}
bool TallLayout(const Editor& e) {
    return LayoutWidth(e) >= 1100.0f && LayoutHeight(e) >= 900.0f;
}
// A layout of at least 1100 by 900 shows the strip permanently; a smaller one shows it only while
// tab 2 is selected.
bool BloomStripShown(const Editor& e) {
    return TallLayout(e) || e.bottomTab == 2;
}
bool VocalExciter(const Editor& e) {
    return Exciter(e).Sings();
}
bool ChainPlainExciter(const Editor& e) {
    return e.chainView && !VocalExciter(e);
}
bool ChainVocalExciter(const Editor& e) {
    return e.chainView && VocalExciter(e);
}
bool ChainContourShown(const Editor& e) {
    return e.chainView && ExciterKindActive(e);
}
// The chain view takes over slot A's knobs, so these are disabled while it is open even if the
// slot itself is usable.
bool SlotAKnobsEnabled(const Editor& e) {
    return !e.chainView && SlotUsable(e, false);
}
bool ExciterKindActive(const Editor& e) {
    return ExciterState::EffectiveKind(Exciter(e)) != 0;
}
bool SlotUsable(const Editor& e, bool slotB) {
    return ExciterSlotEnabled(Exciter(e), slotB).enabled;
}
// Slot B counts as layered only beside an active main exciter of a different kind, on a non-synth
// model. The external kind also needs external input to be available. A stored slot B kind can
// therefore be nonzero while this is false.
bool SlotBLayered(const Editor& e) {
    const ExciterState s = Exciter(e);
    const int kind = ExciterState::EffectiveKind(s);
    return s.nonSynthModel && kind != 0 && s.slotBKind != 0 && s.slotBKind != kind &&
           (s.externalAvailable || s.slotBKind != kExternalKind);
}
// Knobs 0 and 5 stay enabled in every case; the others give way when the exciter shows its shape
// controls.
bool SetupEnvelopeKnobEnabled(const Editor& e, int knob) {
    return knob == 0 || knob == 5 || !ExciterState::ShowsShapeControls(Exciter(e));
}
bool ChainEnvelopeKnobEnabled(const Editor& e, int knob) {
    return ExciterKindActive(e) && SetupEnvelopeKnobEnabled(e, knob);
}
bool PhysicalResonator(const Editor& e) {
    return Exciter(e).nonSynthModel;
}
// A negative cutoff is the marker for a filter that follows, not a frequency, so the knob is
// disabled then. ResonanceKnobEnabled treats its own value the same way.
bool CutoffKnobEnabled(const Editor& e) {
    return PhysicalResonator(e) && (!CanReadValues(e) || Get(e, "excitationCutoffHz") >= 0.0);
}
bool ResonanceKnobEnabled(const Editor& e) {
    return PhysicalResonator(e) && (!CanReadValues(e) || Get(e, "excitationResonance") >= 0.0);
}
// In mode 3, slots 7 and 8 are disabled whatever the control's own condition says; otherwise that
// condition, passed as own, decides.
bool HeadControlEnabled(const Editor& e, int headSlot, bool own) {
    if (CloudMode(e) == 3 && (headSlot == 7 || headSlot == 8)) {
        return false;
    }
    return own;
}
// Both values must be negative. With cutoff at -1 but resonance at 0.3, the filter counts as set
// by hand.
bool FilterFollowing(const Editor& e) {
    return CanReadValues(e) && Get(e, "excitationCutoffHz") < 0.0 && Get(e, "excitationResonance") < 0.0;
}
bool Frozen(const Editor& e) {
    return Get(e, "__freeze") > 0.5;
}
bool SeedDimmed(const Editor& e) {
    const CloudState c = ReadCloudState(e.bridge);
    return c.engineMode == 0 && c.particlesClock;
}
bool ReverbHeld(const Editor& e) {
    return Get(e, "__reverbHold") > 0.5;
}
bool PingPong(const Editor& e) {
    return ParamPlain(e, "delayPingPong") > 0.5;
}
// The particles clock forces the beats selector in place of the fader, whatever bufferSync holds.
bool BufferFaderShown(const Editor& e) {
    return !ParticlesClock(e) && (!CanReadValues(e) || Get(e, "bufferSync") < 0.5);
}
bool BufferBeatsShown(const Editor& e) {
    return ParticlesClock(e) || Get(e, "bufferSync") > 0.5;
}
bool HeadSwitchEnabled(const Editor& e, int head) {
    return !(CloudMode(e) == 3 && IsHeadSlotOfLaterHead(head));
}
// Mode 0 moves all heads. Mode 2 does too, except that heads 2 and 3 stop counting as moving while
// the stretch heads are locked. Other modes give false, which hides both the speed and the
// division control.
bool HeadMoving(const Editor& e, int head) {
    const CloudState c = ReadCloudState(e.bridge);
    return c.engineMode == 0 || (c.engineMode == 2 && !(IsHeadSlotOfLaterHead(head) && c.stretchHeadsLocked));
}
bool HeadSpeedShown(const Editor& e, int head) {
    return HeadMoving(e, head) && !ParticlesClock(e) && !(Get(e, "headSync", head - 1) > 0.5);
}
// Complements HeadSpeedShown: a moving head shows a division when the particles clock runs or its
// own sync is on, and a speed otherwise.
bool HeadDivisionShown(const Editor& e, int head) {
    return HeadMoving(e, head) && (ParticlesClock(e) || Get(e, "headSync", head - 1) > 0.5);
}
bool ParamAbove(const Editor& e, const char* key, double threshold) {
    return ParamPlain(e, key) > threshold;
}
bool EnvelopeSetupShown(const Editor& e) {
    return ExciterKindActive(e) && !VocalExciter(e);
}
bool EnvelopeHintShown(const Editor& e) {
    return !ExciterKindActive(e) && !VocalExciter(e);
}
// The page number is clamped before it indexes the scroll arrays, here and in the two conditions
// below, so an out-of-range page uses the nearest valid entry.
bool ScrollButtonsShown(const Editor& e) {
    return e.pageScrollMax[std::size_t(std::clamp(e.page, 0, kPageCount - 1))] > 0.0f;
}
bool CanScrollUp(const Editor& e) {
    return e.pageScroll[std::size_t(std::clamp(e.page, 0, kPageCount - 1))] > 0.0f;
}
bool CanScrollDown(const Editor& e) {
    const std::size_t p = std::size_t(std::clamp(e.page, 0, kPageCount - 1));
    return e.pageScroll[p] < e.pageScrollMax[p];
}

// ---- texts ----

std::string RecordButtonText(const Editor& e) {
    const nlohmann::json j = StatusObject(e, "recording.status");
    const auto state = j.find("state");
    if (state == j.end() || !state->is_string() || state->get<std::string>() != "recording") {
        return "AUDIO / WAV";
    }
    double seconds = 0.0;
    if (const auto s = j.find("seconds"); s != j.end() && IsFiniteNumber(*s)) {
        // The upper limit keeps the conversion to long in range even where long has 32 bits.
        seconds = std::clamp(s->get<double>(), 0.0, 1e9);
    }
    const long whole = long(seconds);
    char buf[48];
    // Minutes are not carried into hours: 3725 seconds reads 62:05.
    std::snprintf(buf, sizeof buf, "STOP AUDIO %02ld:%02ld", whole / 60, whole % 60);
    return buf;
}

// An unreadable status or an empty name both show INIT. Unsaved changes append a star, so an
// edited preset without a name reads "INIT *".
std::string PresetNameText(const Editor& e) {
    const nlohmann::json j = ParseJsonOrNull(e.QueryStatus("presets.status"));
    if (!j.is_object()) {
        return "INIT";
    }
    std::string name;
    if (const auto n = j.find("name"); n != j.end() && n->is_string()) {
        name = n->get<std::string>();
    }
    bool dirty = false;
    if (const auto d = j.find("dirty"); d != j.end() && d->is_boolean()) {
        dirty = d->get<bool>();
    }
    return (name.empty() ? std::string("INIT") : name) + (dirty ? " *" : "");
}

std::string EditChipText(const Editor& e) {
    return e.chainView ? "EDITING" : "EDIT";
}

std::string ExciterKnobText(const Editor& e, int knob) {
    return ExciterKnobCaption(Exciter(e), knob == 1);
}

// A singing exciter reuses the friction parameter as a vowel choice, splitting 0 to 1 into five
// equal bands: 0.45 x 5 = 2.25 picks index 2, OO. The index clamp matters at exactly 1.0, where
// the product is 5, one past the table.
std::string FrictionValueText(const Editor& e) {
    const double x = ParamPlain(e, "friction");
    if (Exciter(e).Sings()) {
        static const char* const kVowels[5] = {"AH", "EE", "OO", "EH", "OH"};
        const double v = std::isfinite(x) ? std::clamp(x, 0.0, 1.0) : 0.0;
        return kVowels[std::clamp(int(v * 5.0), 0, 4)];
    }
    return PercentText(x);
}

std::string PercentText(double fraction) {
    return (std::isfinite(fraction) ? Rounded(fraction * 100.0) : std::string("0")) + "%";
}

std::string ExpandText(const Editor& e) {
    return e.vizMaximized ? "RESTORE" : "EXPAND";
}

// Slot A shares the main exciter's captions. Slot B uses its own kind only while layered;
// otherwise kind 0 is passed, so a stored but inactive kind does not label the knob.
std::string SlotKnobText(const Editor& e, bool slotB, int knob) {
    if (!slotB) {
        return ExciterKnobText(e, knob);
    }
    return ExciterKnobLabel(SlotBLayered(e) ? Exciter(e).slotBKind : 0, knob == 1);
}

// Scales by key: a glide of 0.25 reads "250 ms", a vibrato of 0.4 reads "20 c", and other keys are
// shown as percentages.
std::string VocalValueText(const char* key, double v) {
    if (std::strcmp(key, "vocalGlide") == 0) {
        return Format("%.0f ms", v * 1000.0);
    }
    if (std::strcmp(key, "vocalVibrato") == 0) {
        return Format("%.0f c", v * 50.0);
    }
    return Format("%.0f%%", v * 100.0);
}

// Names the three anchor points within about 0.02 and shows the progress between neighbours
// elsewhere. Each half spans 0.5, hence the factor 200: 0.25 gives "M>F 50%" and 0.75 gives "F>C
// 50%".
std::string VocalBodyText(double body) {
    const double v = std::isfinite(body) ? std::clamp(body, 0.0, 1.0) : 0.0;
    if (v < 0.02) {
        return "MALE";
    }
    if (std::fabs(v - 0.5) <= 0.02) {
        return "FEMALE";
    }
    if (v > 0.98) {
        return "CHILD";
    }
    return v < 0.5 ? "M>F " + Rounded(v * 200.0) + "%" : "F>C " + Rounded((v - 0.5) * 200.0) + "%";
}

std::string FollowChipText(const Editor& e) {
    return FilterFollowing(e) ? "FOLLOW" : "SET";
}

// Unlike VocalBodyText, the pure types need the exact values 0, 0.5 and 1. A mode of 0.25 shows
// the LP to BP blend at 50%, and a non-finite mode counts as LP.
std::string FilterTypeText(double mode) {
    const double m = std::isfinite(mode) ? std::clamp(mode, 0.0, 1.0) : 0.0;
    if (m <= 0.0) {
        return "LP";
    }
    if (m == 0.5) {
        return "BP";
    }
    if (m >= 1.0) {
        return "HP";
    }
    return m < 0.5 ? "LP\u2192BP " + Rounded(m * 200.0) + "%" : "BP\u2192HP " + Rounded((m - 0.5) * 200.0) + "%";
}

std::string CutoffText(const Editor& e) {
    const double c = Get(e, "excitationCutoffHz");
    // Written as a negated comparison so that NaN gives empty text too, just like the negative
    // marker for following.
    if (!(c >= 0.0)) {
        return {};
    }
    return FilterTypeText(Get(e, "excitationMode")) + " " + Rounded(c) + " Hz";
}

std::string ResonanceText(const Editor& e) {
    const double r = Get(e, "excitationResonance");
    return r >= 0.0 ? Rounded(r * 100.0) + "%" : std::string();
}

std::string CloudSizeLabel(int mode) {
    return mode == 1 ? "LENGTH" : mode == 2 ? "WINDOW" : mode == 3 ? "WARP" : "SIZE";
}
std::string CloudDensityLabel(int mode) {
    return mode == 3 ? "RATE" : "DENSITY";
}
std::string CloudTextureLabel(int mode) {
    return mode == 3 ? "QUANT" : "TEXTURE";
}
std::string CloudPositionLabel(int mode) {
    return mode == 1 ? "TIME" : mode == 2 ? "ANCHOR" : mode == 3 ? "SCRUB" : "POSITION";
}

std::string CloudPositionText(const Editor& e) {
    return FormatLimitedValue(ReadClockState(e.bridge), 0, Get(e, "cloudPosition"));
}

// Shows the depth the engine derives from the control rather than the control's position, with one
// decimal below 10 ms, where whole milliseconds would be too coarse.
std::string JitterText(double jitter) {
    const double ms = double(cloud_jitter_depth(float(jitter))) * 1000.0;
    return Format(ms < 10.0 ? "%.1f ms" : "%.0f ms", ms);
}

std::string FreezeText(const Editor& e) {
    return Frozen(e) ? "FROZEN" : "FREEZE";
}

std::string HeadSwitchText(const Editor& e, int head) {
    return (Get(e, "headEnabled", head - 1) > 0.5 ? "o  HEAD " : "-  HEAD ") + std::to_string(head);
}
std::string HeadPositionLabel(int mode) {
    return mode == 1 ? "TIME" : "POSITION";
}
std::string HeadPitchLabel(int mode) {
    return mode == 1 ? "RATE" : "PITCH";
}

// The order sets the priority: unavailable in mode 3 comes before OFF, and OFF before the linked
// scan of locked stretch heads. Empty text means the head has nothing special to report.
std::string HeadCaptionText(const Editor& e, int head) {
    const CloudState c = ReadCloudState(e.bridge);
    const bool later = IsHeadSlotOfLaterHead(head);
    if (c.engineMode == 3 && later) {
        return "HEAD UNAVAILABLE";
    }
    if (!CanReadValues(e) || Get(e, "headEnabled", head - 1) < 0.5) {
        return "OFF";
    }
    if (c.engineMode == 2 && later && c.stretchHeadsLocked) {
        return "LINKED SCAN";
    }
    return {};
}

// Note 60 reads C4: 60 % 12 is 0, and 60 / 12 - 1 is 4. Likewise 58 gives index 10 and octave 3,
// so Bb3. The double modulo keeps the name index within the table for negative notes.
std::string RootNoteText(double rootNote) {
    static const char* const kNames[12] = {"C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B"};
    const int r = TruncatedInt(rootNote);
    return kNames[((r % 12) + 12) % 12] + std::to_string(r / 12 - 1);
}

std::string SetupSlotKnobText(const Editor& e, bool slotB, int knob) {
    return (slotB ? "B " : "A ") + SlotKnobText(e, slotB, knob);
}

// ---- actions ----

void PressRecord(Editor& e) {
    if (RecordingState(e) == "recording") {
        Send(e, "recording.stop", "");
        if (e.overlayOpen) {
            e.CloseOverlay();
        }
    }
    e.ShowOverlay(4, -1);
}

// Options 3 and 4 store 0 and 1 in __delayTimeChange, the offset MoreOptionTicked adds back.
// Option numbers not listed do nothing.
void ChooseMoreOption(Editor& e, int option) {
    switch (option) {
    case 0:
        BackToMainPage(e);
        break;
    case 1:
        e.ShowOverlay(6, -1);
        break;
    case 3:
    case 4:
        e.SetNamedValue("__delayTimeChange", option - 3);
        break;
    case 6:
        e.ShowOverlay(7, -1);
        break;
    default:
        break;
    }
}

bool MoreOptionTicked(const Editor& e, int option) {
    if (option == 0) {
        return true;
    }
    if (option == 3 || option == 4) {
        // Without a getter, option 3 is ticked, the same as a stored value of 0.
        const int chosen = CanReadValues(e) ? TruncatedInt(Get(e, "__delayTimeChange")) + 3 : 3;
        return chosen == option;
    }
    return false;
}

namespace {
// What both page changes do before switching: no panel, no held note or strum, no pointer state,
// no chain view.
void LeavePage(Editor& e) {
    if (e.overlayOpen) {
        e.CloseOverlay();
    }
    // Gestures are released while the old page is still current, because both callers assign the
    // new page only after this function returns.
    e.ReleaseGestures();
    e.ResetPointerState();
    e.chainView = false;
}
void ShowPage(Editor& e) {
    // The relayout comes before the redraw request and runs even when there is no UI to mark
    // dirty.
    e.Relayout();
    if (e.GetUI() != nullptr) {
        e.GetUI()->SetAllControlsDirty();
    }
}
} // namespace

void OpenSetupPage(Editor& e) {
    LeavePage(e);
    e.page = kPageSetup;
    // The setup page ends a maximised visualisation and tells the plugin as well, so both sides
    // agree. BackToMainPage does not maximise it again.
    if (e.vizMaximized) {
        e.vizMaximized = false;
        if (e.bridge.setValueByName != nullptr) {
            e.bridge.setValueByName(e.bridge.userData, "__vizMaximized", 0.0, -1);
        }
    }
    ShowPage(e);
}

void BackToMainPage(Editor& e) {
    LeavePage(e);
    e.page = kPageMain;
    ShowPage(e);
}

// The sync must follow the message; done earlier, it would refresh the editor with values from
// before the reset.
void ResetExciter(Editor& e) {
    e.ResetPointerState();
    Send(e, "exciter.reset", "");
    e.SyncFromPlugin();
}

// Leaving follow starts from the middle cutoff with no resonance, not from earlier manual values.
// Any other state, including one where only one value is negative, goes to follow by setting both
// markers.
void ToggleFilterFollow(Editor& e) {
    if (FilterFollowing(e)) {
        e.SetNamedValue("excitationCutoffHz", kMiddleCutoffHz);
        e.SetNamedValue("excitationResonance", 0.0);
    } else {
        e.SetNamedValue("excitationCutoffHz", -1.0);
        e.SetNamedValue("excitationResonance", -1.0);
    }
}

// Options 0, 1 and 2 mean 1, 2 and 4 voices. PolyphonyIndex reverses this and shows any other
// count as option 0.
void ChoosePolyphony(Editor& e, int option) {
    SendParamPlain(e, "resonatorPolyphony", option == 2 ? 4.0 : double(option + 1));
}

// With bloom in the list it comes first on screen but is tab 2 internally, so options 0, 1, 2
// become tabs 2, 0, 1. EffectTabIndex must stay the exact inverse, or the highlighted tab would
// differ from the one chosen.
void ChooseEffectTab(Editor& e, int option, bool withBloom) {
    e.bottomTab = withBloom ? (option == 0 ? 2 : option - 1) : option;
    e.bottomTabChosen = true;
    e.SyncFromPlugin();
}

void ToggleHead(Editor& e, int head) {
    e.SetNamedValue("headEnabled", Get(e, "headEnabled", head - 1) > 0.5 ? 0.0 : 1.0, head - 1);
}

// Only the limit in the direction of travel is applied. Stepping up from 80 gives 92, held to 84,
// so near the ends a step can be shorter than an octave and change the note name.
void StepRootOctave(Editor& e, int direction) {
    const double r = Get(e, "rootNote") + 12.0 * direction;
    e.SetNamedValue("rootNote", direction > 0 ? std::min(r, double(kHighestRoot)) : std::max(r, double(kLowestRoot)));
}

// Meant for on/off parameters: the test reads the plain value against 0.5, while the write sends
// the normalised end points 0 and 1.
void ToggleParam(Editor& e, const char* key) {
    SendParamNormalised(e, key, ParamAbove(e, key, 0.5) ? 0.0 : 1.0);
}

// ---- selectors ----

int PolyphonyIndex(const Editor& e) {
    const int v = TruncatedInt(ParamPlain(e, "resonatorPolyphony"));
    return v == 4 ? 2 : v == 2 ? 1 : 0;
}

int EffectTabIndex(const Editor& e, bool withBloom) {
    if (withBloom) {
        return e.bottomTab == 2 ? 0 : e.bottomTab + 1;
    }
    return e.bottomTab;
}

// Shows the synced option while the particles clock runs, without altering the stored bufferSync,
// which counts again once that clock is off. HeadSyncIndex does the same for each head.
int BufferSyncIndex(const Editor& e) {
    return ParticlesClock(e) ? 1 : TruncatedInt(Get(e, "bufferSync"));
}

// Matches within 0.01 of a listed beat count; -1 means no option fits the current value.
int BufferBeatsIndex(const Editor& e) {
    const double v = Get(e, "bufferSyncBeats");
    for (int i = 0; i < 6; ++i) {
        if (std::fabs(v - kBufferSyncBeats[i]) <= 0.01) {
            return i;
        }
    }
    return -1;
}

int HeadSyncIndex(const Editor& e, int head) {
    return ParticlesClock(e) ? 1 : TruncatedInt(Get(e, "headSync", head - 1));
}

// Returns entry 0 both when slot B is not layered and when its kind is not in the table, so a
// stored but inactive kind is not shown as selected.
int SlotBIndex(const Editor& e) {
    if (!SlotBLayered(e)) {
        return 0;
    }
    const int kind = Exciter(e).slotBKind;
    for (int i = 0; i < 9; ++i) {
        if (kSlotKindTable[i] == kind) {
            return i;
        }
    }
    return 0;
}

// Sends the kind from the table, not the option's position, as decimal text. Options outside the
// table are ignored.
void ChooseSlotB(Editor& e, int option) {
    if (option >= 0 && option < 9) {
        Send(e, "exciterB", std::to_string(kSlotKindTable[option]));
    }
}

// Applies the tests of SlotBLayered to a kind not yet chosen, so an option is enabled only if
// choosing it would really layer. Option 0 stays available, and the two sets of conditions must
// change together.
bool SlotBOptionDisabled(const Editor& e, int option) {
    if (option <= 0 || option >= 9) {
        return false;
    }
    const ExciterState s = Exciter(e);
    const int kind = kSlotKindTable[option];
    const int effective = ExciterState::EffectiveKind(s);
    return !(s.nonSynthModel && effective != 0 && kind != effective && (s.externalAvailable || kind != kExternalKind));
}

// Returns the first entry within 1e-6 of the plain value, a tolerance that absorbs rounding from
// the normalised conversion, or -1 when none matches. The values array must hold at least count
// entries.
int ValueListIndex(const Editor& e, const char* key, const double* values, int count) {
    const double v = ParamPlain(e, key);
    for (int i = 0; i < count; ++i) {
        if (std::fabs(v - values[i]) <= 1e-6) {
            return i;
        }
    }
    return -1;
}

} // namespace qvskia::main_view
