#pragma once
// The audio recording overlay: shows the take recorder's state from "recording.status" and starts,
// stops, saves and reveals takes through the recording messages. It stores nothing between frames
// beyond the save dialog it may have open. UI thread.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/editor_bridge.h"
#include "bridge/file_purpose.h"
#include "framework/graphics/control.h"
#include "framework/graphics/file_dialog.h"

namespace qvskia {

// The "recording.status" topic parsed; a missing callback or anything but a JSON object gives {}.
nlohmann::json ReadRecordingStatus(const EditorBridge& bridge);
// The recorder is writing or finishing a take.
bool RecordingBusy(const nlohmann::json& status);

// What the panel shows and acts on, derived from one status read.
struct RecordingView {
    std::string state = "idle";
    std::string path;
    std::string error;
    double seconds = 0.0;
    double sampleRate = 0.0;
    unsigned long long droppedFrames = 0;

    bool Recording() const { return state == "recording"; }
    bool Stopping() const { return state == "stopping"; }
    bool Busy() const { return Recording() || Stopping(); }
    bool TakeAvailable() const { return !Busy() && !path.empty(); }
    bool TakeComplete() const { return TakeAvailable() && state == "complete"; }

    uint32_t StateColour() const;
    std::string StatusText() const;
    std::string TimeText() const; // "mm:ss", minutes unbounded
    std::string FormatLine() const;
    std::string FooterText() const;
    std::string ButtonLabel(int button) const;
    bool ButtonEnabled(int button) const;
    bool ButtonHighlighted(int button) const;
    // The error cut into lines of 58 characters, at most five.
    std::vector<std::string> ErrorLines() const;
};

RecordingView MakeRecordingView(const nlohmann::json& status);

class RecordingPanel final : public qvg::Control {
public:
    RecordingPanel(const EditorBridge& bridge, const gfx::Rect& rect, std::function<void()> close,
                   std::function<void(bool)> onDialogActive);

    void Draw(gfx::Canvas& canvas) override;
    void OnMouseDown(float x, float y, const qvg::MouseMod& mod) override;

    // The save dialog, then "recording.export" with the chosen path.
    void ExportTake();
    void SetFileDialog(std::unique_ptr<qvg::FileDialog> dialog) { dialog_ = std::move(dialog); }
    // The processor honours only a path granted through this, so each chosen path goes here first.
    void SetPathGrant(GrantChosenPath grant) { grant_ = std::move(grant); }
    // The button's rectangle (0..2) on the panel.
    gfx::Rect ButtonRect(int button) const;
    // The error lines' text: a failed save dialog's, else the recorder's.
    std::string ErrorText(const RecordingView& v) const;

private:
    bool Send(const char* name, const std::string& payload);
    void OnDialogResult(const qvg::FileDialogResult& result);

    EditorBridge bridge_;
    std::function<void()> close_;
    std::function<void(bool)> onDialogActive_;
    std::unique_ptr<qvg::FileDialog> dialog_;
    GrantChosenPath grant_;
    std::string panelError_; // a failed dialog or reveal, shown in place of the recorder's errors until the
                             // next press
};

} // namespace qvskia
