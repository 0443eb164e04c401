/*
 * Turns the setting names in gesture keyframes into indices once, so that playback compares small
 * integers instead of strings. ResolveGestures asks ResolveName what each name drives, then
 * derives the target list, touched parameters and mask from the answers. The indices are positions
 * in params and trigger_names, so it has to run after both are filled, and again if either is
 * reordered.
 */
#include "creatures/creature_spec.h"

#include <algorithm>

namespace velodrae {
namespace {

constexpr char kGateName[] = "gate";
constexpr char kTriggerPrefix = '!';

// The order of the tests matters: a parameter called "gate", or one starting with "!", could not
// be reached. An unknown trigger still yields a target, with index kMissing, while an unknown
// parameter yields nothing and the caller drops the setting.
std::optional<GestureTarget> ResolveName(const CreatureSpec& spec, const std::string& name) {
    if (name == kGateName) {
        return GestureTarget{GestureTarget::Kind::Gate, 0};
    }
    if (!name.empty() && name[0] == kTriggerPrefix) {
        const std::string trigger = name.substr(1);
        const auto it = std::find(spec.trigger_names.begin(), spec.trigger_names.end(), trigger);
        const int index =
            it == spec.trigger_names.end() ? GestureTarget::kMissing : int(it - spec.trigger_names.begin());
        return GestureTarget{GestureTarget::Kind::Trigger, index};
    }
    const int param = spec.ParamIndex(name);
    if (param < 0) {
        return std::nullopt;
    }
    return GestureTarget{GestureTarget::Kind::Param, param};
}

} // namespace

int CreatureSpec::ParamIndex(const std::string& paramId) const {
    for (std::size_t i = 0; i < params.size(); ++i) {
        if (params[i].id == paramId) {
            return int(i);
        }
    }
    return -1;
}

int CreatureSpec::GestureIndex(const std::string& gestureId) const {
    for (std::size_t i = 0; i < gestures.size(); ++i) {
        if (gestures[i].id == gestureId) {
            return int(i);
        }
    }
    return -1;
}

void CreatureSpec::ResolveGestures() {
    for (Gesture& gesture : gestures) {
        // Clearing first lets a repeated call rebuild the lists without doubling them.
        gesture.resolved.clear();
        gesture.targets.clear();
        gesture.touched_params.clear();
        for (const GestureKeyframe& keyframe : gesture.keyframes) {
            ResolvedKeyframe resolved{{}, keyframe.time, keyframe.curve};
            for (const auto& [name, value] : keyframe.settings) {
                if (const auto target = ResolveName(*this, name)) {
                    resolved.settings.emplace_back(*target, value);
                }
            }
            // A keyframe stays even when none of its settings resolved, so resolved matches
            // keyframes one to one and its last time still marks the gesture's end.
            gesture.resolved.push_back(std::move(resolved));
        }
        for (const ResolvedKeyframe& keyframe : gesture.resolved) {
            for (const auto& [target, value] : keyframe.settings) {
                if (std::find(gesture.targets.begin(), gesture.targets.end(), target) ==
                    gesture.targets.end()) {
                    gesture.targets.push_back(target);
                }
                if (target.kind == GestureTarget::Kind::Param &&
                    std::find(gesture.touched_params.begin(), gesture.touched_params.end(), target.index) ==
                        gesture.touched_params.end()) {
                    gesture.touched_params.push_back(target.index);
                }
            }
        }
        gesture.param_mask.assign(params.size(), 0);
        for (int index : gesture.touched_params) {
            gesture.param_mask[std::size_t(index)] = 1;
        }
    }
}

} // namespace velodrae
