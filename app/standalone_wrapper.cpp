/*
 * Queues incoming SysEx as fixed-size copies and, once per block, empties both input queues into
 * the plug-in before it renders.
 */
#include "app/standalone_wrapper.h"

#include <cstring>

bool StandaloneWrapper::AddSysEx(const std::uint8_t* data, std::size_t size) {
    if (data == nullptr || size < std::size_t(kMinSysExBytes) || size > std::size_t(kMaxSysExBytes)) {
        return false;
    }
    SysExRecord record;
    record.length = std::int32_t(size);
    std::memcpy(record.data.data(), data, size);
    return sysex_.Push(record);
}

void StandaloneWrapper::Process(double** inputs, double** outputs, int frames) {
    qvf::MidiMessage message;
    while (midi_.Drain(&message, 1) == 1) {
        plugin_.ProcessMidiMsg(message);
    }
    while (const SysExRecord* record = sysex_.Peek()) {
        plugin_.ProcessSysEx(record->data.data(), record->length, record->offset);
        // Popped only after the plug-in has read the record in place, because Pop gives the slot
        // back to the producer.
        sysex_.Pop();
    }
    plugin_.ProcessBlock(inputs, outputs, frames);
}
