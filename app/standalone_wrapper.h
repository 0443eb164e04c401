#pragma once

#include "engine/spsc_ring.h"
#include "framework/midi_output.h"
#include "framework/plugin_base.h"

#include <array>
#include <cstddef>
#include <cstdint>

// What the framework's standalone edition adds around a plug-in: the MIDI and SysEx queues from the
// MIDI input thread to the audio thread, the per-block process call, and the queue of the plug-in's
// outgoing MIDI for the host to send.
class StandaloneWrapper final : public qvf::MidiOutput {
public:
    static constexpr int kMidiQueueSize = 32;
    static constexpr int kSysExQueueSize = 4;
    static constexpr int kMaxSysExBytes = 512;
    static constexpr int kMinSysExBytes = 4;
    static constexpr int kOutgoingQueueSize = 256;

    struct SysExRecord {
        std::int32_t offset = 0;
        std::int32_t length = 0;
        std::array<std::uint8_t, kMaxSysExBytes> data{};
    };

    explicit StandaloneWrapper(qvf::PluginBase& plugin) : plugin_(plugin) {}

    // MIDI input thread (the single producer): false when the queue is full or the record too long.
    bool AddMidiMsg(const qvf::MidiMessage& message) { return midi_.Push(message); }
    bool AddSysEx(const std::uint8_t* data, std::size_t size);

    // Audio thread: hands the queued messages to the plug-in, then runs one block.
    void Process(double** inputs, double** outputs, int frames);

    // Audio thread, from the plug-in's block: queues an outgoing message for the host's MIDI output.
    bool SendMidi(const qvf::MidiMessage& message) override { return outgoing_.Push(message); }
    // The host's MIDI sender (one thread): up to n outgoing messages, oldest first.
    int DrainOutgoing(qvf::MidiMessage* out, int n) { return outgoing_.Drain(out, n); }

    qvf::PluginBase& Plugin() { return plugin_; }

private:
    qvf::PluginBase& plugin_;
    SpscRing<qvf::MidiMessage, kMidiQueueSize> midi_;
    SpscRing<SysExRecord, kSysExQueueSize> sysex_;
    SpscRing<qvf::MidiMessage, kOutgoingQueueSize> outgoing_;
};
