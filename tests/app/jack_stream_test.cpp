/*
 * Starts a private display and JACK server, opens a JACK client inside the test process, then
 * launches the program as a child and wires its two outputs to that client. Settings reach the
 * program through a file written before it starts. A note goes in either from the client's process
 * callback or from an ALSA sequencer port, and the test judges the result by how far the received
 * energy rises. The callback and the test body share only atomics. The server has to answer before
 * the client opens, and the client has to be active before ports can be connected.
 */
#include "tests/support/child_process.h"
#include "tests/support/xvfb_server.h"

#include "tests/support/temp_folder.h"
#include "tests/support/wait_until.h"

#include <gtest/gtest.h>
#include <jack/jack.h>
#include <jack/midiport.h>

#include "app/midi_client.h"
#include <alsa/asoundlib.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <unistd.h>

// The program on a JACK server of the test's own (the dummy back end, no sound card): it opens its
// stream, shows its ports, and a note from a JACK MIDI port of the test comes back as sound.
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The test's own JACK client: a MIDI output that plays one note and two inputs that listen.
struct Probe {
    // Stays null until the server accepts the client; TearDown relies on that to know whether
    // there is one to close.
    jack_client_t* client = nullptr;
    jack_port_t* midiOut = nullptr;
    jack_port_t* in[2] = {nullptr, nullptr};
    // The test stores the odd values and Process moves each on to the next even one, so one
    // request gives one MIDI event.
    std::atomic<int> noteState{0}; // 1: send note on, 2: sounding, 3: send note off, 4: done
    // Sum of squared samples over both inputs since activation. It is not reset, so readers
    // compare two readings.
    std::atomic<double> energy{0.0};
    std::atomic<bool> finite{true};
    std::atomic<long> frames{0};

    // JACK calls this on its own thread once per cycle of n frames, so it must not block; it talks
    // to the test through the atomics alone.
    static int Process(jack_nframes_t n, void* self) {
        auto* p = static_cast<Probe*>(self);
        void* midi = jack_port_get_buffer(p->midiOut, n);
        // JACK wants an output MIDI buffer cleared in every cycle, also when nothing is sent;
        // otherwise old events could go out again.
        jack_midi_clear_buffer(midi);
        const int state = p->noteState.load();
        if (state == 1 || state == 3) {
            // State 1 gives status 0x90, note on, and state 3 gives 0x80, note off, both on the
            // first MIDI channel for key 60.
            const jack_midi_data_t on[3] = {jack_midi_data_t(state == 1 ? 0x90 : 0x80), 60, 100};
            jack_midi_event_write(midi, 0, on, 3);
            p->noteState.store(state + 1);
        }
        double sum = 0.0;
        for (jack_port_t* port : p->in) {
            const auto* samples = static_cast<const float*>(jack_port_get_buffer(port, n));
            for (jack_nframes_t i = 0; i < n; ++i) {
                // A NaN would make the energy NaN too, and comparisons with it come out false; the
                // flag tells that case from silence and stays false once cleared.
                if (!std::isfinite(samples[i])) {
                    p->finite.store(false);
                }
                sum += double(samples[i]) * samples[i];
            }
        }
        // A separate load and store is enough because this callback is the only writer.
        p->energy.store(p->energy.load() + sum);
        p->frames.fetch_add(long(n));
        return 0;
    }
};

struct JackStream : ::testing::Test {
    void SetUp() override {
        // The skips come before anything is started. GoogleTest still runs TearDown after a skip
        // or a failed SetUp, so TearDown has to cope with a half-built fixture.
        if (FindProgram("jackd").empty()) {
            GTEST_SKIP() << "jackd is not installed (scripts/setup installs jackd2)";
        }
        if (XvfbServer::FindBinary().empty()) {
            GTEST_SKIP() << "Xvfb is not installed";
        }
        ASSERT_TRUE(xvfb.Start());
        fs::create_directories(folder / "runtime");
        fs::permissions(folder / "runtime", fs::perms::owner_all);
        // The process id keeps the server name apart from a user's own server and from other test
        // runs at the same time.
        server = "qvtest-" + std::to_string(::getpid());
        // These two are for the probe, whose JACK library reads this process's environment; the
        // children get their values in the lists passed to Start.
        setenv("JACK_DEFAULT_SERVER", server.c_str(), 1);
        setenv("JACK_NO_START_SERVER", "1", 1);
        jack_set_error_function([](const char*) {}); // the polling below fails until the server is up
        jack_set_info_function([](const char*) {});
        // No real-time scheduling, so no special privileges are needed. A cycle of 256 frames at
        // 48000 Hz lasts about 5.3 ms.
        ASSERT_TRUE(jackd.Start({"jackd", "--no-realtime", "-d", "dummy", "-r", "48000", "-p", "256"},
                                {"JACK_DEFAULT_SERVER=" + server}, (folder / "jackd.log").string()));
        // Retries until the server answers, but gives up early if jackd has exited. The result of
        // the wait is not used: the null check below decides.
        WaitUntil([&] {
            jack_status_t status{};
            probe.client = jack_client_open("qvprobe", JackNoStartServer, &status);
            return probe.client != nullptr || !jackd.Running();
        });
        ASSERT_NE(probe.client, nullptr) << "the JACK server did not start";
        probe.midiOut =
            jack_port_register(probe.client, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        probe.in[0] = jack_port_register(probe.client, "in_l", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        probe.in[1] = jack_port_register(probe.client, "in_r", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        // The callback is set before activation, as JACK requires, and after the ports are
        // registered, because Process reads all three buffers from its first cycle.
        jack_set_process_callback(probe.client, &Probe::Process, &probe);
        ASSERT_EQ(jack_activate(probe.client), 0);
    }
    // Clients go before the server: first the program, then the probe, and jackd last.
    void TearDown() override {
        program.Terminate();
        if (probe.client != nullptr) {
            jack_client_close(probe.client);
        }
        jackd.Terminate();
    }
    // The pattern is a regular expression, hence the ^ in the callers. JACK returns null when
    // nothing matches, which gives an empty list here.
    std::vector<std::string> Ports(const char* pattern) {
        std::vector<std::string> names;
        if (const char** ports = jack_get_ports(probe.client, pattern, nullptr, 0)) {
            for (const char** p = ports; *p != nullptr; ++p) {
                names.emplace_back(*p);
            }
            // The array belongs to the caller and has to be released with JACK's own function.
            jack_free(ports);
        }
        return names;
    }
    static std::string Read(const fs::path& path) { return ReadTextFile(path); }
    // Starts the program with this settings text and connects its outputs to the probe.
    void StartProgram(const std::string& settings) {
        fs::create_directories(folder / "config" / "Quorvel");
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the program starts.
        std::ofstream(folder / "config" / "Quorvel" / "settings.ini") << settings;
        ASSERT_TRUE(
            program.Start({QV_QUORVEL_BINARY},
                          {"DISPLAY=" + xvfb.Display(), "XDG_CONFIG_HOME=" + (folder / "config").string(),
                           "XDG_RUNTIME_DIR=" + (folder / "runtime").string(),
                           "JACK_DEFAULT_SERVER=" + server, "JACK_NO_START_SERVER=1"},
                          (folder / "quorvel.log").string()));
        // The ports appear before their client is active, and only an active client's ports connect.
        std::vector<std::string> outputs;
        // EEXIST means the two ports are already connected. That counts as success, since a retry
        // may follow a round in which only the first connection was made.
        const auto connected = [&](std::size_t i, const char* to) {
            const int r = jack_connect(probe.client, outputs[i].c_str(), to);
            return r == 0 || r == EEXIST;
        };
        // Each round lists the ports anew and tests their number before indexing. It also ends
        // when the program exits, so a crash does not use up the whole wait.
        WaitUntil([&] {
            outputs = Ports("^Quorvel:out");
            return !program.Running() ||
                   (outputs.size() >= 2 && connected(0, "qvprobe:in_l") && connected(1, "qvprobe:in_r"));
        });
        // Ends the helper unless there are exactly two outputs, which also keeps the indexing on
        // the next line in range.
        ASSERT_EQ(outputs.size(), 2u) << Read(folder / "quorvel.log");
        ASSERT_TRUE(connected(0, "qvprobe:in_l") && connected(1, "qvprobe:in_r"));
    }
    // The energy that arrived after sendNote played a note, above the silence before it.
    double NoteEnergy(const std::function<void(bool on)>& sendNote) {
        // Lets start-up sound pass before the baseline is read. If 0.4 had gathered by then and
        // 0.4012 afterwards, the result is 0.0012, just above kHeard.
        std::this_thread::sleep_for(200ms);
        const double quiet = probe.energy.load();
        sendNote(true);
        // A timeout is not reported here: the note is released either way, and the caller's check
        // on the returned energy fails.
        WaitUntil([&] { return probe.energy.load() - quiet >= kHeard; }, kEventLimit, 10ms);
        sendNote(false);
        return probe.energy.load() - quiet;
    }
    // In squared sample units: samples of 0.01 add 0.0001 each, so ten of them reach it.
    static constexpr double kHeard = 1e-3;

    XvfbServer xvfb;
    // Declared before folder, which is initialised from it, and destroyed after the child
    // processes declared below.
    TempFolder temp{"qv_jack"};
    const fs::path folder = temp.Path();
    std::string server;
    ChildProcess jackd;
    ChildProcess program;
    Probe probe;
};

TEST_F(JackStream, OpensAStreamShowsItsPortsAndPlaysANote) {
    // Without the ALSA sequencer the program's MIDI runs on JACK, where the test's port is.
    const bool jackMidi = !fs::exists("/dev/snd/seq");
    // An ASSERT inside a helper only leaves the helper; this wrapper ends the test as well.
    ASSERT_NO_FATAL_FAILURE(StartProgram("[midi]\nindev=qvprobe:midi_out\n"));
    EXPECT_EQ(Ports("^Quorvel:in").size(), 2u);
    if (!FindProgram("jack_lsp").empty()) {
        ChildProcess lsp;
        ASSERT_TRUE(
            lsp.Start({"jack_lsp"}, {"JACK_DEFAULT_SERVER=" + server}, (folder / "lsp.txt").string()));
        EXPECT_EQ(lsp.Wait(kEventLimit), 0);
        const std::string listed = Read(folder / "lsp.txt");
        EXPECT_NE(listed.find("Quorvel:outport 0\n"), std::string::npos) << listed;
        EXPECT_NE(listed.find("Quorvel:outport 1\n"), std::string::npos) << listed;
    }
    // The test wrote only the indev line, so outdev and sr were added by the program; 48000 is the
    // rate jackd was started with.
    const std::string settings = Read(folder / "config" / "Quorvel" / "settings.ini");
    EXPECT_NE(settings.find("outdev=system"), std::string::npos) << settings;
    EXPECT_NE(settings.find("sr=48000"), std::string::npos) << settings;

    // The port and settings checks above hold on any machine; only the note depends on where MIDI
    // runs.
    if (!jackMidi) {
        GTEST_SKIP() << "this machine has the ALSA sequencer: the program's MIDI is there, not on JACK";
    }
    EXPECT_NE(settings.find("indev=qvprobe:midi_out"), std::string::npos) << settings;
    const double heard = NoteEnergy([this](bool on) { probe.noteState.store(on ? 1 : 3); });
    EXPECT_GT(heard, kHeard) << "the note made no sound";
    EXPECT_TRUE(probe.finite.load());

    program.Terminate();
    EXPECT_EQ(program.Wait(kEventLimit), 0);
    EXPECT_TRUE(WaitUntil([&] { return Ports("^Quorvel:").empty(); })) << "the program left its ports behind";
}

TEST_F(JackStream, ANoteFromAnAlsaSequencerPortReachesTheEngine) {
    if (!fs::exists("/dev/snd/seq")) {
        GTEST_SKIP() << "no ALSA sequencer on this machine (/dev/snd/seq is missing)";
    }
    snd_seq_t* seq = nullptr;
    ASSERT_EQ(snd_seq_open(&seq, "default", SND_SEQ_OPEN_OUTPUT, 0), 0);
    // This becomes the part before the colon in the listed port name, which the search below
    // matches.
    snd_seq_set_client_name(seq, "qvprobe");
    // The two capabilities let other clients subscribe to this port and read what it sends.
    const int port =
        snd_seq_create_simple_port(seq, "out", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                   SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    ASSERT_GE(port, 0);
    // The port's name as the program's MIDI library lists it.
    std::string name;
    std::string error;
    if (auto lister = MakeRtMidiInput("qvprobe lister", 100, &error)) {
        for (unsigned i = 0; i < lister->PortCount(); ++i) {
            // rfind with position 0 is a prefix test.
            if (lister->PortName(i).rfind("qvprobe:", 0) == 0) {
                name = lister->PortName(i);
            }
        }
    }
    ASSERT_FALSE(name.empty()) << "the sequencer does not list the test's port " << error;
    ASSERT_NO_FATAL_FAILURE(StartProgram("[midi]\nindev=" + name + "\n"));
    const double heard = NoteEnergy([&](bool on) {
        snd_seq_event_t ev;
        snd_seq_ev_clear(&ev);
        snd_seq_ev_set_source(&ev, port);
        // Addresses the event to whoever has subscribed to the port, so it arrives only if the
        // program really connected to the name in its settings.
        snd_seq_ev_set_subs(&ev);
        // Bypasses the sequencer's queues; together with the direct output call below, the event
        // leaves at once and needs no drain.
        snd_seq_ev_set_direct(&ev);
        if (on) {
            snd_seq_ev_set_noteon(&ev, 0, 60, 100);
        } else {
            snd_seq_ev_set_noteoff(&ev, 0, 60, 0);
        }
        snd_seq_event_output_direct(seq, &ev);
    });
    snd_seq_close(seq);
    EXPECT_GT(heard, kHeard) << "the note made no sound";
    EXPECT_TRUE(probe.finite.load());
}

} // namespace
