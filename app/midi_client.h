#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// The MIDI library as the standalone uses it: an input and an output client, ports by number and name,
// an input callback on the library's own thread. RtMidi sits behind it; tests put fakes in its place.
// Creation and port operations report failure by result and an error text, never by exception.

// MIDI input thread: one whole message.
using MidiInputCallback = void (*)(const std::uint8_t* bytes, std::size_t size, void* userData);

class MidiInputClient {
public:
    virtual ~MidiInputClient() = default;
    virtual unsigned PortCount() = 0;
    virtual std::string PortName(unsigned port) = 0;
    virtual bool OpenPort(unsigned port, const std::string& ownPortName) = 0;
    virtual void ClosePort() = 0;
    virtual void SetCallback(MidiInputCallback callback, void* userData) = 0;
    virtual void CancelCallback() = 0;
    virtual void IgnoreTypes(bool sysex, bool timeCode, bool activeSensing) = 0;
    // The client lives on the JACK server, so it dies with the server's audio.
    virtual bool OnJackServer() { return false; }
};

class MidiOutputClient {
public:
    virtual ~MidiOutputClient() = default;
    virtual unsigned PortCount() = 0;
    virtual std::string PortName(unsigned port) = 0;
    virtual bool OpenPort(unsigned port, const std::string& ownPortName) = 0;
    virtual void ClosePort() = 0;
    // The thread that produced the message (the audio thread for the plug-in's output).
    virtual void SendMessage(const std::uint8_t* bytes, std::size_t size) = 0;
    virtual bool OnJackServer() { return false; }
};

// RtMidi clients on the default API; null with *error when the library cannot make one.
std::unique_ptr<MidiInputClient> MakeRtMidiInput(const std::string& clientName, unsigned queueLimit,
                                                 std::string* error);
std::unique_ptr<MidiOutputClient> MakeRtMidiOutput(const std::string& clientName, std::string* error);
