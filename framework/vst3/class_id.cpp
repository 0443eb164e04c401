/*
 * Writes a 16-byte id as hex text, high nibble first, so byte 0x4F becomes "4F".
 */
#include "framework/vst3/class_id.h"

namespace qvf::vst3 {

std::string ClassIdToHex(const std::uint8_t* id) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    for (int i = 0; i < 16; ++i) {
        hex += kDigits[id[i] >> 4];
        hex += kDigits[id[i] & 0x0F];
    }
    return hex;
}

} // namespace qvf::vst3
