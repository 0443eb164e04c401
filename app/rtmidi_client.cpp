/*
 * Implements the MIDI input and output client interfaces on RtMidi. The factories at the end build
 * a client on the first API that starts; callers then count, name and open ports through templates
 * that serve both directions. Incoming messages pass from the library through a static trampoline
 * to the installed callback. The library's exceptions stop here: most are printed to stderr and
 * become a zero, empty or false result, while a failed send is dropped silently.
 */
#include "app/midi_client.h"

#include <rtmidi/RtMidi.h>

#include <cstdio>

namespace {

void Report(const RtMidiError& e) {
    std::fprintf(stderr, "%s\n", e.getMessage().c_str());
}

// The port operations both directions share; a failure is reported and read as "no port".
template <typename Midi> unsigned CountPorts(Midi& midi) {
    try {
        return midi.getPortCount();
    } catch (const RtMidiError& e) {
        Report(e);
        return 0;
    }
}

// An empty name can mean that the lookup failed, for instance because the port went away after it
// was counted.
template <typename Midi> std::string NamePort(Midi& midi, unsigned port) {
    try {
        return midi.getPortName(port);
    } catch (const RtMidiError& e) {
        Report(e);
        return {};
    }
}

// The port is an index into the current ports, so it should come from a fresh count. ownPortName
// names this program's end of the connection, not the port being opened.
template <typename Midi> bool OpenNamedPort(Midi& midi, unsigned port, const std::string& ownPortName) {
    try {
        midi.openPort(port, ownPortName);
        return true;
    } catch (const RtMidiError& e) {
        Report(e);
        return false;
    }
}

class RtMidiInputClient final : public MidiInputClient {
public:
    RtMidiInputClient(RtMidi::Api api, const std::string& name, unsigned queueLimit)
        : midi_(api, name, queueLimit) {}

    unsigned PortCount() override { return CountPorts(midi_); }
    std::string PortName(unsigned port) override { return NamePort(midi_, port); }
    bool OpenPort(unsigned port, const std::string& ownPortName) override {
        return OpenNamedPort(midi_, port, ownPortName);
    }
    void ClosePort() override { midi_.closePort(); }
    void SetCallback(MidiInputCallback callback, void* userData) override {
        // Both fields are set before the library learns of the trampoline, because with an open
        // port a message may arrive on its thread at once.
        callback_ = callback;
        userData_ = userData;
        try {
            midi_.setCallback(&RtMidiInputClient::Trampoline, this);
        } catch (const RtMidiError& e) {
            Report(e);
        }
    }
    // Leaves callback_ and userData_ as they are; messages that arrive afterwards go to the
    // library's queue, bounded by the queueLimit given at construction.
    void CancelCallback() override {
        try {
            midi_.cancelCallback();
        } catch (const RtMidiError& e) {
            Report(e);
        }
    }
    // True drops that kind of message, false lets it through.
    void IgnoreTypes(bool sysex, bool timeCode, bool activeSensing) override {
        midi_.ignoreTypes(sysex, timeCode, activeSensing);
    }
    // Asks for the API in use rather than the one requested, as an unspecified request can also
    // end up on JACK.
    bool OnJackServer() override { return midi_.getCurrentApi() == RtMidi::UNIX_JACK; }

private:
    // The bytes belong to the library's vector, so the callback must copy what it needs after
    // returning. The timestamp is not passed on.
    static void Trampoline(double, std::vector<unsigned char>* message, void* self) {
        auto* client = static_cast<RtMidiInputClient*>(self);
        if (message != nullptr && client->callback_ != nullptr) {
            client->callback_(message->data(), message->size(), client->userData_);
        }
    }

    RtMidiIn midi_;
    MidiInputCallback callback_ = nullptr;
    void* userData_ = nullptr;
};

class RtMidiOutputClient final : public MidiOutputClient {
public:
    RtMidiOutputClient(RtMidi::Api api, const std::string& name) : midi_(api, name) {}

    unsigned PortCount() override { return CountPorts(midi_); }
    std::string PortName(unsigned port) override { return NamePort(midi_, port); }
    bool OpenPort(unsigned port, const std::string& ownPortName) override {
        return OpenNamedPort(midi_, port, ownPortName);
    }
    void ClosePort() override { midi_.closePort(); }
    // The caller gets no sign of a failure, so a dropped message looks the same as a sent one.
    void SendMessage(const std::uint8_t* bytes, std::size_t size) override {
        try {
            midi_.sendMessage(bytes, size);
        } catch (const RtMidiError&) {
            // a port that went away drops the message
        }
    }
    bool OnJackServer() override { return midi_.getCurrentApi() == RtMidi::UNIX_JACK; }

private:
    RtMidiOut midi_;
};

// The default API (the ALSA sequencer where the machine has one); where it cannot start, JACK MIDI,
// so MIDI still works beside a JACK server on a machine without the sequencer.
template <typename Client, typename... Args>
std::unique_ptr<Client> MakeClient(std::string* error, Args&&... args) {
    std::string first;
    for (const RtMidi::Api api : {RtMidi::UNSPECIFIED, RtMidi::UNIX_JACK}) {
        try {
            // The arguments are passed as they are and not forwarded: a moved-from name would be
            // empty on the second attempt.
            return std::make_unique<Client>(api, args...);
        } catch (const RtMidiError& e) {
            // Keeps the default API's message, so when JACK fails too, the caller reads why the
            // usual choice did not start.
            if (first.empty()) {
                first = e.getMessage();
            }
        }
    }
    // Written only when both attempts failed; on success the caller's string keeps its old
    // content.
    if (error != nullptr) {
        *error = first;
    }
    return nullptr;
}

} // namespace

std::unique_ptr<MidiInputClient> MakeRtMidiInput(const std::string& clientName, unsigned queueLimit,
                                                 std::string* error) {
    return MakeClient<RtMidiInputClient>(error, clientName, queueLimit);
}

std::unique_ptr<MidiOutputClient> MakeRtMidiOutput(const std::string& clientName, std::string* error) {
    return MakeClient<RtMidiOutputClient>(error, clientName);
}
