#pragma once
// A fake editor for driving widgets through the framework: a delegate with the 71-parameter mirror
// that logs the gestures it hears, a bridge whose values by name, readouts, messages and notes are
// plain maps and logs, and a clock the test moves.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "editor/widgets/widget_host.h"
#include "framework/graphics/editor_delegate.h"
#include "framework/graphics/file_dialog.h"
#include "framework/graphics/graphics.h"

namespace qvtest {

class FakeEditor : public qvg::EditorDelegate, public qvskia::WidgetHost {
public:
    FakeEditor();
    // The controls go first: a ribbon's note-off on destruction still reaches this bridge.
    ~FakeEditor() override { CloseGraphics(); }

    // The bridge's side: its callbacks read and log the members below.
    EditorBridge bridge{};
    std::map<std::string, double> named;            // "name" or "name#slot"
    std::map<std::pair<int, int>, double> readouts; // (which, arg)
    bool hasReadout = true;
    bool acceptMessages = true;
    std::vector<std::string> messages; // "name payload"
    std::map<std::string, std::string> statuses; // topic -> text; absent topics read ""
    std::map<std::string, std::string> patchStrings;
    std::string stateJson = "{}"; // what getStateJson answers
    int stateReads = 0;
    int gestureReleases = 0;
    std::vector<std::string> notes;    // "on 60.00 80", "off 60.00"
    std::vector<float> autoOctaves;
    double& Named(const std::string& name, int slot = -1);

    // What the host heard, in order: "begin 3", "value 3 0.5000", "end 3".
    std::vector<std::string> gestures;
    // Named writes in order: "name=value" (slot appended as "#slot").
    std::vector<std::string> writes;
    int syncs = 0;
    std::vector<int> wheelGestures;
    std::vector<std::string> overlays;
    int chainToggles = 0;
    int menusShown = 0;
    qvg::PopupMenu* lastMenu = nullptr;
    double now = 1000.0;
    double inputTime = -1.0; // the handled input's own time; below 0 it is `now`
    qvskia::ExcitationChainState chain;
    std::map<int, qvskia::ModIndicator> indicators;

    // The graphics the widgets are attached to (1280 x 760).
    qvg::Graphics& UI() { return *GetUI(); }
    template <class T, class... Args> T* Attach(Args&&... args) {
        return GetUI()->Attach<T>(std::forward<Args>(args)...);
    }
    void SetParamPlain(int index, double plain);
    double ParamValue(int index) { return GetParam(index)->Value(); }
    // The normalised values the host heard for a parameter, in order.
    std::vector<double> SentValues(int index) const;
    void ClearLogs();

    // qvg::EditorDelegate
    std::unique_ptr<qvg::Graphics> CreateGraphics() override;
    void BeginInformHostOfParamChangeFromUI(int index) override;
    void SendParameterValueFromUI(int index, double normalized) override;
    void EndInformHostOfParamChangeFromUI(int index) override;

    // qvskia::WidgetHost
    const EditorBridge& Bridge() const override { return bridge; }
    void SetNamedValue(const char* name, double value, int slot) override;
    void SyncFromPlugin() override { ++syncs; }
    void NoteWheelStep(int index) override;
    void ShowPopupMenu(qvg::Control& owner, qvg::PopupMenu& menu, const gfx::Rect& anchor) override;
    void ShowOverlay(int index, int arg) override;
    void ReleaseGestures() override { ++gestureReleases; }
    void ToggleChainDiagram() override { ++chainToggles; }
    qvskia::ModIndicator ModIndicatorFor(int target) const override;
    qvskia::ExcitationChainState ReadExcitationChain() const override { return chain; }
    double Now() const override { return now; }
    double InputTime() const override { return inputTime < 0 ? now : inputTime; }
};

// A file dialog that answers at once with what the test set, logging each request.
class AnsweringDialog : public qvg::FileDialog {
public:
    AnsweringDialog(qvg::FileDialogResult result, std::vector<qvg::FileDialogRequest>* seen)
        : result_(std::move(result)), seen_(seen) {}
    bool Show(const qvg::FileDialogRequest& request, Done done) override {
        seen_->push_back(request);
        done(result_);
        return result_.status != qvg::FileDialogResult::Status::kFailed;
    }
    bool Busy() const override { return false; }

private:
    qvg::FileDialogResult result_;
    std::vector<qvg::FileDialogRequest>* seen_;
};

// Mouse buttons and modifiers.
qvg::MouseMod Left(bool shift = false);
qvg::MouseMod Right();

} // namespace qvtest
