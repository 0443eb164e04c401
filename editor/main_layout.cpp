/*
 * Builds the editor's controls in one pass: the scene, the header, ten sections of the main page,
 * the setup page and the scroll buttons. Mode changes do not create or remove controls;
 * alternatives share a place and their shown predicates choose between them. Texts, indices and
 * enabled states are closures that read the editor when asked, so the editor has to outlive the
 * controls. Choices travel back through the main view callbacks or the editor's named values.
 * LayoutMaker puts the controls on their page and section, and applies one extra rule to the head
 * sections.
 */
#include "editor/main_layout.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "editor/editor.h"
#include "editor/editor_widget_host.h"
#include "editor/hero_gesture.h"
#include "editor/main_view_callbacks.h"
#include "editor/scene.h"
#include "editor/widgets/auto_toggle.h"
#include "editor/widgets/button.h"
#include "editor/widgets/caption.h"
#include "editor/widgets/chain_badge.h"
#include "editor/widgets/chip.h"
#include "editor/widgets/contour_editor.h"
#include "editor/widgets/excitation_mode_selector.h"
#include "editor/widgets/input_block.h"
#include "editor/widgets/knob.h"
#include "editor/widgets/mix_fader.h"
#include "editor/widgets/named_values.h"
#include "editor/widgets/param_selector.h"
#include "editor/widgets/patch_knob.h"
#include "editor/widgets/patch_selector.h"
#include "editor/widgets/ribbon.h"
#include "editor/widgets/segmented.h"
#include "editor/widgets/value_fader.h"
#include "editor/widgets/voice_block.h"
#include "editor/widgets/waveform.h"
#include "framework/graphics/graphics.h"

namespace qvskia {

namespace mv = main_view;

namespace {

using Strings = std::vector<std::string>;

// Shared by the three selectors for slot A (main page, chain view and setup page), so a given
// index means the same source in all three.
const Strings kSourceOptions = {"Classic", "Mallet", "Plectrum", "Particles", "Flow", "Noise",
                                "Morph",   "S&H",    "Ext/Voice", "Ext \u00B7 open", "Vocal Synth"};
// The position in this list is the index that SlotBIndex returns and that ChooseSlotB and
// SlotBOptionDisabled receive, so a change of order here has to be matched there.
const Strings kSlotBOptions = {"Off", "Mallet", "Plectrum", "Particles", "Flow", "Noise", "Morph", "S&H", "Ext/Voice"};
const Strings kFreeSync = {"FREE", "SYNC"};
// Maps a list position to a plain parameter value: position 2 stands for 4 voices. It needs static
// storage, because AttachValueList keeps the pointer.
constexpr double kVoiceCounts[3] = {1, 2, 4};
// Position and value are the same here; the table exists so that chords can go through
// AttachValueList. Its 11 entries match the 11 chord names on the setup page.
constexpr double kChordValues[11] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
constexpr int kAboutOption = 6;
// The vocal synth's knobs after BODY, in both pages' order.
constexpr const char* kVocalKnobs[5][2] = {{"vocalGlide", "GLIDE"},
                                           {"vocalDynamics", "DYNAMICS"},
                                           {"vocalVocalize", "VOCALIZE"},
                                           {"vocalToResonator", "TO RES"},
                                           {"vocalDirect", "DIRECT"}};

gfx::Rect R(float l, float t, float r, float b) {
    return gfx::Rect{l, t, r, b};
}
// A main-page knob of width w, and a setup-page knob.
gfx::Rect MainKnob(float x, float y, float w) {
    return R(x, y, x + w, y + 83);
}
// The setup page sets these knobs 130 apart, which leaves a gap of 12 between neighbours.
gfx::Rect SetupKnob(float x, float y) {
    return R(x, y, x + 118, y + 102);
}

// Gives a constant text to widgets that ask for their label through a function. The closure owns
// its copy, so the argument may be a temporary.
std::function<std::string()> Fixed(std::string text) {
    return [text = std::move(text)] { return text; };
}

// Appends each control to the graphics and the placement list.
class LayoutMaker {
public:
    // Dereferences the editor's widget host, which therefore has to exist before the layout is
    // built.
    LayoutMaker(Editor& e, qvg::Graphics& g) : e_(e), g_(g), host_(*e.widgetHost) {}

    Editor& e() { return e_; }
    WidgetHost& host() { return host_; }

    // Puts one control on a page and, when slot is not -1, in a section of it. Ownership moves on
    // with the unique_ptr; the returned pointer is borrowed, for setting further options on the
    // control. An empty shown or enabled predicate sets no condition of its own.
    template <class T> T* Add(std::unique_ptr<T> control, int page, int slot = -1, Predicate shown = {},
                              Predicate enabled = {}) {
        // Slots 6 to 8 are the three heads. Their controls get a wrapper that hands
        // HeadControlEnabled the control's own answer, or true when it has none, so AddHeads does
        // not have to repeat the head rule. The own predicate is moved into the closure before the
        // variable is overwritten.
        if (slot >= 6 && slot <= 8) {
            enabled = [&e = e_, slot, own = std::move(enabled)] {
                return mv::HeadControlEnabled(e, slot, !own || own());
            };
        }
        // The cast is valid because AddPlacement returns the very control it was given, whose type
        // is still known here.
        T* raw = static_cast<T*>(e_.AddPlacement(&g_, std::move(control), page, std::move(shown), std::move(enabled)));
        // back() is the entry AddPlacement has just appended, so nothing else may be placed
        // between these two lines.
        e_.placements.back().sectionSlot = slot;
        return raw;
    }

    // The key is resolved to a parameter index before this returns, so it may point into a
    // temporary string. AddHeads relies on that.
    Knob* AddKnob(int page, int slot, const gfx::Rect& rect, const char* key, const char* label, float size = 0,
                  Predicate shown = {}, Predicate enabled = {}) {
        auto k = std::make_unique<Knob>(host_, rect, mv::ParamIndex(key), label);
        k->sizeOverride = size;
        return Add(std::move(k), page, slot, std::move(shown), std::move(enabled));
    }

    // Addresses its value by name where AddKnob uses a parameter index, so the range, the default
    // and the scale have to come from the caller.
    PatchKnob* AddPatchKnob(int page, int slot, const gfx::Rect& rect, const char* name, const char* label, double min,
                            double max, double def, float size = 0, Predicate shown = {}, Predicate enabled = {},
                            bool log = false) {
        auto k = std::make_unique<PatchKnob>(host_, rect, name, label, min, max);
        k->defaultValue = def;
        k->logarithmic = log;
        k->sizeOverride = size;
        return Add(std::move(k), page, slot, std::move(shown), std::move(enabled));
    }

    // The action takes no arguments: the click position and the modifier keys are dropped in the
    // adapter around it.
    Button* AddButton(int page, int slot, const gfx::Rect& rect, std::function<std::string()> label,
                      std::function<void()> action, Predicate shown = {}, Predicate enabled = {}, bool opaque = false) {
        auto b = std::make_unique<Button>(
            host_, rect, std::move(label), [action = std::move(action)](float, float, const qvg::MouseMod&) { action(); },
            opaque);
        return Add(std::move(b), page, slot, std::move(shown), std::move(enabled));
    }

    Chip* AddChip(int page, int slot, const gfx::Rect& rect, std::function<std::string()> label,
                  std::function<void()> action, Predicate shown = {}, Predicate enabled = {}) {
        auto c = std::make_unique<Chip>(host_, rect, std::move(label),
                                        [action = std::move(action)](float, float, const qvg::MouseMod&) { action(); });
        return Add(std::move(c), page, slot, std::move(shown), std::move(enabled));
    }

    // Reading and writing are separate: index supplies the segment to show and select receives the
    // one chosen. A mode changed elsewhere is therefore seen without telling the control.
    Segmented* AddSegmented(int page, int slot, const gfx::Rect& rect, Strings segments, std::function<int()> index,
                            std::function<void(int)> select, Predicate shown = {}, Predicate enabled = {}) {
        auto s = std::make_unique<Segmented>(host_, rect, std::move(segments), std::move(index), std::move(select));
        return Add(std::move(s), page, slot, std::move(shown), std::move(enabled));
    }

    // Callers whose choice is more than one named value replace currentIndex and onChoose on the
    // returned selector, as AttachSlotBSet and AttachValueList do.
    PatchSelector* AddSelector(int page, int slot, const gfx::Rect& rect, const char* name, const char* label,
                               Strings options, Predicate shown = {}, Predicate enabled = {}) {
        auto s = std::make_unique<PatchSelector>(host_, rect, name, label, std::move(options));
        return Add(std::move(s), page, slot, std::move(shown), std::move(enabled));
    }

    // Condition helpers: a predicate over the editor.
    Predicate When(bool (*f)(const Editor&)) {
        // Takes a plain function pointer, so a condition that needs a captured value, such as a
        // head number, is written as a lambda instead. The closure holds the editor and not this
        // maker, which is gone once the layout is built.
        return [&e = e_, f] { return f(e); };
    }

private:
    Editor& e_;
    qvg::Graphics& g_;
    WidgetHost& host_;
};

void AttachFrictionValueText(Editor& e, Knob& knob) {
    knob.valueText = [&e] { return mv::FrictionValueText(e); };
}

// Used by both slot B selectors, in the chain view and on the setup page, so they show, choose and
// grey out options by the same rules.
void AttachSlotBSet(Editor& e, PatchSelector& s) {
    s.currentIndex = [&e] { return mv::SlotBIndex(e); };
    s.onChoose = [&e](int i) { mv::ChooseSlotB(e, i); };
    s.isDisabled = [&e](int i) { return mv::SlotBOptionDisabled(e, i); };
}

// Binds a selector to a parameter whose plain values come from a table. The closures keep the key
// and values pointers, so both have to live as long as the selector; the callers pass literals and
// namespace constants. For voices, choosing position 2 sends 4.
void AttachValueList(Editor& e, PatchSelector& s, const char* key, const double* values, int count) {
    s.currentIndex = [&e, key, values, count] { return mv::ValueListIndex(e, key, values, count); };
    s.onChoose = [&e, key, values, count](int i) {
        // An index outside the table is ignored, which keeps the read of values in bounds.
        if (i >= 0 && i < count) {
            mv::SendParamPlain(e, key, values[i]);
        }
    };
}

void AddHeader(LayoutMaker& m) {
    Editor& e = m.e();
    const int H = kPageHeader;
    // The one button here that is placed on the maximized header page; the others use the normal
    // header. It is also the one that asks for an opaque look.
    m.AddButton(kPageMaximizedHeader, -1, R(390, 12, 548, 40), [&e] { return mv::RecordButtonText(e); },
                [&e] { mv::PressRecord(e); }, m.When(mv::RecordButtonShown), {}, true);
    m.AddButton(H, -1, R(16, 12, 42, 40), Fixed("<"), [&e] { mv::Send(e, "preset.step", "-1"); })->icon = 4;
    m.AddButton(H, -1, R(48, 12, 344, 40), [&e] { return mv::PresetNameText(e); }, [&e] { e.ShowOverlay(0, -1); })
        ->chevron = true;
    m.AddButton(H, -1, R(350, 12, 376, 40), Fixed(">"), [&e] { mv::Send(e, "preset.step", "1"); })->icon = 5;
    m.AddButton(H, -1, R(1132, 12, 1194, 40), Fixed("MOD"), [&e] { e.ShowOverlay(1, -1); })->icon = 0;
    // The dashes take up positions too: Studio is 0, Tuning 1, Tape 3, Fade 4 and About 6.
    // MoreOptionTicked and ChooseMoreOption have to count the same way.
    PatchSelector* more = m.AddSelector(H, -1, R(1204, 12, 1264, 40), "", "MORE",
                                        {"Studio", "Tuning...", "-", "Delay changes: Tape", "Delay changes: Fade", "-",
                                         "About Quorvel"});
    more->isChecked = [&e](int i) { return mv::MoreOptionTicked(e, i); };
    more->onChoose = [&e](int i) { mv::ChooseMoreOption(e, i); };
    (void)kAboutOption;
}

// Fills section 0. The source selector, the badge, LEVEL and STEREO are enabled only while the
// chain view is closed, whereas the four upper knobs, the voice count and MOTOR carry no
// condition.
void AddResonator(LayoutMaker& m) {
    Editor& e = m.e();
    WidgetHost& host = m.host();
    const int P = kPageMain, S = 0;
    m.Add(std::make_unique<ParamSelector>(host, R(98, 10, 222, 33), mv::ParamIndex("resonatorModel")), P, S);
    m.AddButton(P, S, R(290, 9, 320, 34), Fixed("SETUP"), [&e] { mv::OpenSetupPage(e); })->icon = 12;
    m.AddKnob(P, S, MainKnob(5, 32, 79), "resonatorStructure", "HARMONICS", 44);
    m.AddKnob(P, S, MainKnob(84, 32, 79), "resonatorBrightness", "BRIGHTNESS", 44);
    m.AddKnob(P, S, MainKnob(163, 32, 79), "resonatorDamping", "SUSTAIN", 44);
    m.AddKnob(P, S, MainKnob(242, 32, 79), "resonatorPosition", "POSITION", 44);
    // The chain badge below covers nearly the same area, so SourceSelectorShown and
    // ChainBadgeShown have to take turns.
    PatchSelector* source = m.AddSelector(P, S, R(84, 113, 226, 137), "", "SOURCE", kSourceOptions,
                                          m.When(mv::SourceSelectorShown), m.When(mv::ChainClosed));
    AttachIntSource(host, *source);
    m.Add(std::make_unique<ChainBadge>(host, R(84, 114, 178, 136)), P, S, m.When(mv::ChainBadgeShown),
          m.When(mv::ChainClosed));
    Chip* edit = m.AddChip(P, S, R(246, 114, 320, 136), [&e] { return mv::EditChipText(e); },
                           [&e] { e.ToggleChainDiagram(); });
    edit->isActive = m.When(mv::ChainOpen);
    edit->dimPredicate = m.When(mv::ChainOpen);
    // The label is left empty because the provider names the knob after the current exciter. Its
    // second argument is the knob's position: 0 for this one, 1 for the hardness knob.
    Knob* friction = m.AddKnob(P, S, MainKnob(5, 144, 79), "friction", "", 32, {}, m.When(mv::SlotAKnobsEnabled));
    friction->labelProvider = [&e] { return mv::ExciterKnobText(e, 0); };
    AttachFrictionValueText(e, *friction);
    m.AddKnob(P, S, MainKnob(84, 144, 79), "impactHardness", "", 32, {}, m.When(mv::SlotAKnobsEnabled))
        ->labelProvider = [&e] { return mv::ExciterKnobText(e, 1); };
    m.AddPatchKnob(P, S, MainKnob(163, 144, 79), "resonatorLevel", "LEVEL", 0, 1, 0.8, 32, {}, m.When(mv::ChainClosed))
        ->valueText = [&e] { return mv::PercentText(mv::Get(e, "resonatorLevel")); };
    m.AddKnob(P, S, MainKnob(242, 144, 79), "voiceWidth", "STEREO", 32, {}, m.When(mv::ChainClosed));
    // The callbacks deal in segment positions, not voice counts: the segment labelled 4 is
    // position 2.
    m.AddSegmented(P, S, R(50, 234, 146, 258), {"1", "2", "4"}, [&e] { return mv::PolyphonyIndex(e); },
                   [&e](int i) { mv::ChoosePolyphony(e, i); })
        ->largeLook = true;
    m.AddPatchKnob(P, S, MainKnob(242, 220, 79), "motorRateHz", "MOTOR", 0, 9, 0, 30);
}

// Fills section 1. Its three controls share one shown predicate, so the strip appears and
// disappears as a whole.
void AddVisualStrip(LayoutMaker& m) {
    Editor& e = m.e();
    const int P = kPageMain, S = 1;
    m.AddKnob(P, S, MainKnob(0, -2, 66), "bloom", "BLOOM", 0, m.When(mv::BloomStripShown));
    m.AddPatchKnob(P, S, MainKnob(66, -2, 66), "droneLevel", "VIZ LEVEL", 0, 1, 0.5, 0, m.When(mv::BloomStripShown))
        ->valueText = [&e] { return mv::PercentText(mv::Get(e, "droneLevel")); };
    // The segment position is the stored value itself, 0 for OFF to 3 for OPEN, so the order of
    // the names matters.
    m.AddSegmented(
        P, S, R(140, 14, 318, 38), {"OFF", "TRACK", "NOTE", "OPEN"},
        [&e] { return TruncatedInt(mv::Get(e, "parallelMode")); }, [&e](int v) { e.SetNamedValue("parallelMode", v); },
        m.When(mv::BloomStripShown));
}

// Fills section 2, which holds two views in one place. With the chain closed it is the visual with
// its gesture layer and the SKINS and expand buttons; with the chain open it is the exciter
// editor. The chain view splits again into a plain and a vocal exciter, whose controls partly
// share rectangles.
void AddVisualAndChain(LayoutMaker& m) {
    Editor& e = m.e();
    WidgetHost& host = m.host();
    const int P = kPageMain, S = 2;
    // The editor keeps this pointer, as it does those of the skins, expand and ping-pong buttons
    // and the ribbon. They are borrowed, so they may be used only as long as the controls exist.
    e.gestureLayer = m.Add(std::make_unique<HeroGesture>(e, R(0, 0, 468, 389)), P, S, m.When(mv::ChainClosed));
    Button* skins = m.AddButton(P, S, R(9, 9, 72, 37), Fixed("SKINS"), [&e] { e.ShowOverlay(3, -1); },
                                m.When(mv::ChainClosed));
    skins->icon = 1;
    e.skinsButton = skins;
    // Read once, while building: the input block is made or left out for the life of this layout,
    // and a later change of the value does not bring it in. The voice block below is made in
    // either case and hidden by a predicate.
    if (mv::Get(e, "__externalAvailable") > 0.5) {
        m.Add(std::make_unique<InputBlock>(host, R(900, 12, 1048, 40)), kPageHeader);
    }
    m.Add(std::make_unique<VoiceBlock>(host, R(760, 12, 880, 40)), kPageHeader, -1, m.When(mv::VocalExciter));
    e.expandButton = m.AddButton(P, S, R(394, 9, 459, 37), [&e] { return mv::ExpandText(e); },
                                 [&e] { e.ToggleVizMaximized(); }, m.When(mv::ChainClosed));
    m.AddChip(P, S, R(366, 9, 414, 36), Fixed("RESET"), [&e] { mv::ResetExciter(e); }, m.When(mv::ChainOpen));
    // Constantly lit, which is enough because the chip is shown only while the chain is open.
    m.AddChip(P, S, R(420, 9, 458, 36), Fixed("CLOSE"), [&e] { e.ToggleChainDiagram(); }, m.When(mv::ChainOpen))
        ->isActive = [] { return true; };
    AttachIntSource(host, *m.AddSelector(P, S, R(34, 38, 218, 58), "", "SLOT A", kSourceOptions, m.When(mv::ChainOpen)));
    // Hidden for a vocal exciter, and shown but disabled while slot A has no active exciter kind.
    AttachSlotBSet(e, *m.AddSelector(P, S, R(260, 38, 444, 58), "", "SLOT B", kSlotBOptions,
                                     m.When(mv::ChainPlainExciter), m.When(mv::ExciterKindActive)));
    // The same question for the two slots, told apart by the flag: false asks about slot A, true
    // about slot B. The knobs of a slot share the answer.
    const Predicate slotA = [&e] { return mv::SlotUsable(e, false); };
    const Predicate slotB = [&e] { return mv::SlotUsable(e, true); };
    Knob* friction = m.AddKnob(P, S, MainKnob(45, 60, 72), "friction", "", 30, m.When(mv::ChainOpen), slotA);
    friction->labelProvider = [&e] { return mv::SlotKnobText(e, false, 0); };
    AttachFrictionValueText(e, *friction);
    m.AddKnob(P, S, MainKnob(125, 60, 72), "impactHardness", "", 30, m.When(mv::ChainOpen), slotA)->labelProvider =
        [&e] { return mv::SlotKnobText(e, false, 1); };
    m.AddKnob(P, S, MainKnob(271, 60, 72), "exciterSlotBFriction", "", 30, m.When(mv::ChainPlainExciter), slotB)
        ->labelProvider = [&e] { return mv::SlotKnobText(e, true, 0); };
    m.AddKnob(P, S, MainKnob(351, 60, 72), "exciterSlotBHardness", "", 30, m.When(mv::ChainPlainExciter), slotB)
        ->labelProvider = [&e] { return mv::SlotKnobText(e, true, 1); };
    m.Add(std::make_unique<MixFader>(host, R(16, 124, 456, 142)), P, S, m.When(mv::ChainPlainExciter),
          m.When(mv::SlotBLayered));
    // TENSION and VIBRATO stand exactly where the two slot B knobs are. The plain and the vocal
    // predicate must not both hold, or the knobs would overlap.
    AttachParamValueText(*m.AddKnob(P, S, MainKnob(271, 60, 72), "vocalTension", "TENSION", 30,
                                    m.When(mv::ChainVocalExciter)));
    AttachParamValueText(*m.AddKnob(P, S, MainKnob(351, 60, 72), "vocalVibrato", "VIBRATO", 30,
                                    m.When(mv::ChainVocalExciter)));
    m.Add(std::make_unique<ContourEditor>(host, R(26, 166, 442, 214)), P, S, m.When(mv::ChainContourShown));
    static const char* const kEnvelope[6][2] = {{"exciterDelay", "DELAY"},     {"exciterAttack", "ATTACK"},
                                                {"exciterDecay", "DECAY"},     {"exciterSustain", "SUS"},
                                                {"exciterRelease", "RELEASE"}, {"exciterSpread", "SPREAD"}};
    // The knobs start at 18, 90 and so on to 378, and the last ends at 450. The index also goes to
    // ChainEnvelopeKnobEnabled, so reordering the table changes which knob a rule applies to.
    for (int k = 0; k < 6; ++k) {
        m.AddKnob(P, S, MainKnob(18.0f + 72.0f * float(k), 214, 72), kEnvelope[k][0], kEnvelope[k][1], 30,
                  m.When(mv::ChainPlainExciter), [&e, k] { return mv::ChainEnvelopeKnobEnabled(e, k); });
    }
    // BODY is a named value while the five knobs after it are parameters, hence its place outside
    // the loop and the different value text helper. It takes x 18 and the loop continues from 90,
    // the same columns as the envelope knobs.
    AttachValueText(host, *m.AddPatchKnob(P, S, MainKnob(18, 176, 72), "vocalBody", "BODY", 0, 1, 0, 30,
                                          m.When(mv::ChainVocalExciter)));
    for (int k = 0; k < 5; ++k) {
        AttachParamValueText(*m.AddKnob(P, S, MainKnob(90.0f + 72.0f * float(k), 176, 72), kVocalKnobs[k][0], kVocalKnobs[k][1],
                                        30, m.When(mv::ChainVocalExciter)));
    }
    // The chip acts on the filter as a whole, while the three knobs beside it set cutoff,
    // resonance and type one by one.
    Chip* follow = m.AddChip(P, S, R(24, 314, 92, 333), [&e] { return mv::FollowChipText(e); },
                             [&e] { mv::ToggleFilterFollow(e); }, m.When(mv::ChainOpen), m.When(mv::PhysicalResonator));
    follow->isActive = m.When(mv::FilterFollowing);
    // The default of -1 lies below the knob's range of 20 to 21000. A negative cutoff is how
    // ReadExcitationChain recognises a filter that is not set by hand, and the resonance knob's -1
    // works the same way.
    m.AddPatchKnob(P, S, MainKnob(150, 292, 102), "excitationCutoffHz", "CUTOFF", 20, 21000, -1, 30,
                   m.When(mv::ChainOpen), m.When(mv::CutoffKnobEnabled), true)
        ->valueText = [&e] { return mv::CutoffText(e); };
    m.AddPatchKnob(P, S, MainKnob(252, 292, 102), "excitationResonance", "RESONANCE", 0, 1, -1, 30,
                   m.When(mv::ChainOpen), m.When(mv::ResonanceKnobEnabled))
        ->valueText = [&e] { return mv::ResonanceText(e); };
    m.AddPatchKnob(P, S, MainKnob(354, 292, 102), "excitationMode", "TYPE", 0, 1, 0, 30, m.When(mv::ChainOpen),
                   m.When(mv::CutoffKnobEnabled))
        ->valueText = [&e] { return mv::FilterTypeText(mv::Get(e, "excitationMode")); };
}

// Fills section 3, whose knobs depend on the engine mode. Mode 0 shows SIZE, DENSITY, TEXTURE and
// TONE above MIX, FEEDBACK, POSITION, SPREAD, JITTER and SEED. Mode 1 has one row: SIZE, TONE,
// MIX, FEEDBACK and TIME. Mode 2 keeps SIZE and TONE above MIX, FEEDBACK, POSITION, LENGTH and the
// playhead lock. Mode 3 has the upper row of mode 0 with MIX and POSITION below.
void AddParticles(LayoutMaker& m) {
    Editor& e = m.e();
    const int P = kPageMain, S = 3;
    // Makes a predicate that holds while the current mode is in the list. The modes are copied
    // into a vector because the array behind an initializer_list is gone after the call, while the
    // predicate lives as long as its control.
    const auto mode = [&e](std::initializer_list<int> modes) -> Predicate {
        const std::vector<int> list(modes);
        return [&e, list] {
            const int current = mv::CloudMode(e);
            for (int v : list) {
                if (v == current) {
                    return true;
                }
            }
            return false;
        };
    };
    // The selector below offers modes 0 to 2, but these sets also cover mode 3. A new mode has to
    // be added to each set whose controls it should show.
    const Predicate loop = mode({1}), grainsOrSpectral = mode({0, 3}), stretch = mode({2}), notLoop = mode({0, 2, 3}),
                    feedbackLow = mode({0, 2}), grains = mode({0});
    const Predicate frozen = m.When(mv::Frozen);
    m.AddSelector(P, S, R(74, 35, 213, 65), "cloudEngineMode", "ENGINE", {"Grains", "Loop", "Stretch"});
    m.AddSegmented(
        P, S, R(320, 11, 418, 34), kFreeSync, [&e] { return TruncatedInt(mv::Get(e, "particlesClock")); },
        [&e](int v) { e.SetNamedValue("particlesClock", v); });
    // Without a shown predicate this knob stays in place in all modes, and its label alone follows
    // the mode.
    m.AddKnob(P, S, MainKnob(7, 82, 80), "cloudSize", "SIZE")->labelProvider = [&e] {
        return mv::CloudSizeLabel(mv::CloudMode(e));
    };
    // One parameter can have several knobs: cloudTone has three, at x 90 for loop and stretch and
    // at 256 for grains. They need no syncing with each other, since they are bound to the same
    // parameter index.
    m.AddKnob(P, S, MainKnob(90, 82, 80), "cloudTone", "TONE", 0, loop);
    m.AddKnob(P, S, MainKnob(173, 82, 80), "textureMix", "MIX", 0, loop);
    // Freezing passes a dim predicate and not an enabled one, so it does not disable the knob
    // here.
    m.AddPatchKnob(P, S, MainKnob(256, 82, 80), "cloudFeedback", "FEEDBACK", 0, 1, 0, 0, loop)->dimPredicate = frozen;
    m.AddPatchKnob(P, S, MainKnob(339, 82, 80), "cloudPosition", "TIME", 0, 1, 0, 0, loop)->valueText = [&e] {
        return mv::CloudPositionText(e);
    };
    m.AddKnob(P, S, MainKnob(90, 82, 80), "cloudDensity", "DENSITY", 0, grainsOrSpectral)->labelProvider = [&e] {
        return mv::CloudDensityLabel(mv::CloudMode(e));
    };
    m.AddKnob(P, S, MainKnob(173, 82, 80), "cloudTexture", "TEXTURE", 0, grainsOrSpectral)->labelProvider = [&e] {
        return mv::CloudTextureLabel(mv::CloudMode(e));
    };
    m.AddKnob(P, S, MainKnob(256, 82, 80), "cloudTone", "TONE", 0, grainsOrSpectral);
    m.AddKnob(P, S, MainKnob(90, 82, 80), "cloudTone", "TONE", 0, stretch);
    m.AddKnob(P, S, MainKnob(7, 182, 68), "textureMix", "MIX", 0, notLoop);
    m.AddPatchKnob(P, S, MainKnob(77, 182, 68), "cloudFeedback", "FEEDBACK", 0, 1, 0, 0, feedbackLow)->dimPredicate =
        frozen;
    // Both texts are functions: the name follows the mode and the value has its own formatter,
    // shared with the TIME knob of loop mode.
    PatchKnob* position = m.AddPatchKnob(P, S, MainKnob(155, 182, 68), "cloudPosition", "POSITION", 0, 1, 0, 0, notLoop);
    position->labelProvider = [&e] { return mv::CloudPositionLabel(mv::CloudMode(e)); };
    position->valueText = [&e] { return mv::CloudPositionText(e); };
    m.AddKnob(P, S, MainKnob(225, 182, 68), "cloudSpread", "SPREAD", 0, grains);
    m.AddPatchKnob(P, S, MainKnob(295, 182, 68), "cloudPositionJitter", "JITTER", 0, 1, 0.2, 0, grains)->valueText =
        [&e] { return mv::JitterText(mv::Get(e, "cloudPositionJitter")); };
    PatchSelector* seed = m.AddSelector(P, S, R(365, 190, 423, 270), "cloudSeedDeterministic", "SEED",
                                        {"SCATTER", "REGULAR"}, grains);
    seed->toggleMode = true;
    seed->dimPredicate = m.When(mv::SeedDimmed);
    // Stretch mode edits the first head's loop length from here. The LENGTH knobs in the head
    // sections are shown in loop mode only, so the two places do not appear together.
    m.AddKnob(P, S, MainKnob(225, 182, 68), "head1LoopLength", "LENGTH", 0, stretch);
    m.Add(std::make_unique<Caption>(m.host(), R(303, 182, 423, 202), Fixed("LOCK PLAYHEADS")), P, S, stretch);
    m.AddSelector(P, S, R(303, 205, 423, 236), "stretchHeadsLocked", "LOCK PLAYHEADS", {"Independent", "Locked"},
                  stretch);
}

// Fills section 4 with one of two tab bars and the controls of the chosen effect. The tab bars
// share a rectangle and TallLayout decides between them; the knobs below test bottomTab directly,
// 0 for reverb and 1 for delay.
void AddEffects(LayoutMaker& m) {
    Editor& e = m.e();
    const int P = kPageMain, S = 4;
    m.AddSegmented(
        P, S, R(0, 0, 430, 25), {"REVERB", "DELAY"}, [&e] { return mv::EffectTabIndex(e, false); },
        [&e](int i) { mv::ChooseEffectTab(e, i, false); }, m.When(mv::TallLayout));
    // With BLOOM in front the positions shift: REVERB is 0 in the tall bar and 1 here. The flag
    // passed to EffectTabIndex and ChooseEffectTab tells them which numbering is in use.
    m.AddSegmented(
        P, S, R(0, 0, 430, 25), {"BLOOM", "REVERB", "DELAY"}, [&e] { return mv::EffectTabIndex(e, true); },
        [&e](int i) { mv::ChooseEffectTab(e, i, true); }, [&e] { return !mv::TallLayout(e); });
    const Predicate reverb = [&e] { return e.bottomTab == 0; };
    const Predicate delay = [&e] { return e.bottomTab == 1; };
    m.AddKnob(P, S, MainKnob(9, 76, 94), "reverbMix", "WET", 0, reverb);
    m.AddKnob(P, S, MainKnob(107, 76, 94), "reverbSize", "SIZE", 0, reverb);
    m.AddKnob(P, S, MainKnob(205, 76, 94), "reverbDamping", "DAMPING", 0, reverb);
    // Reads the held state at the moment of the click and writes its opposite, so the button keeps
    // no state that could drift from the plug-in's.
    Button* hold = m.AddButton(P, S, R(338, 40, 416, 63), Fixed("HOLD"),
                               [&e] { e.SetNamedValue("__reverbHold", mv::ReverbHeld(e) ? 0.0 : 1.0); }, reverb);
    hold->switchLook = true;
    hold->isActive = m.When(mv::ReverbHeld);
    static const char* const kDelay[4][2] = {
        {"delayMix", "MIX"}, {"delayFeedback", "FEEDBACK"}, {"delayTime", "TIME"}, {"delayTone", "TONE"}};
    // Four knobs of 104 from x 8 end at 424, just within the 430 of the tab bar above.
    for (int k = 0; k < 4; ++k) {
        m.AddKnob(P, S, MainKnob(8.0f + 104.0f * float(k), 76, 104), kDelay[k][0], kDelay[k][1], 0, delay);
    }
    // The delay's sync is a parameter and goes out as a plain value, unlike the buffer and head
    // sync switches, which write named values.
    m.AddSegmented(
        P, S, R(272, 39, 416, 64), kFreeSync, [&e] { return TruncatedInt(mv::ParamPlain(e, "delaySync")); },
        [&e](int v) { mv::SendParamPlain(e, "delaySync", v); }, delay);
    // This one sends a normalised value, where 0 and 1 are the two ends of the range.
    Button* pingPong = m.AddButton(P, S, R(178, 39, 262, 64), Fixed("PING-PONG"),
                                   [&e] { mv::SendParamNormalised(e, "delayPingPong", mv::PingPong(e) ? 0.0 : 1.0); },
                                   delay);
    pingPong->isActive = m.When(mv::PingPong);
    e.pingPongButton = pingPong;
}

// Fills section 5. The length has two controls in one row, a fader in seconds and a list of beats,
// chosen by BufferFaderShown and BufferBeatsShown.
void AddBuffer(LayoutMaker& m) {
    Editor& e = m.e();
    WidgetHost& host = m.host();
    const int P = kPageMain, S = 5;
    // Disabled while the particles clock is on; the head sync switches follow the same rule.
    m.AddSegmented(
        P, S, R(95, 1, 168, 26), kFreeSync, [&e] { return mv::BufferSyncIndex(e); },
        [&e](int v) { e.SetNamedValue("bufferSync", v); }, {}, [&e] { return !mv::ParticlesClock(e); });
    m.AddSegmented(
        P, S, R(43, 30, 243, 51), {"CLEAN", "WARM", "MONO", "LOFI"},
        [&e] { return TruncatedInt(mv::Get(e, "cloudTapeMode")); }, [&e](int v) { e.SetNamedValue("cloudTapeMode", v); });
    m.AddButton(P, S, R(249, 30, 326, 51), [&e] { return mv::FreezeText(e); },
                [&e] { e.SetNamedValue("__freeze", mv::Frozen(e) ? 0.0 : 1.0); });
    m.Add(std::make_unique<Waveform>(host, R(0, 59, 326, 128)), P, S);
    m.Add(std::make_unique<ValueFader>(host, R(0, 134, 326, 166), "bufferLengthSeconds", "LENGTH", 0.1, 16, 6, true), P,
          S, m.When(mv::BufferFaderShown));
    // The name alone would bind the list position, but the stored value is a number of beats. The
    // two callbacks therefore translate between position and value through kBufferSyncBeats.
    PatchSelector* beats = m.AddSelector(P, S, R(75, 136, 326, 165), "bufferSyncBeats", "LENGTH",
                                         {"1/8", "1/4", "1/2", "1 bar", "2 bar", "4 bar"}, m.When(mv::BufferBeatsShown));
    beats->currentIndex = [&e] { return mv::BufferBeatsIndex(e); };
    beats->onChoose = [&e](int i) {
        // The limit of 6 is the number of labels above, and kBufferSyncBeats needs at least as
        // many entries.
        if (i >= 0 && i < 6) {
            e.SetNamedValue("bufferSyncBeats", mv::kBufferSyncBeats[i]);
        }
    };
}

// Lays out the three heads with the same rectangles; the slot alone tells their places apart. Head
// n goes to slot 5 + n, so heads 1 to 3 land on 6 to 8, the range for which Add wraps the enabled
// predicate.
void AddHeads(LayoutMaker& m) {
    Editor& e = m.e();
    const int P = kPageMain;
    for (int n = 1; n <= 3; ++n) {
        const int S = 5 + n;
        const std::string h = "head" + std::to_string(n);
        // The keys outlive the layout: the knobs take parameter indices, not names.
        const auto key = [&h](const char* what) { return h + what; };
        m.AddButton(P, S, R(89, 8, 205, 31), [&e, n] { return mv::HeadSwitchText(e, n); },
                    [&e, n] { mv::ToggleHead(e, n); }, {}, [&e, n] { return mv::HeadSwitchEnabled(e, n); });
        // Used in two ways: SPEED and DIVISION are disabled when the head is not moving, while the
        // sync switch further down is hidden.
        const Predicate moving = [&e, n] { return mv::HeadMoving(e, n); };
        const Predicate loop = [&e] { return mv::CloudMode(e) == 1; };
        // key returns a temporary string that lives to the end of the statement, which is long
        // enough because AddKnob looks the index up before it returns.
        m.AddKnob(P, S, MainKnob(0, 44, 73), key("Position").c_str(), "TIME", 0, [&e] {
             const int mode = mv::CloudMode(e);
             return mode == 0 || mode == 1;
         })->labelProvider = [&e] { return mv::HeadPositionLabel(mv::CloudMode(e)); };
        // LENGTH, SPEED and DIVISION share the column at x 73, so at most one of their shown
        // predicates may hold at a time.
        m.AddKnob(P, S, MainKnob(73, 44, 73), key("LoopLength").c_str(), "LENGTH", 0, loop);
        m.AddKnob(P, S, MainKnob(73, 44, 73), key("Speed").c_str(), "SPEED", 0,
                  [&e, n] { return mv::HeadSpeedShown(e, n); }, moving);
        m.AddKnob(P, S, MainKnob(73, 44, 73), key("Div").c_str(), "DIVISION", 0,
                  [&e, n] { return mv::HeadDivisionShown(e, n); }, moving);
        m.AddKnob(P, S, MainKnob(146, 44, 73), key("Pitch").c_str(), "RATE")->labelProvider = [&e] {
            return mv::HeadPitchLabel(mv::CloudMode(e));
        };
        m.AddKnob(P, S, MainKnob(219, 44, 73), key("Pan").c_str(), "PAN");
        // The slot argument counts from 0 while heads count from 1: head 3 writes slot 2. The
        // closures take n by value, since the loop variable is gone when they run.
        m.AddSegmented(
            P, S, R(10, 134, 120, 157), kFreeSync, [&e, n] { return mv::HeadSyncIndex(e, n); },
            [&e, n](int v) { e.SetNamedValue("headSync", v, n - 1); }, moving, [&e] { return !mv::ParticlesClock(e); });
        m.Add(std::make_unique<Caption>(m.host(), R(122, 135, 287, 157), [&e, n] { return mv::HeadCaptionText(e, n); }),
              P, S);
    }
}

// Fills section 9, the strip along the keyboard. The plus and minus buttons move the root by an
// octave, and the note between them opens an overlay for choosing it directly.
void AddKeyboardStrip(LayoutMaker& m) {
    Editor& e = m.e();
    WidgetHost& host = m.host();
    const int P = kPageMain, S = 9;
    m.AddButton(P, S, R(0, 0, 40, 24), Fixed("+"), [&e] { mv::StepRootOctave(e, 1); });
    m.AddButton(P, S, R(0, 29, 40, 74), [&e] { return mv::RootNoteText(mv::Get(e, "rootNote")); },
                [&e] { e.ShowOverlay(6, -1); });
    m.AddButton(P, S, R(0, 79, 40, 103), Fixed("-"), [&e] { mv::StepRootOctave(e, -1); });
    m.Add(std::make_unique<AutoToggle>(host, R(50, 0, 130, 68)), P, S);
    m.AddButton(P, S, R(50, 76, 130, 103), Fixed("AUTO v"), [&e] { e.ShowOverlay(2, -1); });
    // The position is written as the ribbon mode, so NOTE, FREE and TEXTURE have to stay at 0, 1
    // and 2.
    m.AddSegmented(
        P, S, R(144, 0, 366, 25), {"NOTE", "FREE", "TEXTURE"}, [&e] { return TruncatedInt(mv::Get(e, "__ribbonMode")); },
        [&e](int v) { e.SetNamedValue("__ribbonMode", v); });
    e.ribbon = m.Add(std::make_unique<Ribbon>(host, R(144, 33, 1248, 103)), P, S);
}

// Fills the setup page, which belongs to no section, so its controls carry slot -1. Many of them
// repeat main page controls with larger rectangles. The copies use the same keys, names and
// callbacks, so an edit on one page reaches the other without extra code.
void AddSetupPage(LayoutMaker& m) {
    Editor& e = m.e();
    WidgetHost& host = m.host();
    const int P = kPageSetup, S = -1;
    AttachIntSource(host, *m.AddSelector(P, S, R(34, 192, 278, 234), "", "SLOT A", kSourceOptions));
    AttachSlotBSet(e, *m.AddSelector(P, S, R(294, 192, 538, 234), "", "SLOT B", kSlotBOptions, {},
                                     m.When(mv::ExciterKindActive)));
    // Shown for resonator model 4 alone. The chord list at the end of the page is for models from
    // 6 up, so the two are not seen together.
    m.AddSelector(P, S, R(554, 192, 798, 234), "chordTable", "VOICING", {"Classic", "Butler", "Shruti"},
                  [&e] { return mv::ParamPlain(e, "resonatorModel") == 4.0; });
    AttachValueList(e, *m.AddSelector(P, S, R(814, 192, 928, 234), "", "VOICES", {"1", "2", "4"}),
                    "resonatorPolyphony", kVoiceCounts, 3);
    for (const auto& [rect, key, label] : {std::tuple{R(938, 192, 993, 234), "tameMultiband", "MB"},
                                           std::tuple{R(1003, 192, 1058, 234), "tameSpectral", "SPEC"}}) {
        // A structured binding cannot be captured by a lambda before C++20, so the key gets a
        // variable of its own. It points to a literal, which outlives the button.
        const char* k = key;
        m.AddButton(P, S, rect, Fixed(label), [&e, k] { mv::ToggleParam(e, k); })->isActive = [&e, k] {
            return mv::ParamAbove(e, k, 0.5);
        };
    }
    m.AddButton(P, S, R(970, 156, 1058, 182), Fixed("CLOSE"), [&e] { mv::BackToMainPage(e); });
    const Predicate slotA = [&e] { return mv::SlotUsable(e, false); };
    const Predicate slotB = [&e] { return mv::SlotUsable(e, true); };
    // These two are exact opposites, so the knobs at x 424 and 554 change between slot B and
    // TENSION and VIBRATO. The blend knob at 294 has no vocal partner, and its place stays empty.
    const Predicate notVocal = [&e] { return !mv::VocalExciter(e); };
    const Predicate vocal = m.When(mv::VocalExciter);
    Knob* friction = m.AddKnob(P, S, SetupKnob(34, 250), "friction", "", 0, {}, slotA);
    friction->labelProvider = [&e] { return mv::SetupSlotKnobText(e, false, 0); };
    AttachFrictionValueText(e, *friction);
    m.AddKnob(P, S, SetupKnob(164, 250), "impactHardness", "", 0, {}, slotA)->labelProvider = [&e] {
        return mv::SetupSlotKnobText(e, false, 1);
    };
    m.AddKnob(P, S, SetupKnob(424, 250), "exciterSlotBFriction", "", 0, notVocal, slotB)->labelProvider = [&e] {
        return mv::SetupSlotKnobText(e, true, 0);
    };
    m.AddKnob(P, S, SetupKnob(554, 250), "exciterSlotBHardness", "", 0, notVocal, slotB)->labelProvider = [&e] {
        return mv::SetupSlotKnobText(e, true, 1);
    };
    m.AddKnob(P, S, SetupKnob(294, 250), "exciterMix", "A : B BLEND", 0, notVocal, m.When(mv::SlotBLayered));
    AttachParamValueText(*m.AddKnob(P, S, SetupKnob(424, 250), "vocalTension", "TENSION", 0, vocal));
    AttachParamValueText(*m.AddKnob(P, S, SetupKnob(554, 250), "vocalVibrato", "VIBRATO", 0, vocal));
    m.AddKnob(P, S, SetupKnob(684, 250), "voiceWidth", "STEREO");
    m.AddPatchKnob(P, S, SetupKnob(814, 250), "motorRateHz", "MOTOR", 0, 9, 0);
    m.AddPatchKnob(P, S, SetupKnob(944, 250), "motorDepth", "MOTOR DEPTH", 0, 1, 0.6);
    static const char* const kEnvelope[6][2] = {{"exciterDelay", "DELAY"},     {"exciterAttack", "ATTACK"},
                                                {"exciterDecay", "DECAY"},     {"exciterSustain", "SUSTAIN"},
                                                {"exciterRelease", "RELEASE"}, {"exciterSpread", "SPREAD"}};
    // The last knob starts at 684 and ends at 802, clear of the contour editor at 824. As in the
    // chain view, the table position is what the enabled rule receives.
    for (int k = 0; k < 6; ++k) {
        m.AddKnob(P, S, SetupKnob(34.0f + 130.0f * float(k), 386), kEnvelope[k][0], kEnvelope[k][1], 0,
                  m.When(mv::EnvelopeSetupShown), [&e, k] { return mv::SetupEnvelopeKnobEnabled(e, k); });
    }
    // Takes the place of the envelope row, so EnvelopeHintShown and EnvelopeSetupShown should not
    // both hold.
    m.Add(std::make_unique<Caption>(host, R(34, 420, 1060, 455),
                                    Fixed("Envelope inactive - choose a per-voice source in Slot A")),
          P, S, m.When(mv::EnvelopeHintShown));
    AttachValueText(host, *m.AddPatchKnob(P, S, SetupKnob(34, 386), "vocalBody", "BODY", 0, 1, 0, 0, vocal));
    // BODY has the first column at 34, so these five start one step later, at 164, and end in the
    // same last column as the envelope knobs.
    for (int k = 0; k < 5; ++k) {
        AttachParamValueText(
            *m.AddKnob(P, S, SetupKnob(164.0f + 130.0f * float(k), 386), kVocalKnobs[k][0], kVocalKnobs[k][1], 0, vocal));
    }
    m.Add(std::make_unique<ContourEditor>(host, R(824, 389, 1058, 488)), P, S, m.When(mv::ExciterKindActive));
    m.AddPatchKnob(P, S, SetupKnob(34, 526), "excitationCutoffHz", "CUTOFF", 20, 21000, -1, 0, {},
                   m.When(mv::CutoffKnobEnabled), true)
        ->valueText = [&e] { return mv::CutoffText(e); };
    m.AddPatchKnob(P, S, SetupKnob(164, 526), "excitationResonance", "RESONANCE", 0, 1, -1, 0, {},
                   m.When(mv::ResonanceKnobEnabled))
        ->valueText = [&e] { return mv::ResonanceText(e); };
    // The chain view edits the filter type with a knob, this page with a selector. Its enabled
    // rule is PhysicalResonator, not the CutoffKnobEnabled used there.
    m.Add(std::make_unique<ExcitationModeSelector>(host, R(294, 526, 412, 628)), P, S, {},
          m.When(mv::PhysicalResonator));
    m.AddPatchKnob(P, S, SetupKnob(424, 526), "excitationKeyTrack", "KEY TRACK", 0, 1, 1, 0, {},
                   m.When(mv::CutoffKnobEnabled));
    Button* follow = m.AddButton(P, S, R(34, 635, 152, 657), [&e] { return mv::FollowChipText(e); },
                                 [&e] { mv::ToggleFilterFollow(e); }, {}, m.When(mv::PhysicalResonator));
    follow->outlined = true;
    follow->isActive = m.When(mv::FilterFollowing);
    // The order of the names is the order of kChordValues, and the count of 11 has to match both.
    AttachValueList(e,
                    *m.AddSelector(P, S, R(594, 537, 1058, 579), "", "SYNTH SCALE / CHORD",
                                   {"Oct", "5th", "sus4", "min", "m7", "m9", "m11", "69", "M9", "M7", "Maj"},
                                   [&e] { return mv::ParamPlain(e, "resonatorModel") >= 6.0; }),
                    "resonatorChord", kChordValues, 11);
}

// The two buttons appear together and are disabled separately, so at the end of the page one stays
// visible but inactive. They have a page kind each, and a click scrolls by 150 up or down.
void AddScrollButtons(LayoutMaker& m) {
    Editor& e = m.e();
    m.AddButton(kPageScrollUp, -1, R(902, 671, 992, 695), Fixed("UP"), [&e] { e.ScrollBy(-150); },
                m.When(mv::ScrollButtonsShown), m.When(mv::CanScrollUp));
    m.AddButton(kPageScrollDown, -1, R(1000, 671, 1084, 695), Fixed("DOWN"), [&e] { e.ScrollBy(150); },
                m.When(mv::ScrollButtonsShown), m.When(mv::CanScrollDown));
}

} // namespace

// Needs the editor's widget host to exist already. The scene is attached first and straight to the
// graphics, so it does not enter the placement list. The maker lives only for this call, which is
// fine because the closures hold the editor and not the maker.
void BuildMainLayout(Editor& editor, qvg::Graphics& graphics) {
    graphics.Attach<Scene>(editor, R(0, 0, 1100, 700));
    LayoutMaker m(editor, graphics);
    AddHeader(m);
    AddResonator(m);
    AddVisualStrip(m);
    AddVisualAndChain(m);
    AddParticles(m);
    AddEffects(m);
    AddBuffer(m);
    AddHeads(m);
    AddKeyboardStrip(m);
    AddSetupPage(m);
    AddScrollButtons(m);
}

} // namespace qvskia
