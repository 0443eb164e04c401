#include "plugin/quorvel.h"

#include "bridge/editor_size.h"
#include "engine/midi_cc_map.h"
#include "engine/param_table.h"
#include "editor/editor_entry.h"
#include "plugin/editor/editor_host.h"
#include "plugin/protocol/editor_services.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

// The plug-in's editor-delegate operations: opening, closing and sizing the window, forwarding
// parameter changes, and the idle tick. UI thread.

namespace {
using namespace editor_size;
constexpr float kMaxScreenScale = 8.0f;
constexpr int kMaxDrainedChanges = 128;
constexpr std::int64_t kMaxMessageSlot = 1 << 16;

int Scaled(float scale, int size) {
    return int(scale * float(size) + 0.5f);
}
} // namespace

void* Quorvel::OpenWindow(void* parent) {
    if (editorHost_ != nullptr) {
        CloseWindow();
    }
    // The view opens at the size getSize reports (the host sized its window by it), in design units.
    const float s = screenScale_ > 0.0f ? screenScale_ : 1.0f;
    const int width = std::clamp(int(std::lround(float(editorWidth_) / s)), kMinWidth, kMaxWidth);
    const int height = std::clamp(int(std::lround(float(editorHeight_) / s)), kMinHeight, kMaxHeight);
    editorHost_ = CreateEditorHost(parent, this, width, height);
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        editorOpened_ = true;
    }
    for (int i = 0; i < NParams(); ++i) {
        OnParamChangeUI(i);
    }
    return GetEditorHostWindow(editorHost_);
}

void Quorvel::CloseWindow() {
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        editorOpened_ = false;
    }
    OnUIClose();
    EditorHost* host = editorHost_;
    editorHost_ = nullptr;
    DestroyEditorHost(host);
    benchState_.reset();
}

// A test host reaches the editor's bridge this way: values by name (hidden ones included) before
// the view opens, and an overlay once it is open.
bool Quorvel::OnHostMessage(const char* id, const qvf::HostMessage& message) {
    const std::string_view kind(id);
    std::int64_t slot = -1;
    if (kind == "Quorvel.setValueByName") {
        std::string name;
        double value = 0.0;
        if (!message.GetString("name", name) || !message.GetFloat("value", value)) {
            return false;
        }
        message.GetInt("slot", slot);
        return slot >= -1 && slot < kMaxMessageSlot && SetValueByName(name.c_str(), value, int(slot));
    }
    if (kind == "Quorvel.showOverlay") {
        std::int64_t index = -1;
        message.GetInt("argument", slot);
        return editorHost_ != nullptr && message.GetInt("index", index) && index >= 0 && index < kMaxMessageSlot &&
               slot >= -1 && slot < kMaxMessageSlot && EditorShowOverlay(editorHost_->editor, int(index), int(slot));
    }
    return false;
}

int Quorvel::EditorFileDescriptor() const {
    return editorHost_ != nullptr ? EditorWindowFd(editorHost_->editor) : -1;
}

void Quorvel::OnEditorEvents() {
    if (editorHost_ != nullptr) {
        EditorPumpEvents(editorHost_->editor);
    }
}

void Quorvel::OnUIClose() {
    SetBenchActive(this, false);
    if (services_ != nullptr && services_->recorder != nullptr) {
        services_->recorder->Stop(std::string()); // closing the editor ends a take in progress
    }
}

bool Quorvel::EditorOpened() const {
    std::lock_guard<std::mutex> lock(stateMutex_);
    return editorOpened_;
}

void Quorvel::OnParentWindowResize(int width, int height) {
    if (width <= 0 || height <= 0) {
        return;
    }
    editorWidth_ = width;
    editorHeight_ = height;
    ResizeEditorHost(editorHost_, width, height);
}

bool Quorvel::EditorResizeFromUI(int width, int height, bool needsPlatformResize) {
    if (width <= 0 || height <= 0) {
        return false;
    }
    const float s = screenScale_ > 0.0f ? screenScale_ : 1.0f;
    editorWidth_ = Scaled(s, width);
    editorHeight_ = Scaled(s, height);
    return !needsPlatformResize || ResizeHostView(editorWidth_, editorHeight_);
}

void Quorvel::SetScreenScale(float scale) {
    if (!(scale > 0.0f && scale <= kMaxScreenScale)) {
        return;
    }
    screenScale_ = scale;
    if (editorHost_ == nullptr) {
        editorWidth_ = Scaled(scale, kDesignWidth);
        editorHeight_ = Scaled(scale, kDesignHeight);
        return;
    }
    ScaleEditorHost(editorHost_, scale);
    // The open view keeps its design size, so its physical size changes: getSize and the host's
    // window follow (the host is asked once its call is over).
    int w = 0;
    int h = 0;
    float graphicsScale = 0.0f;
    if (ReadEditorHostGraphics(editorHost_, &w, &h, &graphicsScale)) {
        const int pw = Scaled(graphicsScale, w);
        const int ph = Scaled(graphicsScale, h);
        if (pw != editorWidth_ || ph != editorHeight_) {
            editorWidth_ = pw;
            editorHeight_ = ph;
            ResizeHostView(pw, ph);
        }
    }
}

bool Quorvel::ConstrainEditorResize(int& width, int& height) const {
    float s = screenScale_ > 0.0f ? screenScale_ : 1.0f;
    int w = 0;
    int h = 0;
    float graphicsScale = 0.0f;
    if (ReadEditorHostGraphics(editorHost_, &w, &h, &graphicsScale)) {
        s = graphicsScale;
    }
    const int cw = std::clamp(width, Scaled(s, kMinWidth), Scaled(s, kMaxWidth));
    const int ch = std::clamp(height, Scaled(s, kMinHeight), Scaled(s, kMaxHeight));
    const bool unchanged = cw == width && ch == height;
    width = cw;
    height = ch;
    return unchanged;
}

void Quorvel::OnParamChangeUI(int index) {
    const qvf::Param* p = GetParam(index);
    if (editorHost_ != nullptr && p != nullptr) {
        PushParamToEditor(editorHost_, index, p->Value());
    }
}

double Quorvel::ParamValueAt(int index) const {
    const qvf::Param* p = GetParam(index);
    return p != nullptr ? p->Value() : std::nan("");
}

void Quorvel::OnIdle() {
    DrainEngineParamChanges();
    uiThread_ = std::this_thread::get_id();
    if (pendingHiddenSettings_.exchange(false)) {
        ApplyHiddenSettings();
    }
    IdleEditorHost(editorHost_);
}

// Parameter moves that MIDI controllers made inside the engine reach the parameters and the editor.
// The engine has already applied them, so the value is stored without dispatching it again.
void Quorvel::DrainEngineParamChanges() {
    if (engine_ == nullptr) {
        return;
    }
    std::uint64_t words[kMaxDrainedChanges];
    const int n =
        std::clamp(engine_drain_cc_changes(engine_, words, kMaxDrainedChanges), 0, kMaxDrainedChanges);
    for (int k = 0; k < n; ++k) {
        const int id = int((words[k] >> 16) & 0xFFFFu);
        const auto bits = std::uint32_t(words[k] >> 32);
        float value = 0.0f;
        std::memcpy(&value, &bits, sizeof value);
        const int index = param_index_for_id(id);
        if (index >= 0 && index < NParams()) {
            GetParam(index)->Set(value);
            if (GetAPI() != qvf::HostApi::Standalone) {
                InformHostOfParamChange(index); // the standalone has no host to tell
            }
            OnParamChangeUI(index);
        } else if (id == kCcTargetCloudFeedback) {
            SetValueByName("cloudFeedback", value, -1);
        }
    }
}
