#pragma once

// A stand-in engine for the content tests: every engine_* function the patch code calls appends one
// line ("name arg arg ...") to the log, and the array setters keep their lists.

#include "content/clock_services.h"
#include "content/engine_patch_targets.h"

#include <string>
#include <vector>

struct Engine {
    std::vector<std::string> log;
    bool voiceAvailable = true;
    float headAnchor[3] = {0.0f, 0.0f, 0.0f};
    float headPhase[3] = {0.0f, 0.0f, 0.0f};
    double cloudCapacitySeconds = 0.0; // 0: unlimited
    std::vector<float> tuningPitches;
    std::vector<float> autoNotes;
    std::vector<float> droneNotes;
    ModSlotSettings modSlots[8];
    ClockSettings lastClockSettings;
    ClockParamSnapshot lastClockSnapshot;

    // Log lines whose name starts with the prefix, in order.
    std::vector<std::string> Calls(const std::string& prefix) const;
    // Names only, in call order.
    std::vector<std::string> Names() const;
};
