/*
 * Supplies the host with factories for RtAudio and RtMidi devices; no device is made here, only
 * when one of the factories is called.
 */
#include "app/app_host.h"

namespace {
constexpr unsigned kMidiInputQueueLimit = 100;
}

AppHost::Backends AppHost::SystemBackends() {
    Backends b;
    b.makeAudio = [](std::uint32_t driver) { return MakeRtAudioDevice(driver); };
    b.makeMidiInput = [](std::string* error) {
        return MakeRtMidiInput("RtMidi Input Client", kMidiInputQueueLimit, error);
    };
    b.makeMidiOutput = [](std::string* error) { return MakeRtMidiOutput("RtMidi Output Client", error); };
    return b;
}
