/*
 * Runs the standalone's window: a menu bar on top, the plug-in's editor below it, and a second
 * window, the layer, that covers both while a menu, the preferences or a message is open. Run is
 * the loop: it hands events to HandleWindowEvent or HandleLayerEvent, calls Tick periodically and
 * closes the layer once nothing needs it. Handlers change menu_, preferences_ and messages_, and
 * the drawing methods show that state. The window and the layer each have a graphics context, so
 * the right one must be made current before drawing.
 */
#include "app/main_window.h"

#include "app/app_host.h"
#include "app/app_style.h"
#include "app/window_capture.h"
#include "bridge/editor_size.h"
#include "gfx/canvas.h"
#include "gfx/gpu_context.h"
#include "gfx/image.h"
#include "gfx/surface.h"
#include "platform/x11_window.h"
#include "platform/x11_window_tools.h"
#include "plugin/quorvel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace {

constexpr unsigned long kKeyComma = 0x002c;
constexpr unsigned long kKeyS = 0x0073;
constexpr unsigned long kKeyEscape = 0xff1b;
constexpr unsigned long kKeyReturn = 0xff0d;
constexpr unsigned long kKeyPadEnter = 0xff8d;
constexpr unsigned kShiftMask = 1;
constexpr unsigned kControlMask = 4;
// Longest wait on the layer's events while it is open. Run polls the main window only after that
// wait, so a larger value makes that window's events come later.
constexpr int kLayerWaitMs = 8;

// Opens a file with the desktop's handler, without a shell: the path is one argument.
void OpenWithDesktop(const std::string& path) {
    const char* argv[] = {"xdg-open", path.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char* const*>(argv), environ) == 0) {
        // Reaped on a thread of its own so no zombie stays behind.
        std::thread([pid] {
            int status = 0;
            waitpid(pid, &status, 0);
        }).detach();
    }
}

} // namespace

// Both references are kept for the window's whole life, so the host and the plug-in must outlive
// it.
MainWindow::MainWindow(AppHost& host, Quorvel& plugin) : host_(host), plugin_(plugin) {
}

std::unique_ptr<MainWindow> MainWindow::Create(AppHost& host, Quorvel& plugin, std::string* error) {
    std::unique_ptr<MainWindow> window(new MainWindow(host, plugin));
    // A half-opened window is destroyed here, so the destructor has to cope with members that Open
    // did not reach.
    if (!window->Open(error)) {
        return nullptr;
    }
    return window;
}

bool MainWindow::Open(std::string* error) {
    // The screen scale decides the editor's pixel size before the window takes its size from it.
    platform::WindowOptions probe;
    probe.width = plugin_.EditorWidth();
    probe.height = plugin_.EditorHeight() + barHeight_;
    probe.title = kTitle;
    // The scale is read through this window's display connection, so the window is first made at a
    // provisional size and resized further down.
    window_ = platform::X11Window::Create(probe, error);
    if (window_ == nullptr) {
        return false;
    }
    void* display = window_->NativeDisplay();
    scale_ = platform::ReadScreenScale(display);
    // The plug-in must know the scale before EditorWidth and EditorHeight are asked again, and
    // barHeight_ must be in pixels before it is added to the height.
    plugin_.SetScreenScale(scale_);
    barHeight_ = int(std::lround(MenuBar::kHeight * scale_));

    int width = plugin_.EditorWidth();
    int height = plugin_.EditorHeight() + barHeight_;
    const platform::ScreenArea work = platform::WorkArea(display);
    // A large editor is cut to the work area, and the window is then centred in it: 1000 pixels in
    // a work area 1920 wide start 460 from its left edge.
    width = std::min(width, work.width);
    height = std::min(height, work.height);
    const int left = work.x + (work.width - width) / 2;
    const int top = work.y + (work.height - height) / 2;
    platform::SetWindowClass(display, window_->NativeWindow(), "quorvel", "Quorvel");
    // The editor's limits are in unscaled units, hence the factor; barHeight_ is already in pixels
    // and is added as it is.
    platform::SetSizeLimits(display, window_->NativeWindow(), int(editor_size::kMinWidth * scale_),
                            int(editor_size::kMinHeight * scale_) + barHeight_,
                            int(editor_size::kMaxWidth * scale_),
                            int(editor_size::kMaxHeight * scale_) + barHeight_);
    platform::MoveResizeWindow(display, window_->NativeWindow(), left, top, width, height);
    // The two shortcuts are grabbed so that they reach this window even while the focus is in the
    // editor's own window.
    platform::GrabKey(display, window_->NativeWindow(), kKeyComma, kControlMask);
    platform::GrabKey(display, window_->NativeWindow(), kKeyS, kControlMask | kShiftMask);

    window_->MakeCurrent();
    gpu_ = gfx::GpuContext::Make(error);
    if (gpu_ == nullptr) {
        return false;
    }
    surface_ = gfx::Surface::WrapFramebuffer(gpu_.get(), 0, width, height);
    editorWidth_ = width;
    editorHeight_ = height - barHeight_;
    OpenEditor();

    if (!host_.screenshotPath.empty()) {
        screenshotAt_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(kScreenshotDelayMs);
        screenshotPending_ = true;
    }
    return true;
}

MainWindow::~MainWindow() {
    // Children go before their parent: the editor's container and the layer lie inside window_,
    // which is freed last, as a member after this body.
    CloseEditor();
    layerSurface_.reset();
    layerBackdrop_.reset();
    if (layer_ != nullptr) {
        layer_->MakeCurrent();
        layerGpu_.reset();
        layer_.reset();
    }
    if (window_ != nullptr) {
        window_->MakeCurrent();
        surface_.reset();
        gpu_.reset();
    }
}

void MainWindow::OpenEditor() {
    void* display = window_->NativeDisplay();
    container_ = platform::CreateContainerWindow(display, window_->NativeWindow(), 0, barHeight_,
                                                 editorWidth_, editorHeight_);
    void* view = plugin_.OpenWindow(reinterpret_cast<void*>(container_));
    // An editor that made no window of its own (it may hand back the parent) leaves the area to the
    // window, which draws what the editor offers in its place.
    nativeEditor_ = view != nullptr && view != reinterpret_cast<void*>(container_);
    if (!nativeEditor_) {
        platform::DestroyContainerWindow(display, container_);
        container_ = 0;
    }
    // Open may have cut the area to the screen, and then the plug-in learns the real size here.
    if (editorWidth_ != plugin_.EditorWidth() || editorHeight_ != plugin_.EditorHeight()) {
        plugin_.OnParentWindowResize(editorWidth_, editorHeight_);
    }
}

// Called by Run at its end and again by the destructor. container_ at 0 prevents a second destroy,
// but plugin_.CloseWindow runs both times and must accept that. The plug-in closes its window
// before the container around it goes.
void MainWindow::CloseEditor() {
    plugin_.CloseWindow();
    if (container_ != 0 && window_ != nullptr) {
        platform::DestroyContainerWindow(window_->NativeDisplay(), container_);
        container_ = 0;
    }
}

void MainWindow::LayoutEditor(int width, int height) {
    editorWidth_ = width;
    editorHeight_ = std::max(1, height - barHeight_);
    window_->MakeCurrent();
    gpu_->MakeCurrent();
    // The surface is wrapped for one fixed size, so each resize needs a new one.
    surface_ = gfx::Surface::WrapFramebuffer(gpu_.get(), 0, width, height);
    if (container_ != 0) {
        platform::MoveResizeWindow(window_->NativeDisplay(), container_, 0, barHeight_, editorWidth_,
                                   editorHeight_);
    }
    plugin_.OnParentWindowResize(editorWidth_, editorHeight_);
    if (layer_ != nullptr) {
        platform::MoveResizeWindow(layer_->NativeDisplay(), layer_->NativeWindow(), 0, 0, width, height);
    }
    dirty_ = true;
}

// messages_ is a stack: the newest is drawn and answered first, and the ones below it follow as it
// is closed.
void MainWindow::ShowMessage(const std::string& text, const std::string& title) {
    messages_.push_back({MessageBox(title, text, MessageBox::Buttons::Ok), nullptr});
    if (ticks_ > 0) {
        OpenLayer();
    } // before the first frame the layer waits for the editor to draw, so its still shows the editor
}

void MainWindow::Run(const std::atomic<bool>* quit) {
    auto nextTick = std::chrono::steady_clock::now();
    platform::WindowEvent event;
    while (!closed_) {
        if (quit != nullptr && quit->load()) {
            break;
        }
        while (!closed_ && window_->PollEvent(&event)) {
            HandleWindowEvent(event);
        }
        while (!closed_ && layer_ != nullptr && layer_->PollEvent(&event)) {
            HandleLayerEvent(event);
        }
        // An idle layer is closed here rather than in an event handler, which would lose the
        // window it is working on.
        CloseLayerWhenIdle();
        const auto now = std::chrono::steady_clock::now();
        if (now >= nextTick) {
            Tick();
            // A late tick is not made up for: with a period of, say, 20 ms, a tick due at 100 and
            // run at 150 sets the next to 150, not 120, and the missed ones are dropped.
            nextTick = std::max(nextTick + std::chrono::milliseconds(kIdlePeriodMs), now);
        }
        if (screenshotPending_ && std::chrono::steady_clock::now() >= screenshotAt_) {
            screenshotPending_ = false;
            DrawWindow();
            CaptureEditor(host_.screenshotPath); // no message: the run ends whatever the result
            closed_ = true;
        }
        if (closed_) {
            break;
        }
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(nextTick -
                                                                          std::chrono::steady_clock::now());
        // A tick already due gives a negative wait, taken as 0. The upper bound brings the loop
        // back to the quit flag about once a period even when no event comes.
        int waitMs = int(std::clamp<long long>(wait.count(), 0, kIdlePeriodMs));
        if (layer_ != nullptr) {
            layer_->WaitEvent(std::min(waitMs, kLayerWaitMs));
            waitMs = 0;
        }
        window_->WaitEvent(waitMs);
    }
    CloseEditor();
}

void MainWindow::Tick() {
    if (host_.CheckAudioStream()) {
        dirty_ = true;
        if (preferences_ != nullptr) {
            preferences_->OnStreamLost();
        }
    }
    plugin_.OnIdle();
    ++ticks_;
    // With a native editor this window draws only the menu bar, so it can wait for dirty_. The
    // status page shows device state that changes without an event, so it is drawn on each tick.
    if (!nativeEditor_ || dirty_) {
        DrawWindow();
    }
    // Messages queued before Run wait for the second tick, so OnIdle has run twice before
    // OpenLayer takes its still of the window.
    if (layer_ == nullptr && !messages_.empty() && ticks_ > 1) {
        OpenLayer();
    }
    if (layer_ != nullptr) {
        DrawLayer();
    }
}

bool MainWindow::HandleShortcut(const platform::WindowEvent& e) {
    if (e.type != platform::WindowEvent::Type::kKeyDown) {
        return false;
    }
    const bool control = (e.modifiers & platform::WindowEvent::kControl) != 0;
    const bool shift = (e.modifiers & platform::WindowEvent::kShift) != 0;
    if (control && !shift && e.key == kKeyComma) {
        menu_.Close();
        RunCommand(MenuBar::kPreferences);
        return true;
    }
    // Shift can turn the key symbol into the capital letter, so both are accepted.
    if (control && shift && (e.key == kKeyS || e.key == 'S')) {
        SaveScreenshotToTemp();
        return true;
    }
    return false;
}

void MainWindow::HandleWindowEvent(const platform::WindowEvent& e) {
    using T = platform::WindowEvent::Type;
    if (HandleShortcut(e)) {
        return;
    }
    // The layer covers the window from its top left corner, so the event's coordinates hold for
    // both.
    if (layer_ != nullptr && (e.type == T::kKeyDown || e.type == T::kMouseDown)) {
        // Keys while the focus stays beneath the modal layer, and a press that came before it was mapped.
        HandleLayerEvent(e);
        return;
    }
    switch (e.type) {
    case T::kClose:
        closed_ = true;
        return;
    case T::kResize:
        LayoutEditor(e.width, e.height);
        return;
    case T::kExpose:
        dirty_ = true;
        return;
    case T::kMouseDown:
        if (e.button == 1 && layer_ == nullptr && Units(e.y) < MenuBar::kHeight) {
            menu_.Press(Units(e.x), Units(e.y));
            // The dropdown hangs over the editor, so it is drawn on the layer, not in this window.
            if (menu_.IsOpen()) {
                OpenLayer();
            }
        }
        return;
    default:
        return;
    }
}

void MainWindow::HandleLayerEvent(const platform::WindowEvent& e) {
    using T = platform::WindowEvent::Type;
    if (HandleShortcut(e)) {
        return;
    }
    // Hit tests and drawing share unscaled units: at a scale of 2, a layer 1600 pixels wide is 800
    // units.
    const float w = Units(float(layer_->Width()));
    const float h = Units(float(layer_->Height()));
    const float x = Units(e.x);
    const float y = Units(e.y);
    const bool confirm = e.key == kKeyReturn || e.key == kKeyPadEnter;
    const bool escape = e.key == kKeyEscape;
    // A break goes on to the end of the method, where an ended dialog is cleared and the layer
    // redrawn; a return skips both.
    switch (e.type) {
    case T::kClose:
        closed_ = true;
        return;
    case T::kExpose:
        break;
    case T::kMouseMove:
        menu_.Hover(x, y);
        if (preferencesView_ != nullptr) {
            preferencesView_->Move(x, y);
        }
        break;
    case T::kWheel:
        if (preferencesView_ != nullptr && messages_.empty()) {
            preferencesView_->Wheel(e.wheelDy);
        }
        break;
    case T::kMouseDown:
        if (e.button != 1) {
            return;
        }
        if (!messages_.empty()) {
            const MessageBox::Answer answer = messages_.back().box.Press(x, y, w, h);
            if (answer != MessageBox::Answer::None) {
                // The callback is moved out and its message removed before it runs, so that a
                // message it queues itself is not the one popped.
                auto done = std::move(messages_.back().onAnswer);
                messages_.pop_back();
                if (done) {
                    done(answer);
                }
            }
        } else if (preferencesView_ != nullptr) {
            preferencesView_->Press(x, y, w, h);
        } else if (menu_.IsOpen()) {
            RunCommand(menu_.Press(x, y));
        }
        break;
    case T::kKeyDown:
        if (!confirm && !escape) {
            return;
        }
        if (!messages_.empty()) {
            const MessageBox::Answer answer = messages_.back().box.Key(confirm);
            auto done = std::move(messages_.back().onAnswer);
            messages_.pop_back();
            if (done) {
                done(answer);
            }
        } else if (preferencesView_ != nullptr) {
            preferencesView_->Key(confirm, escape);
        } else if (escape) {
            menu_.Close();
        }
        break;
    default:
        return;
    }
    // A press or key may have ended the dialog. Only an OK saves the settings, and the view is
    // freed first because it was built on a reference to the dialog.
    if (preferences_ != nullptr && preferences_->GetState() != PreferencesDialog::State::Open) {
        if (preferences_->GetState() == PreferencesDialog::State::EndedOk) {
            host_.SaveSettings();
        }
        preferencesView_.reset();
        preferences_.reset();
    }
    DrawLayer();
}

void MainWindow::RunCommand(MenuBar::Command command) {
    switch (command) {
    case MenuBar::kPreferences:
        OpenPreferences();
        return;
    case MenuBar::kQuit:
        closed_ = true;
        return;
    case MenuBar::kNone:
        return;
    }
}

void MainWindow::OpenPreferences() {
    if (preferences_ != nullptr) {
        return;
    }
    preferences_ = std::make_unique<PreferencesDialog>(host_);
    preferencesView_ = std::make_unique<PreferencesView>(*preferences_);
    OpenLayer();
}

bool MainWindow::CaptureEditor(const std::string& path) {
    // The bar is left out: the picture begins barHeight_ pixels down.
    return CaptureWindowPng(window_->NativeDisplay(), window_->NativeWindow(), 0, barHeight_, editorWidth_,
                            editorHeight_, path);
}

void MainWindow::SaveScreenshotToTemp() {
    DrawWindow();
    const std::string path = ScreenshotFileName(std::time(nullptr));
    if (!CaptureEditor(path)) {
        ShowMessage("Failed to save screenshot", "Error");
        return;
    }
    // Queued directly, not through ShowMessage, because it needs a callback. That holds a copy of
    // path, since the answer comes after this method has returned.
    messages_.push_back({MessageBox("Screenshot Saved", "Screenshot saved to:\n" + path + "\n\nOpen it?",
                                    MessageBox::Buttons::YesNo),
                         [path](MessageBox::Answer answer) {
                             if (answer == MessageBox::Answer::Yes) {
                                 OpenWithDesktop(path);
                             }
                         }});
    OpenLayer();
}

// A child window lies above what its parent draws, and the editor may be one, so menus and dialogs
// need a window of their own on top. A still of the main window serves as its background.
void MainWindow::OpenLayer() {
    if (window_ == nullptr) {
        return; // messages before the window opened are shown once it is
    }
    if (layer_ != nullptr) {
        DrawLayer();
        return;
    }
    // Drawn and captured before the layer exists, so the still is up to date and does not show the
    // layer itself.
    DrawWindow();
    std::vector<std::uint8_t> still;
    const int width = window_->Width();
    const int height = window_->Height();
    platform::CaptureWindowRgba(window_->NativeDisplay(), window_->NativeWindow(), 0, 0, width, height,
                                still);

    platform::WindowOptions options;
    options.width = width;
    options.height = height;
    options.parent = window_->NativeWindow();
    std::string error;
    layer_ = platform::X11Window::Create(options, &error);
    if (layer_ == nullptr) {
        std::fprintf(stderr, "Quorvel: cannot open a dialog: %s\n", error.c_str());
        return;
    }
    layer_->MakeCurrent();
    layerGpu_ = gfx::GpuContext::Make(&error);
    if (layerGpu_ == nullptr) {
        // Elsewhere a non-null layer_ stands for a complete layer with its context and surface, so
        // a half-made one is dropped.
        layer_.reset();
        return;
    }
    layerSurface_ = gfx::Surface::WrapFramebuffer(layerGpu_.get(), 0, width, height);
    // The layer takes the keys (Escape, Return) from whichever window had them, the editor's included.
    focusBeforeLayer_ = platform::FocusedWindow(window_->NativeDisplay());
    platform::FocusWindow(layer_->NativeDisplay(), layer_->NativeWindow());
    if (!still.empty()) {
        layerBackdrop_ =
            gfx::Image::MakeFromPixels(gfx::ImageInfo::Make(width, height, gfx::ColorType::kRGBA_8888),
                                       still.data(), std::size_t(width) * 4);
    }
    DrawLayer();
}

void MainWindow::CloseLayerWhenIdle() {
    if (layer_ == nullptr || menu_.IsOpen() || preferences_ != nullptr || !messages_.empty()) {
        return;
    }
    layer_->MakeCurrent();
    layerGpu_->MakeCurrent();
    layerBackdrop_.reset();
    layerSurface_.reset();
    layerGpu_.reset();
    layer_.reset();
    platform::FocusWindow(window_->NativeDisplay(),
                          focusBeforeLayer_ != 0 ? focusBeforeLayer_ : window_->NativeWindow());
    focusBeforeLayer_ = 0;
    dirty_ = true;
}

void MainWindow::DrawWindow() {
    using namespace app_style;
    // Drawing the layer leaves its context current, so it is switched back on each call.
    window_->MakeCurrent();
    gpu_->MakeCurrent();
    gfx::Canvas& canvas = *surface_->GetCanvas();
    const float w = Units(float(window_->Width()));
    canvas.Clear(kWindowColor);
    canvas.Save();
    canvas.Scale(scale_, scale_);
    menu_.DrawBar(canvas, w);
    if (!nativeEditor_) {
        // The editor has no window of its own in this build: a status page in its place.
        const gfx::Rect area = gfx::Rect::MakeXYWH(0, MenuBar::kHeight, w, Units(float(editorHeight_)));
        const float cx = area.CenterX();
        const float cy = area.CenterY();
        const gfx::Font title = UiFont(40.0f, true);
        DrawLabel(canvas, kTitle, cx - title.MeasureText(kTitle) * 0.5f, cy - 40, title, kTextColor);
        std::string audio;
        // Tested first, since the missing device is then intended and not a failure to report.
        if (host_.noIo || !host_.screenshotPath.empty()) {
            audio = "No audio or MIDI devices (--no-io)";
        } else if (host_.Device() == nullptr) {
            audio = "No audio device";
        } else if (host_.AudioLost()) {
            audio = "Audio stopped";
        } else {
            audio = std::string(AudioDriverName(host_.settings.driver)) + "  " +
                    host_.activeSettings.outputDevice + "  " + std::to_string(host_.SampleRate()) + " Hz  " +
                    std::to_string(host_.StreamBufferSize()) + " frames";
        }
        const auto port = [this](MidiDirection direction, const std::string& name) {
            return name == "off" || host_.MidiPortConnected(direction) ? name : name + " (not connected)";
        };
        const std::string midi =
            "MIDI in: " + port(MidiDirection::Input, host_.settings.midiInputPort) +
            "    MIDI out: " + port(MidiDirection::Output, host_.settings.midiOutputPort);
        const gfx::Font font = UiFont(15.0f);
        DrawLabel(canvas, audio, cx - font.MeasureText(audio) * 0.5f, cy + 16, font, kDimTextColor);
        DrawLabel(canvas, midi, cx - font.MeasureText(midi) * 0.5f, cy + 42, font, kDimTextColor);
        canvas.DrawRect(gfx::Rect::MakeXYWH(cx - 60, cy - 4, 120, 2), gfx::Paint(kAccentColor));
    }
    canvas.Restore();
    canvas.Flush();
    window_->SwapBuffers();
    dirty_ = false;
}

void MainWindow::DrawLayer() {
    using namespace app_style;
    if (layer_ == nullptr) {
        return;
    }
    layer_->MakeCurrent();
    layerGpu_->MakeCurrent();
    gfx::Canvas& canvas = *layerSurface_->GetCanvas();
    const float w = Units(float(layer_->Width()));
    const float h = Units(float(layer_->Height()));
    canvas.Clear(kWindowColor);
    if (layerBackdrop_ != nullptr) {
        // The still is in pixels, so it is drawn before the scale is applied.
        canvas.DrawImage(layerBackdrop_.get(), 0, 0);
    }
    canvas.Save();
    canvas.Scale(scale_, scale_);
    // Only the preferences and messages dim the editor; an open menu alone does not.
    if (preferences_ != nullptr || !messages_.empty()) {
        canvas.DrawRect(gfx::Rect::MakeXYWH(0, 0, w, h), gfx::Paint(kShadeColor));
    }
    // The bar is painted over the still so that it shows the menu's present state. Then, from
    // bottom to top, come the dropdown, the preferences and the newest message. HandleLayerEvent
    // tests presses in the reverse order, and the two must agree.
    menu_.DrawBar(canvas, w);
    menu_.DrawDropdown(canvas);
    if (preferencesView_ != nullptr) {
        preferencesView_->Draw(canvas, w, h);
    }
    if (!messages_.empty()) {
        messages_.back().box.Draw(canvas, w, h);
    }
    canvas.Restore();
    canvas.Flush();
    layer_->SwapBuffers();
}
