#pragma once

#include "voice/articulator.h"

namespace velodrae::testing_support {

// The rest posture with the tongue tip where the jaw coupling puts it when a voice is created.
inline Articulation JawCoupledRest() {
    Articulation a = RestArticulation();
    a[kTtX] = 6.2414128;
    a[kTtY] = 6.8104605;
    return a;
}

} // namespace velodrae::testing_support
