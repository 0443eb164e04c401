#pragma once
#include <memory>
#include <string>
#include <vector>

#include "framework/param.h"

namespace qvf {
class PluginBase;
}

namespace qvg {

class Graphics;

// The editor side of a plug-in: a mirror of the plug-in's parameters for the controls, the gesture
// calls that tell the host of the user's changes, and the graphics of the open window.
// UI thread.
class EditorDelegate {
public:
    explicit EditorDelegate(int paramCount);
    virtual ~EditorDelegate();
    EditorDelegate(const EditorDelegate&) = delete;
    EditorDelegate& operator=(const EditorDelegate&) = delete;

    // The parameter mirror.
    int NParams() const { return int(params_.size()); }
    qvf::Param* GetParam(int index);
    const qvf::Param* GetParam(int index) const;
    // Copies the plug-in's parameter definitions and current values into the mirror.
    void CopyParamsFrom(const qvf::PluginBase& plugin);

    // Gestures from the controls. The base forwards them to the host plug-in (when one is set).
    virtual void BeginInformHostOfParamChangeFromUI(int index);
    virtual void SendParameterValueFromUI(int index, double normalized);
    virtual void EndInformHostOfParamChangeFromUI(int index);
    // The editor asks for a new size; the base asks the host plug-in and reports its answer.
    virtual bool EditorResizeFromUI(int width, int height, bool needsPlatformResize);
    void SetHostPlugin(qvf::PluginBase* plugin) { host_ = plugin; }
    qvf::PluginBase* HostPlugin() const { return host_; }

    // From the host: the mirror takes the value and every control bound to the parameter moves.
    virtual void SendParameterValueFromDelegate(int index, double value, bool normalized);
    // Pushes every mirror value to the controls (after the window opened or showed again).
    void SendCurrentParamValuesFromDelegate();

    // The graphics of the open window, made by CreateGraphics on OpenGraphics and laid out by
    // LayoutUI; also called again after every resize when the graphics lays out on resize.
    virtual std::unique_ptr<Graphics> CreateGraphics() = 0;
    virtual void LayoutUI(Graphics* graphics) { (void)graphics; }
    Graphics* GetUI() const { return graphics_.get(); }
    // Makes and lays out the graphics when there is none; false when none could be made.
    bool OpenGraphics();
    // Deletes the graphics and its controls, remembering its size and scale for the next opening.
    void CloseGraphics();

    // The editor size in design units and its limits.
    int EditorWidth() const { return width_; }
    int EditorHeight() const { return height_; }
    void SetEditorSize(int width, int height);
    void SetSizeLimits(int minWidth, int maxWidth, int minHeight, int maxHeight);
    // Clamps a size into the limits; true when it was inside them already.
    bool ConstrainEditorSize(int& width, int& height) const;
    int MinWidth() const { return minWidth_; }
    int MaxWidth() const { return maxWidth_; }
    int MinHeight() const { return minHeight_; }
    int MaxHeight() const { return maxHeight_; }
    float LastScreenScale() const { return lastScreenScale_; }

private:
    std::vector<std::unique_ptr<qvf::Param>> params_;
    qvf::PluginBase* host_ = nullptr;
    std::unique_ptr<Graphics> graphics_;
    int width_ = 0;
    int height_ = 0;
    int minWidth_ = 1, maxWidth_ = 16384, minHeight_ = 1, maxHeight_ = 16384;
    float lastScreenScale_ = 1.0f;
};

} // namespace qvg
