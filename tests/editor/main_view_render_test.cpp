#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "editor/editor.h"
#include "editor/editor_entry.h"
#include "editor/scene.h"
#include "editor/widgets/waveform.h"
#include "framework/graphics/control.h"
#include "gfx/gpu_context.h"
#include "gfx/surface.h"
#include "tests/editor/main_view_fixture.h"
#include "tests/gfx/render_test_support.h"

namespace {

class MainViewRenderTest : public qvtest::RenderTest {
protected:
    // Draws the view once at the scale and returns its pixels; the surface stays for a comparison.
    std::vector<unsigned char> Render(qvtest::MainView& view) {
        qvg::Graphics& g = view.UI();
        EXPECT_TRUE(g.AttachOffscreenSurface(ctx_));
        view.editor->IdleTick();
        EXPECT_TRUE(g.Draw());
        return qvtest::ReadRgba(*g.GetSurface());
    }
    static std::uint32_t Pixel(const std::vector<unsigned char>& rgba, int width, int x, int y) {
        const std::size_t i = (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4;
        return (std::uint32_t(rgba[i]) << 16) | (std::uint32_t(rgba[i + 1]) << 8) | rgba[i + 2];
    }
    static bool Near(std::uint32_t a, std::uint32_t b, int tolerance = 6) {
        for (int shift : {0, 8, 16}) {
            if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance) {
                return false;
            }
        }
        return true;
    }
    // The visual as the Signal Bench drawing nothing: what the tests compare holds still.
    static void StillVisual(qvtest::MainView& view) {
        view.plugin.Named("__visualSkin") = 17;
        view.editor->visualLayer.drawSignalBench = [](gfx::Canvas*, const gfx::Rect&, std::uint8_t) {};
    }
    // The bounds of the pixels where two pictures differ (empty when none).
    static gfx::IRect Differing(const std::vector<unsigned char>& kept,
                                const std::vector<unsigned char>& full, const gfx::IRect& whole) {
        gfx::IRect diff{whole.right, whole.bottom, 0, 0};
        for (int y = 0; y < whole.bottom; ++y) {
            for (int x = 0; x < whole.right; ++x) {
                // A clipped layer's anti-aliasing may round a level differently; a missing stroke
                // or a stale value differs by far more.
                if (!Near(Pixel(kept, whole.right, x, y), Pixel(full, whole.right, x, y), 2)) {
                    diff = {std::min(diff.left, x), std::min(diff.top, y), std::max(diff.right, x + 1),
                            std::max(diff.bottom, y + 1)};
                }
            }
        }
        return diff;
    }
    // Pixels in a band that differ from the background.
    static int Inked(const std::vector<unsigned char>& rgba, int width, int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                n += !Near(Pixel(rgba, width, x, y), 0x0D0E10, 12);
            }
        }
        return n;
    }
};

// Each control of the main view drawn again on its own (a new value, the pointer over it) leaves
// the picture one whole frame draws: nothing a control draws reaches past its drawing bounds, and
// whatever overlaps it is drawn again with it.
TEST_F(MainViewRenderTest, FramesOfSingleControlsAddUpToAWholeFrame) {
    qvtest::MainView view(1280, 760);
    StillVisual(view);
    Render(view);
    qvg::Graphics& g = view.UI();
    const gfx::IRect whole{0, 0, g.PixelWidth(), g.PixelHeight()};
    int partial = 0, shown = 0;
    for (const qvskia::ControlPlacement& p : view.editor->placements) {
        qvg::Control* c = p.control;
        if (c->IsHidden()) {
            continue;
        }
        ++shown;
        c->SetValue(c->GetValue() < 0.5 ? 0.8 : 0.2);
        c->SetMouseIsOver(true);
        c->SetDirty();
        ASSERT_TRUE(g.Draw());
        partial += g.LastFrameAreaCount() == 1 && g.LastFrameArea(0) == whole ? 0 : 1;
    }
    const auto kept = qvtest::ReadRgba(*g.GetSurface());
    ASSERT_TRUE(g.Draw(true));
    const auto full = qvtest::ReadRgba(*g.GetSurface());
    ASSERT_EQ(kept.size(), full.size());
    const gfx::IRect diff = Differing(kept, full, whole);
    EXPECT_TRUE(diff.IsEmpty()) << "differs in " << diff.left << "," << diff.top << " - " << diff.right << ","
                                << diff.bottom;
    EXPECT_GT(shown, 50);
    EXPECT_EQ(partial, shown) << "each control draws only its own area";
}

// An idle tick draws again only what moves by itself (the visual, the resonator figure and the
// live widgets); on the setup page, where nothing moves, it issues no GL draw at all.
TEST_F(MainViewRenderTest, AnIdleTickDrawsOnlyWhatMoves) {
    qvtest::MainView view(1280, 760);
    Render(view);
    qvg::Graphics& g = view.UI();
    for (int tick = 0; tick < 2; ++tick) {
        view.editor->IdleTick();
        ASSERT_TRUE(g.Draw());
    }
    long covered = 0;
    for (int i = 0; i < g.LastFrameAreaCount(); ++i) {
        covered += long(g.LastFrameArea(i).Width()) * g.LastFrameArea(i).Height();
    }
    EXPECT_LT(covered, 1280L * 760L / 2L);

    view.editor->page = qvskia::kPageSetup;
    view.editor->Relayout();
    view.editor->IdleTick();
    ASSERT_TRUE(g.Draw());
    const std::uint64_t before = ctx_->DrawCallCount();
    for (int tick = 0; tick < 3; ++tick) {
        view.editor->IdleTick();
        EXPECT_FALSE(g.Draw()) << tick;
    }
    EXPECT_EQ(ctx_->DrawCallCount(), before);
}

// In silence a tick draws again only the scene's animated areas (the visual and the resonator
// card): the ribbon and the tape strip stay as they were. The tape's write line moving adds
// its own area, kept apart from the far one, and the picture then matches a whole frame.
TEST_F(MainViewRenderTest, ASilentTickRedrawsOnlyWhatChanged) {
    qvtest::MainView view(1280, 760);
    StillVisual(view);
    Render(view);
    qvg::Graphics& g = view.UI();
    const auto* scene = dynamic_cast<const qvskia::Scene*>(g.GetControl(0));
    ASSERT_NE(scene, nullptr);
    const auto device = [](const gfx::Rect& r) { return gfx::IRect::RoundOut(r); };
    const auto Union = [](const gfx::IRect& a, const gfx::IRect& b) {
        return gfx::IRect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                          std::max(a.bottom, b.bottom)};
    };
    const auto Overlaps = [](const gfx::IRect& a, const gfx::IRect& b) { return !a.Intersect(b).IsEmpty(); };
    const gfx::IRect moving = Union(device(scene->AnimatedArea(0)), device(scene->AnimatedArea(1)));
    const qvg::Control* ribbon = view.editor->ribbon;
    const qvg::Control* tape = nullptr;
    for (const qvskia::ControlPlacement& p : view.editor->placements) {
        if (dynamic_cast<const qvskia::Waveform*>(p.control) != nullptr && !p.control->IsHidden()) {
            tape = p.control;
        }
    }
    ASSERT_NE(ribbon, nullptr);
    ASSERT_NE(tape, nullptr);
    for (int tick = 0; tick < 3; ++tick) {
        view.editor->IdleTick();
        ASSERT_TRUE(g.Draw());
    }
    ASSERT_GE(g.LastFrameAreaCount(), 1);
    for (int i = 0; i < g.LastFrameAreaCount(); ++i) {
        const gfx::IRect& a = g.LastFrameArea(i);
        EXPECT_EQ(Union(a, moving), moving) << "area " << i << " reaches past what moves";
        EXPECT_FALSE(Overlaps(a, device(ribbon->DrawBounds()))) << "the ribbon is drawn again";
        EXPECT_FALSE(Overlaps(a, device(tape->DrawBounds()))) << "the tape strip is drawn again";
    }

    view.plugin.readouts[{-12, 0}] = 0.25; // the capture's write position moves on
    view.editor->IdleTick();
    ASSERT_TRUE(g.Draw());
    ASSERT_EQ(g.LastFrameAreaCount(), 2) << "the tape strip and what moves, far apart";
    const int t = g.LastFrameArea(0) == device(tape->DrawBounds()) ? 0 : 1;
    EXPECT_EQ(g.LastFrameArea(t), device(tape->DrawBounds()));
    EXPECT_EQ(Union(g.LastFrameArea(1 - t), moving), moving);

    const auto kept = qvtest::ReadRgba(*g.GetSurface());
    ASSERT_TRUE(g.Draw(true));
    const auto full = qvtest::ReadRgba(*g.GetSurface());
    const gfx::IRect diff = Differing(kept, full, {0, 0, g.PixelWidth(), g.PixelHeight()});
    EXPECT_TRUE(diff.IsEmpty()) << "differs in " << diff.left << "," << diff.top << " - " << diff.right << ","
                                << diff.bottom;
}

// A frame of several areas runs the scene once for each: the visual runs only for an area it
// reaches, so a knob's or the ribbon's change does not draw the skin again out of sight.
TEST_F(MainViewRenderTest, TheVisualRunsOnlyForAreasItReaches) {
    qvtest::MainView view(1280, 760);
    view.plugin.Named("__visualSkin") = 17;
    int runs = 0;
    view.editor->visualLayer.drawSignalBench = [&](gfx::Canvas*, const gfx::Rect&, std::uint8_t) { ++runs; };
    Render(view);
    qvg::Graphics& g = view.UI();
    ASSERT_EQ(runs, 1);
    view.editor->ribbon->SetDirty();
    ASSERT_TRUE(g.Draw());
    EXPECT_EQ(runs, 1) << "the ribbon's area is far from the visual";
    const auto* scene = dynamic_cast<const qvskia::Scene*>(g.GetControl(0));
    ASSERT_NE(scene, nullptr);
    g.SetDirtyRect(scene->AnimatedArea(0));
    view.editor->ribbon->SetDirty();
    ASSERT_TRUE(g.Draw());
    EXPECT_EQ(g.LastFrameAreaCount(), 2);
    EXPECT_EQ(runs, 2) << "once, for the visual's own area";
}

// The pacer is told the whole cost of a frame on the UI thread, the present included: a window
// whose present takes 30 ms makes the frame cost at least that, and the next frame waits the
// pacer's multiple of the cost after it.
TEST_F(MainViewRenderTest, ThePacerCountsThePresentInTheFramesCost) {
    struct SlowPresent final : qvg::PlatformWindow {
        explicit SlowPresent(gfx::GpuContext* context) : context(context) {}
        void* Handle() const override { return nullptr; }
        bool IsShowing() const override { return true; }
        bool BeginFrame() override {
            context->MakeCurrent();
            return true;
        }
        void EndFrame() override { std::this_thread::sleep_for(std::chrono::milliseconds(30)); }
        gfx::GpuContext* context;
    };
    qvtest::MainView view(1280, 760);
    qvg::Graphics& g = view.UI();
    ASSERT_TRUE(g.AttachOffscreenSurface(ctx_));
    view.editor->platformWindow = std::make_unique<SlowPresent>(ctx_);
    const auto before = qvskia::FramePacer::Clock::now();
    view.editor->DrawFrame();
    EXPECT_FALSE(g.IsDirty());
    const double cost = view.editor->framePacer.LastCostSeconds();
    EXPECT_GE(cost, 0.030);
    const double wait = std::chrono::duration<double>(view.editor->framePacer.Next() - before).count();
    const double idle = std::min(qvskia::FramePacer::kIdleCostRatio * cost,
                                 qvskia::FramePacer::kMaxWaitSeconds); // a slow machine's bound
    EXPECT_GE(wait, cost + idle - 1e-3) << "the frame, then its multiple of the cost";
    view.editor->platformWindow.reset();
}

// A window the host has not mapped yet draws nothing, by the tick or by its events; once mapped
// the frame kept dirty comes whole.
TEST_F(MainViewRenderTest, AWindowNotYetMappedDrawsNothing) {
    qvtest::MainView view(1280, 760);
    qvg::Graphics& g = view.UI();
    ASSERT_TRUE(g.AttachOffscreenSurface(ctx_));
    auto window = std::make_unique<qvg::HeadlessWindow>(&view.window, g, ctx_);
    window->showing = false;
    qvg::HeadlessWindow* shown = window.get();
    view.editor->platformWindow = std::move(window);
    const std::uint64_t before = ctx_->DrawCallCount();
    EditorPumpEvents(view.editor.get());
    view.editor->DrawFrame();
    EXPECT_EQ(ctx_->DrawCallCount(), before);
    EXPECT_TRUE(g.IsDirty());
    shown->showing = true;
    EditorPumpEvents(view.editor.get());
    EXPECT_GT(ctx_->DrawCallCount(), before);
    EXPECT_FALSE(g.IsDirty());
    view.editor->platformWindow.reset();
}

// The facts of the main view at its design size, at full scale: background, the header rule, the
// title centred over the view, the section cards and the ribbon's place in the bottom strip.
TEST_F(MainViewRenderTest, TheMainViewShowsItsHeaderCardsAndRibbon) {
    qvtest::MainView view(1280, 760);
    const auto rgba = Render(view);
    const int w = 1280;
    EXPECT_TRUE(Near(Pixel(rgba, w, 4, 4), 0x0D0E10)) << std::hex << Pixel(rgba, w, 4, 4);
    // A one-unit rule on y 46 covers half of rows 45 and 46.
    EXPECT_TRUE(Near(Pixel(rgba, w, 700, 46), 0x191A1D, 8)) << std::hex << Pixel(rgba, w, 700, 46);
    EXPECT_TRUE(Near(Pixel(rgba, w, 8, 46), 0x0D0E10)) << "the rule starts at x 16";
    EXPECT_TRUE(Near(Pixel(rgba, w, 700, 49), 0x0D0E10));
    // "QUORVEL", bold, size 12, centred on 640 with its baseline at 31.
    EXPECT_GT(Inked(rgba, w, 600, 20, 680, 32), 40);
    EXPECT_EQ(Inked(rgba, w, 560, 20, 595, 32), 0);
    // The resonator card's fill and the gap between the sections.
    EXPECT_FALSE(Near(Pixel(rgba, w, 30, 300), 0x0D0E10, 4));
    EXPECT_TRUE(Near(Pixel(rgba, w, 348, 300), 0x0D0E10));
    // The ribbon fills the strip from x 160 to 1264 at rows 673..743.
    EXPECT_GT(Inked(rgba, w, 700, 690, 760, 730), 1000);
}

// The resonator card's face is the resonator figure: its dark ground inside the card, and loops that
// grow brighter with the output level while the other cards stay as they are.
TEST_F(MainViewRenderTest, TheResonatorCardShowsTheFigureFollowingTheLevel) {
    qvtest::MainView view(1280, 760);
    const int w = 1280;
    const auto quiet = Render(view);
    EXPECT_TRUE(Near(Pixel(quiet, w, 24, 432), 0x080B10, 3)) << std::hex << Pixel(quiet, w, 24, 432);
    VisualFrameInput& input = view.editor->figureInput;
    input.level = 1.0f;
    for (int i = 0; i < kVisualWavePoints; ++i) {
        input.waveMono[std::size_t(i)] = 0.8f * std::sin(2.0f * float(M_PI) * float(i) / kVisualWavePoints);
    }
    EXPECT_TRUE(view.UI().Draw(true));
    const auto loud = qvtest::ReadRgba(*view.UI().GetSurface());
    const auto changed = [&](int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                n += !Near(Pixel(quiet, w, x, y), Pixel(loud, w, x, y), 10);
            }
        }
        return n;
    };
    EXPECT_GT(changed(17, 53, 341, 440), 2000) << "the loops in the resonator card";
    EXPECT_EQ(changed(835, 53, 1263, 310), 0) << "the particles card";
}

// A knob's right-click menu, cropped from the view at its design size: its face is no larger than
// the view's own texts.
TEST_F(MainViewRenderTest, AKnobsValueMenuMatchesItsReference) {
    qvtest::MainView view(1280, 760);
    Render(view);
    qvg::Graphics& g = view.UI();
    qvg::MouseMod right;
    right.right = true;
    g.OnMouseDown(881, 160, right); // the particles' SIZE knob
    g.OnMouseUp(881, 160, right);
    ASSERT_TRUE(g.Draw(true));
    const auto whole = g.GetSurface()->MakeImageSnapshot();
    const auto crop = MakeSurface(150, 90);
    crop->GetCanvas()->DrawImage(whole.get(), -830, -200);
    EXPECT_TRUE(qvtest::MatchesReference(*crop, QV_EDITOR_REFERENCE_DIR, "knob_value_menu"));
}

TEST_F(MainViewRenderTest, MatchesTheReferencesAtEachSize) {
    struct Case {
        const char* name;
        int width, height;
        float scale;
        bool external;
        int page;
    };
    const Case cases[] = {
        {"main_view_1280", 1280, 760, 0.5f, false, 0},  {"main_view_fx_1280", 1280, 760, 0.5f, true, 0},
        {"main_view_780", 780, 480, 0.5f, false, 0},    {"main_view_1920", 1920, 1000, 0.25f, false, 0},
        {"main_view_2560", 2560, 1600, 0.2f, false, 0}, {"main_view_setup", 1280, 760, 0.5f, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qvtest::MainView view(c.width, c.height, c.scale, true, c.external);
        view.editor->page = c.page;
        view.editor->Relayout();
        Render(view);
        EXPECT_TRUE(qvtest::MatchesReference(*view.UI().GetSurface(), QV_EDITOR_REFERENCE_DIR, c.name));
    }
}

} // namespace
