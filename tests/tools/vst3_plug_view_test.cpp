// The editor view of the binding, embedded by a host that offers (or lacks) a run loop.
#include "framework/vst3/vst3_plug_view.h"
#include "framework/vst3/vst3_plugin.h"
#include "tools/qvhost/host_objects.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using qvf::vst3::ComPtr;

class WindowedPlugin final : public qvf::PluginBase {
public:
    WindowedPlugin() : PluginBase({qvf::HostApi::Vst3, 48000.0, 512}, Config()) {}
    static qvf::PluginConfig Config() {
        qvf::PluginConfig c;
        c.paramCount = 1;
        c.channelIo = "0-2";
        return c;
    }
    void ProcessBlock(double**, double**, int) override {}
    bool HasEditor() const override { return true; }
    // A failing open still counts in opens and still stores the parent; the null result alone
    // tells the binding that there is no window.
    void* OpenWindow(void* parent) override {
        ++opens;
        open = parent;
        return failOpen ? nullptr : &window;
    }
    void CloseWindow() override {
        ++closes;
        open = nullptr;
    }
    int EditorWidth() const override { return width; }
    int EditorHeight() const override { return height; }
    void OnParentWindowResize(int w, int h) override { resizes.push_back({w, h}); }
    // Clamps in place and reports whether the request already fitted: 99990 by 10 becomes 2560 by
    // 480 and returns false.
    bool ConstrainEditorResize(int& w, int& h) const override {
        const int cw = std::clamp(w, 780, 2560), ch = std::clamp(h, 480, 1600);
        const bool inside = cw == w && ch == h;
        w = cw;
        h = ch;
        return inside;
    }
    void SetScreenScale(float s) override {
        scale = s;
        if (resizeOnScale) { // asked inside the host's call: the binding waits for its run loop
            // Scale 2.0 asks for 2560 by 1520, which lies inside the limits of
            // ConstrainEditorResize.
            ResizeHostView(int(1280 * s), int(760 * s));
        }
    }
    bool resizeOnScale = false;
    // A fixed number, so that the first test can recognise it in what RegisterHandler received.
    int EditorFileDescriptor() const override { return 7; }
    void OnIdle() override { ++idles; }
    void OnEditorEvents() override { ++events; }

    int window = 0;
    void* open = nullptr;
    bool failOpen = false;
    int opens = 0, closes = 0, idles = 0, events = 0;
    int width = 1280, height = 760;
    float scale = 0;
    std::vector<std::pair<int, int>> resizes;
};

// A host frame that offers a run loop which remembers its handlers.
struct HostFrame {
    // A separate object with its own table pointer in front, because self in the run loop calls is
    // the address of the Loop; owner leads from there back to the frame.
    struct Loop {
        const v3_run_loop_cpp* vtable;
        HostFrame* owner;
    };
    // Has to stay the first member: Frame() passes the object's own address as the interface, and
    // callers read the table pointer from there.
    const v3_plugin_frame_cpp* vtable;
    // Holds the address of this very object, so a copied HostFrame would still record into the one
    // it was copied from.
    Loop loop{&kLoop, this};
    bool offersLoop = true;
    // Null doubles as "nothing registered", which lets the tests check unregistering as well as
    // registering.
    v3_timer_handler** timer = nullptr;
    v3_event_handler** handler = nullptr;
    int fd = -1;

    static HostFrame* Of(void* self) { return static_cast<HostFrame*>(self); }
    static HostFrame* LoopOwner(void* self) { return static_cast<Loop*>(self)->owner; }
    // Writes the result on both paths, with null on refusal, as a COM query must.
    static v3_result V3_API Query(void* self, const v3_tuid iid, void** obj) {
        HostFrame* f = Of(self);
        if (v3_tuid_match(iid, v3_run_loop_iid) && f->offersLoop) {
            *obj = &f->loop;
            return V3_OK;
        }
        *obj = nullptr;
        return V3_NO_INTERFACE;
    }
    static v3_result V3_API LoopQuery(void*, const v3_tuid, void** obj) {
        *obj = nullptr;
        return V3_NO_INTERFACE;
    }
    // Serves as both ref and unref. The frame belongs to the fixture, so a release must not
    // destroy it and the count stays a constant.
    static std::uint32_t V3_API One(void*) { return 1; }
    // Agrees without answering through on_size; the resize test uses qvhost::PlugFrame, which does
    // answer.
    static v3_result V3_API Resize(void*, v3_plugin_view**, v3_view_rect*) { return V3_OK; }
    // Keeps the latest registration only, so this frame suits tests with a single view.
    static v3_result V3_API RegisterHandler(void* self, v3_event_handler** h, int fd) {
        LoopOwner(self)->handler = h;
        LoopOwner(self)->fd = fd;
        return V3_OK;
    }
    static v3_result V3_API UnregisterHandler(void* self, v3_event_handler**) {
        LoopOwner(self)->handler = nullptr;
        return V3_OK;
    }
    // The interval is dropped because no clock runs here; the test fires the timer by hand.
    static v3_result V3_API RegisterTimer(void* self, v3_timer_handler** t, uint64_t) {
        LoopOwner(self)->timer = t;
        return V3_OK;
    }
    static v3_result V3_API UnregisterTimer(void* self, v3_timer_handler**) {
        LoopOwner(self)->timer = nullptr;
        return V3_OK;
    }
    // Position decides which function a call reaches: query, ref and unref first, then the
    // functions of the interface itself.
    static constexpr v3_plugin_frame_cpp kFrame = {{&Query, &One, &One}, {&Resize}};
    static constexpr v3_run_loop_cpp kLoop = {{&LoopQuery, &One, &One},
                                              {&RegisterHandler, &UnregisterHandler, &RegisterTimer, &UnregisterTimer}};
    HostFrame() : vtable(&kFrame) {}
    v3_plugin_frame** Frame() { return reinterpret_cast<v3_plugin_frame**>(this); }
};

// Holds one binding with its edit controller and one view, not yet attached and without a frame,
// so each test chooses what the host offers.
struct ViewFixture : ::testing::Test {
    ViewFixture() {
        auto owned = std::make_unique<WindowedPlugin>();
        // Taken before the move empties owned. The binding owns the plug-in from then on, so this
        // pointer is good only while the binding lives.
        plugin = owned.get();
        binding = new qvf::vst3::Vst3Plugin(std::move(owned));
        void* controller = nullptr;
        binding->QueryInterface(v3_edit_controller_iid, &controller);
        // A COM query returns its pointer already referenced, so it is adopted here and released
        // in the destructor.
        edit = ComPtr<v3_edit_controller>::Adopt(static_cast<v3_edit_controller**>(controller));
        view = ComPtr<v3_plugin_view>::Adopt(edit->create_view(edit.Get(), "editor"));
    }
    ~ViewFixture() override {
        // Reset by hand because members die in reverse order: frame would go before view, and a
        // view still attached has to unregister from it.
        view.Reset();
        edit.Reset();
        binding->Release();
    }
    v3_result Attach() {
        return view->attached(view.Get(), &hostWindow, V3_VIEW_PLATFORM_TYPE_X11);
    }
    WindowedPlugin* plugin = nullptr;
    qvf::vst3::Vst3Plugin* binding = nullptr;
    ComPtr<v3_edit_controller> edit;
    ComPtr<v3_plugin_view> view;
    HostFrame frame;
    int hostWindow = 0;
};

TEST_F(ViewFixture, AttachesOnlyWithARunLoopAndServesItsTimerAndEvents) {
    ASSERT_TRUE(view);
    // Any view name but "editor" is expected to give null; adopting the result would release a
    // view that came back by mistake.
    EXPECT_EQ(ComPtr<v3_plugin_view>::Adopt(edit->create_view(edit.Get(), "other")).Get(), nullptr);
    EXPECT_EQ(view->is_platform_type_supported(view.Get(), "X11EmbedWindowID"), V3_OK);
    EXPECT_EQ(view->is_platform_type_supported(view.Get(), "HWND"), V3_FALSE);

    // Capturing has to start before the attempt, since the refusal is also expected to say why on
    // stderr.
    testing::internal::CaptureStderr();
    EXPECT_EQ(Attach(), V3_FALSE) << "no frame, no run loop";
    EXPECT_NE(testing::internal::GetCapturedStderr().find("no run loop"), std::string::npos);
    EXPECT_EQ(plugin->opens, 0) << "no window opens behind the host's back";

    // The run loop is found through the frame, so the frame has to be set before attaching.
    view->set_frame(view.Get(), frame.Frame());
    ASSERT_EQ(Attach(), V3_OK);
    EXPECT_EQ(plugin->open, &hostWindow);
    ASSERT_NE(frame.timer, nullptr);
    ASSERT_NE(frame.handler, nullptr);
    EXPECT_EQ(frame.fd, 7);
    // Plays the run loop's part by calling through the registered objects' own tables; one tick
    // and one event must arrive as exactly one OnIdle and one OnEditorEvents.
    v3_cpp_obj(frame.timer)->on_timer(frame.timer);
    v3_cpp_obj(frame.handler)->on_fd_is_set(frame.handler, 7);
    EXPECT_EQ(plugin->idles, 1);
    EXPECT_EQ(plugin->events, 1);

    EXPECT_EQ(Attach(), V3_OK) << "attached twice: the first window closes";
    EXPECT_EQ(plugin->closes, 1);
    EXPECT_EQ(view->removed(view.Get()), V3_OK);
    EXPECT_EQ(plugin->closes, 2);
    EXPECT_EQ(frame.timer, nullptr);
    EXPECT_EQ(frame.handler, nullptr);
    EXPECT_EQ(view->removed(view.Get()), V3_OK) << "removed again is harmless";
    EXPECT_EQ(plugin->closes, 2);

    // If the window does not open, no timer may stay registered, or it would tick for an editor
    // that does not exist.
    plugin->failOpen = true;
    EXPECT_EQ(Attach(), V3_FALSE);
    EXPECT_EQ(frame.timer, nullptr);
}

TEST_F(ViewFixture, SizesAreClampedAndNonsenseIsIgnored) {
    v3_view_rect r{};
    ASSERT_EQ(view->get_size(view.Get(), &r), V3_OK);
    EXPECT_EQ(r.right, 1280);
    EXPECT_EQ(r.bottom, 760);
    EXPECT_EQ(view->can_resize(view.Get()), V3_OK);
    // 99990 wide and 10 high, placed away from the origin so that the check has to work on
    // differences and not on right and bottom alone.
    v3_view_rect big{10, 10, 100000, 20};
    view->check_size_constraint(view.Get(), &big);
    EXPECT_EQ(big.right - big.left, 2560);
    EXPECT_EQ(big.bottom - big.top, 480);
    v3_view_rect zero{0, 0, 0, 0};
    v3_view_rect inverted{100, 100, 50, 50};
    v3_view_rect huge{0, 0, 2000000000, 2000000000};
    // The empty and the inverted rectangle (-50 by -50) are dropped, while the huge one is
    // clamped, so a single resize to 2560 by 1600 arrives.
    view->on_size(view.Get(), &zero);
    view->on_size(view.Get(), &inverted);
    view->on_size(view.Get(), &huge);
    EXPECT_EQ(plugin->resizes, (std::vector<std::pair<int, int>>{{2560, 1600}}));
    void* scale = nullptr;
    ASSERT_EQ(qvf::vst3::Unknown(view.Get())->query_interface(view.Get(), v3_plugin_view_content_scale_iid, &scale), V3_OK);
    auto s = ComPtr<v3_plugin_view_content_scale>::Adopt(static_cast<v3_plugin_view_content_scale**>(scale));
    s->set_content_scale_factor(s.Get(), 1.5f);
    EXPECT_EQ(plugin->scale, 1.5f);
}

// Here the host never calls removed(); dropping the last reference has to close the window and
// unregister the timer instead.
TEST_F(ViewFixture, ReleasingAnAttachedViewClosesItsWindow) {
    view->set_frame(view.Get(), frame.Frame());
    ASSERT_EQ(Attach(), V3_OK);
    view.Reset();
    EXPECT_EQ(plugin->closes, 1);
    EXPECT_EQ(frame.timer, nullptr);
}

// A host that opens a second view of the instance before it removes the first (a window moved to
// another place): the plug-in's one window moves to the second view, and removing the first leaves it.
TEST_F(ViewFixture, ASecondViewTakesTheWindowOverAndRemovingTheFirstLeavesItOpen) {
    // The qvhost objects count registrations across both views, where HostFrame would remember
    // just one.
    qvhost::HostApplication app;
    qvhost::PlugFrame hostFrame(app);
    view->set_frame(view.Get(), hostFrame.Interface());
    ASSERT_EQ(Attach(), V3_OK);
    auto second = ComPtr<v3_plugin_view>::Adopt(edit->create_view(edit.Get(), "editor"));
    ASSERT_TRUE(second);
    second->set_frame(second.Get(), hostFrame.Interface());
    int secondWindow = 0;
    ASSERT_EQ(second->attached(second.Get(), &secondWindow, V3_VIEW_PLATFORM_TYPE_X11), V3_OK);
    EXPECT_EQ(plugin->open, &secondWindow);
    EXPECT_EQ(app.TimerCount(), 1) << "only the view that shows the window ticks";
    EXPECT_EQ(app.EventHandlerCount(), 1);

    EXPECT_EQ(view->removed(view.Get()), V3_OK);
    view.Reset();
    EXPECT_EQ(plugin->open, &secondWindow);
    // Attaching one view twice closes the window in between, but a takeover by another view does
    // not, so closes is still 0.
    EXPECT_EQ(plugin->closes, 0);
    app.RunTimers();
    EXPECT_EQ(plugin->idles, 1);
    EXPECT_TRUE(plugin->ResizeHostView(1000, 600)) << "resizes go to the second view's frame";

    // The second view holds the window now, so its release is the one that closes it and empties
    // the run loop.
    second.Reset();
    EXPECT_EQ(plugin->closes, 1);
    EXPECT_EQ(app.TimerCount(), 0);
    EXPECT_EQ(app.EventHandlerCount(), 0);
}

TEST_F(ViewFixture, AResizeFromInsideAsksTheHostsFrameWhichResizesItsWindowAndTheView) {
    qvhost::HostApplication app;
    qvhost::PlugFrame hostFrame(app);
    std::vector<std::pair<int, int>> windowSizes;
    hostFrame.onResize = [&](int w, int h) { windowSizes.push_back({w, h}); };
    EXPECT_FALSE(plugin->ResizeHostView(1000, 600)) << "no view attached";
    view->set_frame(view.Get(), hostFrame.Interface());
    ASSERT_EQ(Attach(), V3_OK);

    // The request makes a round trip: the frame resizes the host's window through onResize, then
    // tells the view, which passes the size to OnParentWindowResize.
    EXPECT_TRUE(plugin->ResizeHostView(1000, 600));
    EXPECT_EQ(hostFrame.resizeRequests, 1);
    EXPECT_EQ(windowSizes, (std::vector<std::pair<int, int>>{{1000, 600}}));
    EXPECT_EQ(plugin->resizes, (std::vector<std::pair<int, int>>{{1000, 600}})) << "the host answers with onSize";
    // A zero width is turned down before it reaches the frame: the request count is still 1
    // further down.
    EXPECT_FALSE(plugin->ResizeHostView(0, 600));

    // Asked inside a host call (the scale change): made from the run loop's next timer.
    plugin->resizeOnScale = true;
    auto s = ComPtr<v3_plugin_view_content_scale>::Query(view.Get(), v3_plugin_view_content_scale_iid);
    ASSERT_TRUE(s);
    // SetScreenScale asks for its resize during this call, so the count must not move until the
    // timers run.
    s->set_content_scale_factor(s.Get(), 2.0f);
    EXPECT_EQ(hostFrame.resizeRequests, 1);
    app.RunTimers();
    EXPECT_EQ(hostFrame.resizeRequests, 2);
    EXPECT_EQ(windowSizes.back(), (std::pair<int, int>{2560, 1520}));

    EXPECT_EQ(view->removed(view.Get()), V3_OK);
    EXPECT_FALSE(plugin->ResizeHostView(1000, 600)) << "removed: no view to resize";
}

} // namespace
