#include "editor/panels/recording_panel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <type_traits>

#include "drawing/drawing_helpers.h"
#include "editor/panels/panel_file_dialog.h"

namespace qvskia {

namespace {

constexpr uint32_t kText = 0xFFE8DCC4;
constexpr uint32_t kMuted = 0xFFB8A98B;
constexpr uint32_t kDisabled = 0xFF8D7F65;
constexpr uint32_t kAmber = 0xFFD4A44A;
constexpr uint32_t kRule = 0xFF2B2D30;
constexpr std::size_t kErrorLineLength = 58;
constexpr std::size_t kLastErrorStart = 239;
constexpr const char* kRevealFailed = "Cannot show the take's folder: no file manager answered";

template <class T> T Field(const nlohmann::json& status, const char* key, T fallback) {
    const auto it = status.find(key);
    if (it == status.end()) {
        return fallback;
    }
    if constexpr (std::is_same_v<T, std::string>) {
        return it->is_string() ? it->template get<std::string>() : fallback;
    } else if constexpr (std::is_same_v<T, unsigned long long>) {
        return it->is_number_unsigned() || (it->is_number_integer() && it->template get<long long>() >= 0)
                   ? it->template get<unsigned long long>()
                   : fallback;
    } else {
        return it->is_number() ? it->template get<double>() : fallback;
    }
}

} // namespace

nlohmann::json ReadRecordingStatus(const EditorBridge& bridge) {
    const std::string text =
        bridge.getStatus != nullptr ? bridge.getStatus(bridge.userData, "recording.status") : "{}";
    nlohmann::json status = nlohmann::json::parse(text, nullptr, false);
    return status.is_object() ? status : nlohmann::json::object();
}

bool RecordingBusy(const nlohmann::json& status) {
    const std::string state = Field<std::string>(status, "state", "idle");
    return state == "recording" || state == "stopping";
}

RecordingView MakeRecordingView(const nlohmann::json& status) {
    RecordingView v;
    v.state = Field<std::string>(status, "state", "idle");
    v.path = Field<std::string>(status, "path", "");
    v.error = Field<std::string>(status, "error", "");
    v.seconds = Field<double>(status, "seconds", 0.0);
    v.sampleRate = Field<double>(status, "sampleRate", 0.0);
    v.droppedFrames = Field<unsigned long long>(status, "droppedFrames", 0);
    return v;
}

uint32_t RecordingView::StateColour() const {
    if (Recording()) {
        return 0xFFDF6A3C;
    }
    if (state == "failed") {
        return kAmber;
    }
    return TakeComplete() ? 0xFF8FD8B4 : kMuted;
}

std::string RecordingView::StatusText() const {
    if (Recording()) {
        return "Recording";
    }
    if (state == "failed") {
        return "Recording incomplete";
    }
    return TakeComplete() ? "Ready to save" : "Ready to record";
}

std::string RecordingView::TimeText() const {
    // NaN and negatives read as zero; the cap keeps the cast defined for absurd values.
    const double clamped = std::isfinite(seconds) ? std::clamp(seconds, 0.0, 1.0e9) : 0.0;
    const long long s = static_cast<long long>(clamped);
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld", s / 60, s % 60);
    return text;
}

std::string RecordingView::FormatLine() const {
    char text[96];
    if (sampleRate > 0 && std::isfinite(sampleRate)) {
        std::snprintf(text, sizeof text, "STEREO / FLOAT32 WAV / %.1f kHz", sampleRate / 1000.0);
    } else {
        std::snprintf(text, sizeof text, "STEREO / FLOAT32 WAV");
    }
    return text;
}

std::string RecordingView::FooterText() const {
    if (TakeComplete()) {
        return "Completed take retained. Save or reveal it again anytime.";
    }
    if (TakeAvailable()) {
        return "Partial take retained. Reveal it to inspect recovered audio.";
    }
    return "Record output, then stop to save your WAV.";
}

std::string RecordingView::ButtonLabel(int button) const {
    switch (button) {
    case 0:
        return Stopping() ? "FINALIZING..." : Recording() ? "STOP AUDIO" : "RECORD AUDIO";
    case 1:
        return "SAVE AUDIO...";
    default:
        return "REVEAL TAKE";
    }
}

bool RecordingView::ButtonEnabled(int button) const {
    switch (button) {
    case 0:
        return !Stopping();
    case 1:
        return TakeComplete();
    default:
        return TakeAvailable();
    }
}

bool RecordingView::ButtonHighlighted(int button) const {
    return button == 0 ? Recording() : button == 1 && TakeComplete();
}

std::vector<std::string> RecordingView::ErrorLines() const {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < error.size() && start <= kLastErrorStart; start += kErrorLineLength) {
        lines.push_back(error.substr(start, kErrorLineLength));
    }
    return lines;
}

RecordingPanel::RecordingPanel(const EditorBridge& bridge, const gfx::Rect& rect, std::function<void()> close,
                               std::function<void(bool)> onDialogActive)
    : qvg::Control(rect), bridge_(bridge), close_(std::move(close)),
      onDialogActive_(std::move(onDialogActive)), dialog_(std::make_unique<qvg::ProcessFileDialog>()) {
}

gfx::Rect RecordingPanel::ButtonRect(int button) const {
    const gfx::Rect& r = GetRect();
    const float left = r.left + 20 + 132.0f * float(button);
    return gfx::Rect::MakeLTRB(left, r.top + 170, left + 124, r.top + 208);
}

void RecordingPanel::Draw(gfx::Canvas& canvas) {
    if (dialog_ != nullptr && dialog_->Busy()) {
        dialog_->Poll();
    }
    RecordingView v = MakeRecordingView(ReadRecordingStatus(bridge_));
    v.error = ErrorText(v);
    const gfx::Rect& r = GetRect();
    const float L = r.left, T = r.top, R = r.right, B = r.bottom;
    gfx::Canvas* c = &canvas;
    DrawPanelFrame(c, r);
    DrawUiText(c, "AUDIO RECORDING", L + 20, T + 30, 15, kText, true, false);
    DrawCloseButton(c, R, T);
    DrawLine(c, L + 20, T + 45, R - 20, T + 45, kRule, 1);

    const uint32_t colour = v.StateColour();
    gfx::Paint dot;
    MakePaint(dot, colour);
    c->DrawCircle(L + 25, T + 70, 4, dot);
    DrawUiText(c, v.StatusText(), L + 38, T + 75, 15, kText, true, false);
    DrawUiText(c, v.TimeText(), R - 55, T + 77, 22, colour, true, true);
    DrawUiText(c, v.FormatLine(), L + 20, T + 104, 11, kMuted, true, false);
    DrawUiText(c, "Takes stay on this computer until you delete them.", L + 20, T + 128, 11, kMuted, false,
               false);
    if (v.droppedFrames != 0) {
        DrawUiText(c, "WARNING: audio frames dropped; take is incomplete.", L + 20, T + 150, 11, kAmber,
                   false, false);
    }
    for (int i = 0; i < 3; ++i) {
        const gfx::Rect b = ButtonRect(i);
        const bool lit = v.ButtonHighlighted(i);
        gfx::Paint face;
        MakePaint(face, lit ? 0xFF253B34 : 0xFF242529);
        c->DrawRRect(gfx::RRect::MakeRectXY(b, 5, 5), face);
        if (lit) {
            gfx::Paint outline;
            MakeStrokePaint(outline, colour, 0.8f);
            c->DrawRRect(gfx::RRect::MakeRectXY(b, 5, 5), outline);
        }
        DrawUiText(c, v.ButtonLabel(i), b.CenterX(), T + 194, 11, v.ButtonEnabled(i) ? kText : kDisabled,
                   true, true);
    }
    DrawLine(c, L + 20, T + 224, R - 20, T + 224, kRule, 1);
    const std::vector<std::string> lines = v.ErrorLines();
    for (std::size_t k = 0; k < lines.size(); ++k) {
        DrawUiText(c, lines[k], L + 20, T + 239 + 18.0f * float(k), 11, kAmber, false, false);
    }
    DrawUiText(c, v.FooterText(), L + 20, B - 22, 11, kMuted, false, false);
    // The clock runs while recording, and the dialog is polled from here until it answers.
    SetDirty(v.Busy() || (dialog_ != nullptr && dialog_->Busy()));
}

void RecordingPanel::OnMouseDown(float x, float y, const qvg::MouseMod& mod) {
    (void)mod;
    const gfx::Rect& r = GetRect();
    if (y < r.top + 44 && x > r.right - 80) {
        if (close_) {
            close_();
        }
        return;
    }
    panelError_.clear();
    const RecordingView v = MakeRecordingView(ReadRecordingStatus(bridge_));
    if (ButtonRect(0).Contains(x, y)) {
        if (!v.Stopping()) {
            Send(v.Recording() ? "recording.stop" : "recording.start", "");
        }
    } else if (ButtonRect(1).Contains(x, y)) {
        if (v.TakeComplete()) {
            ExportTake();
        }
    } else if (ButtonRect(2).Contains(x, y)) {
        if (v.TakeAvailable() && !Send("recording.reveal", "")) {
            panelError_ = kRevealFailed; // no file manager answered (xdg-open missing or refused)
        }
    }
    SetDirty();
}

bool RecordingPanel::Send(const char* name, const std::string& payload) {
    return bridge_.sendMessage != nullptr && bridge_.sendMessage(bridge_.userData, name, payload);
}

void RecordingPanel::ExportTake() {
    qvg::FileDialogRequest request;
    request.mode = qvg::FileDialogRequest::Mode::kSave;
    request.title = "Save take";
    request.fileName = "Quorvel.wav";
    request.filters = {{"WAV audio (*.wav)", {"*.wav"}}};
    if (OpenPanelDialog(dialog_.get(), request, onDialogActive_,
                        [this](const qvg::FileDialogResult& result) { OnDialogResult(result); })) {
        SetDirty();
    }
}

std::string RecordingPanel::ErrorText(const RecordingView& v) const {
    return panelError_.empty() ? v.error : panelError_;
}

void RecordingPanel::OnDialogResult(const qvg::FileDialogResult& result) {
    if (!TakeDialogPath(result, onDialogActive_, *this, panelError_)) {
        return;
    }
    std::string path = result.path;
    // The dialog adds no extension of its own; a name it added to was never offered for
    // overwriting, so the recorder refuses to replace an existing file of that name.
    const bool named = HasExtension(path, ".wav");
    if (!named) {
        path += ".wav";
    }
    if (grant_) {
        grant_(FilePurpose::TakeExport, path);
    }
    const nlohmann::json payload = {{"overwrite", named}, {"path", path}};
    Send("recording.export", payload.dump());
    SetDirty();
}

} // namespace qvskia
