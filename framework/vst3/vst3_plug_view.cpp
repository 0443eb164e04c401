/*
 * Shows the plug-in's editor inside a host's X11 window. Host calls come in through static
 * functions that recover the view from its interface slot and forward to its methods, which drive
 * the PluginBase hooks. The host has to call SetFrame before Attached, because Attached gets the
 * run loop from the frame; it then opens the window and registers the timer and event handler that
 * keep the editor running. Removed undoes this. The views of one plug-in share its single window,
 * and owner_.attachedView_ records which of them holds it.
 */
#include "framework/vst3/vst3_plug_view.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include "framework/plugin_base.h"
#include "framework/vst3/vst3_plugin.h"

namespace qvf::vst3 {

namespace {
constexpr const char* kPlatformType = V3_VIEW_PLATFORM_TYPE_X11;

bool IsX11(const char* type) {
    return type != nullptr && std::strcmp(type, kPlatformType) == 0;
}
// A rectangle's side, or -1 when the host sent a nonsense one.
int Side(std::int32_t from, std::int32_t to) {
    // Widened because the difference of two int32 values can overflow: from -2147483648 to
    // 2147483647 is 4294967295, which exceeds int and gives -1. Equal edges give -1 too.
    const long long d = (long long)to - (long long)from;
    return d > 0 && d <= std::numeric_limits<int>::max() ? int(d) : -1;
}
} // namespace

// The function tables of the view's four interfaces. Each begins with kUnknown, so a pointer to
// any slot answers the FUnknown calls, and all of them count references on the same view.
struct Vst3PlugViewVtables {
    static Vst3PlugView* Self(void* self) { return OwnerOf<Vst3PlugView>(self); }

    static v3_result V3_API QueryInterface(void* self, const v3_tuid iid, void** obj) {
        return Self(self)->QueryInterface(iid, obj);
    }
    static std::uint32_t V3_API Ref(void* self) { return Self(self)->AddRef(); }
    static std::uint32_t V3_API Unref(void* self) { return Self(self)->Release(); }
    static constexpr v3_funknown kUnknown = {&QueryInterface, &Ref, &Unref};

    static v3_result V3_API IsPlatformTypeSupported(void*, const char* type) { return IsX11(type) ? V3_OK : V3_FALSE; }
    static v3_result V3_API Attached(void* self, void* parent, const char* type) {
        return Self(self)->Attached(parent, type);
    }
    static v3_result V3_API Removed(void* self) { return Self(self)->Removed(); }
    // Keys and the wheel come to the window straight from the X server.
    static v3_result V3_API OnWheel(void*, float) { return V3_FALSE; }
    static v3_result V3_API OnKey(void*, std::int16_t, std::int16_t, std::int16_t) { return V3_FALSE; }
    static v3_result V3_API GetSize(void* self, v3_view_rect* r) { return Self(self)->GetSize(r); }
    static v3_result V3_API OnSize(void* self, v3_view_rect* r) { return Self(self)->OnSize(r); }
    static v3_result V3_API OnFocus(void*, v3_bool) { return V3_OK; }
    static v3_result V3_API SetFrame(void* self, v3_plugin_frame** frame) { return Self(self)->SetFrame(frame); }
    static v3_result V3_API CanResize(void*) { return V3_OK; }
    static v3_result V3_API CheckSizeConstraint(void* self, v3_view_rect* r) {
        return Self(self)->CheckSizeConstraint(r);
    }
    // OnKey fills both the key-down and the key-up entry, since neither is handled here.
    static constexpr v3_plugin_view_cpp kView = {
        kUnknown,
        {&IsPlatformTypeSupported, &Attached, &Removed, &OnWheel, &OnKey, &OnKey, &GetSize, &OnSize, &OnFocus,
         &SetFrame, &CanResize, &CheckSizeConstraint}};

    static v3_result V3_API SetContentScale(void* self, float f) { return Self(self)->SetContentScale(f); }
    static constexpr v3_plugin_view_content_scale_cpp kScale = {kUnknown, {&SetContentScale}};

    static void V3_API OnTimer(void* self) { Self(self)->OnTimer(); }
    static constexpr v3_timer_handler_cpp kTimer = {kUnknown, {&OnTimer}};
    // The descriptor argument can be ignored because the view registers just one.
    static void V3_API OnFd(void* self, int) { Self(self)->OnEvents(); }
    static constexpr v3_event_handler_cpp kEvents = {kUnknown, {&OnFd}};
};

// Returns null when the plug-in has no editor or memory runs out. Otherwise the caller gets the
// address of the view_ slot, and the view deletes itself when its count reaches 0.
v3_plugin_view** Vst3PlugView::Create(Vst3Plugin& owner) {
    if (!owner.Plugin().HasEditor()) {
        return nullptr;
    }
    auto* view = new (std::nothrow) Vst3PlugView(owner);
    return view != nullptr ? reinterpret_cast<v3_plugin_view**>(&view->view_) : nullptr;
}

Vst3PlugView::Vst3PlugView(Vst3Plugin& owner)
    : owner_(owner), view_{&Vst3PlugViewVtables::kView, this}, scale_{&Vst3PlugViewVtables::kScale, this},
      timer_{&Vst3PlugViewVtables::kTimer, this}, events_{&Vst3PlugViewVtables::kEvents, this} {
    owner_.AddRef(); // the view calls the plug-in until it goes
}

Vst3PlugView::~Vst3PlugView() {
    Removed(); // a host that releases an attached view
    // Comes last because Removed() still calls the plug-in, and this may drop the final reference
    // to it.
    owner_.Release();
}

std::uint32_t Vst3PlugView::Release() {
    const std::uint32_t left = refs_.Release();
    if (left == 0) {
        delete this;
    }
    return left;
}

v3_result Vst3PlugView::QueryInterface(const v3_tuid iid, void** object) {
    if (object == nullptr) {
        return V3_INVALID_ARG;
    }
    // Each interface has its own slot, so the pointer handed out differs by id while the reference
    // goes to the one shared count.
    InterfaceSlot<Vst3PlugView>* slot = nullptr;
    if (v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, v3_plugin_view_iid)) {
        slot = &view_;
    } else if (v3_tuid_match(iid, v3_plugin_view_content_scale_iid)) {
        slot = &scale_;
    } else if (v3_tuid_match(iid, v3_timer_handler_iid)) {
        slot = &timer_;
    } else if (v3_tuid_match(iid, v3_event_handler_iid)) {
        slot = &events_;
    }
    if (slot == nullptr) {
        *object = nullptr;
        return V3_NO_INTERFACE;
    }
    AddRef();
    *object = slot;
    return V3_OK;
}

// A refusal after the argument check leaves window_ null and nothing registered with the run loop.
v3_result Vst3PlugView::Attached(void* parent, const char* platformType) {
    if (parent == nullptr || !IsX11(platformType)) {
        return V3_FALSE;
    }
    if (window_ != nullptr) {
        Removed(); // attached twice: the second parent wins
    }
    // Asked for before any window opens, since without a run loop neither OnIdle nor the editor's
    // events would be driven. A null frame_ makes the query come back empty, so attaching without
    // a frame also ends here.
    ComPtr<v3_run_loop> loop = ComPtr<v3_run_loop>::Query(frame_, v3_run_loop_iid);
    if (!loop) {
        std::fprintf(stderr, "Quorvel: the host offers no run loop (IRunLoop) to its plug-in view; "
                             "the editor does not open\n");
        return V3_FALSE;
    }
    // The plug-in has one editor window: a second view takes it over, and the first lets go without
    // closing it, so that removing the first later leaves the second's window open.
    if (owner_.attachedView_ != nullptr && owner_.attachedView_ != this) {
        owner_.attachedView_->LetGoOfWindow();
    }
    Vst3Plugin::HostCallScope scope(owner_);
    window_ = owner_.Plugin().OpenWindow(parent);
    if (window_ == nullptr) {
        return V3_FALSE;
    }
    runLoop_ = loop;
    timerRegistered_ = runLoop_->register_timer(runLoop_.Get(), reinterpret_cast<v3_timer_handler**>(&timer_),
                                                kFrameTimerMs) == V3_OK;
    // Event delivery is optional: without a descriptor, or when the host refuses the handler, the
    // editor still opens and runs on the timer alone. The timer is required, as it drives OnIdle
    // and the deferred host calls.
    const int fd = owner_.Plugin().EditorFileDescriptor();
    eventsRegistered_ = fd >= 0 && runLoop_->register_event_handler(
                                       runLoop_.Get(), reinterpret_cast<v3_event_handler**>(&events_), fd) == V3_OK;
    if (!timerRegistered_) {
        std::fprintf(stderr, "Quorvel: the host's run loop refused the editor's timer; the editor does not open\n");
        // The event handler may have been accepted although the timer was not, so it is
        // unregistered before the window and its connection close.
        StopRunLoop();
        owner_.Plugin().CloseWindow();
        window_ = nullptr;
        return V3_FALSE;
    }
    owner_.attachedView_ = this;
    return V3_OK;
}

// Can be called repeatedly: the first call empties runLoop_ and later ones find nothing to
// unregister. Unregistering has to precede the Reset, because it goes through that pointer.
void Vst3PlugView::StopRunLoop() {
    if (runLoop_) {
        if (timerRegistered_) {
            runLoop_->unregister_timer(runLoop_.Get(), reinterpret_cast<v3_timer_handler**>(&timer_));
        }
        if (eventsRegistered_) {
            runLoop_->unregister_event_handler(runLoop_.Get(), reinterpret_cast<v3_event_handler**>(&events_));
        }
    }
    timerRegistered_ = eventsRegistered_ = false;
    runLoop_.Reset();
}

// Called on the old view by the one taking over. With window_ null, a later Removed() on the old
// view skips CloseWindow, and its timer and event callbacks do nothing.
void Vst3PlugView::LetGoOfWindow() {
    StopRunLoop();
    window_ = nullptr;
    if (owner_.attachedView_ == this) {
        owner_.attachedView_ = nullptr;
    }
}

// Reached from the host, from a second Attached and from the destructor; a non-null window_ marks
// that there is still a window to close.
v3_result Vst3PlugView::Removed() {
    if (owner_.attachedView_ == this) {
        owner_.attachedView_ = nullptr;
    }
    StopRunLoop();
    if (window_ != nullptr) {
        Vst3Plugin::HostCallScope scope(owner_);
        // Cleared before closing, so a call that reaches the view during CloseWindow already finds
        // it detached.
        window_ = nullptr;
        owner_.Plugin().CloseWindow();
    }
    return V3_OK;
}

// Only asks: nothing is applied here, and the plug-in learns a new size through OnSize().
bool Vst3PlugView::AskHostToResize(int width, int height) {
    if (frame_ == nullptr || window_ == nullptr) {
        return false;
    }
    v3_view_rect rect{0, 0, width, height};
    return v3_cpp_obj(frame_)->resize_view(frame_, reinterpret_cast<v3_plugin_view**>(&view_), &rect) == V3_OK;
}

v3_result Vst3PlugView::GetSize(v3_view_rect* rect) const {
    if (rect == nullptr) {
        return V3_INVALID_ARG;
    }
    rect->left = rect->top = 0;
    rect->right = owner_.Plugin().EditorWidth();
    rect->bottom = owner_.Plugin().EditorHeight();
    return V3_OK;
}

v3_result Vst3PlugView::OnSize(v3_view_rect* rect) {
    if (rect == nullptr) {
        return V3_INVALID_ARG;
    }
    int w = Side(rect->left, rect->right);
    int h = Side(rect->top, rect->bottom);
    if (w <= 0 || h <= 0) {
        return V3_OK; // a zero or inverted size changes nothing
    }
    Vst3Plugin::HostCallScope scope(owner_);
    // Clamps w and h in place, so the editor gets a size within its limits even when the host's
    // rectangle is outside them.
    owner_.Plugin().ConstrainEditorResize(w, h);
    owner_.Plugin().OnParentWindowResize(w, h);
    return V3_OK;
}

v3_result Vst3PlugView::SetFrame(v3_plugin_frame** frame) {
    // Kept as a plain pointer without adding a reference; a later call replaces it, and null
    // clears it.
    frame_ = frame;
    return V3_OK;
}

v3_result Vst3PlugView::CheckSizeConstraint(v3_view_rect* rect) const {
    if (rect == nullptr) {
        return V3_INVALID_ARG;
    }
    int w = Side(rect->left, rect->right);
    int h = Side(rect->top, rect->bottom);
    // Unlike OnSize, a bad side is not ignored but becomes 0 and goes through the clamp. With left
    // 10, right 5 and an editor that clamps to at least 400, w goes from -1 to 0 to 400 and right
    // becomes 410.
    w = w < 0 ? 0 : w;
    h = h < 0 ? 0 : h;
    owner_.Plugin().ConstrainEditorResize(w, h);
    rect->right = rect->left + w;
    rect->bottom = rect->top + h;
    return V3_OK;
}

v3_result Vst3PlugView::SetContentScale(float factor) {
    Vst3Plugin::HostCallScope scope(owner_);
    owner_.Plugin().SetScreenScale(factor);
    return V3_OK;
}

void Vst3PlugView::OnTimer() {
    // A tick that arrives without a window is dropped. Otherwise the deferred host calls go out
    // before OnIdle runs.
    if (window_ == nullptr) {
        return;
    }
    owner_.FlushDeferredHostCalls();
    owner_.Plugin().OnIdle();
}

void Vst3PlugView::OnEvents() {
    if (window_ != nullptr) {
        owner_.Plugin().OnEditorEvents();
    }
}

} // namespace qvf::vst3
