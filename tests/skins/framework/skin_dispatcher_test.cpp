/*
 * Tests the dispatcher that draws a skin by number. Most tests draw on a small black surface and
 * then read a pixel together with the state's status text and flags. A scripted renderer can be
 * put into a skin's slot to count steps, resets and draws, record what it was handed, and fail or
 * throw on demand. The state keeps the clock, the renderers and the current skin between draws, so
 * repeated draws, time changes and failures within a test build on each other. The last test
 * checks how input for the canvas painters is limited.
 */
#include "skins/framework/skin_dispatcher.h"

#include "skins/framework/visual_skin_catalogue.h"
#include "tests/gfx/render_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <string>

namespace {

using qvtest::ReadRgba;

// A renderer whose steps, resets and result the test controls.
class ScriptedRenderer final : public SkinRenderer {
public:
    int steps = 0;
    int resets = 0;
    int draws = 0;
    bool fail = false;
    bool throwInStep = false;
    double lastTime = -1.0;
    int lastDetail = 0;
    int scopeAPairs = -1; // -1: no phosphor frame
    std::size_t wavePairs = 0;
    // Taken from the phosphor frame when there is one, otherwise from the frame context, so one
    // field serves both kinds of skin.
    int onsetCount = 0;
    const char* failText = "Scripted renderer failed";

protected:
    void Reset() override { ++resets; }
    bool Step(gfx::Canvas*, const gfx::Rect&, const SkinFrame& frame) override {
        // Counted before the throw, so a step that throws still shows up here. The time below is
        // stored only by steps that complete.
        ++steps;
        if (throwInStep) {
            throw std::bad_alloc();
        }
        lastTime = frame.Time();
        return true;
    }
    // Records what arrived before it can fail, so tests can read the values even after a failed
    // draw. On success it fills the rectangle with one known colour that the pixel checks look
    // for.
    bool Draw(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) override {
        ++draws;
        lastDetail = frame.detail;
        scopeAPairs = frame.phosphor != nullptr ? int(frame.phosphor->scopeA.size()) : -1;
        wavePairs = frame.context.waveformBins.size();
        onsetCount = frame.phosphor != nullptr ? frame.phosphor->onsetCount : frame.context.onsetCount;
        if (fail) {
            return Fail(failText);
        }
        canvas->DrawRect(rect, gfx::Paint(0xFF3060C0));
        return true;
    }
};

// Packs the RGBA bytes into the 0xAARRGGBB order of the colour constants, so the two compare
// directly. Alpha is forced to opaque, which means a wrong alpha goes unnoticed here. Each call
// reads back the whole surface.
std::uint32_t PixelAt(gfx::Surface& surface, int x, int y) {
    const auto px = ReadRgba(surface);
    const unsigned char* p = &px[(std::size_t(y) * surface.Width() + x) * 4];
    return 0xFF000000u | std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
}

class SkinDispatcherTest : public qvtest::RenderTest {
protected:
    void SetUp() override {
        // The base fixture sets up first, because the surface is made through it.
        RenderTest::SetUp();
        input.Reset();
        surface = MakeSurface(kWidth, kHeight);
        ASSERT_TRUE(surface);
    }
    void Draw(int skin, VisualSkinState* state) {
        gfx::Canvas* canvas = surface->GetCanvas();
        // Starting from opaque black means that a pixel still at 0xFF000000 was not drawn. The
        // flush puts the drawing on the surface before a test reads it back.
        canvas->Clear(gfx::Color(0xFF000000));
        DrawVisualSkin(canvas, rect, input, skin, state);
        canvas->Flush();
    }
    // A scripted renderer installed in the slot of skin for the state's next draw of it.
    ScriptedRenderer& Install(VisualSkinState& state, int skin) {
        state.SelectSkin(skin);
        auto renderer = std::make_unique<ScriptedRenderer>();
        // Taken before the pointer moves into the state. It stays valid while the state keeps this
        // renderer in the slot, so the state must outlive its use.
        ScriptedRenderer& ref = *renderer;
        // The skin must have a slot, because the optional is dereferenced without a check.
        state.ReplaceRenderer(*SkinSlotOf(skin), std::move(renderer));
        return ref;
    }

    static constexpr int kWidth = 96;
    static constexpr int kHeight = 64;
    const gfx::Rect rect = gfx::Rect::MakeWH(kWidth, kHeight);
    VisualFrameInput input;
    std::shared_ptr<gfx::Surface> surface;
};

TEST_F(SkinDispatcherTest, EverySkinWithoutItsRendererShowsItsTiersPanel) {
    struct Expect {
        std::uint32_t fill;
        bool gpuOk;
    };
    // One state serves the whole sweep, so each skin must also replace the status and the current
    // skin that the one before it left behind.
    VisualSkinState state;
    for (int skin = -1; skin <= 50; ++skin) {
        const auto slot = SkinSlotOf(skin);
        const CanvasSkinPainters& painters = GetCanvasSkinPainters();
        // These skins are drawn by canvas painters instead of a renderer in a slot. Where the
        // painter is present they draw normally and show no panel, so the sweep leaves them out.
        const bool canvas = ((skin == 32 || skin == 33) && painters.drawMasses != nullptr) ||
                            (skin == 4 && painters.drawWaveShader != nullptr) ||
                            (skin == 16 && painters.drawNacreMobile != nullptr) ||
                            ((skin == 43 || skin == 44) && painters.drawScopeCanvas != nullptr);
        if (skin == kSignalBenchSkin || canvas || (slot && FindSkinRendererMaker(*slot) != nullptr)) {
            continue; // built: they draw (their own renderer tests)
        }
        Draw(skin, &state);
        const SkinTier tier = SkinTierOf(skin);
        // The koi tier has its own panel colour; the other tiers share one.
        const std::uint32_t fill = tier == SkinTier::kKoi ? kKoiFailureFill : kSkinFailureFill;
        EXPECT_EQ(PixelAt(*surface, kWidth - 4, kHeight - 4), fill) << "skin " << skin;
        const bool gpu = SkinSlotOf(skin).has_value();
        // Only a skin with a renderer slot clears gpuOk. A number without a slot still shows the
        // panel, but that does not count as a GPU failure.
        EXPECT_EQ(state.gpuOk, !gpu) << "skin " << skin;
        EXPECT_FALSE(state.skinDrawn) << "skin " << skin;
        // The number is stored even when it belongs to no skin, as with -1.
        EXPECT_EQ(state.currentSkin, skin);
    }
}

TEST_F(SkinDispatcherTest, FailureStatusTexts) {
    struct Case {
        int skin;
        std::string status;
    };
    const Case cases[] = {
        {11, "Phosphor source renderer failed for skin 11"},
        {37, "Phosphor source renderer failed for skin 37"},
        {5, "Source renderer failed for skin 5"},
        {27, "Source renderer failed for skin 27"},
        {48, "Signal Flow shader/binding failed"},
        {18, "Cloud renderer unavailable"},
        {20, ""},
        {4, ""},
    };
    for (const Case& c : cases) {
        const auto slot = SkinSlotOf(c.skin);
        // Skins with a renderer are left out only when a failure text is expected. The cases with
        // an empty text stay, as their status is empty whether or not they draw.
        if (slot && FindSkinRendererMaker(*slot) != nullptr && !c.status.empty()) {
            continue; // built since: it draws
        }
        VisualSkinState state;
        Draw(c.skin, &state);
        EXPECT_EQ(state.statusText, c.status) << c.skin;
    }
    VisualSkinState koi; // a koi renderer that fails reports both of its effects' compile texts
    Install(koi, kKoiPondSkin).fail = true;
    Draw(kKoiPondSkin, &koi);
    EXPECT_EQ(PixelAt(*surface, kWidth - 4, kHeight - 4), kKoiFailureFill);
    // Finding the text at position 0 means the status starts with it. The compile texts themselves
    // can vary, so only the labels are checked.
    EXPECT_EQ(koi.statusText.rfind("Koi fish: ", 0), 0u) << koi.statusText;
    EXPECT_NE(koi.statusText.find("; present: "), std::string::npos);
}

TEST_F(SkinDispatcherTest, ARendererThatFailsReportsItsOwnTextWhereThePartSaysSo) {
    // The flag says whether the renderer's own text is shown. Skins 27, 45, 0 and 9 pass it on,
    // while 5 and 41 replace it with the general message and the skin number.
    for (const auto& [skin, own] : std::vector<std::pair<int, bool>>{
             {27, true}, {5, false}, {45, true}, {41, false}, {0, true}, {9, true}}) {
        VisualSkinState state;
        ScriptedRenderer& r = Install(state, skin);
        r.fail = true;
        Draw(skin, &state);
        EXPECT_FALSE(state.gpuOk);
        const std::string generic = (IsPhosphorSkin(skin) ? "Phosphor source renderer failed for skin "
                                                          : "Source renderer failed for skin ") +
                                    std::to_string(skin);
        EXPECT_EQ(state.statusText, own ? std::string(r.failText) : generic) << skin;
        EXPECT_EQ(PixelAt(*surface, kWidth - 4, kHeight - 4), kSkinFailureFill) << skin;
        // Tried again, and good again, on the next frame.
        r.fail = false;
        input.time += 0.1;
        Draw(skin, &state);
        EXPECT_TRUE(state.gpuOk);
        EXPECT_TRUE(state.statusText.empty());
        EXPECT_EQ(PixelAt(*surface, kWidth - 4, kHeight - 4), 0xFF3060C0u);
    }
}

TEST_F(SkinDispatcherTest, ARendererThatThrowsFailsItsFrameOnly) {
    VisualSkinState state;
    ScriptedRenderer& r = Install(state, 34);
    // The exception must stop inside the dispatcher. The renderer never reached its own failure
    // text, so the general message for skin 34 is expected.
    r.throwInStep = true;
    Draw(34, &state);
    EXPECT_FALSE(state.gpuOk);
    EXPECT_EQ(state.statusText, "Source renderer failed for skin 34");
    EXPECT_EQ(PixelAt(*surface, kWidth - 4, kHeight - 4), kSkinFailureFill);
    r.throwInStep = false;
    input.time += 0.1;
    Draw(34, &state);
    EXPECT_TRUE(state.skinDrawn);
}

TEST_F(SkinDispatcherTest, RenderersStepOnlyWhenTheFrameTimeChanges) {
    VisualSkinState state;
    ScriptedRenderer& r = Install(state, 9);
    // The first draw sets the zero of the state's clock, so 50.0 becomes an elapsed time of 0 and
    // 50.5 becomes 0.5.
    input.time = 50.0;
    Draw(9, &state);
    Draw(9, &state); // same time: the clock gives the same elapsed time
    EXPECT_EQ(r.draws, 2);
    // The repeated time draws again but does not step, so redrawing a window cannot speed up an
    // animation.
    EXPECT_EQ(r.steps, 1);
    input.time = 50.5;
    Draw(9, &state);
    EXPECT_EQ(r.steps, 2);
    EXPECT_DOUBLE_EQ(r.lastTime, 0.5);
    EXPECT_EQ(r.lastDetail, 256);
    // The elapsed time falls from 0.5 to -1, which resets the renderer once before it steps for
    // the third time.
    input.time = 49.0; // backwards: reset, then a new step
    Draw(9, &state);
    EXPECT_EQ(r.resets, 1);
    EXPECT_EQ(r.steps, 3);
    input.sampleCount = 128;
    input.time = 49.5;
    Draw(9, &state);
    EXPECT_EQ(r.lastDetail, 128); // skin 9 takes the detail level
    ScriptedRenderer& weave = Install(state, 15);
    Draw(15, &state);
    // Skin 15 keeps a detail of 256 although the input still asks for 128, so the sample count
    // reaches only some skins.
    EXPECT_EQ(weave.lastDetail, 256);
}

TEST_F(SkinDispatcherTest, WithoutAFrameTheStateBuildsOneFromTheInput) {
    for (int i = 0; i < kVisualWavePoints; ++i) {
        // The left channel jumps from -0.5 to 0.5 at point 10 and the right one is flat, so there
        // is a single rising edge to start from.
        input.waveLeft[std::size_t(i)] = i < 10 ? -0.5f : 0.5f; // rises at point 10
        input.waveRight[std::size_t(i)] = 0.25f;
    }
    input.waveValid = 1;
    input.notesValid = 1;
    input.noteCount = 1;
    input.notes[0] = {0, 1, 60, 0.9f, 1};
    VisualSkinState state;
    ScriptedRenderer& scope = Install(state, 37);
    Draw(37, &state);
    EXPECT_EQ(scope.scopeAPairs, 128) << "the phosphor tier takes every point";
    // The first frame only records the note that is already sounding.
    EXPECT_EQ(scope.onsetCount, 0);
    // A new state word in the same slot counts as a new onset, though pitch and level are
    // unchanged.
    input.notes[0].state = 2;
    input.time += 0.1;
    Draw(37, &state);
    EXPECT_EQ(scope.onsetCount, 1) << "the state's clock tracks the input's notes";
    ScriptedRenderer& ink = Install(state, 20);
    Draw(20, &state);
    // The ink tier gets no phosphor frame, so the recorded value is -1. Its waveform starts at the
    // edge, leaving 128 - 10 = 118 points.
    EXPECT_EQ(ink.scopeAPairs, -1);
    EXPECT_EQ(ink.wavePairs, 118u) << "the ink tier bins from the rising edge";
}

TEST_F(SkinDispatcherTest, TheEditorsFrameContextIsUsedWhenGiven) {
    VisualSkinState state;
    ScriptedRenderer& r = Install(state, 42);
    FrameContext frame;
    frame.elapsed = 12.25;
    // The input only points to the frame, so the frame must live until the draw is over. Its
    // elapsed time replaces that of the state's own clock.
    input.frame = &frame;
    Draw(42, &state);
    EXPECT_DOUBLE_EQ(r.lastTime, 12.25);
}

TEST_F(SkinDispatcherTest, PreviewsWithoutAStateDrawAndKeepNothing) {
    // A mix of skins from several tiers, with 60 standing for a number past the range. Without a
    // state there is nowhere to keep a renderer or a clock, yet something must still be painted,
    // be it the skin or a panel.
    for (int skin : {9, 11, 18, 6, 20, 48, 4, 16, 17, 60}) {
        Draw(skin, nullptr);
        EXPECT_NE(PixelAt(*surface, kWidth - 4, kHeight - 4), 0xFF000000u) << skin; // never a black hole
    }
}

TEST_F(SkinDispatcherTest, NothingIsDrawnIntoAnEmptyRect) {
    VisualSkinState state;
    gfx::Canvas* canvas = surface->GetCanvas();
    canvas->Clear(gfx::Color(0xFF000000));
    DrawVisualSkin(canvas, gfx::Rect::MakeWH(0, 20), input, 5, &state);
    DrawVisualSkin(nullptr, rect, input, 5, &state);
    canvas->Flush();
    EXPECT_EQ(PixelAt(*surface, 4, 4), 0xFF000000u);
    // Both calls return before the skin is selected, so the state still holds its starting value.
    // The first has a rectangle of zero width, the second no canvas.
    EXPECT_EQ(state.currentSkin, -1);
}

TEST_F(SkinDispatcherTest, SkinFourIsBoundedOnARasterCanvas) {
    // The longer side is brought down to 256 and the other follows in proportion, rounded down:
    // 600 x 0.256 = 153.6 gives 153.
    const auto size = BoundedSkinOffscreenSize(1000, 600);
    ASSERT_TRUE(size);
    EXPECT_EQ(size->width, 256);
    EXPECT_EQ(size->height, 153);
    EXPECT_FALSE(BoundedSkinOffscreenSize(257, 100));
    // The height would be 1 x 256 / 600, less than one pixel, and is raised to 1 so that a surface
    // can be made.
    EXPECT_EQ(BoundedSkinOffscreenSize(600, 1).value().height, 1);

    auto big = MakeSurface(1000, 600);
    ASSERT_TRUE(big);
    big->GetCanvas()->Clear(gfx::Color(0xFF000000));
    VisualSkinState state;
    // On a raster canvas the skin is drawn at the smaller size into a surface kept in the state
    // and then scaled up to the rectangle.
    state.rasterCanvas = true;
    DrawVisualSkin(big->GetCanvas(), gfx::Rect::MakeWH(1000, 600), input, 4, &state);
    ASSERT_TRUE(state.rasterOffscreen);
    EXPECT_EQ(state.rasterOffscreen->Width(), 256);
    EXPECT_EQ(state.rasterOffscreen->Height(), 153);
    EXPECT_NE(PixelAt(*big, 500, 300), kSkinFailureFill) << "the basin is drawn";
    EXPECT_EQ(PixelAt(*big, 0, 0), 0xFF000000u) << "the rounded corner stays clear";
    // A GPU canvas draws skin 4 straight into the rect.
    VisualSkinState gpu;
    DrawVisualSkin(big->GetCanvas(), gfx::Rect::MakeWH(1000, 600), input, 4, &gpu);
    EXPECT_FALSE(gpu.rasterOffscreen);
}

TEST_F(SkinDispatcherTest, FailurePanelLooksAsDrawn) {
    auto panel = MakeSurface(200, 40);
    ASSERT_TRUE(panel);
    panel->GetCanvas()->Clear(gfx::Color(0xFF000000));
    DrawSkinFailurePanel(panel->GetCanvas(), gfx::Rect::MakeWH(200, 40), kPhosphorUnavailable);
    panel->GetCanvas()->Flush();
    // Compares the whole panel, text included, with a stored picture, so a change to its look
    // needs a new reference image.
    EXPECT_TRUE(qvtest::MatchesReference(*panel, QV_SKINS_REFERENCE_DIR, "failure_panel"));
}

// What the canvas painters (and a press on the touch-wave skins) are handed.
TEST(CanvasTierInputTest, CleansTheFrameInput) {
    struct Case {
        int skin;
        double time, expectTime;
        float level, expectLevel;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // For skin 4 a time of 36005 wraps to 5, while skin 33 keeps it as it is. Times that are not
    // finite become 0. The level is held between 0 and 1, with NaN taken as 0.
    for (const Case& c : {Case{4, 36005.0, 5.0, 0.5f, 0.5f}, Case{33, 36005.0, 36005.0, 2.0f, 1.0f},
                          Case{4, NAN, 0.0, NAN, 0.0f}, Case{16, inf, 0.0, -1.0f, 0.0f}}) {
        VisualFrameInput in;
        in.Reset();
        in.time = c.time;
        in.level = c.level;
        in.waveMono[0] = NAN;
        in.waveMono[1] = 3.0f;
        in.waveMono[2] = -0.25f;
        const VisualFrameInput clean = CanvasTierInput(in, c.skin);
        EXPECT_DOUBLE_EQ(clean.time, c.expectTime) << c.skin << " " << c.time;
        EXPECT_EQ(clean.level, c.expectLevel) << c.skin << " " << c.level;
        EXPECT_EQ(clean.waveMono[0], 0.0f);
        EXPECT_EQ(clean.waveMono[1], 1.0f);
        // Samples are limited to a magnitude of 1, so negative ones must pass through unchanged. A
        // lower limit of 0, as used for the level, would fail here.
        EXPECT_EQ(clean.waveMono[2], -0.25f);
    }
}

} // namespace
