/*
 * Carries the host tempo and the clock settings into the engine parameters that follow them. A
 * parameter change sets a bit in clockDirtyBits_; UpdateClock publishes the current clock context
 * for the design worker and then applies parameters against the context the worker last finished.
 * The busy flag and the audioSide counter keep the worker from replacing that context while it is
 * being read.
 */
#include "plugin/quorvel.h"

#include "engine/engine_api.h"

#include <cmath>

namespace {
constexpr int kCloudSizeParam = 9;
constexpr int kCloudDensityParam = 10;
constexpr int kFirstHeadParam = 38;
constexpr int kLastHeadParam = 55;
constexpr int kHeadParamStride = 6;
constexpr int kHeadPositionOffset = 2;
constexpr int kHeadLoopOffset = 4;
constexpr int kHeadDivOffset = 5;

constexpr std::int32_t kSizeBit = 1 << 0;
constexpr std::int32_t kDensityBit = 1 << 1;
// Three bits per head, above the two cloud bits: head 0 has bits 2 to 4 and head 2 has bits 8 to
// 10.
constexpr std::int32_t HeadBit(int head, int which) {
    return 1 << (2 + 3 * head + which);
}

bool SameSettings(const ClockSettings& a, const ClockSettings& b) {
    const auto x = ClockSettingsWords(a);
    const auto y = ClockSettingsWords(b);
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (!(x[i] == y[i])) { // NaN differs from everything
            return false;
        }
    }
    return true;
}
} // namespace

void Quorvel::StoreClockSettings(const ClockSettings& settings) {
    ClockSettings current;
    // A failed load counts as a change, so the new settings are stored rather than lost.
    if (clockSettings_.TryLoad(current) && SameSettings(current, settings)) {
        return;
    }
    clockSettings_.Store(settings);
}

// Returns true when the parameter is clock-dependent and its update has been left to
// ApplyClockSyncedParams; false means nothing was marked.
bool Quorvel::ClaimClockSyncedParam(int index) {
    std::int32_t bit = 0;
    if (index == kCloudSizeParam) {
        bit = kSizeBit;
    } else if (index == kCloudDensityParam) {
        bit = kDensityBit;
    } else if (index >= kFirstHeadParam && index <= kLastHeadParam) {
        // Heads take six consecutive parameters each. Index 49 gives j = 11, so head 1 and offset
        // 5, its division bit; index 47 gives offset 3, which sets no bit.
        const int j = index - kFirstHeadParam;
        const int head = j / kHeadParamStride;
        switch (j % kHeadParamStride) {
        case kHeadPositionOffset:
            bit = HeadBit(head, 0);
            break;
        case kHeadLoopOffset:
            bit = HeadBit(head, 1);
            break;
        case kHeadDivOffset:
            bit = HeadBit(head, 2);
            break;
        default:
            break;
        }
    }
    if (bit == 0) {
        return false;
    }
    clockDirtyBits_.fetch_or(bit, std::memory_order_acq_rel);
    return true;
}

ClockParamSnapshot Quorvel::TakeClockParamSnapshot() const {
    ClockParamSnapshot p;
    p.cloudSize = float(ParamValueAt(kCloudSizeParam));
    p.cloudDensity = float(ParamValueAt(kCloudDensityParam));
    for (int h = 0; h < 3; ++h) {
        const int base = kFirstHeadParam + kHeadParamStride * h;
        p.headPosition[std::size_t(h)] = float(ParamValueAt(base + kHeadPositionOffset));
        p.loopLength[std::size_t(h)] = float(ParamValueAt(base + kHeadLoopOffset));
        p.divisionRatio[std::size_t(h)] = HeadDivisionRatio(ParamValueAt(base + kHeadDivOffset));
    }
    return p;
}

void Quorvel::UpdateClock() {
    ClockSettings settings;
    if (!clockSettings_.TryLoad(settings)) {
        return; // the writer kept colliding: the next block retries
    }
    const double hostTempo = std::max(GetTimeInfo().tempo, 0.0);
    const ClockContext context = BuildClockContext(settings, engine_, hostTempo, GetSampleRate());
    PublishDesignSnapshot(context, settings);

    // The audio side announces itself before testing busy, while the worker sets busy before
    // testing audioSide. With sequentially consistent order at least one of them sees the other;
    // weaker ordering could let both go ahead.
    worker_.audioSide.fetch_add(1, std::memory_order_seq_cst);
    if (!worker_.busy.load(std::memory_order_seq_cst)) {
        // Uses the worker's context, not the one just built, so the values match the finished
        // design. When busy is set this is skipped and the dirty bits wait for a later call.
        ApplyClockSyncedParams(worker_.publishedContext,
                               worker_.lastSequence.load(std::memory_order_acquire));
    }
    worker_.audioSide.fetch_sub(1, std::memory_order_seq_cst);
}

void Quorvel::ApplyClockSyncedParams(const ClockContext& c, std::int32_t sequence) {
    // Bits are taken before the values are read, so a bit set after this exchange stays pending
    // for the next call.
    const std::int32_t dirty = clockDirtyBits_.exchange(0, std::memory_order_acq_rel);
    const ClockSettings& settings = worker_.publishedSettings;
    // A new design changes the mapping of every synced value, so all are applied and the bits just
    // taken are not needed.
    if (sequence != lastAppliedDesignSequence_) {
        ApplyClockSyncToEngine(engine_, c, settings, TakeClockParamSnapshot());
        lastAppliedDesignSequence_ = sequence;
        return;
    }
    if (dirty == 0) {
        return;
    }
    const ClockParamSnapshot p = TakeClockParamSnapshot();
    if (dirty & kSizeBit) {
        engine_set_cloud_size(engine_, MapSyncedValue(c, host_clock::kCloudSize, p.cloudSize));
    }
    if (dirty & kDensityBit) {
        engine_set_cloud_density(engine_, MapSyncedValue(c, host_clock::kCloudDensity, p.cloudDensity));
        engine_set_cloud_head_sync_time(
            engine_, c.synced && c.mode == 0 ? DivisionFromNormalized(p.cloudDensity) : 0.0f);
    }
    for (int h = 0; h < 3; ++h) {
        const auto i = std::size_t(h);
        if (dirty & HeadBit(h, 0)) {
            // The engine's head position runs opposite to the mapped value: a mapped 0.25 is sent
            // as 0.75.
            engine_set_head_position(engine_, h,
                                     1.0f - MapSyncedValue(c, host_clock::kHeadPosition, p.headPosition[i]));
        }
        if (dirty & HeadBit(h, 1)) {
            engine_set_head_loop_length(engine_, h,
                                        MapSyncedValue(c, host_clock::kLoopLength, p.loopLength[i]));
        }
        if (dirty & HeadBit(h, 2)) {
            const double div = ParamValueAt(kFirstHeadParam + kHeadParamStride * h + kHeadDivOffset);
            engine_set_head_div(engine_, h, float(div));
        }
    }
}
