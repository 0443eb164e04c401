/*
 * Routes a skin number to its drawing path and turns a failed draw into a panel. The Signal Bench
 * is handled first and on its own; for other skins the state is marked as good before drawing, and
 * a failure clears the marks. Skins with a renderer slot get a frame context and a renderer kept
 * in the state, the rest go to canvas painters with cleaned input. Exceptions from renderers and
 * painters end in two small guards that put the canvas's save count back, so the panel is drawn
 * under the caller's clip and transform.
 */
#include "skins/framework/skin_dispatcher.h"

#include "skins/framework/skin_gpu_helpers.h"
#include "skins/framework/visual_skin_catalogue.h"

#include "gfx/font.h"
#include "gfx/image.h"
#include "gfx/surface.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace {

constexpr const char* kMonoFamily = "Consolas";
constexpr float kBasinTimeWrap = 36000.0f;
constexpr float kOffscreenLongSide = 256.0f;
constexpr float kOffscreenThreshold = 257.0f;
constexpr float kOffscreenCorner = 8.0f;
constexpr std::uint32_t kBasinRingColor = 0xFFA8D9A8;
constexpr float kBasinRingWidth = 1.4f;

// The skins whose draw also takes the input's detail level.
constexpr bool TakesDetail(int skin) {
    switch (skin) {
    case 3:
    case 7:
    case 8:
    case 9:
    case 10:
    case 27:
    case 34:
    case 35:
        return true;
    default:
        return false;
    }
}

// Built on the first call and shared afterwards, so the family lookup runs once.
const gfx::Font& PanelFont() {
    static const gfx::Font font = [] {
        gfx::Font f(gfx::FontManager::Default().MatchFamilyStyle(kMonoFamily, gfx::FontStyle::Normal()),
                    kSkinFailureTextSize);
        f.SetAntiAliasEdging(true);
        return f;
    }();
    return font;
}

// The state's own frame at the input's time, with the input's notes: for inputs without one.
void StateFrame(VisualSkinState& state, const VisualFrameInput& input) {
    // The clock moves the state's frame on before the notes are merged into it. On a fresh tracker
    // the merge only records the notes and reports no onset.
    state.clock.Advance(state.frame, std::isfinite(input.time) ? input.time : 0.0, state.pointer);
    MergeFrameNotes(state.onsets, state.frame, input.NoteList());
}

// The input's 128-point waveform as (left, right) pairs; binned as the analysis binning does (from
// the first rising zero crossing of the left channel in the first half), or all of them.
void AppendWavePairs(const VisualFrameInput& input, std::vector<std::pair<float, float>>& pairs,
                     bool binned) {
    if (input.waveValid == 0) {
        return;
    }
    int start = 0;
    // With binned false the loop never runs and start stays 0, as it does when no crossing is
    // found. If sample 4 is -0.2 and sample 5 is 0.1, start is 5 and 123 pairs follow. Searching
    // only the first half leaves at least 65 pairs.
    for (int j = 1; binned && j < kVisualWavePoints / 2; ++j) {
        if (input.waveLeft[std::size_t(j - 1)] <= 0.0f && input.waveLeft[std::size_t(j)] > 0.0f) {
            start = j;
            break;
        }
    }
    for (int j = start; j < kVisualWavePoints; ++j) {
        pairs.emplace_back(input.waveLeft[std::size_t(j)], input.waveRight[std::size_t(j)]);
    }
}

// The slot's renderer, made on first use; null when its family is not built or could not be made.
SkinRenderer* EnsureRenderer(VisualSkinState& state, SkinSlot slot, int skin) {
    if (SkinRenderer* r = state.Renderer(slot)) {
        return r;
    }
    const SkinRendererMaker make = FindSkinRendererMaker(slot);
    if (make == nullptr) {
        return nullptr;
    }
    try {
        // The state owns the renderer from here on, so later frames find it in the slot at the top
        // of this function.
        state.ReplaceRenderer(slot, make(SkinMakeArgs{skin, state.entropy}));
    } catch (...) { // out of memory: the slot stays empty and the next frame tries again
        return nullptr;
    }
    return state.Renderer(slot);
}

// A renderer that throws (out of memory while growing a list) fails this frame like any other.
bool RenderGuarded(SkinRenderer& renderer, gfx::Canvas* canvas, const gfx::Rect& rect,
                   const SkinFrame& frame) {
    // Taken before the call, so that saves and clips left open by a throw can be undone before the
    // failure panel is drawn.
    const int saves = canvas->GetSaveCount();
    try {
        return renderer.Render(canvas, rect, frame);
    } catch (...) {
        canvas->RestoreToCount(saves);
        return false;
    }
}

// The renderer's own text wins only if the renderer exists, the skin is listed and the text is not
// empty. Otherwise the result is the prefix and the number, such as "Source renderer failed for
// skin 8".
std::string SkinFailureText(const char* prefix, int skin, const SkinRenderer* renderer) {
    if (renderer != nullptr && SkinReportsRendererStatus(skin) && !renderer->StatusText().empty()) {
        return renderer->StatusText();
    }
    return prefix + std::to_string(skin);
}

void RecordFailure(VisualSkinState* state, std::string text) {
    // A preview passes null here and only gets the panel.
    if (state != nullptr) {
        state->gpuOk = false;
        state->skinDrawn = false;
        state->statusText = std::move(text);
    }
}

// The GPU tiers that keep their renderer in a slot: phosphor, source, Signal Flow, cloud, koi, ink.
void DrawGpuTier(gfx::Canvas* canvas, const gfx::Rect& rect, const VisualFrameInput& input, int skin,
                 VisualSkinState* given) {
    const SkinTier tier = SkinTierOf(skin);
    // The optional is read unchecked: DrawVisualSkin calls this only for skins that have a slot.
    const SkinSlot slot = *SkinSlotOf(skin);
    // A preview gets a temporary state that owns what this call makes; of its clock only the phosphor
    // and source skins take a frame.
    std::unique_ptr<VisualSkinState> temporary;
    VisualSkinState* state = given;
    if (state == nullptr) {
        temporary = CreateVisualSkinState();
        if (!temporary) {
            DrawSkinFailurePanel(canvas, rect, kSourceUnavailable);
            return;
        }
        temporary->currentSkin = skin;
        state = temporary.get();
    }
    // Without a frame context: one from the state's clock (cloud and koi only with a real state),
    // else a bare one carrying the input's time.
    const bool useStateClock = given != nullptr || tier == SkinTier::kPhosphor || tier == SkinTier::kSource;
    // A copy, so that its frame pointer can be set without touching the caller's input. The copy,
    // the bare context and the temporary state must all outlive the render call, which reads
    // through them.
    VisualFrameInput copy = input;
    FrameContext bare;
    const FrameContext* context = input.frame;
    if (context == nullptr) {
        FrameContext* made = &bare;
        if (useStateClock) {
            StateFrame(*state, input);
            made = &state->frame;
        } else {
            bare.elapsed = std::isfinite(input.time) ? input.time : 0.0;
        }
        // Phosphor gets all 128 points, ink only those from the rising crossing on. A context
        // supplied with the input is used unchanged.
        if (tier == SkinTier::kPhosphor || tier == SkinTier::kInk) {
            AppendWavePairs(input, made->waveformBins, tier == SkinTier::kInk);
        }
        context = made;
        copy.frame = context;
    }
    std::optional<SkinRenderFrame> phosphor;
    if (tier == SkinTier::kPhosphor) {
        phosphor = MakeSkinRenderFrame(*context, input);
    }
    // Skins outside TakesDetail get the default detail whatever sample count the input carries.
    // The phosphor frame is passed by pointer and is null for the other tiers.
    const SkinFrame frame{skin, copy, *context, phosphor ? &*phosphor : nullptr,
                          TakesDetail(skin) ? input.sampleCount : kDefaultSkinDetail};
    SkinRenderer* renderer = EnsureRenderer(*state, slot, skin);
    // Success needs no report, since DrawVisualSkin has already marked the state as good.
    if (renderer != nullptr && RenderGuarded(*renderer, canvas, rect, frame)) {
        return;
    }
    VisualSkinState* report = given;
    switch (tier) {
    case SkinTier::kPhosphor:
        RecordFailure(report, SkinFailureText("Phosphor source renderer failed for skin ", skin, renderer));
        DrawSkinFailurePanel(canvas, rect, kPhosphorUnavailable);
        break;
    case SkinTier::kSource:
        RecordFailure(report, SkinFailureText("Source renderer failed for skin ", skin, renderer));
        DrawSkinFailurePanel(canvas, rect, kSourceUnavailable);
        break;
    case SkinTier::kSignalFlow:
        RecordFailure(report, kSignalFlowFailed);
        DrawSkinFailurePanel(canvas, rect, kSignalFlowFailed);
        break;
    case SkinTier::kCloud: {
        // The cloud panel shows the renderer's own text when there is one; the other tiers show a
        // fixed message and keep the details for the state.
        const std::string text = renderer != nullptr && !renderer->StatusText().empty()
                                     ? renderer->StatusText()
                                     : std::string(kCloudUnavailable);
        RecordFailure(report, text);
        DrawSkinFailurePanel(canvas, rect, text.c_str());
        break;
    }
    case SkinTier::kKoi:
        // The status joins the error texts of both koi effects, while the panel stays general.
        RecordFailure(report, "Koi fish: " + qvskia::skin::GetKoiFishEffect().errorText +
                                  "; present: " + KoiPresentEffectErrorText());
        DrawSkinFailurePanel(canvas, rect, kKoiUnavailable, kKoiFailureFill, kKoiFailureText);
        break;
    default:
        // No text is recorded for ink, so the status stays empty as DrawVisualSkin left it.
        if (report != nullptr) {
            report->gpuOk = false;
            report->skinDrawn = false;
        }
        DrawSkinFailurePanel(canvas, rect, kInkUnavailable);
        break;
    }
}

// A null painter and a painter that throws both count as not drawn, so callers have a single
// failure case.
bool Paint(CanvasSkinPainter painter, const CanvasSkinArgs& args) {
    const int saves = args.canvas->GetSaveCount();
    try {
        return painter != nullptr && painter(args);
    } catch (...) {
        args.canvas->RestoreToCount(saves);
        return false;
    }
}

// Cymatic Basin's touch rings over its canvas figure.
void DrawBasinRings(gfx::Canvas* canvas, const gfx::Rect& rect, const TouchWaveState& waves) {
    canvas->Save();
    canvas->ClipRRect(gfx::RRect::MakeRectXY(rect, kOffscreenCorner, kOffscreenCorner), true);
    for (const TouchRipple& ripple : waves.ripples) {
        // Written as a negation so that a NaN amplitude is skipped along with zero and negative
        // ones.
        if (!(ripple.amplitude > 0.0f)) {
            continue;
        }
        gfx::Paint paint(kBasinRingColor);
        paint.SetAntiAlias(true);
        paint.SetStyle(gfx::Paint::Style::kStroke);
        paint.SetStrokeWidth(kBasinRingWidth);
        // The ring fades and grows with age. At age 1 an amplitude of 0.8 gives an alpha of about
        // 0.10 and a radius of 0.255 of the height; at age 0 the alpha is 0.56 and the radius
        // 0.015.
        paint.SetAlphaf(qvskia::skin::Clamp01(std::exp(-1.7f * ripple.age) * ripple.amplitude * 0.7f));
        canvas->DrawCircle(rect.left + ripple.x * rect.Width(), rect.top + ripple.y * rect.Height(),
                           (0.24f * ripple.age + 0.015f) * rect.Height(), paint);
    }
    canvas->Restore();
}

void DrawCanvasTier(gfx::Canvas* canvas, const gfx::Rect& rect, const VisualFrameInput& input, int skin,
                    VisualSkinState* state) {
    const VisualFrameInput clean = CanvasTierInput(input, skin);

    // On a raster canvas the basin is drawn small and scaled up to the rect. Without a state there
    // is nowhere to keep the surface, so a preview paints directly.
    if (skin == kCymaticBasinSkin && state != nullptr && state->rasterCanvas) {
        if (const auto size = BoundedSkinOffscreenSize(rect.Width(), rect.Height())) {
            auto& offscreen = state->rasterOffscreen;
            // The surface is reused while its size fits and remade when the rect's bounded size
            // changes. If none can be made, the code falls through to painting at full size.
            if (!offscreen || offscreen->Width() != size->width || offscreen->Height() != size->height) {
                offscreen = canvas->GetSurface() != nullptr
                                ? canvas->GetSurface()->MakeSurface(
                                      gfx::ImageInfo::Make(size->width, size->height, gfx::kN32_ColorType))
                                : nullptr;
            }
            if (offscreen) {
                gfx::Canvas* small = offscreen->GetCanvas();
                // The reused surface still holds the previous frame, which has to be wiped first.
                qvskia::skin::ClearCanvasColor(small, 0);
                // This call comes back to this function with a longer side of at most 256, for
                // which BoundedSkinOffscreenSize returns none, so it paints directly and does not
                // recurse again. The inner call also sets the state's result flags, and a panel it
                // draws is scaled up like any picture.
                DrawVisualSkin(small, gfx::Rect::MakeWH(float(size->width), float(size->height)), clean, skin,
                               state);
                const auto image = offscreen->MakeImageSnapshot();
                canvas->Save();
                canvas->ClipRRect(gfx::RRect::MakeRectXY(rect, kOffscreenCorner, kOffscreenCorner), true);
                canvas->DrawImageRect(image.get(), gfx::Rect::MakeWH(float(size->width), float(size->height)),
                                      rect, gfx::SamplingOptions{gfx::FilterMode::kLinear});
                canvas->Restore();
                return;
            }
        }
    }

    const CanvasSkinPainters& painters = GetCanvasSkinPainters();
    const CanvasSkinArgs args{canvas, rect, clean, skin, state};
    const bool steps = skin == kCymaticBasinSkin || skin == 32 || skin == 33 || skin == kWordFlipperSkin ||
                       skin == kWordFlipperPaperSkin || skin >= kVisualSkinCount || skin < 0;
    // The waves advance before the painter runs, so it sees this frame's ripples. The result is
    // ignored: a failed step does not keep the skin from being drawn.
    if (state != nullptr && steps) {
        Paint(painters.stepTouchWaves, args);
    }
    bool drawn = false;
    switch (skin) {
    case 32:
    case 33:
        drawn = Paint(painters.drawMasses, args);
        break;
    case kWordFlipperSkin:
    case kWordFlipperPaperSkin:
        drawn = Paint(painters.drawScopeCanvas, args);
        break;
    case kNacreMobileSkin:
        drawn = Paint(painters.drawNacreMobile, args);
        break;
    case kCymaticBasinSkin:
        // The shader version is tried first and the canvas figure only if it fails. The rings go
        // on top of whichever succeeded.
        drawn = Paint(painters.drawWaveShader, args);
        if (!drawn) {
            drawn = Paint(painters.drawCymaticBasinCanvas, args);
        }
        if (drawn && state != nullptr) {
            DrawBasinRings(canvas, rect, state->waves);
        }
        break;
    default:
        // This branch also takes numbers that no case names; with a state they get the filament
        // painter, without one the resonator figure.
        drawn = state != nullptr ? Paint(painters.drawFilamentCanvas, args)
                                 : Paint(painters.drawResonatorFigure, args);
        break;
    }
    if (!drawn) {
        // Only skinDrawn is cleared. The GPU flag and the status text keep the values
        // DrawVisualSkin gave them.
        if (state != nullptr) {
            state->skinDrawn = false;
        }
        DrawSkinFailurePanel(canvas, rect, kCanvasSkinUnavailable);
    }
}

} // namespace

VisualFrameInput CanvasTierInput(const VisualFrameInput& input, int skin) {
    VisualFrameInput clean = input;
    if (!std::isfinite(clean.time)) {
        clean.time = 0.0;
    }
    if (skin == kCymaticBasinSkin) {
        // The remainder keeps the sign of the time: 36010 becomes 10 and -5 stays -5. Cleaning the
        // same input twice changes nothing, which matters because the offscreen path does so.
        clean.time = std::fmod(clean.time, double(kBasinTimeWrap));
    }
    clean.level = qvskia::skin::Clamp01(clean.level);
    // Only the mono samples are cleaned here; the left and right ones pass through unchanged.
    for (float& v : clean.waveMono) {
        v = std::isfinite(v) ? std::clamp(v, -1.0f, 1.0f) : 0.0f;
    }
    return clean;
}

// Asked only when a phosphor or source failure is put into words; the cloud tier uses its
// renderer's text without this list.
bool SkinReportsRendererStatus(int skin) {
    switch (skin) {
    case 11:
    case 13:
    case 14:
    case 39:
    case 42:
    case 45:
    case 46:
    case 47: // phosphor
    case 0:
    case 8:
    case 9:
    case 27:
    case 34: // source
        return true;
    default:
        return false;
    }
}

std::optional<SkinOffscreenSize> BoundedSkinOffscreenSize(float width, float height) {
    const float longer = std::max(width, height);
    if (!(longer > kOffscreenThreshold)) {
        return std::nullopt;
    }
    const float scale = kOffscreenLongSide / longer;
    // A rect of 1024 by 512 gives a scale of 0.25 and a size of 256 by 128. The minimum of 1
    // matters for very thin rects: 2000 by 2 would otherwise get a height of 0.
    return SkinOffscreenSize{std::max(1, int(scale * width)), std::max(1, int(scale * height))};
}

void DrawSkinFailurePanel(gfx::Canvas* canvas, const gfx::Rect& rect, const char* message, std::uint32_t fill,
                          std::uint32_t text) {
    if (canvas == nullptr) {
        return;
    }
    // The fill comes before the text checks, so the panel is visible even without a message or a
    // typeface.
    canvas->DrawRect(rect, gfx::Paint(fill));
    if (message == nullptr || message[0] == '\0' || !PanelFont().GetTypeface()) {
        return;
    }
    gfx::Paint paint(text);
    paint.SetAntiAlias(true);
    canvas->DrawSimpleText(message, std::strlen(message), rect.left + kSkinFailureTextX,
                           rect.top + kSkinFailureTextY, PanelFont(), paint);
}

void DrawVisualSkin(gfx::Canvas* canvas, const gfx::Rect& rect, const VisualFrameInput& input, int skin,
                    VisualSkinState* state) {
    // The negated comparisons also turn away a NaN width or height.
    if (canvas == nullptr || !(rect.Width() > 0.0f) || !(rect.Height() > 0.0f)) {
        return;
    }
    if (skin == kSignalBenchSkin) {
        // The bench painter gets no state, and this branch returns before SelectSkin. Of the
        // caller's state only skinDrawn changes; the selected skin, the GPU flag and the status
        // text stay as they were.
        const CanvasSkinArgs args{canvas, rect, input, skin, nullptr};
        const bool drawn = Paint(GetCanvasSkinPainters().drawSignalBench, args);
        if (state != nullptr) {
            state->skinDrawn = drawn;
        }
        if (!drawn) {
            DrawSkinFailurePanel(canvas, rect, kSignalBenchUnavailable);
        }
        return;
    }
    if (state != nullptr) {
        // This must come before the drawing: the tiers only clear these marks on failure and never
        // set them on success.
        state->SelectSkin(skin);
        state->gpuOk = true;
        state->statusText.clear();
        state->skinDrawn = true;
    }
    // Having a renderer slot is what makes a skin a GPU one; numbers without a slot go to the
    // canvas painters.
    if (SkinSlotOf(skin).has_value()) {
        DrawGpuTier(canvas, rect, input, skin, state);
    } else {
        DrawCanvasTier(canvas, rect, input, skin, state);
    }
}
