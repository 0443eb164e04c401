#pragma once

namespace qvf {

// The host transport for the current block.
struct TimeInfo {
    double tempo = 0.0;       // beats per minute; 0 or less when the host gives none
    double ppqPos = -1.0;     // musical position in quarter notes; negative when unknown
    double samplePos = -1.0;
    int numerator = 4;
    int denominator = 4;
    bool transportIsRunning = false;
};

} // namespace qvf
