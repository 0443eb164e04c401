/*
 * Runs the plug-in's editor view: it turns window events and host calls into parameter edits,
 * named values, overlays and page layout. IdleTick is the pulse: it pulls state, levels and notes
 * through the bridge and marks what must be repainted, and DrawFrame paints later at the frame
 * pacer's rate. Relayout ends in SyncFromPlugin, and that in VisibilityPass, so positions, cached
 * values and hidden or disabled flags agree. Code that moves controls or changes what they act on
 * ends open gestures first, because a gesture begun towards the host must also be ended there.
 */
#include "editor/editor.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "bridge/output_tap_ring.h"
#include "editor/editor_widget_host.h"
#include "editor/panels/about_panel.h"
#include "editor/panels/input_panel.h"
#include "editor/panels/auto_panel.h"
#include "editor/panels/mod_panel.h"
#include "editor/panels/preset_panel.h"
#include "editor/panels/recording_panel.h"
#include "editor/panels/skin_panel.h"
#include "editor/panels/tuning_panel.h"
#include "editor/panels/voice_panel.h"
#include "editor/editor_widget_host.h"
#include "editor/hero_gesture.h"
#include "editor/main_layout.h"
#include "editor/widget_test_layout.h"
#include "editor/scene.h"
#include "editor/widgets/input_block.h"
#include "editor/widgets/knob.h"
#include "editor/widgets/named_values.h"
#include "editor/widgets/patch_knob.h"
#include "editor/widgets/ribbon.h"
#include "editor/widgets/waveform.h"
#include "framework/graphics/control.h"
#include "framework/plugin_base.h"
#include "editor/main_view_callbacks.h"
#include "editor/widgets/exciter_state.h"
#include "skins/canvas/signal_flow_frame.h"
#include "skins/framework/visual_skin_catalogue.h"
#include "skins/signal_bench/signal_bench.h"
#include "gfx/canvas.h"
#include "gfx/paint.h"

namespace qvskia {

namespace {
constexpr gfx::Color kBackground = 0xFF0D0E10;
// A host value this close to the current one during a gesture counts as the same value and is not
// held.
constexpr double kHeldValueTolerance = 1e-9;
constexpr double kChromeHoldSeconds = 3.0;
constexpr double kChromeFadeRate = 4.0; // 1 / 0.25 s
// Velocity falls as exp(-5.5 t): it halves about every 0.126 s, and a fling of speed v covers at
// most v / 5.5 units.
constexpr double kInertiaDecayPerSecond = 5.5;
// A longer gap between ticks drops the fling instead of jumping the page by the missed distance.
constexpr double kMaxInertiaStep = 0.15;
constexpr float kMinFlingSpeed = 8.0f;
constexpr double kMaxLevelStep = 0.5;
constexpr double kIndicatorStepSeconds = 1.0 / 30.0;
// Negative indices ask getReadout for modulation data; its last argument is then the target
// number.
constexpr int kReadoutModValue = -1;
constexpr int kReadoutModActive = -2;
// These index the overlays and their makers, and the bare case numbers in OverlayRect must match
// them.
constexpr int kOverlayPresets = 0;
constexpr int kOverlayModulation = 1;
constexpr int kOverlayAuto = 2;
constexpr int kOverlaySkins = 3;
constexpr int kOverlayRecording = 4;
constexpr int kOverlayInput = 5;
constexpr int kOverlayTuning = 6;
constexpr int kOverlayAbout = 7;
constexpr int kOverlayVoice = 9;

// A panel's grant goes to whatever the plug-in installed by the time its dialog answers.
GrantChosenPath GrantThrough(Editor& editor) {
    // The editor is captured by reference, so the returned function must not outlive it. With no
    // handler installed the path is dropped.
    return [&editor](FilePurpose purpose, const std::string& path) {
        if (editor.grantChosenPath) {
            editor.grantChosenPath(purpose, path);
        }
    };
}

double Seconds(Clock::duration d) {
    return double(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count()) / 1e9;
}

} // namespace

// No panel is built here: a maker is stored for each named overlay and ShowOverlay runs it on
// first use. The callbacks capture this or a reference to the editor, so the object must stay at
// one address while they are kept.
Editor::Editor(const EditorBridge& b, int width, int height)
    : EditorDelegate(kParamCount), bridge(b), requestedWidth(width), requestedHeight(height) {
    createdTime = Clock::now();
    lastActivityTime = createdTime;
    SetHostPlugin(bridge.plugin);
    if (bridge.plugin != nullptr) {
        CopyParamsFrom(*bridge.plugin);
    }
    // ToggleVizMaximized writes this name, so a new editor can start in the state the last one
    // stored.
    vizMaximized = GetNamedValue("__vizMaximized") > 0.5;
    SetSizeLimits(kMinWidth, kMaxWidth, kMinHeight, kMaxHeight);
    // A request below the minimum is raised, so 0 by 0 becomes kMinWidth by kMinHeight.
    SetEditorSize(std::max(width, kMinWidth), std::max(height, kMinHeight));
    // Null means not built yet. The slots must exist from here on, since ResetPointerState indexes
    // them without a size check.
    overlays.assign(kOverlayCount, nullptr);
    // Fills the one frame object kept in the editor and returns a pointer to it, so the contents
    // last only until the next call. The bridge inputs are gathered on top of the built frame,
    // hence the order.
    visualLayer.signalFlowFrame = [this](const FrameContext& frame) -> const SignalFlowFrame* {
        BuildSignalFlowFrame(frame, *signalFlowFrame);
        const ExciterState x = main_view::Exciter(*this);
        // The values go by position, so they must stay in the order the type expects.
        const SignalFlowExciterFacts facts{x.mode,
                                           x.slotBKind,
                                           ExciterState::EffectiveKind(x),
                                           x.nonSynthModel,
                                           x.externalAvailable,
                                           x.vocalSynth,
                                           x.voiceAvailable};
        GatherSignalFlowInputs(*signalFlowFrame, bridge, facts);
        return signalFlowFrame.get();
    };
    visualLayer.drawSignalBench = [this](gfx::Canvas* canvas, const gfx::Rect& rect, std::uint8_t) {
        DrawSignalBenchSkin(canvas, rect, *diagnostics, *benchHistory, vizMaximized);
    };
    SetOverlayMaker(kOverlayPresets, [](Editor& editor, const gfx::Rect& rect) -> std::unique_ptr<qvg::Control> {
        auto panel = std::make_unique<PresetPanel>(
            editor.bridge, rect, [&editor] { editor.CloseOverlay(); },
            [&editor](bool open) { editor.fileDialogOpen = open; });
        panel->SetPathGrant(GrantThrough(editor));
        return panel;
    });
    // The makers dereference widgetHost when they run, not when they are stored, so it only has to
    // exist before the first ShowOverlay.
    widgetHost = std::make_unique<EditorWidgetHost>(*this);
    SetOverlayMaker(kOverlayModulation, [](Editor& editor, const gfx::Rect& rect) -> std::unique_ptr<qvg::Control> {
        return std::make_unique<ModPanel>(*editor.widgetHost, rect, [&editor] { editor.CloseOverlay(); }, 0);
    });
    SetOverlayMaker(kOverlayAuto, [](Editor& editor, const gfx::Rect& rect) -> std::unique_ptr<qvg::Control> {
        return std::make_unique<AutoPanel>(
            *editor.widgetHost, rect, [&editor] { editor.CloseOverlay(); },
            [&editor] {
                editor.CloseOverlay();
                editor.ShowOverlay(kOverlayTuning, -1);
            });
    });
    SetOverlayMaker(kOverlaySkins, [](Editor& editor, const gfx::Rect& rect) -> std::unique_ptr<qvg::Control> {
        return std::make_unique<SkinPanel>(
            editor.bridge, rect, [&editor] { editor.CloseOverlay(); },
            [&editor] { editor.ShowOverlay(kOverlayRecording, -1); });
    });
    SetOverlayMaker(kOverlayRecording, [](Editor& editor, const gfx::Rect& rect) -> std::unique_ptr<qvg::Control> {
        auto panel = std::make_unique<RecordingPanel>(
            editor.bridge, rect, [&editor] { editor.CloseOverlay(); },
            [&editor](bool open) { editor.fileDialogOpen = open; });
        panel->SetPathGrant(GrantThrough(editor));
        return panel;
    });
    SetOverlayMaker(kOverlayTuning, [](Editor& editor, const gfx::Rect& rect) -> std::unique_ptr<qvg::Control> {
        auto panel = std::make_unique<TuningPanel>(
            *editor.widgetHost, rect, [&editor] { editor.CloseOverlay(); },
            [&editor](bool open) { editor.fileDialogOpen = open; });
        panel->SetPathGrant(GrantThrough(editor));
        return panel;
    });
    SetOverlayMaker(kOverlayInput, [](Editor& editor, const gfx::Rect& rect) -> std::unique_ptr<qvg::Control> {
        return std::make_unique<InputPanel>(*editor.widgetHost, rect, [&editor] { editor.CloseOverlay(); });
    });
    SetOverlayMaker(kOverlayVoice, [](Editor& editor, const gfx::Rect& rect) -> std::unique_ptr<qvg::Control> {
        return std::make_unique<VoicePanel>(*editor.widgetHost, rect, [&editor] { editor.CloseOverlay(); });
    });
    SetOverlayMaker(kOverlayAbout, [](Editor& editor, const gfx::Rect& rect) -> std::unique_ptr<qvg::Control> {
        // The click callback shares ownership of the opener, so one instance serves all clicks for
        // as long as the panel keeps that callback.
        auto opener = std::make_shared<qvg::UrlOpener>();
        return std::make_unique<AboutPanel>(rect, QV_HOMEPAGE_URL, [&editor] { editor.CloseOverlay(); },
                                            [opener] {
                                                opener->Poll();
                                                opener->Open(QV_HOMEPAGE_URL);
                                            });
    });
}

Editor::~Editor() {
    // The skins go before the window because ActivateVisualSkin can offer makeCurrent only while
    // platformWindow exists.
    ReleaseVisualSkins();
    platformWindow.reset(); // it draws with the graphics: it goes first
    // The graphics owns the controls the pointers below name.
    ribbon = gestureLayer = currentOverlay = nullptr;
    skinsButton = expandButton = pingPongButton = nullptr;
    placements.clear();
    CloseGraphics();
}

// Only the first begin for an index is forwarded, so nested begins reach the host as one gesture.
void Editor::BeginInformHostOfParamChangeFromUI(int index) {
    if (gestureParams.insert(index).second) {
        EditorDelegate::BeginInformHostOfParamChangeFromUI(index);
    }
}

// A value sent outside a gesture gets its own begin and end, so the host sees a complete gesture.
// Inside an open one only the value goes out, and whoever began the gesture ends it.
void Editor::SendParameterValueFromUI(int index, double normalized) {
    if (index < 0 || index >= NParams() || !std::isfinite(normalized)) {
        return;
    }
    const bool wrapped = !InGesture(index);
    if (wrapped) {
        BeginInformHostOfParamChangeFromUI(index);
    }
    // The user's newer value replaces a host value that was waiting, so the end of the gesture has
    // nothing old to apply.
    heldHostValues.erase(index);
    GetParam(index)->SetNormalized(std::clamp(normalized, 0.0, 1.0));
    EditorDelegate::SendParameterValueFromUI(index, normalized);
    EditorDelegate::SendParameterValueFromDelegate(index, normalized, true);
    dependentTextsStale_ = true;
    if (wrapped) {
        EndInformHostOfParamChangeFromUI(index);
    }
}

// A surplus end finds nothing to erase and does not reach the host. A held value is then applied:
// if the host sends 0.7 after the user's last move to 0.4, the control goes to 0.7 on release; had
// the user moved again, the 0.7 would already be gone.
void Editor::EndInformHostOfParamChangeFromUI(int index) {
    if (gestureParams.erase(index) != 0) {
        EditorDelegate::EndInformHostOfParamChangeFromUI(index);
    }
    if (const auto held = heldHostValues.find(index); held != heldHostValues.end()) {
        const double v = held->second;
        heldHostValues.erase(held);
        ApplyHostValue(index, v);
    }
}

bool Editor::EditorResizeFromUI(int width, int height, bool needsPlatformResize) {
    return EditorDelegate::EditorResizeFromUI(width, height, needsPlatformResize);
}

void Editor::EndAllGestures() {
    // Works on a copy, because each end erases its index from gestureParams and would invalidate
    // the iterator.
    const std::set<int> open = gestureParams;
    for (int index : open) {
        EndInformHostOfParamChangeFromUI(index);
    }
}

void Editor::ApplyHostValue(int index, double normalized) {
    EditorDelegate::SendParameterValueFromDelegate(index, normalized, true);
    dependentTextsStale_ = true;
}

void Editor::OnHostParamChange(int index, double normalized) {
    if (index < 0 || index >= NParams() || !std::isfinite(normalized)) {
        return;
    }
    if (!InGesture(index)) {
        // With the window hidden only the stored parameter changes. SetTelemetryActive sends the
        // current values to the controls when the window shows again.
        if (IsWindowShowing()) {
            ApplyHostValue(index, normalized);
        } else {
            GetParam(index)->SetNormalized(std::clamp(normalized, 0.0, 1.0));
        }
        return;
    }
    // The user is dragging this parameter: the host's value waits for the gesture's end.
    if (std::fabs(GetParam(index)->GetNormalized() - normalized) > kHeldValueTolerance) {
        // One value is kept per parameter, so the host's latest wins.
        heldHostValues[index] = normalized;
    }
}

std::unique_ptr<qvg::Graphics> Editor::CreateGraphics() {
    auto g = std::make_unique<qvg::Graphics>(*this, std::max(requestedWidth, kMinWidth),
                                             std::max(requestedHeight, kMinHeight), kFramesPerSecond, 1.0f);
    // A result of zero or less is not used, and the graphics keeps the scale it was made with.
    const float scale = UnpackScreenScale(bridge.screenScale);
    if (scale > 0.0f) {
        g->SetScreenScale(scale);
    }
    g->SetLayoutOnResize(true);
    g->SetBackgroundColor(kBackground);
    // While a popup menu is open, modalActive stops a focus loss or a lost grab from closing the
    // overlay or resetting the pointer state.
    g->onPopupMenu = [this](bool open) { modalActive = open; };
    return g;
}

// Runs for the first layout and again on resizes. Existing controls only need placing; on the
// first pass a test layout may take the view over, otherwise the main one is built. Parameter
// values are sent after that, when there are controls to receive them.
void Editor::LayoutUI(qvg::Graphics* graphics) {
    if (graphics->NControls() != 0) {
        Relayout();
        return;
    }
    if (AttachWidgetTestLayout(*this, *graphics)) {
        Relayout();
        return;
    }
    BuildMainLayout(*this, *graphics);
    SendCurrentParamValuesFromDelegate();
    Relayout();
}

void Editor::ResizeFromHost(int width, int height) {
    qvg::Graphics* g = GetUI();
    if (g == nullptr || width <= 0 || height <= 0) {
        return;
    }
    const float scale = g->GetScreenScale();
    // Host pixels become view units, rounded to nearest: 1501 pixels at scale 1.5 is 1000.67, and
    // with 0.5 added it truncates to 1001.
    const int w = int(std::trunc(float(width) / scale + 0.5f));
    const int h = int(std::trunc(float(height) / scale + 0.5f));
    // Returning before the gestures are released keeps a repeated, unchanged size from cutting a
    // drag short.
    if (w == g->Width() && h == g->Height()) {
        return;
    }
    ReleaseGestures();
    ResetPointerState();
    g->Resize(w, h, 1.0f, false);
}

void Editor::SetScaleFromHost(float scale) {
    qvg::Graphics* g = GetUI();
    // The range test is negated so that NaN is refused too.
    if (g == nullptr || !(scale > 0.0f && scale <= 8.0f)) {
        return;
    }
    ReleaseGestures();
    ResetPointerState();
    g->SetScreenScale(scale);
}

double Editor::GetNamedValue(const char* name, int slot) const {
    return NamedValue(bridge, name, slot);
}

void Editor::SetNamedValue(const char* name, double value, int slot) {
    const std::string n = name != nullptr ? name : "";
    if (n == "rootNote" || n == "scaleID" || n == "__ribbonMode" || n == "__fixedPitch") {
        ReleaseGestures(); // these change what the ribbon and the visual play
    }
    if (bridge.setValueByName != nullptr) {
        bridge.setValueByName(bridge.userData, name, value, slot);
    }
    Refresh();
}

// With the window hidden only the marks are set; the sync and the slot reading then happen in the
// first tick that finds it showing.
void Editor::Refresh() {
    stateDirty = true;
    lastModReadTime = TimePoint{};
    if (IsWindowShowing()) {
        SyncFromPlugin();
        if (GetUI() != nullptr) {
            GetUI()->SetAllControlsDirty();
        }
    }
}

std::string Editor::QueryStatus(const char* topic) const {
    return bridge.getStatus != nullptr ? bridge.getStatus(bridge.userData, topic) : std::string();
}

// A platform window answers for itself. Without one the windowShowing callback decides, and a
// missing callback counts as showing.
bool Editor::IsWindowShowing() const {
    if (window == nullptr) {
        return false;
    }
    if (platformWindow != nullptr) {
        return platformWindow->IsShowing();
    }
    return !windowShowing || windowShowing();
}

void Editor::DrawVisualSkinLayer(gfx::Canvas* canvas, const gfx::Rect& rect, std::uint8_t benchByte) {
    VisualLayerConditions conditions;
    conditions.overlayOrDragOpen = overlayOpen || menuLoopDepth > 0;
    conditions.windowShowing = IsWindowShowing();
    conditions.benchByte = benchByte;
    // Passed only while telemetry is in demand, so a skin does not draw figures that
    // UpdateTelemetryDemand has stopped filling.
    conditions.diagnostics = telemetryDemand ? diagnostics.get() : nullptr;
    visualLayer.Draw(canvas, rect, bridge, conditions);
}

// Calls the free function of the same name; without the leading colons the call would find this
// member instead. With no platform window makeCurrent stays empty.
void Editor::ActivateVisualSkin(int index) {
    SkinGlAccess gl;
    if (platformWindow != nullptr) {
        gl.makeCurrent = [this] { platformWindow->BeginFrame(); };
    }
    ::ActivateVisualSkin(visualLayer.State(), index, gl);
}

void Editor::ReleaseVisualSkins() {
    ActivateVisualSkin(kReleaseAllSkins);
}

void Editor::DrawFrame() {
    qvg::Graphics* g = GetUI();
    // Covered windows wait: what is dirty stays marked for the frame after the expose.
    if (g == nullptr || platformWindow == nullptr || platformWindow->IsObscured()) {
        return;
    }
    // One start time serves the due check and the pacer's record. BeginFrame stands last in the
    // condition below because it acts on the window, so it runs only for a frame that is due,
    // dirty and mapped.
    const TimePoint start = Clock::now();
    // Not yet mapped (a host maps the view when its own loop gets to it): a frame now only holds
    // that loop up, and the press meant for the view lands on the host's window meanwhile.
    if (!framePacer.Due(start) || !g->IsDirty() || !platformWindow->IsShowing() ||
        !platformWindow->BeginFrame()) {
        return;
    }
    // A Draw that returns false is neither ended nor reported to the pacer.
    if (g->Draw()) {
        platformWindow->EndFrame();
        framePacer.FrameDrawn(start, Clock::now());
    }
}

// Returns true when the event is used up here. An open overlay is handled first, then touch, then
// mouse, focus and keys. A focus loss that closes the overlay goes on into the switch, which still
// has to release the gestures.
bool Editor::FilterWindowEvent(const platform::WindowEvent& e) {
    using Type = platform::WindowEvent::Type;
    qvg::Graphics* g = GetUI();
    if (g == nullptr) {
        return false;
    }
    inputClock.Note(e.time, std::chrono::duration<double>(Clock::now().time_since_epoch()).count());
    // Window coordinates are divided by the total scale to compare with control rectangles.
    const float x = e.x / g->GetTotalScale();
    const float y = e.y / g->GetTotalScale();
    const bool textOpen = g->IsInTextEntry();
    if ((e.type == Type::kMouseDown && e.button == 1) || e.type == Type::kWheel) {
        scrollVelocity = 0.0f; // any press or wheel stops a fling
    }
    if (overlayOpen && !modalActive && menuLoopDepth == 0) {
        if (e.type == Type::kMouseDown && currentOverlay != nullptr && !currentOverlay->GetRect().Contains(x, y)) {
            // A click beside the panel closes it and reaches nothing under the pointer.
            g->CancelTextEntry();
            CloseOverlay();
            return true;
        }
        if (e.type == Type::kFocusOut) {
            CloseOverlay();
        }
    }
    if (e.type == Type::kTouchBegin || e.type == Type::kTouchUpdate || e.type == Type::kTouchEnd) {
        const bool outside = e.type == Type::kTouchBegin && overlayOpen && !modalActive && menuLoopDepth == 0 &&
                             currentOverlay != nullptr && !currentOverlay->GetRect().Contains(x, y);
        if (e.type == Type::kTouchBegin) {
            scrollVelocity = 0.0f;
        }
        lastActivityTime = Clock::now();
        // The chrome is restored and synced before the touch is forwarded, so a tap on a faded
        // view can reach the controls that come back with it.
        chromeVisible = true;
        chromeAlpha = 1.0f;
        SyncFromPlugin();
        if (outside) {
            g->CancelTextEntry();
            CloseOverlay();
        } else if (HandleTouchPoint(e)) {
            OpenDeferredMenu(); // after the touch has been handled, as a posted message would
        }
        return true;
    }
    switch (e.type) {
    case Type::kMouseMove:
        lastActivityTime = Clock::now();
        // At full chrome a plain move skips the sync.
        if (!chromeVisible || chromeAlpha < 1.0f) {
            chromeVisible = true;
            chromeAlpha = 1.0f;
            SyncFromPlugin();
        }
        return false;
    case Type::kMouseUp:
        // The gesture layer's release is decided where the button comes up: beside the layer it is a
        // cancel, even when no drag left the layer first.
        if (e.button == 1 && gestureLayer != nullptr) {
            // gestureLayer is kept as a Control pointer but must be a HeroGesture; ReleaseGestures
            // relies on the same cast.
            auto* layer = static_cast<HeroGesture*>(gestureLayer);
            if (layer->Active()) {
                layer->Release(!layer->GetRect().Contains(x, y));
            }
        }
        return false;
    case Type::kLeave:
        ReleaseGestures();
        // Crossing the window edge with the grab still held does not reset the pointer state, so a
        // knob drag can go on outside the window.
        if ((e.grabEnded || e.pointerLost) && !modalActive) {
            ResetPointerState();
        }
        return false;
    case Type::kFocusOut:
        ReleaseGestures();
        if (!modalActive) {
            ResetPointerState();
        }
        return false;
    case Type::kKeyDown: {
        if (textOpen || g->IsPopupMenuOpen()) {
            return false; // the text field and the menu take every key
        }
        const bool shift = (e.modifiers & platform::WindowEvent::kShift) != 0;
        const bool ctrl = (e.modifiers & platform::WindowEvent::kControl) != 0;
        const bool alt = (e.modifiers & platform::WindowEvent::kAlt) != 0;
        if (qvg::IsLetterKey(e.key, 'f') && ctrl && shift && !alt) {
            // Repeats are used up without toggling, or holding the keys would flip the view back
            // and forth.
            if (!e.repeat) {
                ToggleVizMaximized();
            }
            return true;
        }
        // Each press undoes one step: an open overlay goes first, and only without one the chain
        // view, then the maximized visual. With nothing to undo the key is passed on.
        if (e.key == qvg::kKeyEscape && !shift && !ctrl && !alt) {
            if (chainView && !overlayOpen) {
                ToggleChainDiagram();
                return true;
            }
            if (vizMaximized && !overlayOpen) {
                ToggleVizMaximized();
                return true;
            }
            if (overlayOpen) {
                CloseOverlay();
                return true;
            }
        }
        return false;
    }
    default:
        return false;
    }
}

// During a forwarded touch the menu is only recorded with the finger's position. HandleTouchPoint
// decides whether it opens, and OpenDeferredMenu calls back here once touchForwarding is off.
// Owner and menu are kept as plain pointers, so both must live until the finger lifts.
void Editor::OpenControlMenu(qvg::Control& owner, qvg::PopupMenu& menu, const gfx::Rect& anchor) {
    if (touchForwarding) {
        touch.menuControl = &owner;
        touch.menu = &menu;
        touch.menuAnchor = anchor;
        touch.menuTouchId = touch.touchId;
        touch.menuX = touch.x;
        touch.menuY = touch.y;
        return;
    }
    if (qvg::Graphics* g = owner.GetUI()) {
        g->CreatePopupMenu(owner, menu, anchor);
    }
}

// Plays one finger to the graphics as a left-button mouse and returns true when its lift should
// open the recorded menu. The first finger down claims touch.touchId and holds it until it lifts.
bool Editor::HandleTouchPoint(const platform::WindowEvent& e) {
    using Type = platform::WindowEvent::Type;
    constexpr float kMenuDrift = 6.0f;
    qvg::Graphics* g = GetUI();
    if (g == nullptr) {
        return false;
    }
    if (e.type == Type::kTouchBegin && touch.touchId < 0) {
        touch.touchId = e.touchId;
    }
    if (e.touchId != touch.touchId) {
        return false; // a second finger: the graphics follows one at a time
    }
    touch.x = e.x / g->GetTotalScale();
    touch.y = e.y / g->GetTotalScale();
    qvg::MouseMod mod;
    mod.left = e.type != Type::kTouchEnd;
    mod.shift = (e.modifiers & platform::WindowEvent::kShift) != 0;
    mod.ctrl = (e.modifiers & platform::WindowEvent::kControl) != 0;
    mod.alt = (e.modifiers & platform::WindowEvent::kAlt) != 0;
    mod.touchId = e.touchId;
    // OpenControlMenu reads this flag, so it must enclose exactly the calls into the graphics.
    touchForwarding = true;
    switch (e.type) {
    case Type::kTouchBegin:
        g->OnMouseDown(touch.x, touch.y, mod);
        break;
    case Type::kTouchUpdate:
        g->OnMouseMove(touch.x, touch.y, mod);
        break;
    default:
        g->OnMouseUp(touch.x, touch.y, mod);
        break;
    }
    touchForwarding = false;
    const bool lifted = e.type == Type::kTouchEnd;
    bool open = false;
    if (touch.menuControl != nullptr && touch.menuTouchId == e.touchId) {
        // The drift is the straight distance from where the menu was asked for: 4 across and 5
        // down is about 6.4 and cancels it, 4 and 4 is about 5.7 and keeps it.
        if (std::hypot(touch.x - touch.menuX, touch.y - touch.menuY) > kMenuDrift) {
            touch.menuControl = nullptr; // the finger slid away: no menu
            touch.menu = nullptr;
        } else {
            open = lifted;
        }
    }
    if (lifted) {
        touch.touchId = -1;
    }
    return open;
}

void Editor::OpenDeferredMenu() {
    // Both fields are emptied before the checks, so a recorded menu gets one chance to open, even
    // when its control has been hidden meanwhile.
    qvg::Control* control = std::exchange(touch.menuControl, nullptr);
    qvg::PopupMenu* menu = std::exchange(touch.menu, nullptr);
    if (control == nullptr || menu == nullptr || control->IsHidden() || control->IsDisabled()) {
        return;
    }
    OpenControlMenu(*control, *menu, touch.menuAnchor);
}

int Editor::CurrentSkin() const {
    return TruncatedInt(GetNamedValue("__visualSkin"));
}

// Parameter drags on other controls are not ended here; ResetPointerState does that.
void Editor::ReleaseGestures() {
    // The ribbon and the gesture layer release through their mouse-up and cancel; with neither made
    // yet there is nothing held.
    if (ribbon != nullptr) {
        ribbon->OnMouseUp(0, 0, {});
    }
    if (gestureLayer != nullptr) {
        static_cast<HeroGesture*>(gestureLayer)->Release(true);
    }
}

void Editor::ResetPointerState() {
    touch = TouchTracking{};
    if (qvg::Graphics* g = GetUI()) {
        if (qvg::Control* c = g->GetCapturedControl()) {
            // Capture is dropped before the mouse-up, so a visibility pass set off by that
            // mouse-up cannot send the control a second one.
            g->ReleaseMouseCapture();
            c->OnMouseUp(0, 0, {});
        }
    }
    scrollVelocity = 0.0f;
    if (auto* skins = dynamic_cast<SkinPanel*>(overlays[std::size_t(kOverlaySkins)])) {
        skins->StopMotion();
    }
    // Comes last to end towards the host whatever the mouse-up above left open.
    EndAllGestures();
}

gfx::Rect Editor::OverlayRect(int index) const {
    const float W = viewWidth;
    const float H = viewHeight;
    // The cases are the kOverlay constants. Modulation has none and takes the default, the view
    // inside its margins. Rectangles are left, top, right, bottom.
    switch (index) {
    case 0:
        return {16, 52, std::min(W - 16, 456.0f), H - 16};
    case 2:
        return {78, std::max(H - 596, 52.0f), 488, H - 16};
    case 3: {
        float s = 0.0f;
        if (!layoutKey.visualMaximized) {
            const float L = layoutKey.width;
            // The left edge follows the page width: 1000 gives 956 / 2 + 28 = 506, and 1280 gives
            // 338 + 16 = 354. The minimum below keeps the 440 wide panel 16 units from the right
            // edge.
            s = L < 1100 ? (L - 44) * 0.5f + 28 : (L - 32) / 1248 * 338 + 16;
        }
        const float x = std::min(W - 456, s);
        return {x, 52, x + 440, std::min(502.0f, H - 16)};
    }
    case 4:
        return {16, 58, 456, 430};
    case 5:
    case 9: {
        // The panel's right edge. For the input panel it equals the right edge PlacementRect gives
        // the header control designed at 900 when external input is available, 548 or W - 232, so
        // the two must change together.
        const float a = W < 1100 ? (index == 5 ? 548.0f : 660.0f) : W - 232;
        const float r = std::min(W - 16, a);
        return {r - 440, 48, r, index == 5 ? 412.0f : std::min(452.0f, H - 16)};
    }
    case 6: {
        const float w = std::min(W - 32, 440.0f);
        // Picks the taller panel: the scale ID must be 23 or more, and either no tuning is active
        // or it has 12 degrees.
        const bool custom = GetNamedValue("scaleID") >= 23 &&
                            (GetNamedValue("__tuningActive") < 0.5 || GetNamedValue("__tuningDegrees") == 12);
        const float h = bridge.getValueByName != nullptr && custom ? 420.0f : 230.0f;
        return {(W - w) / 2, 52, (W + w) / 2, std::min(H - 68, h) + 52};
    }
    case 7: {
        const float w = std::min(W - 32, 880.0f);
        const float h = std::min(H - 68, 620.0f);
        return {(W - w) / 2, (H - h) / 2, (W + w) / 2, (H + h) / 2};
    }
    default:
        return {16, 52, W - 16, H - 16};
    }
}

void Editor::SetOverlayMaker(int index, OverlayMaker maker) {
    if (index >= 0 && index < kOverlayCount) {
        overlayMakers_[std::size_t(index)] = std::move(maker);
    }
}

// A panel is built on its first showing and afterwards only hidden, so the same object comes back.
// The argument selects a modulation slot from 0 to 7; a negative one selects none, and only then
// does a repeated call close the panel that is open.
void Editor::ShowOverlay(int index, int argument) {
    if (index < 0 || index >= kOverlayCount) {
        return;
    }
    // A reference, so that the control attached below is stored in overlays itself.
    qvg::Control*& slot = overlays[std::size_t(index)];
    if (overlayOpen && slot != nullptr && slot == currentOverlay && argument < 0) {
        CloseOverlay(); // a second press of the same button closes its panel
        return;
    }
    ReleaseGestures();
    ResetPointerState();
    overlayOpen = true;
    for (qvg::Control* o : overlays) {
        if (o != nullptr) {
            o->Hide(true);
        }
    }
    const gfx::Rect rect = OverlayRect(index);
    if (slot == nullptr) {
        const bool allowed = index != kOverlayInput || GetNamedValue("__externalAvailable") > 0.5;
        const OverlayMaker& make = overlayMakers_[std::size_t(index)];
        std::unique_ptr<qvg::Control> panel = allowed && make && GetUI() != nullptr ? make(*this, rect) : nullptr;
        // Without a maker, a graphics or permission for the input panel, the flag set above is
        // taken back and the sync enables the page controls again.
        if (panel == nullptr) {
            overlayOpen = false;
            SyncFromPlugin();
            return;
        }
        // The graphics owns the panel from here; overlays only borrows the pointer.
        slot = GetUI()->AttachControl(std::move(panel));
    } else if (auto* presets = dynamic_cast<PresetPanel*>(slot)) {
        presets->OnShown(); // shown again: a fresh state and the current sound selected
    } else if (auto* tuning = dynamic_cast<TuningPanel*>(slot)) {
        tuning->OnShown();
    }
    currentOverlay = slot;
    currentOverlay->Hide(false);
    currentOverlay->SetDirty();
    SyncFromPlugin();
    if (auto* mod = dynamic_cast<ModPanel*>(currentOverlay); mod != nullptr && argument >= 0 && argument < 8) {
        mod->SelectSlot(argument);
    }
}

void Editor::CloseOverlay() {
    ResetPointerState();
    overlayOpen = false;
    for (qvg::Control* o : overlays) {
        if (o != nullptr) {
            o->Hide(true);
        }
    }
    currentOverlay = nullptr;
    // Must follow the clearing of overlayOpen, because VisibilityPass keeps page controls disabled
    // while it is set.
    SyncFromPlugin();
    if (GetUI() != nullptr) {
        GetUI()->SetAllControlsDirty();
    }
}

// Runs on every tick of a showing window as well as after edits, so named values changed by the
// plug-in itself are picked up without a notification.
void Editor::SyncFromPlugin() {
    stateDirty = false;
    const int cloudMode = TruncatedInt(GetNamedValue("cloudEngineMode"));
    const bool locked = GetNamedValue("stretchHeadsLocked") > 0.5;
    if (GetUI() != nullptr && (cloudMode != layoutKey.layoutVariant || locked != layoutKey.stretchHeadsLocked)) {
        Relayout(); // ends by syncing again, with the key matching
        return;
    }
    const bool compact = layoutKey.width < 1100 || layoutKey.height < 900;
    // Acts on the change to compact, not on every sync, so a tab picked later stands. Leaving
    // compact moves a selected tab 2 back to 0.
    if (compact && !wasCompact && !bottomTabChosen) {
        bottomTab = 2;
    }
    wasCompact = compact;
    if (bottomTab == 2 && !compact) {
        bottomTab = 0;
    }
    static const char* const kTuningNames[6] = {"rootNote",   "scaleID",     "__ribbonMode",
                                                "__fixedPitch", "tuningRefA4", "__tuningDegrees"};
    bool changed = false;
    // All six values are cached before the release below, so several changing together end the
    // gestures once. This also catches changes that did not come through SetNamedValue.
    for (int i = 0; i < 6; ++i) {
        const double v = GetNamedValue(kTuningNames[i]);
        if (!(v == tuningCache[std::size_t(i)])) {
            changed = true;
            tuningCache[std::size_t(i)] = v;
        }
    }
    if (changed) {
        ReleaseGestures();
    }
    VisibilityPass();
}

void Editor::ToggleChainDiagram() {
    ReleaseGestures();
    ResetPointerState();
    if (overlayOpen) {
        CloseOverlay();
    }
    chainView = !chainView;
    Relayout();
}

void Editor::ToggleVizMaximized() {
    ReleaseGestures();
    ResetPointerState();
    if (overlayOpen) {
        CloseOverlay();
    }
    // VisibilityPass shows the visual only while its own page is current, so another page would
    // leave it hidden.
    page = 0;
    vizMaximized = !vizMaximized;
    // Restarts the idle time, so the chrome stays for its full hold after the switch.
    lastActivityTime = Clock::now();
    chromeVisible = true;
    chromeAlpha = 1.0f;
    if (bridge.setValueByName != nullptr) {
        bridge.setValueByName(bridge.userData, "__vizMaximized", vizMaximized ? 1.0 : 0.0, -1);
    }
    Relayout();
}

// Alpha is 1 up to 3 s without activity and 0 from 3.25 s on; at 3.1 s it is 1 - 0.1 * 4 = 0.6.
// Only a maximized visual fades, with no overlay open and a skin other than the bench; otherwise
// the chrome is opaque.
bool Editor::UpdateChromeFade(TimePoint now) {
    float alpha = 1.0f;
    if (vizMaximized && !overlayOpen && bridge.getValueByName != nullptr && CurrentSkin() != kBenchSkin) {
        const double idle = Seconds(now - lastActivityTime);
        alpha = float(std::clamp(1.0 - (idle - kChromeHoldSeconds) * kChromeFadeRate, 0.0, 1.0));
    }
    chromeAlpha = alpha;
    chromeVisible = alpha > 0.0f;
    return chromeVisible;
}

void Editor::StepInertia(double dt) {
    if (scrollVelocity == 0.0f) {
        return;
    }
    if (overlayOpen || vizMaximized || dt <= 0.0 || dt > kMaxInertiaStep) {
        scrollVelocity = 0.0f;
        return;
    }
    const double v = scrollVelocity;
    // Uses the exact integral of the decaying velocity, so the distance does not depend on the
    // tick length. With v = 1100 and dt = 0.1 the decay is about 0.577: the page moves 0.423 *
    // 200, about 85 units, and the speed drops to about 635.
    const double decay = std::exp(-kInertiaDecayPerSecond * dt);
    const std::size_t p = std::size_t(std::clamp(page, 0, kPageCount - 1));
    const float extent = pageScrollMax[p];
    const float offset =
        std::clamp(float(pageScroll[p] + (1.0 - decay) * v / kInertiaDecayPerSecond), 0.0f, extent);
    pageScroll[p] = offset;
    scrollVelocity = float(decay * v);
    // The clamp returns its bounds exactly, so plain equality finds either end of the page. A page
    // with no extent stops at the first step.
    if (offset == 0.0f || offset == extent || std::fabs(decay * v) < kMinFlingSpeed) {
        scrollVelocity = 0.0f;
    }
    Relayout();
}

// Acts only when the showing state changes. Parameters are sent again on showing because
// OnHostParamChange updated no controls while the window was hidden.
void Editor::SetTelemetryActive(bool showing) {
    if (showing == windowActive) {
        return;
    }
    windowActive = showing;
    if (bridge.analysisBinding != nullptr) {
        TapRingSetActive(*static_cast<AnalysisTapRing*>(bridge.analysisBinding), showing);
    }
    if (showing) {
        frameInput = ShellFrameInput{};
        widgetHost->ResetModIndicators();
        // A zero time makes the next indicator step use the nominal 1/30 s instead of the whole
        // hidden span.
        lastIndicatorTime = TimePoint{};
        lastModReadTime = TimePoint{};
        stateDirty = true;
        SendCurrentParamValuesFromDelegate();
        return;
    }
    if (bridge.setAnalysisActive != nullptr) {
        bridge.setAnalysisActive(bridge.host, false);
    }
    ReleaseGestures();
    ResetPointerState();
    // Demand is withdrawn only if it was made, which keeps the true and false calls paired.
    if (telemetryDemand && bridge.getBenchState != nullptr) {
        bridge.getBenchState(bridge.userData, false);
    }
    telemetryDemand = false;
}

void Editor::UpdateTelemetryDemand() {
    const int skin = CurrentSkin();
    const bool demand =
        WantsLiveTelemetry(skin) && page == 0 && !chainView && !overlayOpen && IsWindowShowing();
    if (demand != telemetryDemand) {
        telemetryDemand = demand;
        if (bridge.getBenchState != nullptr) {
            bridge.getBenchState(bridge.userData, demand);
        }
        // Cleared on both changes, so a new bench session does not continue the last one's
        // history.
        diagnostics->Reset();
        benchHistory->Clear();
    }
    if (telemetryDemand && bridge.getTelemetry != nullptr) {
        bridge.getTelemetry(bridge.userData, diagnostics.get(), vizMaximized);
        // Zero or more replaces the plug-in's time before the history is updated; a negative value
        // leaves it alone.
        if (fixedTelemetryTime >= 0.0) {
            diagnostics->time = fixedTelemetryTime;
        }
        UpdateBenchModel(*benchHistory, *diagnostics);
    }
}

// The control's own rectangle is kept as its design position, and PlacementRect maps it afresh for
// each view size. The returned pointer is borrowed from the graphics.
qvg::Control* Editor::AddPlacement(qvg::Graphics* graphics, std::unique_ptr<qvg::Control> control, int pg,
                                   Predicate shownWhen, Predicate enabledWhen) {
    ControlPlacement p;
    p.design = control->GetRect();
    p.page = pg;
    p.shownWhen = std::move(shownWhen);
    p.enabledWhen = std::move(enabledWhen);
    p.control = graphics->AttachControl(std::move(control));
    // Holds only until the next VisibilityPass, which decides from page, predicates and scroll
    // position.
    if (pg != page && pg >= 0) {
        p.control->Hide(true);
    }
    placements.push_back(std::move(p));
    return placements.back().control;
}

// Some header controls are recognised by their design left edge alone, so moving one in the layout
// without changing the number here loses its special place. Those tests must come before the
// general header rule.
gfx::Rect Editor::PlacementRect(const ControlPlacement& p) const {
    const float W = viewWidth;
    const float L = layoutKey.width;
    const gfx::Rect d = p.design;
    const bool external = GetNamedValue("__externalAvailable") > 0.5;
    // At width 1400 with external input this control spans 894 to 1014 and the one designed at 900
    // spans 1020 to 1168. Without it, this one takes 1020 to 1168 itself.
    if (p.page == kPageHeader && d.left == 760) {
        if (W < 1100) {
            return {552, 12, 628, 40};
        }
        return external ? gfx::Rect{W - 506, 12, W - 386, 40} : gfx::Rect{W - 380, 12, W - 232, 40};
    }
    if (external) {
        if (p.page == kPageHeader && d.left == 900) {
            return W < 1100 ? gfx::Rect{400, 12, 548, 40} : gfx::Rect{W - 380, 12, W - 232, 40};
        }
        if (W < 1100) {
            if (p.page == kPageHeader && d.left == 48) {
                return {48, 12, 208, 40};
            }
            if (p.page == kPageHeader && d.left == 350) {
                return {214, 12, 240, 40};
            }
            if (p.page == kPageMaximizedHeader && d.left == 390) {
                return {254, 12, 390, 40};
            }
        }
    }
    if (p.page == kPageMaximizedHeader) {
        return d;
    }
    if (p.page == kPageHeader) {
        // Controls designed at 1000 or further right keep their distance from the right edge; in a
        // view narrower than the design the shift is negative.
        return d.left >= 1000 ? d.Offset(L - kDesignWidth, 0) : d;
    }
    if (p.page == kPageMain && p.sectionSlot >= 0) {
        return layoutKey.PlaceInSection(p.sectionSlot, d);
    }
    return SceneLayout::PlacePageControl(viewWidth, viewHeight, p.page, d);
}

// Relayout repeats these margins when it measures overflow, so both places must change together.
float Editor::PageViewportBottom(bool setup) const {
    if (setup) {
        return viewHeight - (viewWidth < 1100 ? 34.0f : 24.0f);
    }
    if (vizMaximized) {
        return layoutKey.height;
    }
    return layoutKey.height - (layoutKey.Compact() ? 150.0f : 16.0f);
}

// Works in passes: store size and layout key, measure each page's overflow, clamp the scroll
// offsets, then place controls and overlays. The order counts, since PlacementRect reads the key
// and the placing reads the clamped offsets.
void Editor::Relayout() {
    qvg::Graphics* g = GetUI();
    if (g == nullptr) {
        return;
    }
    viewWidth = float(g->Width());
    viewHeight = float(g->Height());
    layoutKey.width = viewWidth;
    layoutKey.height = viewHeight;
    layoutKey.visualMaximized = vizMaximized;
    layoutKey.layoutVariant = TruncatedInt(GetNamedValue("cloudEngineMode"));
    layoutKey.stretchHeadsLocked = GetNamedValue("stretchHeadsLocked") > 0.5;
    // Starting at zero keeps the extent of a page that fits from going negative, so the clamp
    // bounds below stay in order.
    pageScrollMax.fill(0.0f);
    const bool compact = layoutKey.Compact();
    // In the compact layout the bottom strip stays put: it adds nothing to the scroll range and is
    // not shifted by the offset.
    const auto compactStrip = [&](const ControlPlacement& p) {
        return compact && p.page == kPageMain && p.sectionSlot == kBottomStripSection;
    };
    for (const ControlPlacement& p : placements) {
        if (p.page < 0 || p.page >= kPageCount || compactStrip(p)) {
            continue;
        }
        const gfx::Rect r = PlacementRect(p);
        // On a compact main page 800 high the limit is 650, so a control ending at 900 asks for
        // 250 units of scroll. Other pages add 8 units of space below their last control.
        const float overflow = p.page == kPageMain
                                   ? r.bottom - (layoutKey.height - (compact ? 150.0f : 16.0f))
                                   : r.bottom - (viewHeight - (viewWidth < 1100 ? 34.0f : 24.0f)) + 8.0f;
        float& extent = pageScrollMax[std::size_t(p.page)];
        extent = std::max(extent, overflow);
    }
    if (vizMaximized) {
        // The clamp below then also returns this page's offset to 0, so it comes back at its top.
        pageScrollMax[0] = 0.0f;
    }
    for (int i = 0; i < kPageCount; ++i) {
        pageScroll[std::size_t(i)] = std::clamp(pageScroll[std::size_t(i)], 0.0f, pageScrollMax[std::size_t(i)]);
    }
    for (ControlPlacement& p : placements) {
        gfx::Rect r = PlacementRect(p);
        const bool maximizedVisual = p.page == kPageMain && p.sectionSlot == kVisualSection && vizMaximized;
        if (compactStrip(p) || p.page < 0 || maximizedVisual) {
            p.inView = true;
        } else {
            const float offset = p.page < kPageCount ? pageScroll[std::size_t(p.page)] : 0.0f;
            const float top = p.page == kPageSetup ? 146.0f : (vizMaximized ? 0.0f : 52.0f);
            const float bottom = PageViewportBottom(p.page == kPageSetup);
            // A control must lie wholly inside the viewport, give or take 0.1 for rounding; one
            // that is partly cut off gets hidden. With the top at 52, a control at 60 scrolled by
            // 10 sits at 50 and disappears.
            p.inView = r.top - offset >= top - 0.1f && r.bottom - offset <= bottom + 0.1f;
            r = r.Offset(0, -offset);
        }
        p.control->SetTargetAndDrawRects(r);
    }
    if (g->NControls() > 0) {
        g->GetControl(0)->SetTargetAndDrawRects(gfx::Rect::MakeWH(viewWidth, viewHeight));
    }
    for (int i = 0; i < kOverlayCount; ++i) {
        if (overlays[std::size_t(i)] != nullptr) {
            overlays[std::size_t(i)]->SetTargetAndDrawRects(OverlayRect(i));
        }
    }
    SyncFromPlugin();
    g->SetAllControlsDirty();
}

// A placement shows only if the maximized state, the chrome, its predicate and its page all allow
// it. Under an open overlay page controls stay visible but take no input, while both headers
// remain usable.
void Editor::VisibilityPass() {
    qvg::Graphics* g = GetUI();
    for (ControlPlacement& p : placements) {
        const int pg = p.page;
        const bool allowed = pg == kPageMaximizedHeader || !vizMaximized || (pg == kPageMain && p.sectionSlot == kVisualSection);
        // The gesture layer is exempt from the fade, so the visual can still be played when the
        // chrome is gone.
        const bool chrome = pg == kPageMaximizedHeader || chainView || !vizMaximized || chromeVisible || overlayOpen ||
                            p.control == gestureLayer;
        const bool pageShown = pg == kPageMaximizedHeader || pg == kPageHeader ||
                               ((pg == page || pg == kPageScrollUp || pg == kPageScrollDown) && p.inView);
        const bool shown = allowed && chrome && (!p.shownWhen || p.shownWhen()) && pageShown;
        const bool disabled = !shown || (overlayOpen && pg != kPageMaximizedHeader && pg != kPageHeader) ||
                              (p.enabledWhen && !p.enabledWhen());
        // A control disabled in mid-drag would go on holding the mouse, so its drag is ended
        // before it is hidden.
        if (disabled && g != nullptr && g->GetCapturedControl() == p.control) {
            g->ReleaseMouseCapture();
            p.control->OnMouseUp(0, 0, {});
            EndAllGestures();
        }
        p.control->Hide(!shown);
        p.control->SetDisabled(disabled);
    }
}

void Editor::ScrollBy(float delta) {
    if (overlayOpen || vizMaximized || GetUI() == nullptr) {
        return;
    }
    // Ends drags before the controls move from under the pointer. It also zeroes scrollVelocity,
    // so a caller that wants a fling must set it afterwards.
    ResetPointerState();
    const std::size_t p = std::size_t(std::clamp(page, 0, kPageCount - 1));
    pageScroll[p] = std::clamp(pageScroll[p] + delta, 0.0f, pageScrollMax[p]);
    Relayout();
}

void Editor::InvalidateAnimatedControls() {
    qvg::Graphics* g = GetUI();
    if (g == nullptr) {
        return;
    }
    // The picture is kept between frames: only what moves by itself is marked here; everything
    // else marks its own rectangle when it changes (a relayout or a scroll marks them all).
    ++redrawTick;
    const TimePoint now = Clock::now();
    if (dependentTextsStale_ && gestureParams.empty() &&
        Seconds(now - lastDependentRedraw_) >= kDependentRedrawSeconds) {
        // Labels and value texts of other controls follow a changed value: the whole view, paced,
        // once a drag has ended (the dragged control shows its own value meanwhile).
        g->SetAllControlsDirty();
        dependentTextsStale_ = false;
        lastDependentRedraw_ = now;
        return;
    }
    if (auto* scene = dynamic_cast<Scene*>(g->GetControl(0)); scene != nullptr && !scene->IsHidden()) {
        for (int i = 0; i < Scene::kAnimatedAreas; ++i) {
            g->SetDirtyRect(scene->AnimatedArea(i));
        }
    }
    // A ring that just faded out is drawn once more, gone.
    std::uint64_t ringsActive = 0;
    static_assert(kModIndicatorCount <= 64);
    for (int i = 0; i < kModIndicatorCount; ++i) {
        if (widgetHost->ModIndicatorFor(i).activity > 0) {
            ringsActive |= std::uint64_t(1) << i;
        }
    }
    // If target 3 was active last tick but is not now, the union is 8 | 0 = 8 and its knob is
    // redrawn; on the next tick both are 0.
    const std::uint64_t rings = ringsActive | ringsDrawn_;
    ringsDrawn_ = ringsActive;
    for (ControlPlacement& p : placements) {
        qvg::Control* c = p.control;
        if (c->IsHidden()) {
            continue;
        }
        // The gesture layer draws nothing itself: the visual under it is the scene's animated area.
        std::optional<std::uint64_t> key;
        if (c == ribbon) {
            key = static_cast<const Ribbon*>(c)->PictureKey(); // the main layout makes it a Ribbon
        } else if (const auto* waveform = dynamic_cast<Waveform*>(c)) {
            key = waveform->PictureKey();
        } else if (const auto* input = dynamic_cast<InputBlock*>(c)) {
            key = input->PictureKey();
        }
        if (key) {
            // The key last drawn is kept in the placement, so a ribbon, waveform or input block
            // whose picture stands still is not marked.
            if (*key != p.pictureKey) {
                p.pictureKey = *key;
                c->SetDirty();
            }
        } else if (rings) {
            // Controls that are neither kind of knob get target -1. The range check below also
            // keeps the shift under 64.
            const auto* knob = dynamic_cast<Knob*>(c);
            const auto* patchKnob = knob == nullptr ? dynamic_cast<PatchKnob*>(c) : nullptr;
            const int target = knob != nullptr        ? knob->ModTarget()
                               : patchKnob != nullptr ? patchKnob->ModTarget()
                                                      : -1;
            if (target >= 0 && target < kModIndicatorCount && (rings >> target & 1) != 0) {
                c->SetDirty(); // its ring moves or fades
            }
        }
    }
    if (overlayOpen && currentOverlay != nullptr && !currentOverlay->IsHidden()) {
        currentOverlay->SetDirty(); // panels show live levels and positions
    }
}

void Editor::ReadModSlots(TimePoint now) {
    // Every change of the slots reaches the editor with a refresh, which zeroes the time: without
    // one the text would only be built and parsed again to give the same slots.
    if (lastModReadTime != TimePoint{}) {
        return;
    }
    if (bridge.getStateJson != nullptr) {
        modSlots = ParseModSlots(bridge.getStateJson(bridge.userData));
    }
    lastModReadTime = now;
}

void Editor::StepModIndicators(TimePoint now) {
    // Limits the steps to 30 a second without losing time: a tick 20 ms after the last step leaves
    // the stamp alone, and the one at 40 ms steps by 0.04 s.
    const double dt = lastIndicatorTime == TimePoint{} ? kIndicatorStepSeconds : Seconds(now - lastIndicatorTime);
    if (dt < kIndicatorStepSeconds) {
        return;
    }
    // NaN marks a target nobody modulates: its ring fades out.
    std::array<float, kModIndicatorCount> values;
    values.fill(std::numeric_limits<float>::quiet_NaN());
    if (bridge.getReadout != nullptr) {
        for (int i = 0; i < kModIndicatorCount; ++i) {
            if (bridge.getReadout(bridge.userData, kReadoutModActive, i) > 0.5) {
                values[std::size_t(i)] = float(bridge.getReadout(bridge.userData, kReadoutModValue, i));
            }
        }
    }
    widgetHost->StepModIndicators(values, float(dt));
    lastIndicatorTime = now;
}

// SetTelemetryActive comes first because it updates windowActive, and a hidden window stops right
// after it. The repaint marks come last, so they see this tick's rings, layout and levels.
void Editor::IdleTick() {
    const TimePoint now = Clock::now();
    SetTelemetryActive(IsWindowShowing());
    if (!windowActive) {
        return;
    }
    ++idleTicks;
    if (scrollVelocity != 0.0f) {
        const double dt = Seconds(now - lastInertiaTime);
        lastInertiaTime = now;
        StepInertia(dt);
    }
    if (auto* skins = dynamic_cast<SkinPanel*>(overlays[std::size_t(kOverlaySkins)])) {
        skins->StepInertia(Seconds(now - lastIdleTime));
    }
    lastIdleTime = now;
    ReadModSlots(now);
    StepModIndicators(now);
    UpdateChromeFade(now);
    SyncFromPlugin();
    const int skin = CurrentSkin();
    const bool feedWanted = IsLiveFrameSkin(skin) && page == 0 && !chainView && !overlayOpen;
    // Told on each showing tick, and before the ring is read below, so the feed has been switched
    // off by the time the editor reads the ring itself.
    if (bridge.setAnalysisActive != nullptr) {
        bridge.setAnalysisActive(bridge.host, feedWanted);
    }
    // Scope capture: with the feed off the analysis ring is the editor's to read (at most one
    // ring's worth a tick); without pending frames the waves decay and the level falls.
    int count = 0;
    if (!feedWanted && bridge.analysisBinding != nullptr) {
        auto& ring = *static_cast<AnalysisTapRing*>(bridge.analysisBinding);
        static_assert(ScopeScratch::kFrames == kAnalysisTapFrames);
        count = CaptureRingRead(ring, scopeScratch_->left.data(), scopeScratch_->right.data(), ScopeScratch::kFrames,
                                false);
        for (int k = 0; k < count; ++k) {
            // Left and right are interleaved: frame k lands at 2k and 2k + 1, so frames needs room
            // for twice kFrames values.
            scopeScratch_->frames[std::size_t(2 * k)] = scopeScratch_->left[std::size_t(k)];
            scopeScratch_->frames[std::size_t(2 * k + 1)] = scopeScratch_->right[std::size_t(k)];
        }
    }
    // frameInput.time still holds the previous tick's time, so the difference is this tick's step.
    // The clamp bounds it after a long pause.
    const double dt = std::clamp(Seconds(now - createdTime) - frameInput.time, 0.0, kMaxLevelStep);
    visualLayer.ReadOutputFrames(count > 0 ? scopeScratch_->frames.data() : nullptr, count, float(dt));
    // The figure reads the tap's frames while the feed is off and the last pulled frame's
    // waveform bins while it is on.
    const auto& bins = visualLayer.Frame().waveformBins;
    if (count == 0 && feedWanted && !bins.empty()) {
        // The bins are copied in the same interleaved form and cut to the scratch size, so the
        // level update takes either source.
        count = int(std::min(bins.size(), std::size_t(ScopeScratch::kFrames)));
        for (int k = 0; k < count; ++k) {
            scopeScratch_->frames[std::size_t(2 * k)] = bins[std::size_t(k)].first;
            scopeScratch_->frames[std::size_t(2 * k + 1)] = bins[std::size_t(k)].second;
        }
    }
    UpdateVisualLevel(figureInput, count > 0 ? scopeScratch_->frames.data() : nullptr, count, float(dt));
    frameInput.level = visualLayer.Input().level;
    if (bridge.getActiveNotes != nullptr) {
        frameInput.notes = bridge.getActiveNotes(bridge.userData);
    } else {
        frameInput.notes = ActiveNoteList{};
        frameInput.notes.valid = 0;
    }
    // Must come after dt has used the previous value.
    frameInput.time = Seconds(Clock::now() - createdTime);
    UpdateTelemetryDemand();
    // A wheel has no release event, so its gestures are ended here by age.
    widgetHost->EndStaleWheelGestures(EditorWidgetHost::Clock::now());
    if (qvg::Graphics* g = GetUI(); g != nullptr && g->GetCapturedControl() == nullptr) {
        // With nothing captured the pointer holds no control, so a ribbon or visual gesture whose
        // mouse-up got lost ends here at the next tick.
        ReleaseGestures();
    }
    InvalidateAnimatedControls();
}

} // namespace qvskia
