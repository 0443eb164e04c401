#pragma once
// The object behind one open editor window: the parameter mirror and gesture bookkeeping, the
// view modes and overlays, the control placements of the main view and the idle tick's state.
// It reaches the plug-in only through its copy of the bridge and the gesture calls. UI thread.
#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bridge/editor_bridge.h"
#include "bridge/editor_size.h"
#include "bridge/file_purpose.h"
#include "content/mod_slot.h"
#include "editor/frame_pacer.h"
#include "editor/input_clock.h"
#include "editor/scene_layout.h"
#include "framework/graphics/editor_delegate.h"
#include "framework/graphics/graphics.h"
#include "framework/graphics/platform_window.h"
#include "skins/canvas/signal_flow_frame.h"
#include "skins/framework/visual_skin_layer.h"
#include "telemetry/bench_history.h"
#include "telemetry/diagnostics_snapshot.h"

namespace qvskia {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;

inline constexpr int kParamCount = 71;
inline constexpr int kMinWidth = editor_size::kMinWidth, kMaxWidth = editor_size::kMaxWidth;
inline constexpr int kMinHeight = editor_size::kMinHeight, kMaxHeight = editor_size::kMaxHeight;
inline constexpr int kFramesPerSecond = 30;
inline constexpr int kOverlayCount = 10;
inline constexpr int kPageCount = 6;
inline constexpr int kBenchSkin = 17;

// Pages of a placement (see Editor::PlacementRect).
inline constexpr int kPageMaximizedHeader = -5;
inline constexpr int kPageScrollUp = -3;
inline constexpr int kPageScrollDown = -4;
inline constexpr int kPageHeader = -2;
inline constexpr int kPageMain = 0;
inline constexpr int kPageSetup = 1;

using Predicate = std::function<bool()>;

struct ControlPlacement {
    qvg::Control* control = nullptr;
    int page = kPageMain;
    Predicate shownWhen; // empty: always
    Predicate enabledWhen;
    gfx::Rect design;
    bool inView = true;
    int sectionSlot = -1;
    std::uint64_t pictureKey = 0; // a control that moves by itself: what it showed at the last tick
};

// The visual's per-frame input as far as the shell fills it: clock, level and active notes.
struct ShellFrameInput {
    double time = 0.0;
    float level = 0.0f;
    ActiveNoteList notes{};
};

class EditorWidgetHost;

class Editor final : public qvg::EditorDelegate {
public:
    // The panel of an overlay index, made on first use with its rectangle; null when it cannot be
    // made. The panel issues fill these in; an index without a maker opens nothing.
    using OverlayMaker = std::function<std::unique_ptr<qvg::Control>(Editor& editor, const gfx::Rect& rect)>;

    Editor(const EditorBridge& bridge, int width, int height);
    ~Editor() override;

    // Gestures (the host's plug-in hears of each parameter at most one begin and its end).
    void BeginInformHostOfParamChangeFromUI(int index) override;
    void SendParameterValueFromUI(int index, double normalized) override;
    void EndInformHostOfParamChangeFromUI(int index) override;
    bool EditorResizeFromUI(int width, int height, bool needsPlatformResize) override;
    std::unique_ptr<qvg::Graphics> CreateGraphics() override;
    void LayoutUI(qvg::Graphics* graphics) override;

    // Entry-point work (the flat functions call these).
    void OnHostParamChange(int index, double normalized);
    void ResizeFromHost(int width, int height);
    void SetScaleFromHost(float scale);
    void IdleTick();
    void Refresh();

    double GetNamedValue(const char* name, int slot = -1) const;
    void SetNamedValue(const char* name, double value, int slot = -1);
    std::string QueryStatus(const char* topic) const;
    bool IsWindowShowing() const;
    std::function<bool()> windowShowing; // without a platform window: the answer; empty: showing
    // The window procedure: sees every input event before the graphics; true when it used it.
    bool FilterWindowEvent(const platform::WindowEvent& event);
    // One frame when something changed and the pacer lets it: make the window's context current,
    // draw, show. Nothing while the window is wholly covered.
    void DrawFrame();
    FramePacer framePacer{kFramesPerSecond};

    // A control's popup menu: at once, or while a touch is being handed to the graphics, kept
    // until that finger lifts within 6 design units of where it asked (else dropped).
    void OpenControlMenu(qvg::Control& owner, qvg::PopupMenu& menu, const gfx::Rect& anchor);
    // Hands one touch to the graphics as the press, drag or release of the control under it (one
    // finger at a time: others are ignored until it lifts); true when a kept menu opens now.
    bool HandleTouchPoint(const platform::WindowEvent& touch);
    // Opens the kept menu unless its control has been hidden or disabled meanwhile.
    void OpenDeferredMenu();

    void ReleaseGestures();
    void EndAllGestures();
    void ResetPointerState();

    void ShowOverlay(int index, int argument);
    void CloseOverlay();
    gfx::Rect OverlayRect(int index) const;
    void SetOverlayMaker(int index, OverlayMaker maker);

    void SyncFromPlugin();
    void ToggleChainDiagram();
    void ToggleVizMaximized();
    bool UpdateChromeFade(TimePoint now);
    void StepInertia(double dt);
    void SetTelemetryActive(bool showing);
    void UpdateTelemetryDemand();

    qvg::Control* AddPlacement(qvg::Graphics* graphics, std::unique_ptr<qvg::Control> control, int page,
                               Predicate shownWhen = {}, Predicate enabledWhen = {});
    gfx::Rect PlacementRect(const ControlPlacement& placement) const;
    void Relayout();
    void ScrollBy(float delta);
    float PageViewportBottom(bool setup) const;
    void InvalidateAnimatedControls();
    // The idle tick's modulation reads: the slots once after a refresh (the time is then zero), and
    // one step of the 52 target rings at most every 1/30 s.
    void ReadModSlots(TimePoint now);
    void StepModIndicators(TimePoint now);

    // The selected skin in the visual's rect, once a drawn frame (the main scene calls it); the
    // byte goes on to the Signal Bench.
    void DrawVisualSkinLayer(gfx::Canvas* canvas, const gfx::Rect& rect, std::uint8_t benchByte);
    // Switches the visual's skin with the window's GL context current (a press on the visual).
    void ActivateVisualSkin(int index);
    // Releases every skin renderer with the context current (the editor's teardown).
    void ReleaseVisualSkins();

    const EditorBridge& Bridge() const { return bridge; }
    bool InGesture(int index) const { return gestureParams.count(index) != 0; }
    int CurrentSkin() const;

    // State the scene, widgets and panels read (and some write).
    EditorBridge bridge;
    int page = 0;
    int requestedWidth, requestedHeight;
    void* window = nullptr;
    std::unique_ptr<qvg::PlatformWindow> platformWindow;
    bool modalActive = false;
    bool touchForwarding = false; // a touch is being handed to the graphics right now
    struct TouchTracking {
        qvg::Control* menuControl = nullptr; // a kept menu request
        qvg::PopupMenu* menu = nullptr;
        gfx::Rect menuAnchor;
        int touchId = -1; // the finger being handed over
        int menuTouchId = -1; // the finger that asked for the menu
        float x = 0, y = 0; // current touch position, design units
        float menuX = 0, menuY = 0; // where the menu was asked for
    } touch;
    bool fileDialogOpen = false; // a panel's native file dialog is up
    // The plug-in's grant of the paths the panels' dialogs return (EditorSetPathGrant).
    GrantChosenPath grantChosenPath;
    int redrawTick = 0;
    std::vector<ControlPlacement> placements;
    float viewWidth = 1100.0f, viewHeight = 700.0f;
    SceneLayout layoutKey;
    int bottomTab = 0;
    bool bottomTabChosen = false, wasCompact = false;
    std::array<float, kPageCount> pageScroll{}, pageScrollMax{};
    float scrollVelocity = 0.0f;
    TimePoint lastInertiaTime{};
    TimePoint lastIdleTime{}; // the skin panel's fling steps by the time between ticks
    std::set<int> gestureParams;
    std::map<int, double> heldHostValues;
    std::array<double, 6> tuningCache{-999, -999, -999, -999, -999, -999};
    qvg::Control* ribbon = nullptr;
    qvg::Control* gestureLayer = nullptr; // the HeroGesture over the visual
    qvg::Control* skinsButton = nullptr;
    qvg::Control* expandButton = nullptr;
    qvg::Control* pingPongButton = nullptr;
    std::unique_ptr<EditorWidgetHost> widgetHost; // the widgets of the main view and the panels use it
    InputClock inputClock;                        // the stamps of the window events handled
    bool vizMaximized = false;
    bool chromeVisible = true;
    float chromeAlpha = 1.0f;
    TimePoint lastActivityTime;
    qvg::Control* currentOverlay = nullptr;
    bool overlayOpen = false;
    int menuLoopDepth = 0;
    bool chainView = false;
    std::vector<qvg::Control*> overlays;
    bool stateDirty = true;
    // The modulation slots as last read from the state (every 0.067 s; a zero time forces a read).
    ModSlots modSlots{};
    TimePoint lastModReadTime{};
    TimePoint lastIndicatorTime{}; // zero: never stepped
    ShellFrameInput frameInput;
    VisualSkinLayer visualLayer;
    // The resonator figure's level and waves: the skins' record lets them fall while the feed is
    // on, the figure follows the output either way.
    VisualFrameInput figureInput;
    // Skin 48's frame, rebuilt for each of its draws.
    std::unique_ptr<SignalFlowFrame> signalFlowFrame = std::make_unique<SignalFlowFrame>();
    bool telemetryDemand = false;
    // The Signal Bench's view of the instrument, filled once a frame while the demand lasts.
    std::unique_ptr<DiagnosticsSnapshot> diagnostics = std::make_unique<DiagnosticsSnapshot>();
    std::unique_ptr<BenchHistory> benchHistory = std::make_unique<BenchHistory>();
    double fixedTelemetryTime = -1.0; // >= 0: replaces the snapshot's time (tests, screenshots)
    bool windowActive = true;
    std::uint64_t idleTicks = 0;
    TimePoint createdTime;

private:
    void ApplyHostValue(int index, double normalized);
    void VisibilityPass();

    std::array<OverlayMaker, kOverlayCount> overlayMakers_;
    // A parameter moved: texts of other controls that read it are drawn again within this time.
    static constexpr double kDependentRedrawSeconds = 0.25;
    bool dependentTextsStale_ = false;
    TimePoint lastDependentRedraw_{};
    std::uint64_t ringsDrawn_ = 0; // the modulation targets whose rings the picture shows
    // The idle tick's reads of the analysis ring (one ring's worth), made once.
    struct ScopeScratch {
        static constexpr int kFrames = 8192; // the analysis ring's size
        std::array<float, kFrames> left{}, right{};
        std::array<float, 2 * kFrames> frames{}; // interleaved
    };
    std::unique_ptr<ScopeScratch> scopeScratch_ = std::make_unique<ScopeScratch>();
};

} // namespace qvskia
