#pragma once
// What the widget kit needs of the editor that owns it: the bridge to the processor, the named-value
// write path, the re-sync after a change, menus and value prompts, overlays, and the small pieces of
// editor state a few widgets draw from. The editor implements it; tests fake it. Parameter gestures go
// through the controls' delegate (the editor too). UI thread.
#include <cstdint>
#include <string>
#include <vector>

#include "bridge/editor_bridge.h"
#include "content/mod_menu.h"
#include "editor/widgets/knob_face.h"
#include "gfx/rect.h"

namespace qvf {
class Param;
}
namespace qvg {
class Control;
class PopupMenu;
} // namespace qvg

namespace qvskia {

// The exciter chain as the chain badge summarises it.
struct ExcitationChainState {
    bool slotBActive = false;
    bool envelopeInUse = false; // the envelope parameters differ from their defaults
    bool filterManual = false;  // the excitation filter is not fully automatic
    double exciterMix = 0.0;    // 0..1
};

class WidgetHost {
public:
    virtual ~WidgetHost() = default;

    virtual const EditorBridge& Bridge() const = 0;
    // Writes a value by name and re-syncs the editor; names that change what the ribbon plays
    // release its note first.
    virtual void SetNamedValue(const char* name, double value, int slot) = 0;
    // Re-reads the plug-in's state into every control.
    virtual void SyncFromPlugin() = 0;
    // A wheel step on a host parameter: opens its gesture when none is open and notes the time; the
    // editor ends it 0.2 s after the last step.
    virtual void NoteWheelStep(int paramIndex) = 0;
    // A value the plug-in moved itself (after a message) needs no host echo.
    virtual void ForgetParamEcho(int paramIndex) { (void)paramIndex; }
    // The plug-in's own normalised value of a parameter; false when it cannot be read.
    virtual bool ReadPluginParam(int paramIndex, double* normalised) const;

    // Runs a popup menu for the control at the anchor; the control hears the choice.
    virtual void ShowPopupMenu(qvg::Control& owner, qvg::PopupMenu& menu, const gfx::Rect& anchor);
    // Opens the text entry for the control's parameter value ("Enter value").
    virtual void PromptForValue(qvg::Control& owner);
    virtual void ShowOverlay(int index, int arg) = 0;
    // Releases the ribbon's held note and cancels the visual's gesture (before a tuning change).
    virtual void ReleaseGestures() {}
    virtual void ToggleChainDiagram() = 0;

    // The animated ring of a modulation target (inactive when the editor keeps none).
    virtual ModIndicator ModIndicatorFor(int target) const {
        (void)target;
        return {};
    }
    // The modulation entries of a target's menu, from the state's slots.
    virtual std::vector<ModMenuItem> ModMenuEntries(int target) const {
        (void)target;
        return {};
    }
    virtual ExcitationChainState ReadExcitationChain() const { return {}; }
    // Opacity of the buttons that fade with the chrome of the maximized visual, 1 otherwise.
    virtual float ChromeAlpha() const { return 1.0f; }
    // The tuning ladder (semitone offsets) and its degrees per period, from the pitch context.
    virtual const std::vector<float>& TuningLadder() const;
    virtual int DegreesPerPeriod() const { return 12; }
    // Steady-clock seconds.
    virtual double Now() const;
    // The handled input's own time on the same clock (the drag's hold-still and the ribbon's speed
    // read it): events handled late keep their spacing.
    virtual double InputTime() const { return Now(); }

    // Sends a message through the bridge; false when it was refused or cannot be sent.
    bool SendMessage(const char* name, const std::string& payload) const;
};

// Steady-clock nanoseconds, the clock the panels pace their refreshes by.
std::int64_t SteadyNowNs();

// Parameter writes of a control through its delegate. The mirror takes the value first, so the
// control reads it back at once.
void BeginParamGesture(qvg::Control& control, int index);
void SendParamFromUser(qvg::Control& control, int index, double normalised);
void EndParamGesture(qvg::Control& control, int index);
// One value sent as a whole gesture (begin, value, end).
void SendParamAsGesture(qvg::Control& control, int index, double normalised);
// The delegate's mirror of any parameter, or null.
const qvf::Param* ParamOf(const qvg::Control& control, int index);
// The mirror's plain and normalised value of a parameter (0 without one).
double ParamPlain(const qvg::Control& control, int index);
double ParamNormalised(const qvg::Control& control, int index);

} // namespace qvskia
