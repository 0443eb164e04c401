#pragma once

#include "engine/engine_api.h"

#include <array>
#include <atomic>
#include <cstdint>

struct Engine;

// One row of the default controller table.
struct MidiCcDefault {
    std::uint8_t cc;
    std::uint8_t kind; // 0 continuous, 1 stepped, 2 toggle
    std::uint16_t target;
    float minimum;
    float maximum;
    std::uint32_t reserved;
    const char* name;
};

inline constexpr int kMidiCcDefaultCount = 36;
extern const MidiCcDefault kMidiCcDefaults[kMidiCcDefaultCount];

// Engine targets that are no host parameters.
inline constexpr int kCcTargetCloudFeedback = 1000;
inline constexpr int kCcTargetCloudFreeze = 1001;
inline constexpr int kCcTargetReverbFreeze = 1002;

// A controller value (clamped 0..127) in the range of its kind.
float MidiCcToValue(int kind, float minimum, float maximum, int ccValue);

// Maps the 128 controller numbers onto parameters. The audio thread converts and smooths controller
// moves and applies them once a block; the UI thread drains which controllers changed.
class MidiCcMap {
public:
    static constexpr int kControllers = 128;
    static constexpr std::uint32_t kMappedBit = 1u << 31;
    static constexpr double kRampSeconds = 0.02;
    static constexpr float kJumpAfterSeconds = 0.05f;

    MidiCcMap() { LoadDefaults(); }

    void SetCallback(EngineParamCallback callback, void* context) {
        callback_ = callback;
        context_ = context;
    }
    bool HasCallback() const { return callback_ != nullptr; }
    void LoadDefaults(); // UI thread
    // UI thread: defaults, then the map text; malformed entries are skipped or end the parse.
    void Load(const char* text);
    // Audio thread: true when the controller is mapped and was taken.
    bool Handle(int channel, int cc, int value);
    // Audio thread, once a block before the render. Engine targets apply only with an engine.
    void ProcessBlock(int frames, double sampleRate, Engine* engine = nullptr);
    // UI thread: change words of controllers changed since the last drain.
    int DrainChanges(std::uint64_t* words, int capacity);

    void SetChannelFilter(int channel) { channelFilter_ = channel; }
    std::uint32_t Slot(int cc) const { return slot_[std::size_t(cc)]; }
    float Minimum(int cc) const { return minimum_[std::size_t(cc)]; }
    float Maximum(int cc) const { return maximum_[std::size_t(cc)]; }
    std::uint8_t Origin(int cc) const { return origin_[std::size_t(cc)]; }
    float Value(int cc) const { return value_[std::size_t(cc)]; }

private:
    struct Ramp {
        float current = 0.0f;
        float goal = 0.0f;
        float secondsSinceChange = 0.0f;
        std::uint16_t target = 0;
        std::uint8_t started = 0;
        std::uint8_t ramping = 0;
    };

    void Map(int cc, int target, int kind, float minimum, float maximum, std::uint8_t origin);
    void Apply(int target, float value, Engine* engine);
    static std::uint64_t TakeMask(std::array<std::atomic<std::uint64_t>, 2>& mask, int half);

    EngineParamCallback callback_ = nullptr;
    void* context_ = nullptr;
    int channelFilter_ = -1;
    std::array<std::uint32_t, kControllers> slot_{};
    std::array<float, kControllers> minimum_{};
    std::array<float, kControllers> maximum_{};
    std::array<std::uint8_t, kControllers> origin_{};
    std::array<float, kControllers> value_{};
    std::array<std::atomic<std::uint64_t>, 2> pendingRamp_{};
    std::array<std::atomic<std::uint64_t>, 2> pendingHost_{};
    std::array<Ramp, kControllers> ramps_{};
};

// UI thread: writes up to capacity change words (byte 0 controller, bytes 2..3 target, bytes 4..7 value).
int engine_drain_cc_changes(Engine* engine, std::uint64_t* words, int capacity);
