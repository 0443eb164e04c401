#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velodrae {

class Creature;

// A continuous control of an animal model. Its position in CreatureSpec::params is its index in gesture
// targets, in the creature voice's value vectors and in the slice that Creature::Update receives.
struct CreatureParam {
    enum class Scale : std::uint8_t { Logarithmic = 1, Linear = 2 };

    std::optional<double> smoothing; // seconds; absent: the creature voice's default
    std::optional<unsigned> decimals;
    std::string id;
    std::string label;
    double min = 0.0;
    double max = 1.0;
    double default_value = 0.0;
    std::optional<std::string> unit;
    bool follows_pitch = false; // gesture values are multiplied by the gesture's pitch ratio
    Scale scale = Scale::Linear;
};

// How a keyframe is approached from the previous keyframe of the same target.
enum class GestureCurve : std::uint8_t { Linear = 0, Exponential = 1, Hold = 2 };

struct GestureKeyframe {
    std::vector<std::pair<std::string, double>> settings;
    double time = 0.0; // seconds from the start of the gesture
    std::optional<GestureCurve> curve;
};

// What a keyframe setting drives: the gate (the gesture level), a parameter or a model trigger.
struct GestureTarget {
    enum class Kind : std::uint8_t { Gate, Param, Trigger };
    static constexpr int kMissing = -1; // a trigger name that matches no trigger

    Kind kind = Kind::Gate;
    int index = 0;

    bool operator==(const GestureTarget&) const = default;
};

struct ResolvedKeyframe {
    std::vector<std::pair<GestureTarget, double>> settings;
    double time = 0.0;
    std::optional<GestureCurve> curve;
};

// A ready-made timed gesture over a creature's parameters.
struct Gesture {
    std::optional<double> reference_pitch; // Hz at which its pitch-following values are written
    std::vector<GestureKeyframe> keyframes;
    // Filled by CreatureSpec::ResolveGestures.
    std::vector<ResolvedKeyframe> resolved;
    std::vector<GestureTarget> targets;   // each once, in order of first appearance
    std::vector<int> touched_params;      // each once, in order of first appearance
    std::vector<std::uint8_t> param_mask; // one flag per parameter of the creature
    std::string id;
    std::string name;
    std::string description;

    double LastKeyframeTime() const { return keyframes.empty() ? 0.0 : keyframes.back().time; }
};

using CreatureBuild = std::unique_ptr<Creature> (*)(double rate);

// One animal of the built-in catalogue: texts, parameters, gestures and the build function of its model.
struct CreatureSpec {
    std::optional<std::pair<double, double>> gate_times; // (attack, release) seconds of the level follower
    std::vector<CreatureParam> params;
    std::vector<Gesture> gestures;
    std::vector<std::string> trigger_names; // addressed by gesture settings named "!" + name
    std::string id;
    std::string name;
    std::string latin_name;
    std::string description;
    std::string musical_use;
    CreatureBuild build = nullptr;
    // Internal samples per output sample at 44.1 and 48 kHz (fewer at higher rates): the songbird's
    // short bronchi need a fine time step to stay stable, the elephant's long tract does not.
    std::uint32_t oversampling = 1;
    std::uint8_t display_rank = 0; // kept with the entry; nothing reads it

    // Resolves every gesture's settings into targets and fills its target list, touched parameters and
    // parameter mask. Off the audio thread.
    void ResolveGestures();

    int ParamIndex(const std::string& id) const;
    int GestureIndex(const std::string& id) const;
};

} // namespace velodrae
