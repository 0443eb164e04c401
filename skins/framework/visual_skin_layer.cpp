/*
 * Draws the selected skin and keeps the record behind it current. When time has moved, Draw steps
 * the clock, merges the notes and may pull an analysis frame; it then refreshes the engine values
 * and hands a copy of the record to DrawVisualSkin. ReadOutputFrames writes the level and
 * waveforms into that same record without a lock, so it has to share Draw's thread.
 * ActivateVisualSkin stands apart and changes a state's skin under a current GL context.
 */
#include "skins/framework/visual_skin_layer.h"

#include "skins/canvas/passage_table.h"
#include "skins/framework/skin_dispatcher.h"
#include "skins/framework/visual_skin_catalogue.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

constexpr float kMaxFillStep = 0.1f;
// Per second: with flag at 0, a pressure of 1 is gone after half a second.
constexpr float kPressureDecay = 2.0f;
// Bends RMS towards 1: an RMS of 0.1 gives 1 - exp(-0.9), about 0.59.
constexpr float kLevelCurve = 9.0f;
// Rise and fall are time constants in seconds; after one of them about 63% of the gap is closed.
constexpr float kLevelRise = 0.085f;
constexpr float kLevelFall = 0.48f;
// Applied once per call, whatever time has passed: ten calls without frames leave about 35%.
constexpr float kWaveDecay = 0.9f;

bool IsWordBoardSkin(int skin) {
    return skin == kWordFlipperSkin || skin == kWordFlipperPaperSkin;
}

// A getter's double as a skin index; NaN and out-of-range values become 0 or an index no skin has.
int SkinIndexOf(double value) {
    if (!std::isfinite(value)) {
        return 0;
    }
    // Clamping first keeps the conversion to int defined for huge values. The fraction is cut off,
    // so 2.9 selects skin 2.
    return int(std::clamp(value, -1.0e6, 1.0e6));
}

} // namespace

VisualSkinLayer::VisualSkinLayer() {
    input_.Reset();
    const auto start = std::chrono::steady_clock::now();
    now = [start] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
}

void VisualSkinLayer::Draw(gfx::Canvas* canvas, const gfx::Rect& rect, const EditorBridge& bridge,
                           const VisualLayerConditions& conditions) {
    const auto getter = bridge.getValueByName;
    const auto value = [&](const char* name) {
        return getter != nullptr ? getter(bridge.userData, name, -1) : 0.0;
    };
    const auto floatValue = [&](const char* name) {
        const double v = value(name);
        return std::isfinite(v) ? float(v) : 0.0f;
    };
    const int skin = SkinIndexOf(value("__visualSkin"));
    const bool live = getter == nullptr || IsLiveFrameSkin(skin);
    // Nacre Mobile draws without the live frame but moves with time and plucks on notes.
    const bool clockRuns = live || skin == kNacreMobileSkin;
    const double time = now();
    if (clockRuns) {
        input_.time = time;
    }

    // A second Draw at an unchanged record time skips this block, so the clock does not step twice
    // and no second analysis frame is pulled.
    if (!filled_ || input_.time != lastFillTime_) {
        // The first fill has no earlier time and uses 0. Later steps are held to 0..0.1 s, so
        // after a long pause the pressure drops by 0.2 at most, and a clock that jumps back cannot
        // raise it.
        const float dt = filled_ ? std::clamp(float(input_.time - lastFillTime_), 0.0f, kMaxFillStep) : 0.0f;
        VisualPointer& pointer = state_.pointer;
        if (pointer.flag == 0) {
            pointer.pressure = std::max(pointer.pressure - kPressureDecay * dt, 0.0f);
        }
        if (clockRuns && bridge.getActiveNotes != nullptr) {
            const ActiveNoteList list = bridge.getActiveNotes(bridge.userData);
            std::copy(std::begin(list.notes), std::end(list.notes), input_.notes.begin());
            input_.noteCount = list.count;
            input_.notesValid = list.valid;
        }
        // Advance comes first because the notes are merged into the frame it prepares, and
        // slowPhase is read from the clock below.
        clock_.Advance(frame_, input_.time, pointer);
        MergeFrameNotes(onsets_, frame_, input_.NoteList());
        // The want flags have to be set before the pull, which receives this frame.
        frame_.wantScopeA = skin == 11 || skin == 38;
        frame_.wantStageWaves = skin == kSignalFlowSkin;
        const bool feed = live && !conditions.overlayOrDragOpen && conditions.windowShowing;
        if (bridge.setAnalysisActive != nullptr) {
            bridge.setAnalysisActive(bridge.host, feed);
        }
        if (feed && bridge.pullAnalysisFrame != nullptr) {
            view_.viewValue = clock_.slowPhase;
            analysis_ = bridge.pullAnalysisFrame(bridge.host, &frame_, &view_);
            ++pulls_;
        }
        lastFillTime_ = input_.time;
        filled_ = true;
    }
    input_.frame = live ? &frame_ : nullptr;

    // Read outside the fill block, so a changed control shows even when the record's time has not
    // moved.
    input_.resonatorStructure = floatValue("resonatorStructure");
    input_.resonatorDamping = floatValue("resonatorDamping");
    input_.resonatorBrightness = floatValue("resonatorBrightness");
    input_.cloudTexture = floatValue("cloudTexture");
    // For skins left out here the record keeps the values last read.
    if (live && !IsInkSkin(skin) && skin != 32 && !IsWordBoardSkin(skin)) {
        input_.freeze = value("__freeze") > 0.5 ? 1 : 0;
        input_.reverbMix = floatValue("reverbMix");
        input_.reverbSize = floatValue("reverbSize");
        input_.textureMix = floatValue("textureMix");
        input_.cloudDensity = floatValue("cloudDensity");
        input_.cloudSpread = floatValue("cloudSpread");
        input_.cloudFeedback = floatValue("cloudFeedback");
        input_.bloom = floatValue("bloom");
        input_.parallelMode = int(std::clamp(floatValue("parallelMode"), -1.0e6f, 1.0e6f));
    }

    if (skin == kSignalBenchSkin && drawSignalBench) {
        drawSignalBench(canvas, rect, conditions.benchByte);
        return;
    }
    // The record's time stands still for the skins off the live frame; what they draw moves on.
    VisualFrameInput copy = input_;
    // Time, diagnostics, signal flow and syllable are set on the copy alone, so the record does
    // not hold pointers meant for a single call.
    copy.time = time;
    copy.diagnostics = conditions.diagnostics;
    copy.signalFlow = skin == kSignalFlowSkin && signalFlowFrame ? signalFlowFrame(frame_) : nullptr;
    if (IsWordBoardSkin(skin) && bridge.getSyllable != nullptr) {
        copy.syllable = bridge.getSyllable(bridge.userData);
    }
    DrawVisualSkin(canvas, rect, copy, SkinIndexOf(value("__visualSkin")), &state_);

    if (IsWordBoardSkin(skin)) {
        const int passage = state_.pendingVoicePassage;
        // Cleared before the checks, so a request that is not sent is dropped, not retried on the
        // next frame.
        state_.pendingVoicePassage = -1;
        if (passage >= 0 && copy.syllable.hasPassage != 0 && passage != copy.syllable.passage &&
            bridge.sendMessage != nullptr) {
            // The text wraps round the table while the number goes out unwrapped: passage
            // kPassageCount + 1 sends entry 1's text with its own number.
            const nlohmann::json body = {
                {"text", qvskia::PassageTable[std::size_t(passage % qvskia::kPassageCount)]},
                {"passage", passage}};
            bridge.sendMessage(bridge.userData, "voice.words", body.dump());
        }
    }
}

VisualFrameInput VisualSkinLayer::InputNow() const {
    // The frame pointer is copied as it is and still refers to this layer's frame_.
    VisualFrameInput copy = input_;
    copy.time = now();
    return copy;
}

void VisualSkinLayer::ReadOutputFrames(const float* frames, int count, float seconds) {
    UpdateVisualLevel(input_, frames, count, seconds);
}

void UpdateVisualLevel(VisualFrameInput& input, const float* frames, int count, float seconds) {
    float target = 0.0f;
    if (frames != nullptr && count > 0) {
        double sum = 0.0;
        int used = 0;
        for (int i = 0; i < 2 * count; ++i) {
            // Non-finite samples are left out of both the sum and the divisor, so one NaN does not
            // spoil the level.
            if (std::isfinite(frames[i])) {
                sum += double(frames[i]) * frames[i];
                ++used;
            }
        }
        const float rms = used > 0 ? float(std::sqrt(sum / used)) : 0.0f;
        target = 1.0f - std::exp(-kLevelCurve * rms);
        for (int k = 0; k < kVisualWavePoints; ++k) {
            // Picks a frame by k * count / 128: with 512 frames every fourth one, with 64 each
            // frame twice. As k stays below 128, the index stays below count.
            const std::size_t at = std::size_t(k) * std::size_t(count) / kVisualWavePoints;
            const float l = frames[2 * at];
            const float r = frames[2 * at + 1];
            const float left = std::isfinite(l) ? std::clamp(l, -1.0f, 1.0f) : 0.0f;
            const float right = std::isfinite(r) ? std::clamp(r, -1.0f, 1.0f) : 0.0f;
            input.waveLeft[std::size_t(k)] = left;
            input.waveRight[std::size_t(k)] = right;
            input.waveMono[std::size_t(k)] = 0.5f * (left + right);
        }
        input.waveValid = 1;
    } else {
        for (auto* wave : {&input.waveMono, &input.waveLeft, &input.waveRight}) {
            for (float& v : *wave) {
                v *= kWaveDecay;
            }
        }
    }
    const float tau = target > input.level ? kLevelRise : kLevelFall;
    const float step = std::isfinite(seconds) ? std::max(seconds, 0.0f) : 0.0f;
    // The exponential makes the step depend on elapsed time: from level 0 towards 0.59, 0.1 s
    // closes about 69% of the gap and gives 0.41. Zero seconds changes nothing.
    input.level += (target - input.level) * (1.0f - std::exp(-step / tau));
    // A NaN level would otherwise persist through each later update; it restarts at 0.
    input.level = std::isfinite(input.level) ? std::clamp(input.level, 0.0f, 1.0f) : 0.0f;
}

void ActivateVisualSkin(VisualSkinState& state, int index, const SkinGlAccess& gl) {
    if (state.currentSkin == index) {
        return;
    }
    // Without makeCurrent the caller's context is used as it is; without isCurrent the context is
    // taken as not current.
    const bool switchContext = gl.makeCurrent && (!gl.isCurrent || !gl.isCurrent());
    if (!switchContext) {
        state.SelectSkin(index);
        return;
    }
    struct ReleaseAfter {
        const SkinGlAccess& gl;
        ~ReleaseAfter() {
            if (gl.release) {
                gl.release();
            }
        }
    };
    gl.makeCurrent();
    // Built after makeCurrent has returned, so release runs on leaving the scope even if
    // SelectSkin throws.
    const ReleaseAfter release{gl};
    state.SelectSkin(index);
}
