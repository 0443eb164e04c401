#pragma once

#include "framework/vst3/ref_counted.h"
#include "framework/vst3/vst3_abi.h"

namespace qvf::vst3 {

class Vst3Plugin;

// The editor view a host embeds ("X11EmbedWindowID"): the plug-in's window opens inside the
// host's parent on `attached` and closes on `removed`. Its frame tick and its window's events
// run on the host's UI thread through the host's run loop (a timer, and a handler on the window's
// connection); a host without a run loop gets no view. Sizes map onto the plug-in's editor size
// calls. UI thread.
class Vst3PlugView {
public:
    static constexpr std::uint64_t kFrameTimerMs = 33; // 30 frames a second

    // A new view of the plug-in with one reference for the caller, as createView returns it.
    static v3_plugin_view** Create(Vst3Plugin& owner);

    v3_result QueryInterface(const v3_tuid iid, void** object);
    std::uint32_t AddRef() { return refs_.Add(); }
    std::uint32_t Release();
    // IPlugFrame::resizeView with this physical size (the host answers with onSize); false
    // without a frame or when the host refused.
    bool AskHostToResize(int width, int height);

private:
    friend struct Vst3PlugViewVtables;
    explicit Vst3PlugView(Vst3Plugin& owner);
    ~Vst3PlugView();

    v3_result Attached(void* parent, const char* platformType);
    v3_result Removed();
    v3_result GetSize(v3_view_rect* rect) const;
    v3_result OnSize(v3_view_rect* rect);
    v3_result SetFrame(v3_plugin_frame** frame);
    v3_result CheckSizeConstraint(v3_view_rect* rect) const;
    v3_result SetContentScale(float factor);
    void OnTimer();
    void OnEvents();
    void StopRunLoop();
    // Another view of the plug-in opened its window in its own parent: this one stops serving it.
    void LetGoOfWindow();

    RefCount refs_;
    Vst3Plugin& owner_;
    InterfaceSlot<Vst3PlugView> view_;
    InterfaceSlot<Vst3PlugView> scale_;
    InterfaceSlot<Vst3PlugView> timer_;
    InterfaceSlot<Vst3PlugView> events_;
    // The host's frame, not counted: a host may free it before it releases the view, so the view never
    // touches it on its way out. Valid while set.
    v3_plugin_frame** frame_ = nullptr;
    ComPtr<v3_run_loop> runLoop_; // registered with while attached
    void* window_ = nullptr;
    bool timerRegistered_ = false;
    bool eventsRegistered_ = false;
};

} // namespace qvf::vst3
