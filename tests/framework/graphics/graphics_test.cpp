/*
 * Tests the editor's graphics layer at three depths. Plain tests feed pointer events, sizes and
 * parameter values into a Graphics object and read back its state. Render tests draw into
 * offscreen surfaces and compare pixels, mainly to show that redrawing only the changed areas
 * leaves the same picture as a whole frame. The last test opens a real window on a private X
 * server and reads the screen through a second connection, so the path from control to kept
 * picture to window is covered.
 */
#include "framework/graphics/graphics.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "framework/graphics/control.h"
#include "framework/graphics/editor_delegate.h"
#include "framework/graphics/platform_window.h"
#include "gfx/canvas.h"
#include "gfx/gpu_context.h"
#include "gfx/paint.h"
#include "gfx/surface.h"
#include "tests/gfx/render_test_support.h"
#include "tests/support/wait_until.h"
#include "tests/support/xvfb_server.h"

// The test plays the host and the screen: its own X connection reads what the window shows.
#include <EGL/egl.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// Records every pointer call it gets, as "name x,y".
class RecordingControl : public qvg::Control {
public:
    RecordingControl(const gfx::Rect& r, std::vector<std::string>* log, std::string name,
                     gfx::Color color = 0)
        : Control(r), log_(log), name_(std::move(name)), color_(color) {}
    void Draw(gfx::Canvas& canvas) override {
        gfx::Paint p;
        // The colour depends on hover, so where the pointer rests is part of what a rendered
        // picture shows.
        p.SetColor(GetMouseIsOver() ? 0xFFFFFFFF : color_);
        canvas.DrawRoundRect(GetRect(), 6, 6, p);
    }
    void OnMouseDown(float x, float y, const qvg::MouseMod&) override { Log("down", x, y); }
    void OnMouseUp(float x, float y, const qvg::MouseMod&) override { Log("up", x, y); }
    void OnMouseDrag(float x, float y, float, float, const qvg::MouseMod&) override { Log("drag", x, y); }
    void OnMouseDblClick(float x, float y, const qvg::MouseMod&) override { Log("dbl", x, y); }
    void OnMouseWheel(float x, float y, const qvg::MouseMod&, float d) override {
        // The wheel distance is cut to a whole number and joined to the name, so -2 is logged as
        // "wheel-2".
        Log("wheel" + std::to_string(int(d)), x, y);
    }
    void OnMouseOut() override {
        // The hover state read by GetMouseIsOver is kept by the base class, so its handler has to
        // run as well.
        Control::OnMouseOut();
        log_->push_back(name_ + " out");
    }

private:
    void Log(const std::string& what, float x, float y) {
        log_->push_back(name_ + " " + what + " " + std::to_string(int(x)) + "," + std::to_string(int(y)));
    }
    // Borrowed and shared between the controls of a test, so entries keep their order across
    // controls. The tests declare the log after the graphics, so it is gone before the controls
    // are; a destructor must not write to it.
    std::vector<std::string>* log_;
    std::string name_;
    gfx::Color color_;
};

class TestDelegate : public qvg::EditorDelegate {
public:
    TestDelegate() : EditorDelegate(2) {
        GetParam(0)->InitDouble("Gain", 0.5, 0.0, 1.0, 0.01);
        GetParam(1)->InitEnum("Mode", 0, {"Soft", "Hard"});
        // Widths are held to 100 to 400 and heights to 80 to 300; the resize test relies on these
        // numbers.
        SetSizeLimits(100, 400, 80, 300);
    }
    std::unique_ptr<qvg::Graphics> CreateGraphics() override {
        return std::make_unique<qvg::Graphics>(*this, 240, 160);
    }
    // Lays out nothing and only counts, so a test can tell whether a resize asked for a layout.
    void LayoutUI(qvg::Graphics*) override { ++layouts; }
    int layouts = 0;
};

TEST(GraphicsTest, PointerGoesToTheTopmostShownEnabledControlAndStaysWithThePress) {
    TestDelegate d;
    qvg::Graphics g(d, 240, 160);
    std::vector<std::string> log;
    // The control attached later lies on top, so front wins over back where the two overlap.
    auto* back = g.Attach<RecordingControl>(gfx::Rect::MakeLTRB(0, 0, 240, 160), &log, "back");
    auto* front = g.Attach<RecordingControl>(gfx::Rect::MakeLTRB(50, 50, 100, 100), &log, "front");
    qvg::MouseMod left;
    left.left = true;

    EXPECT_EQ(g.ControlAt(60, 60), front);
    g.OnMouseDown(60, 60, left);
    g.OnMouseMove(200, 150, left); // dragged far outside: the press's control keeps the drag
    g.OnMouseUp(200, 150, {});
    EXPECT_EQ(g.GetCapturedControl(), nullptr);
    // No button is held here, so the wheel goes by position alone, to the control under the
    // pointer.
    g.OnMouseWheel(60, 60, {}, -2);

    front->Hide(true);
    EXPECT_EQ(g.ControlAt(60, 60), back);
    front->Hide(false);
    front->SetDisabled(true);
    EXPECT_EQ(g.ControlAt(60, 60), back) << "a disabled control takes no pointer";
    // With front disabled and back ignoring the mouse, no control is left at this point, and the
    // double click below must not reach front.
    back->SetIgnoreMouse(true);
    EXPECT_EQ(g.ControlAt(60, 60), nullptr);
    g.OnMouseDblClick(60, 60, left);

    const std::vector<std::string> expected{"front down 60,60", "front drag 200,150", "front up 200,150",
                                            "front wheel-2 60,60"};
    // Checked first because the next line takes four entries and would run past the end of a
    // shorter log. More entries are allowed, as hover changes may add "out" lines.
    ASSERT_GE(log.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 4), expected);
    EXPECT_EQ(std::find(log.begin(), log.end(), "front dbl 60,60"), log.end());
}

TEST(GraphicsTest, HoverFollowsThePointerAndLeavingTheWindowEndsIt) {
    TestDelegate d;
    qvg::Graphics g(d, 240, 160);
    std::vector<std::string> log;
    auto* a = g.Attach<RecordingControl>(gfx::Rect::MakeLTRB(0, 0, 100, 100), &log, "a");
    auto* b = g.Attach<RecordingControl>(gfx::Rect::MakeLTRB(120, 0, 200, 100), &log, "b");
    g.OnMouseMove(10, 10, {});
    EXPECT_TRUE(a->GetMouseIsOver());
    g.OnMouseMove(130, 10, {});
    EXPECT_FALSE(a->GetMouseIsOver());
    EXPECT_TRUE(b->GetMouseIsOver());
    g.OnMouseOut();
    EXPECT_FALSE(b->GetMouseIsOver());
    // Each control hears of the pointer leaving exactly once: a when the pointer moves to b, b
    // when it leaves the window.
    EXPECT_EQ(log, (std::vector<std::string>{"a out", "b out"}));
}

TEST(GraphicsTest, ResizeKeepsTheDelegatesLimitsAndScalesTheSurface) {
    TestDelegate d;
    qvg::Graphics g(d, 240, 160);
    g.SetLayoutOnResize(true);
    // The request is clamped on each axis by itself: 1000 becomes the largest width, 400, and 10
    // the smallest height, 80.
    g.Resize(1000, 10, 1.0f, false);
    EXPECT_EQ(g.Width(), 400);
    EXPECT_EQ(g.Height(), 80);
    EXPECT_EQ(d.layouts, 1);
    g.SetScreenScale(2.0f);
    // The logical width stays 400 and only the pixels double, to 800.
    EXPECT_EQ(g.PixelWidth(), 800);
    g.SetScreenScale(0.0f);
    g.SetScreenScale(9.0f);
    EXPECT_EQ(g.GetScreenScale(), 2.0f) << "scales outside (0, 8] are ignored";
}

TEST(GraphicsTest, DelegateMovesTheControlsBoundToAParameter) {
    TestDelegate d;
    ASSERT_TRUE(d.OpenGraphics());
    qvg::Graphics* g = d.GetUI();
    auto* gain = g->Attach<qvg::Control>(gfx::Rect::MakeWH(10, 10), 0);
    auto* mode = g->Attach<qvg::Control>(gfx::Rect::MakeWH(10, 10), 1);
    d.SendParameterValueFromDelegate(0, 0.25, true);
    d.SendParameterValueFromDelegate(1, 1.0, false);
    // The NaN must be dropped, so gain still shows the 0.25 sent before it.
    d.SendParameterValueFromDelegate(0, std::nan(""), true);
    EXPECT_DOUBLE_EQ(gain->GetValue(), 0.25);
    EXPECT_DOUBLE_EQ(mode->GetValue(), 1.0);
    // The text comes from the parameter, not the control, so this shows that the parameter itself
    // moved from Soft to Hard.
    EXPECT_EQ(d.GetParam(1)->DisplayText(), "Hard");
    EXPECT_EQ(gain->GetParam()->DisplayText(), "0.25");
    // The pointers to the graphics and its controls must not be used after this call.
    d.CloseGraphics();
    EXPECT_EQ(d.EditorWidth(), 240) << "the size is kept for the next opening";
}

class GraphicsRenderTest : public qvtest::RenderTest {};

TEST_F(GraphicsRenderTest, DrawsControlsThenTheOpenMenuOnTop) {
    TestDelegate d;
    qvg::Graphics g(d, 240, 160);
    std::vector<std::string> log;
    g.Attach<RecordingControl>(gfx::Rect::MakeLTRB(10, 10, 110, 40), &log, "a", 0xFFDF6A3C);
    auto* b = g.Attach<RecordingControl>(gfx::Rect::MakeLTRB(130, 10, 230, 40), &log, "b", 0xFF8FD8B4);
    ASSERT_TRUE(g.AttachOffscreenSurface(ctx_));
    EXPECT_TRUE(g.Draw());
    // The first frame cleared the dirty state, so a second one has nothing to do and says so by
    // returning false.
    EXPECT_FALSE(g.Draw()) << "nothing changed, nothing drawn";

    qvg::PopupMenu menu;
    menu.AddItem("Linear", 0, true, true);
    menu.AddItem("Disabled", 1, false);
    menu.AddSeparator();
    auto sub = std::make_unique<qvg::PopupMenu>();
    sub->AddItem("Inner");
    // The submenu is handed over to its parent menu, so sub is empty afterwards.
    menu.AddSubmenu("More", std::move(sub));
    g.CreatePopupMenu(*b, menu, b->GetRect());
    // This point is just below b's bottom edge at y 40, so the pointer rests over the open menu
    // when the picture is taken.
    g.OnMouseMove(140, 50, {});
    ASSERT_TRUE(g.Draw());
    EXPECT_TRUE(qvtest::MatchesReference(*g.GetSurface(), QV_GRAPHICS_REFERENCE_DIR, "graphics_menu"));

    g.SetScreenScale(2.0f);
    EXPECT_EQ(g.GetSurface()->Width(), 480) << "the offscreen surface follows the scale";
}

// An opaque backdrop and anti-aliased discs whose colour follows their value.
class Backdrop : public qvg::Control {
public:
    using Control::Control;
    void Draw(gfx::Canvas& canvas) override {
        canvas.Clear(0xFF202428);
        gfx::Paint p;
        p.SetColor(0xFF3A4450);
        canvas.DrawRoundRect(GetRect().Inset(8, 8), 12, 12, p);
    }
    // Draw begins by clearing with a fully opaque colour, which is what makes this answer true; a
    // see-through backdrop would have to return false.
    bool IsOpaque() const override { return true; }
};

class Disc : public qvg::Control {
public:
    using Control::Control;
    void Draw(gfx::Canvas& canvas) override {
        gfx::Paint p;
        p.SetAntiAlias(true);
        // The value fills the red byte and the rest is fixed. A value of 0.9 gives 229, or 0xE5,
        // and so the colour 0xFFE560A0. Any change of at least 1/255 is therefore visible in the
        // pixels.
        p.SetColor(gfx::Color(0xFF000000u | (unsigned(GetValue() * 255.0) << 16) | 0x60A0u));
        canvas.DrawCircle(GetRect().CenterX(), GetRect().CenterY(), GetRect().Width() * 0.5f, p);
    }
};

// One fixed scene for the partial drawing tests, built the same way each time so that two copies
// can be compared pixel by pixel. The graphics owns the controls; the array only points at them,
// for the tests to change.
struct RetainedScene {
    explicit RetainedScene(TestDelegate& d) : g(d, 960, 640) {
        g.Attach<Backdrop>(gfx::Rect::MakeWH(960, 640));
        for (int i = 0; i < 4; ++i) {
            // The discs start 52 apart and are 44 wide, which leaves a gap of 8 between them.
            discs[i] = g.Attach<Disc>(gfx::Rect::MakeXYWH(20.0f + 52.0f * float(i), 50, 44, 44));
        }
        discs[1]->SetRect(gfx::Rect::MakeXYWH(64, 60, 44, 44)); // overlaps its neighbours
    }
    qvg::Graphics g;
    Disc* discs[4] = {};
};

// After partial frames the kept picture holds the same pixels as one frame drawn whole.
TEST_F(GraphicsRenderTest, PartialFramesLeaveThePictureAWholeFrameWouldDraw) {
    struct Case {
        const char* name;
        std::function<void(RetainedScene&)> change;
        int areas; // areas the frame draws (at least, for places far apart)
    };
    const Case cases[] = {
        {"one value", [](RetainedScene& s) { s.discs[2]->SetValue(0.9); }, 1},
        {"overlapped value", [](RetainedScene& s) { s.discs[1]->SetValue(0.5); }, 1},
        {"moved", [](RetainedScene& s) { s.discs[3]->SetRect(gfx::Rect::MakeXYWH(180, 100, 44, 44)); }, 1},
        {"hidden", [](RetainedScene& s) { s.discs[0]->Hide(true); }, 1},
        {"far apart",
         [](RetainedScene& s) {
             s.discs[0]->SetRect(gfx::Rect::MakeXYWH(4, 4, 20, 20));
             s.discs[3]->SetRect(gfx::Rect::MakeXYWH(900, 580, 44, 44));
             // Marks a small area with no control changed, so the third area can come only from
             // this call.
             s.g.SetDirtyRect(gfx::Rect::MakeXYWH(480, 300, 4, 4));
         },
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const float scale : {1.0f, 1.5f}) {
            TestDelegate d;
            RetainedScene kept(d);
            kept.g.SetScreenScale(scale);
            ASSERT_TRUE(kept.g.AttachOffscreenSurface(ctx_));
            // This first frame fills the kept picture before the change; without it the next frame
            // would be the first, and whole.
            ASSERT_TRUE(kept.g.Draw());
            c.change(kept);
            ASSERT_TRUE(kept.g.Draw());
            // Nearby changes must come out as exactly one area. For distant ones only a lower
            // bound is set, so that how they are split can vary.
            if (c.areas == 1) {
                EXPECT_EQ(kept.g.LastFrameAreaCount(), 1);
            } else {
                EXPECT_GE(kept.g.LastFrameAreaCount(), c.areas) << "scale " << scale;
            }
            const gfx::IRect& a = kept.g.LastFrameArea(0);
            // At scale 1 half the view is 307200 pixels, while a disc of 44 by 44 covers 1936, so
            // a frame that fell back to the whole view is caught.
            EXPECT_LT(a.Width() * a.Height(), kept.g.PixelWidth() * kept.g.PixelHeight() / 2)
                << "not the whole view";

            RetainedScene fresh(d);
            fresh.g.SetScreenScale(scale);
            // The same change is made before the first frame here, so this scene is drawn once,
            // whole, in its final state. It is the reference for the picture built up in parts.
            c.change(fresh);
            ASSERT_TRUE(fresh.g.AttachOffscreenSurface(ctx_));
            ASSERT_TRUE(fresh.g.Draw(true));
            EXPECT_TRUE(qvtest::ReadRgba(*kept.g.GetSurface()) == qvtest::ReadRgba(*fresh.g.GetSurface()))
                << "scale " << scale;
        }
    }
}

TEST_F(GraphicsRenderTest, AFrameWithNothingChangedIssuesNoDraw) {
    TestDelegate d;
    RetainedScene s(d);
    ASSERT_TRUE(s.g.AttachOffscreenSurface(ctx_));
    ASSERT_TRUE(s.g.Draw());
    // Taken after the first frame, so the counter holds still unless one of the idle frames draws.
    const std::uint64_t before = ctx_->DrawCallCount();
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(s.g.IsDirty());
        EXPECT_FALSE(s.g.Draw());
    }
    EXPECT_EQ(ctx_->DrawCallCount(), before);
    s.discs[0]->SetValue(1.0);
    EXPECT_TRUE(s.g.Draw());
    EXPECT_GT(ctx_->DrawCallCount(), before);
}

// A window's surface gets the kept picture on every frame and again after an expose, with
// nothing drawn again for the expose.
TEST_F(GraphicsRenderTest, TheWindowShowsTheKeptPictureAndGetsItBackAfterAnExpose) {
    TestDelegate d;
    RetainedScene s(d);
    // An offscreen target plays the window, so its pixels can be read and spoiled at will.
    auto window = gfx::Surface::MakeRenderTarget(ctx_, gfx::ImageInfo::Make(960, 640, gfx::kN32_ColorType));
    ASSERT_NE(window, nullptr);
    s.g.SetSurface(ctx_, window);
    ASSERT_TRUE(s.g.Draw());
    ASSERT_NE(s.g.GetPicture(), nullptr);
    // The picture is a surface apart from the window's, which is what lets it survive when the
    // window loses its contents.
    EXPECT_NE(s.g.GetPicture(), window.get());
    s.discs[2]->SetValue(0.7);
    ASSERT_TRUE(s.g.Draw());
    // Read before the window is spoiled, so the same pixels serve for both comparisons.
    const auto picture = qvtest::ReadRgba(*s.g.GetPicture());
    EXPECT_TRUE(qvtest::ReadRgba(*window) == picture) << "the picture reached the window, rows in order";

    window->GetCanvas()->Clear(0xFFFF00FF); // the window lost its contents
    // Flushed before the counter is read, so that this clear is not counted as part of the next
    // frame.
    window->GetCanvas()->Flush();
    // Asks for another copy to the window without marking any control as changed.
    s.g.SetPresentPending();
    const std::uint64_t before = ctx_->DrawCallCount();
    ASSERT_TRUE(s.g.Draw());
    EXPECT_EQ(ctx_->DrawCallCount(), before + 1) << "one copy, no control drawn";
    EXPECT_TRUE(qvtest::ReadRgba(*window) == picture);
    // The scene lets go of the window's surface before the test's locals are destroyed.
    s.g.SetSurface(ctx_, nullptr);
}

// The pixels a real window shows, as the screen has them, against the kept picture: after partial
// frames, an expose, a remap and a resize the window shows exactly the picture, and the frames in
// between copy only what they drew when the window's back buffer survives its swaps.
class WindowPresentTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (XvfbServer::FindBinary().empty()) {
            GTEST_SKIP() << "Xvfb is not installed";
        }
        ASSERT_TRUE(server_.Start("1024x768x24")) << "Xvfb did not start";
        if (const char* d = std::getenv("DISPLAY")) {
            savedDisplay_ = d;
        }
        setenv("DISPLAY", server_.Display().c_str(), 1); // the window opens on the default display
        // A connection separate from the one the tested window uses, so the pixels are read back
        // from the server.
        dpy_ = XOpenDisplay(server_.Display().c_str());
        ASSERT_NE(dpy_, nullptr);
        // The parent has the scene's size of 960 by 640 and fits on the 1024 by 768 screen.
        parent_ = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 960, 640, 0, 0, 0);
        XMapWindow(dpy_, parent_);
        // Waits until the server has handled the requests, since the window under test uses this
        // parent from another connection, where order is not guaranteed.
        XSync(dpy_, False);
    }
    void TearDown() override {
        // TearDown also runs when SetUp skipped or failed, and then there may be no connection to
        // close.
        if (dpy_ != nullptr) {
            XDestroyWindow(dpy_, parent_);
            XCloseDisplay(dpy_);
        }
        if (savedDisplay_.empty()) {
            unsetenv("DISPLAY");
        } else {
            setenv("DISPLAY", savedDisplay_.c_str(), 1);
        }
    }
    // Pixels of the window that differ from the picture (-1 when either cannot be read).
    long Mismatches(qvg::PlatformWindow& w, qvg::Graphics& g) {
        // BeginFrame makes the window's GL context current, which reading the picture needs.
        if (!w.BeginFrame() || g.GetPicture() == nullptr) {
            return -1;
        }
        const auto picture = qvtest::ReadRgba(*g.GetPicture());
        const int pw = g.GetPicture()->Width(), ph = g.GetPicture()->Height();
        XImage* image = XGetImage(dpy_, reinterpret_cast<Window>(w.Handle()), 0, 0, unsigned(pw),
                                  unsigned(ph), AllPlanes, ZPixmap);
        if (image == nullptr) {
            return -1;
        }
        long bad = 0;
        for (int y = 0; y < ph; ++y) {
            for (int x = 0; x < pw; ++x) {
                const unsigned long p = XGetPixel(image, x, y);
                // The picture is stored row by row with four bytes a pixel, so pixel (x, y) starts
                // at (y * pw + x) * 4.
                const unsigned char* q = &picture[(std::size_t(y) * std::size_t(pw) + std::size_t(x)) * 4];
                const unsigned long want = (unsigned long)q[0] << 16 | (unsigned long)q[1] << 8 | q[2];
                // Only the low 24 bits carry colour on this screen; the top byte is masked off
                // because its content has no meaning.
                bad += (p & 0xFFFFFF) != want ? 1 : 0;
            }
        }
        // The image belongs to the caller and would leak on every retry if it were not freed here.
        XDestroyImage(image);
        return bad;
    }
    // The swap reaches the screen through the window's own connection: wait for it to land.
    bool ShowsThePicture(qvg::PlatformWindow& w, qvg::Graphics& g) {
        // Kept outside the lambda so that the failure message can give the count of the last try,
        // or -1 if nothing could be read.
        long bad = -1;
        const bool same = WaitUntil([&] { return (bad = Mismatches(w, g)) == 0; }, std::chrono::seconds(20));
        if (!same) {
            ADD_FAILURE() << bad << " pixels differ from the picture";
        }
        return same;
    }
    XvfbServer server_;
    std::string savedDisplay_;
    Display* dpy_ = nullptr;
    Window parent_ = 0;
};

TEST_F(WindowPresentTest, TheWindowShowsThePictureAndFramesCopyOnlyWhatTheyDrew) {
    TestDelegate d;
    RetainedScene s(d);
    std::string error;
    auto w = qvg::OpenPlatformWindow(reinterpret_cast<void*>(parent_), s.g, &error);
    ASSERT_NE(w, nullptr) << error;
    const Window win = reinterpret_cast<Window>(w->Handle());
    // One tick of the editor: input, then a frame when something is to be drawn.
    const auto frame = [&] {
        w->PumpEvents();
        // EndFrame is called only when Draw drew something, so an idle tick does not present a
        // frame.
        if (w->BeginFrame() && s.g.Draw()) {
            w->EndFrame();
        }
    };
    // A whole copy is a single one that runs from the corner to the full pixel size. Several areas
    // do not count, even if together they cover the window.
    const auto copiedWhole = [&] {
        return s.g.LastCopyCount() == 1 &&
               s.g.LastCopy(0) == gfx::IRect{0, 0, s.g.PixelWidth(), s.g.PixelHeight()};
    };
    struct Step {
        const char* name;
        std::function<void()> change;
        bool whole; // the frame must copy the whole picture
    };
    int value = 0;
    // The counter is shared by all discs and rises with each call, giving 0.1, 0.2 and so on. A
    // disc thus gets a value other than its last one, and the nudge is a real change.
    const auto nudge = [&](int disc) { s.discs[disc]->SetValue(double(++value % 10) / 10.0); };
    // The steps run in order on one window, each starting from what the step before left, so they
    // cannot be reordered freely.
    const Step steps[] = {
        {"first frame", [] {}, true},
        {"one value", [&] { nudge(2); }, false},
        {"two values far apart",
         [&] {
             nudge(0);
             s.discs[3]->SetRect(gfx::Rect::MakeXYWH(880, 560, 44, 44));
         },
         false},
        {"an area of its own", [&] { s.g.SetDirtyRect(gfx::Rect::MakeXYWH(400, 300, 30, 20)); }, false},
        {"covered and shown again",
         [&] {
             // A width and height of 0 mean the rest of the window, here all of it, and True asks
             // the server to send the expose event.
             XClearArea(dpy_, win, 0, 0, 0, 0, True); // the server's background, then an expose
             XSync(dpy_, False);
             nudge(1);
         },
         true},
        {"after the expose", [&] { nudge(1); }, false},
        {"unmapped and mapped",
         [&] {
             // An unmapped window may lose its contents, so the whole picture must be copied once
             // it is mapped again.
             XUnmapWindow(dpy_, win);
             XMapWindow(dpy_, win);
             XSync(dpy_, False);
             nudge(2);
         },
         true},
        {"a new size", [&] { s.g.Resize(400, 300, 1.0f, false); }, true},
        {"after the new size", [&] { nudge(0); }, false},
    };
    // Events the server sends for a step arrive a little later: ticks until the frame is drawn.
    ASSERT_TRUE(w->BeginFrame());
    EGLint behaviour = 0;
    // The queries work on the display and surface that BeginFrame has just made current.
    ASSERT_TRUE(eglQuerySurface(eglGetCurrentDisplay(), eglGetCurrentSurface(EGL_DRAW), EGL_SWAP_BEHAVIOR,
                                &behaviour));
    // If swaps do not preserve the back buffer, old pixels cannot be relied on and every frame has
    // to copy the whole picture. The expectation for partial steps follows this flag.
    const bool kept = behaviour == EGL_BUFFER_PRESERVED;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.whole) {
            step.change();
            // Ticks are repeated because the first one may run before the server's event arrives
            // and copy only a part.
            ASSERT_TRUE(WaitUntil(
                [&] {
                    frame();
                    return copiedWhole();
                },
                std::chrono::seconds(20)))
                << "the whole picture never reached the window";
        } else {
            // Late news of the step before (the new size's configure) would make this frame whole.
            for (int i = 0; i < 3; ++i) {
                frame();
            }
            // From here exactly one frame runs, so the copies counted below are those of this
            // change.
            step.change();
            frame();
            ASSERT_GE(s.g.LastCopyCount(), 1);
            EXPECT_EQ(copiedWhole(), !kept)
                << "a window that keeps its back buffer gets only the areas drawn";
        }
        // Checked after every step, so a partial copy onto stale pixels fails at the step that
        // caused it.
        ASSERT_TRUE(ShowsThePicture(*w, s.g));
    }
    // Closes the window while the scene it draws and its parent window still exist.
    w.reset();
}

} // namespace
