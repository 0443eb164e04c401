#pragma once

#include <string>
#include <vector>

namespace qvtest {

// Writes interleaved-free stereo float samples as a 32-bit float WAV, for listening to test output.
bool WriteWavFloat(const std::string& path, const std::vector<float>& left, const std::vector<float>& right,
                   int sampleRate);

} // namespace qvtest
