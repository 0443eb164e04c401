#pragma once

#include "engine/sources/resonator_core.h"

#include <cstdint>
#include <memory>
#include <vector>

// A resonator core on its own reverb memory, playing the patch the modal renders share.
struct ResonatorCoreRig {
    std::vector<std::int16_t> memory = std::vector<std::int16_t>(ResonatorCore::kReverbCells);
    std::unique_ptr<ResonatorCore> core = std::make_unique<ResonatorCore>();
    PerformanceState performance;
    PatchValues patch;

    ResonatorCoreRig(int model, int polyphony, float damping) {
        core->Init(memory.data());
        core->SetModel(model);
        core->SetPolyphony(polyphony);
        patch.structure = 0.4f;
        patch.brightness = 0.6f;
        patch.damping = damping;
        patch.position = 0.3f;
    }
};
