#pragma once

#include "app/menu_bar.h"
#include "app/message_box.h"
#include "app/preferences_dialog.h"
#include "app/preferences_view.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace gfx {
class GpuContext;
class Image;
class Surface;
} // namespace gfx
namespace platform {
class X11Window;
struct WindowEvent;
} // namespace platform
class AppHost;
class Quorvel;

// The standalone's top-level window: the menu bar, the editor below it, and a modal layer for the open
// menu, the preferences and message boxes. Runs the program's event loop. UI thread.
class MainWindow {
public:
    static constexpr const char* kTitle = "Quorvel";
    static constexpr int kIdlePeriodMs = 33;       // the editor's 30 frames a second
    static constexpr int kScreenshotDelayMs = 500; // a --screenshot run captures this long after opening

    // Null with *error when no window can be opened (no display, no GL).
    static std::unique_ptr<MainWindow> Create(AppHost& host, Quorvel& plugin, std::string* error);
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // Until the window closes or *quit turns true; then the editor is closed.
    void Run(const std::atomic<bool>* quit = nullptr);

    // Messages from the host (audio failures) before and while the window runs.
    void ShowMessage(const std::string& text, const std::string& title);

    // The editor's area in window pixels.
    int EditorWidth() const { return editorWidth_; }
    int EditorHeight() const { return editorHeight_; }

private:
    MainWindow(AppHost& host, Quorvel& plugin);
    bool Open(std::string* error);
    void OpenEditor();
    void CloseEditor();
    void LayoutEditor(int width, int height);
    void HandleWindowEvent(const platform::WindowEvent& event);
    void HandleLayerEvent(const platform::WindowEvent& event);
    bool HandleShortcut(const platform::WindowEvent& event);
    void RunCommand(MenuBar::Command command);
    void OpenPreferences();
    void SaveScreenshotToTemp();
    bool CaptureEditor(const std::string& path);
    void Tick();
    void DrawWindow();
    void DrawLayer();
    void OpenLayer();
    void CloseLayerWhenIdle();
    float Units(float pixels) const { return pixels / scale_; }

    AppHost& host_;
    Quorvel& plugin_;
    std::unique_ptr<platform::X11Window> window_;
    std::unique_ptr<gfx::GpuContext> gpu_;
    std::shared_ptr<gfx::Surface> surface_;
    // The modal layer: a child window over everything while a menu, the preferences or a message is open,
    // showing a still of the window beneath.
    std::unique_ptr<platform::X11Window> layer_;
    std::unique_ptr<gfx::GpuContext> layerGpu_;
    std::shared_ptr<gfx::Surface> layerSurface_;
    std::shared_ptr<gfx::Image> layerBackdrop_;
    unsigned long focusBeforeLayer_ = 0;

    unsigned long container_ = 0; // holds the editor's own window
    bool nativeEditor_ = false;   // the editor drew into a window of its own
    float scale_ = 1.0f;
    int barHeight_ = int(MenuBar::kHeight);
    int editorWidth_ = 0;
    int editorHeight_ = 0;
    bool closed_ = false;
    bool dirty_ = true;
    int ticks_ = 0; // idle ticks run so far

    MenuBar menu_;
    std::unique_ptr<PreferencesDialog> preferences_;
    std::unique_ptr<PreferencesView> preferencesView_;
    struct PendingMessage {
        MessageBox box;
        std::function<void(MessageBox::Answer)> onAnswer;
    };
    std::vector<PendingMessage> messages_;

    std::chrono::steady_clock::time_point screenshotAt_{};
    bool screenshotPending_ = false;
};
