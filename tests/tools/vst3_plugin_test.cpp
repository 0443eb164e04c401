// The binding over a recording plug-in: what reaches the framework, and when, for what a host sends.
#include "framework/vst3/utf16.h"
#include "framework/vst3/vst3_plugin.h"
#include "tests/support/allocation_counter.h"
#include "tools/qvhost/host_objects.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <new>
#include <thread>

namespace {

using qvf::vst3::ComPtr;

// ProcessBlock writes two output channels and the constructor sets up parameters 0 and 1, so both
// values here have to keep up with them.
qvf::PluginConfig RecordingConfig() {
    qvf::PluginConfig c;
    c.paramCount = 2;
    c.channelIo = "2-2";
    c.pluginName = "Recorder";
    return c;
}

// Remembers every call the binding makes.
class RecordingPlugin final : public qvf::PluginBase {
public:
    // Taken at each recorded ProcessBlock call, so it shows how the block was cut and which time
    // and value were in force for that piece.
    struct Slice {
        int frames;
        double ppq;
        double param0;
    };

    // Preset i is 10 + i bytes long, so the size alone tells which one was restored: 12 means
    // "Preset 2".
    explicit RecordingPlugin(int presets = 0)
        : qvf::PluginBase({qvf::HostApi::Vst3, 48000.0, 512}, RecordingConfig()) {
        GetParam(0)->InitDouble("Level", 0.5, 0.0, 1.0, 0.001);
        GetParam(1)->InitInt("Mode", 0, 0, 3);
        for (int i = 0; i < presets; ++i) {
            const std::vector<std::uint8_t> bytes(std::size_t(10 + i), std::uint8_t(i));
            MakePresetFromChunk("Preset " + std::to_string(i), qvf::ByteChunk(bytes.data(), bytes.size()));
        }
    }
    int UnserializeState(const qvf::ByteChunk& chunk, int startPos) override {
        // Throws before anything is noted, so a failed restore leaves no entry in restoredSizes.
        if (failRestore) {
            throw std::bad_alloc();
        }
        restoredSizes.push_back(chunk.Size());
        if (duringRestore) {
            duringRestore();
        }
        // A restore that reports its changes, as the editor's state push does.
        InformHostOfParamChange(0);
        // Both reports are made while the host is still inside its own call, which is the case
        // where the binding has to hold back its calls to the handler.
        DirtyParametersFromUI();
        return startPos + chunk.Size();
    }
    void OnReset() override {
        // Lets a test make activation or set-up run out of memory; the binding is expected to turn
        // the exception into V3_NOMEM.
        if (failReset) {
            throw std::bad_alloc();
        }
        ++resets;
    }
    std::vector<int> restoredSizes;
    std::function<void()> duringRestore; // runs inside UnserializeState
    bool failRestore = false;
    bool failReset = false;
    int resets = 0;
    // Closes one slice: notes its state, moves the waiting MIDI onto the host timeline, sends any
    // output that is due and fills the audio.
    void ProcessBlock(double**, double** outputs, int frames) override {
        if (recording) {
            slices.push_back({frames, GetTimeInfo().ppqPos, GetParam(0)->Value()});
            for (const auto& m : pending) {
                // Offsets arrive relative to the slice. A note at offset 0 of a slice that starts
                // at sample 100 is stored as 100.
                midi.push_back({m.offset + position, m.status, m.data1, m.data2});
            }
        }
        pending.clear();
        if (!toSend.empty() && position >= sendFrom) {
            for (const auto& m : toSend) {
                // The result is kept for each message, so a test can see which ones the binding
                // refused.
                sent.push_back(SendMidiMsg(m));
            }
            // Emptied after sending, so later slices do not send the same messages again.
            toSend.clear();
        }
        for (int i = 0; i < frames; ++i) {
            // A constant that differs from 0, so the tests can tell rendered audio from a silent
            // block; 0.25 is exact in float and can be compared with ==.
            outputs[0][i] = outputs[1][i] = 0.25;
        }
        position += frames;
    }
    // Messages wait in pending until the ProcessBlock of their slice, where position still holds
    // that slice's start.
    void ProcessMidiMsg(const qvf::MidiMessage& m) override {
        if (recording) {
            pending.push_back(m);
        }
    }
    void OnParamChange(int index) override {
        if (recording) {
            changes.push_back(index);
        }
    }

    bool OnHostMessage(const char* id, const qvf::HostMessage& message) override {
        std::string name;
        // The starting values are ones the test never sends, so an attribute that was not found
        // shows up in the recorded text.
        double value = -1.0;
        std::int64_t slot = -9;
        const bool read = message.GetString("name", name);
        message.GetFloat("value", value);
        message.GetInt("slot", slot);
        messages.push_back(std::string(id) + " " + name + " " + std::to_string(value) + " " + std::to_string(slot));
        // The answer depends on the name alone; the binding passes it on to the host as V3_OK or
        // V3_FALSE.
        return read;
    }

    bool recording = true; // off: the plug-in itself allocates nothing
    std::vector<std::string> messages;

    std::vector<Slice> slices;
    std::vector<qvf::MidiMessage> pending;
    std::vector<qvf::MidiMessage> midi; // offsets on the host timeline
    std::vector<int> changes;
    // Frames rendered since construction. It is not reset between process() calls, so recorded
    // offsets run on from block to block.
    int position = 0;
    // Sent as MIDI output from the first slice that starts at or after sendFrom.
    std::vector<qvf::MidiMessage> toSend;
    int sendFrom = 0;
    std::vector<bool> sent;
};

// Brings up a binding the way a host does and leaves it processing. The raw plugin pointer is
// valid until the next Make or TearDown.
class BindingTest : public ::testing::Test {
protected:
    void SetUp() override { Make(0); }
    // May be called again inside a test to get an instance with presets. Controllers fetched
    // earlier still belong to the old instance and have to be fetched anew.
    void Make(int presets) {
        TearDown();
        auto owned = std::make_unique<RecordingPlugin>(presets);
        plugin = owned.get();
        auto* object = new qvf::vst3::Vst3Plugin(std::move(owned));
        void* comp = nullptr;
        ASSERT_EQ(object->QueryInterface(v3_component_iid, &comp), V3_OK);
        // Gives up the reference from construction; the one obtained by the query now keeps the
        // object alive.
        object->Release();
        component = ComPtr<v3_component>::Adopt(static_cast<v3_component**>(comp));
        processor = ComPtr<v3_audio_processor>::Query(component.Get(), v3_audio_processor_iid);
        ASSERT_EQ(v3_cpp_obj_initialize(component.Get(), host.Unknown()), V3_OK);
        // The host's steps in order: initialise, set up, activate, start processing. The 1024 is
        // the longest slice the plug-in may get, which the splitting test relies on.
        v3_process_setup setup{V3_REALTIME, V3_SAMPLE_32, 1024, 48000.0};
        ASSERT_EQ(processor->setup_processing(processor.Get(), &setup), V3_OK);
        ASSERT_EQ(component->set_active(component.Get(), 1), V3_OK);
        ASSERT_EQ(processor->set_processing(processor.Get(), 1), V3_OK);
    }
    void TearDown() override {
        processor.Reset();
        // Make calls this before the first instance exists, so the component may be null.
        if (component) {
            v3_cpp_obj_terminate(component.Get());
        }
        component.Reset();
    }
    ComPtr<v3_edit_controller> Controller() {
        return ComPtr<v3_edit_controller>::Query(component.Get(), v3_edit_controller_iid);
    }

    v3_result Process(int frames, v3_process_context* ctx = nullptr) {
        left.assign(std::size_t(frames), 0.0f);
        right.assign(std::size_t(frames), 0.0f);
        return ProcessIntoBuffers(frames, ctx);
    }
    // One process() call into the buffers as they are sized, allocating nothing itself.
    v3_result ProcessIntoBuffers(int frames, v3_process_context* ctx) {
        // Output is cleared before the call so that a test can read it afterwards; the inputs are
        // cleared after the call so that the next block starts without them.
        outEvents.Clear();
        float* out[2] = {left.data(), right.data()};
        v3_audio_bus_buffers bus{};
        bus.num_channels = 2;
        bus.channel_buffers_32 = out;
        // Zeroed, so there are no input buses and no output parameter list unless a caller fills
        // them in.
        v3_process_data data{};
        data.symbolic_sample_size = V3_SAMPLE_32;
        data.nframes = frames;
        data.num_output_buses = 1;
        data.outputs = &bus;
        data.input_params = changes.Interface();
        data.input_events = events.Interface();
        data.output_events = outEvents.Interface();
        data.ctx = ctx;
        const v3_result r = processor->process(processor.Get(), &data);
        changes.Clear();
        events.Clear();
        return r;
    }

    qvhost::HostApplication host;
    qvhost::ParameterChanges changes;
    qvhost::EventList events;
    qvhost::EventList outEvents;
    RecordingPlugin* plugin = nullptr;
    ComPtr<v3_component> component;
    ComPtr<v3_audio_processor> processor;
    std::vector<float> left, right;
};

// The events at 100, 300 and 700 cut 1000 frames into 100, 200, 400 and 300. The point at sample 0
// makes no cut, but its value already holds in the first slice.
TEST_F(BindingTest, NotesAndAutomationCutTheBlockAtTheirSamples) {
    changes.Add(0, 0, 0.1);
    changes.Add(0, 300, 0.9);
    events.Add(qvhost::NoteOnEvent(100, 60, 1.0f));
    events.Add(qvhost::NoteOffEvent(700, 60));
    ASSERT_EQ(Process(1000), V3_OK);
    ASSERT_EQ(plugin->slices.size(), 4u);
    EXPECT_EQ(plugin->slices[0].frames, 100);
    EXPECT_EQ(plugin->slices[1].frames, 200);
    EXPECT_EQ(plugin->slices[2].frames, 400);
    EXPECT_EQ(plugin->slices[3].frames, 300);
    EXPECT_NEAR(plugin->slices[0].param0, 0.1, 1e-9);
    // The third slice starts at 300, exactly where the second point lies, so it is the first to
    // see 0.9.
    EXPECT_NEAR(plugin->slices[2].param0, 0.9, 1e-9);
    ASSERT_EQ(plugin->midi.size(), 2u);
    EXPECT_EQ(plugin->midi[0].offset, 100);
    EXPECT_EQ(plugin->midi[0].status, 0x90);
    EXPECT_EQ(plugin->midi[0].data2, 127);
    EXPECT_EQ(plugin->midi[1].offset, 700);
    EXPECT_EQ(plugin->midi[1].status, 0x80);
    EXPECT_EQ(left, std::vector<float>(1000, 0.25f));
}

TEST_F(BindingTest, CrowdedChangesShareAShortSliceAndLongBlocksAreSplit) {
    // Sixteen points, 4 samples apart, the last at 60 with the value 60 / 64.
    for (int t = 0; t < 64; t += 4) {
        changes.Add(0, t, t / 64.0); // closer together than the shortest slice
    }
    ASSERT_EQ(Process(3000), V3_OK); // beyond the set-up block of 1024
    int total = 0;
    for (const auto& s : plugin->slices) {
        EXPECT_GE(s.frames, 16);
        EXPECT_LE(s.frames, 1024);
        total += s.frames;
    }
    EXPECT_EQ(total, 3000);
    // With at least 16 frames each, the crowded first 64 frames give about four slices, and the
    // remaining 2936 need three of up to 1024.
    EXPECT_LE(plugin->slices.size(), 8u);
    // Points that share a slice must not lose the latest value, so the last one wins.
    EXPECT_NEAR(plugin->GetParam(0)->Value(), 60 / 64.0, 1e-9);
}

TEST_F(BindingTest, ControllersArriveAsMidiOnTheirSample) {
    // A controller's parameter id is kMidiParamBase plus its number, and its normalised value 0 to
    // 1 becomes 0 to 127.
    changes.Add(qvf::vst3::kMidiParamBase + 123, 50, 0.0);
    changes.Add(qvf::vst3::kMidiParamBase + 7, 60, 1.0);
    changes.Add(qvf::vst3::kMidiParamBase + qvf::vst3::kPitchBendController, 80, 1.0);
    ASSERT_EQ(Process(256), V3_OK);
    ASSERT_EQ(plugin->midi.size(), 3u);
    EXPECT_EQ(plugin->midi[0].offset, 50);
    EXPECT_EQ(plugin->midi[0].status, 0xB0);
    EXPECT_EQ(plugin->midi[0].data1, 123);
    EXPECT_EQ(plugin->midi[1].data2, 127);
    EXPECT_EQ(plugin->midi[2].status, 0xE0);
    // A bend of 1.0 is the top of the 14-bit range, counted from a centre of 0.
    EXPECT_EQ(plugin->midi[2].PitchWheelValue(), 8191);
}

TEST_F(BindingTest, MidiOutputReachesTheHostOnItsSampleOfTheBlock) {
    events.Add(qvhost::NoteOnEvent(300, 60, 1.0f)); // the second slice starts at 300
    // The messages carry offsets within the slice, so offset 5 sent from the slice at 300 must
    // reach the host as 305.
    plugin->sendFrom = 300;
    plugin->toSend = {qvf::MidiMessage::NoteOn(5, 2, 64, 127), qvf::MidiMessage::ControlChange(6, 1, 74, 100),
                      qvf::MidiMessage::PitchWheel(7, 3, 8191), qvf::MidiMessage::NoteOff(8, 2, 64),
                      qvf::MidiMessage{9, 0xC0, 5, 0}}; // a program change has no VST3 output form
    ASSERT_EQ(Process(512), V3_OK);
    // The refused program change reports false and leaves no event behind, hence four events for
    // five messages.
    EXPECT_EQ(plugin->sent, (std::vector<bool>{true, true, true, true, false}));
    const auto& out = outEvents.Events();
    ASSERT_EQ(out.size(), 4u);

    EXPECT_EQ(out[0].type, V3_EVENT_NOTE_ON);
    EXPECT_EQ(out[0].sample_offset, 305);
    EXPECT_EQ(out[0].note_on.channel, 2);
    EXPECT_EQ(out[0].note_on.pitch, 64);
    EXPECT_EQ(out[0].note_on.velocity, 1.0f);

    EXPECT_EQ(out[1].type, V3_EVENT_LEGACY_MIDI_CC_OUT);
    EXPECT_EQ(out[1].sample_offset, 306);
    EXPECT_EQ(out[1].midi_cc_out.channel, 1);
    EXPECT_EQ(out[1].midi_cc_out.cc_number, 74);
    EXPECT_EQ(out[1].midi_cc_out.value, 100);
    EXPECT_EQ(out[1].midi_cc_out.value2, 0);

    // A bend travels under controller 129 with its low and high seven bits.
    EXPECT_EQ(out[2].type, V3_EVENT_LEGACY_MIDI_CC_OUT);
    EXPECT_EQ(out[2].midi_cc_out.channel, 3);
    EXPECT_EQ(out[2].midi_cc_out.cc_number, qvf::vst3::kPitchBendController);
    // 8191 above the centre of 8192 is 16383, all fourteen bits set, so both halves are 127.
    EXPECT_EQ(out[2].midi_cc_out.value, 127);
    EXPECT_EQ(out[2].midi_cc_out.value2, 127);

    EXPECT_EQ(out[3].type, V3_EVENT_NOTE_OFF);
    EXPECT_EQ(out[3].sample_offset, 308);
    EXPECT_EQ(out[3].note_off.pitch, 64);
    EXPECT_EQ(out[3].note_off.velocity, 0.0f);
}

TEST_F(BindingTest, HostTimeAdvancesAcrossSlices) {
    v3_process_context ctx{};
    // The flags say which fields of the context count; tempo and position are filled in below to
    // match them.
    ctx.state = V3_PROCESS_CTX_TEMPO_VALID | V3_PROCESS_CTX_PROJECT_TIME_VALID | V3_PROCESS_CTX_PLAYING;
    ctx.bpm = 120.0;
    ctx.project_time_quarters = 8.0;
    events.Add(qvhost::NoteOnEvent(480, 60, 0.5f));
    ASSERT_EQ(Process(960, &ctx), V3_OK);
    ASSERT_EQ(plugin->slices.size(), 2u);
    EXPECT_DOUBLE_EQ(plugin->slices[0].ppq, 8.0);
    // The second slice starts 0.01 seconds into the block at 48000 Hz, so its position must have
    // moved on from the host's 8.0.
    EXPECT_DOUBLE_EQ(plugin->slices[1].ppq, 8.0 + 0.02); // 480 samples at 2 beats a second
    EXPECT_EQ(plugin->GetTimeInfo().tempo, 120.0);
    EXPECT_TRUE(plugin->GetTimeInfo().transportIsRunning);
}

TEST_F(BindingTest, ProcessingAllocatesNothing) {
    // The recording vectors would grow during the block and be counted.
    plugin->recording = false;
    auto controller = Controller();
    ASSERT_TRUE(controller);
    ASSERT_EQ(Process(512), V3_OK); // sizes the test's own buffers
    for (int round = 0; round < 3; ++round) {
        for (int t = 0; t < 512; t += 100) {
            changes.Add(0, t, t / 512.0);
            // Bypass is on in the second round only, so switching it on and off again is measured
            // as well.
            changes.Add(qvf::vst3::kBypassParamId, t, round == 1 ? 1.0 : 0.0);
            changes.Add(qvf::vst3::kMidiParamBase + 1, t, 0.5);
        }
        events.Add(qvhost::NoteOnEvent(10, 60, 1.0f));
        events.Add(qvhost::NoteOffEvent(400, 60));
        // Set from the controller's side, so the measured block also follows an edit that did not
        // come through its own parameter changes.
        controller->set_parameter_normalised(controller.Get(), 1, 0.5);
        v3_process_context ctx{};
        ctx.state = V3_PROCESS_CTX_TEMPO_VALID | V3_PROCESS_CTX_PLAYING;
        ctx.bpm = 100.0;
        // Starts only after the lists are filled, so that allocations made while preparing the
        // input stay out of the count.
        qvtest::AllocationCounter counter;
        ASSERT_EQ(ProcessIntoBuffers(512, &ctx), V3_OK);
        EXPECT_EQ(counter.Count(), 0u) << "round " << round;
    }
}

TEST_F(BindingTest, PresetsAreAProgramListChosenByTheProgramParameter) {
    auto ctrl = Controller();
    // Counted on the instance without presets, to show that presets add exactly one parameter.
    const int plainCount = ctrl->get_parameter_count(ctrl.Get());
    Make(3);
    ctrl = Controller();
    ASSERT_EQ(ctrl->get_parameter_count(ctrl.Get()), plainCount + 1);
    v3_param_info info{};
    ASSERT_EQ(ctrl->get_parameter_info(ctrl.Get(), 3, &info), V3_OK); // after the two and bypass
    EXPECT_EQ(info.param_id, qvf::vst3::kProgramParamId);
    // Steps are one fewer than programs: three presets give 0, 0.5 and 1.0 for programs 0, 1 and
    // 2.
    EXPECT_EQ(info.step_count, 2);
    EXPECT_TRUE(info.flags & V3_PARAM_PROGRAM_CHANGE);

    auto units = ComPtr<v3_unit_information>::Query(component.Get(), v3_unit_information_iid);
    ASSERT_EQ(units->get_program_list_count(units.Get()), 1);
    v3_program_list_info list{};
    ASSERT_EQ(units->get_program_list_info(units.Get(), 0, &list), V3_OK);
    EXPECT_EQ(list.programCount, 3);
    v3_unit_info unit{};
    ASSERT_EQ(units->get_unit_info(units.Get(), 0, &unit), V3_OK);
    EXPECT_EQ(unit.program_list_id, list.id);
    v3_str_128 name{};
    ASSERT_EQ(units->get_program_name(units.Get(), list.id, 2, name), V3_OK);
    EXPECT_EQ(qvf::vst3::Utf16ToUtf8(name, 128), "Preset 2");
    // Index 3 is one past the last of three programs and has to be refused.
    EXPECT_NE(units->get_program_name(units.Get(), list.id, 3, name), V3_OK);

    // Choosing a program restores its chunk once, the current one (0 on a fresh instance) included;
    // the loaded program again is a host handing back what process() reported, which must not throw
    // the user's edits away. process() leaves program changes alone.
    changes.Add(qvf::vst3::kProgramParamId, 0, 0.5);
    ASSERT_EQ(Process(64), V3_OK);
    EXPECT_TRUE(plugin->restoredSizes.empty());
    ASSERT_EQ(ctrl->set_parameter_normalised(ctrl.Get(), qvf::vst3::kProgramParamId, 0.0), V3_OK);
    ASSERT_EQ(ctrl->set_parameter_normalised(ctrl.Get(), qvf::vst3::kProgramParamId, 1.0), V3_OK);
    ASSERT_EQ(ctrl->set_parameter_normalised(ctrl.Get(), qvf::vst3::kProgramParamId, 1.0), V3_OK);
    // The first call loads program 0 (10 bytes), the second program 2 (12 bytes), and the repeated
    // 1.0 restores nothing.
    EXPECT_EQ(plugin->restoredSizes, (std::vector<int>{10, 12}));
    EXPECT_EQ(ctrl->get_parameter_normalised(ctrl.Get(), qvf::vst3::kProgramParamId), 1.0);
    ASSERT_EQ(ctrl->set_parameter_normalised(ctrl.Get(), qvf::vst3::kProgramParamId, 0.0), V3_OK);
    // Going back to program 0 does restore it again, because program 2 was the loaded one.
    EXPECT_EQ(plugin->restoredSizes, (std::vector<int>{10, 12, 10}));
    v3_str_128 text{};
    ASSERT_EQ(ctrl->get_parameter_string_for_value(ctrl.Get(), qvf::vst3::kProgramParamId, 0.5, text), V3_OK);
    EXPECT_EQ(qvf::vst3::Utf16ToUtf8(text, 128), "Preset 1");
}

TEST_F(BindingTest, HandlerCallsMadeInsideAHostCallWaitForTheRunLoop) {
    Make(2);
    qvhost::ComponentHandler handler;
    auto ctrl = Controller();
    ASSERT_EQ(ctrl->set_component_handler(ctrl.Get(), handler.Interface()), V3_OK);
    // The run loop already holds one timer, on which the held-back handler calls are made later.
    ASSERT_EQ(host.TimerCount(), 1);
    {
        // Both calls below restore a chunk, and the plug-in reports changes during each; the scope
        // ends before the timers run.
        qvhost::InsidePluginCall inside(handler);
        ASSERT_EQ(ctrl->set_parameter_normalised(ctrl.Get(), qvf::vst3::kProgramParamId, 1.0), V3_OK);
        qvhost::MemoryStream state(std::vector<std::uint8_t>(8, 1));
        ASSERT_EQ(component->set_state(component.Get(), state.Interface()), V3_OK);
    }
    EXPECT_EQ(handler.reentrantCalls, 0);
    EXPECT_EQ(handler.restarts, 0);
    EXPECT_EQ(handler.performEdits, 0);
    host.RunTimers();
    EXPECT_EQ(handler.reentrantCalls, 0);
    // Two restores are reported with a single restart, and the next timer run adds none.
    EXPECT_EQ(handler.restarts, 1);
    EXPECT_TRUE(handler.restartFlags & V3_RESTART_PARAM_VALUES_CHANGED);
    EXPECT_EQ(handler.dirtyCalls, 1);
    host.RunTimers();
    EXPECT_EQ(handler.restarts, 1);

    // Hosts without a run loop learn the program's values from the next block's output changes.
    qvhost::ParameterChanges reported;
    ASSERT_EQ(ctrl->set_parameter_normalised(ctrl.Get(), qvf::vst3::kProgramParamId, 0.0), V3_OK);
    left.assign(64, 0.0f);
    right.assign(64, 0.0f);
    float* out[2] = {left.data(), right.data()};
    v3_audio_bus_buffers bus{};
    bus.num_channels = 2;
    bus.channel_buffers_32 = out;
    // Built by hand because ProcessIntoBuffers passes no output parameter list; the input lists
    // and the context stay null.
    v3_process_data data{};
    data.symbolic_sample_size = V3_SAMPLE_32;
    data.nframes = 64;
    data.num_output_buses = 1;
    data.outputs = &bus;
    data.output_params = reported.Interface();
    ASSERT_EQ(processor->process(processor.Get(), &data), V3_OK);
    // One queue for each of the two plug-in parameters and one for the program.
    EXPECT_EQ(reported.QueueCount(), 2 + 1);
    reported.Clear();
    ASSERT_EQ(processor->process(processor.Get(), &data), V3_OK);
    // The values are reported once; a second block with nothing new stays quiet.
    EXPECT_EQ(reported.QueueCount(), 0);
    // The handler is a local object and is gone before TearDown runs, so the controller has to let
    // go of it here.
    ctrl->set_component_handler(ctrl.Get(), nullptr);
}

TEST_F(BindingTest, AFailedSetUpIsRefusedAndALaterOneSucceeds) {
    Make(1);
    plugin->recording = false;
    ASSERT_EQ(processor->set_processing(processor.Get(), 0), V3_OK);
    ASSERT_EQ(component->set_active(component.Get(), 0), V3_OK);
    plugin->failReset = true;
    // The exception from OnReset must not cross the C interface. The component stays inactive, so
    // starting to process is refused too.
    EXPECT_EQ(component->set_active(component.Get(), 1), V3_NOMEM);
    EXPECT_NE(processor->set_processing(processor.Get(), 1), V3_OK);
    ASSERT_EQ(Process(64), V3_OK); // inactive: silence, no call into the plug-in
    EXPECT_EQ(left, std::vector<float>(64, 0.0f));

    plugin->failReset = false;
    ASSERT_EQ(component->set_active(component.Get(), 1), V3_OK);
    plugin->failReset = true;
    // Larger block and higher rate than Make used, and failing again in OnReset. The test then
    // activates and starts processing afresh before it expects sound.
    v3_process_setup setup{V3_REALTIME, V3_SAMPLE_32, 2048, 384000.0};
    EXPECT_EQ(processor->setup_processing(processor.Get(), &setup), V3_NOMEM);
    plugin->failReset = false;
    ASSERT_EQ(component->set_active(component.Get(), 1), V3_OK);
    ASSERT_EQ(processor->set_processing(processor.Get(), 1), V3_OK);
    ASSERT_EQ(Process(64), V3_OK);
    EXPECT_EQ(left, std::vector<float>(64, 0.25f));

    // Restoring now throws on both routes that lead to UnserializeState: the state stream and the
    // program parameter.
    plugin->failRestore = true;
    qvhost::MemoryStream state(std::vector<std::uint8_t>(8, 1));
    EXPECT_EQ(component->set_state(component.Get(), state.Interface()), V3_NOMEM);
    auto ctrl = Controller();
    EXPECT_EQ(ctrl->set_parameter_normalised(ctrl.Get(), qvf::vst3::kProgramParamId, 0.0), V3_NOMEM);
    ASSERT_EQ(Process(64), V3_OK);
    // A block that meets a restore is silent, so sound here shows that a restore ended by an
    // exception no longer keeps blocks out.
    EXPECT_EQ(left, std::vector<float>(64, 0.25f));
}

// A host restores a state on its UI thread while its audio thread goes on calling process(): the block
// that comes meanwhile stays out of the plug-in and is silent, and its value and note reach the
// plug-in with the next block.
TEST_F(BindingTest, ABlockDuringAStateRestoreStaysOutOfThePluginAndHandsItsEventsOn) {
    ASSERT_EQ(Process(64), V3_OK);
    // Drops what the first block recorded, so the checks below see only what happens from the
    // restore on.
    plugin->slices.clear();
    plugin->changes.clear();
    std::atomic<bool> blockDone{false};
    std::thread audio;
    // Runs a whole block while UnserializeState is still on the stack. If process() waited for the
    // restore to end, this loop would never finish.
    plugin->duringRestore = [&] {
        audio = std::thread([&] {
            changes.Add(0, 10, 0.9);
            events.Add(qvhost::NoteOnEvent(20, 60, 1.0f));
            // Uses the fixture's buffers and lists from the second thread; this thread leaves them
            // alone until blockDone is set.
            Process(64);
            blockDone = true;
        });
        while (!blockDone) {
            std::this_thread::yield();
        }
    };
    qvhost::MemoryStream state(std::vector<std::uint8_t>(8, 1));
    ASSERT_EQ(component->set_state(component.Get(), state.Interface()), V3_OK);
    audio.join();
    // The hook refers to locals of this test, so it is removed before they go out of scope.
    plugin->duringRestore = nullptr;
    EXPECT_TRUE(plugin->slices.empty()) << "the plug-in rendered while its state was restored";
    EXPECT_TRUE(plugin->changes.empty());
    EXPECT_EQ(left, std::vector<float>(64, 0.0f));
    // The parameter object already holds the new value, while OnParamChange is held back until the
    // next block.
    EXPECT_NEAR(plugin->GetParam(0)->Value(), 0.9, 1e-9) << "the value shows at once";

    ASSERT_EQ(Process(64), V3_OK);
    EXPECT_EQ(plugin->changes, std::vector<int>{0});
    ASSERT_EQ(plugin->midi.size(), 1u);
    // The note was played into the silent block and comes out of the following one, so it is
    // delayed and not lost.
    EXPECT_EQ(plugin->midi[0].data1, 60);
    EXPECT_EQ(left, std::vector<float>(64, 0.25f));
}

TEST_F(BindingTest, AHostsMessageReachesThePluginWithItsAttributes) {
    auto point = ComPtr<v3_connection_point>::Query(component.Get(), v3_connection_point_iid);
    ASSERT_TRUE(point);
    qvhost::HostMessage full("Set");
    // C3 A9 is one character in UTF-8, so the name survives only if text beyond ASCII is converted
    // properly both ways.
    full.SetString("name", "__skin \xC3\xA9");
    full.SetFloat("value", 17.0);
    full.SetInt("slot", 3);
    EXPECT_EQ(point->notify(point.Get(), full.Interface()), V3_OK);
    // Missing attributes read as absent; the plug-in's refusal comes back as false.
    qvhost::HostMessage bare("Bare");
    EXPECT_EQ(point->notify(point.Get(), bare.Interface()), V3_FALSE);
    EXPECT_EQ(point->notify(point.Get(), nullptr), V3_INVALID_ARG);
    // The null message is refused before it reaches the plug-in, so only two are recorded.
    ASSERT_EQ(plugin->messages.size(), 2u);
    EXPECT_EQ(plugin->messages[0], "Set __skin \xC3\xA9 17.000000 3");
    // The two spaces enclose the empty name; -1 and -9 are the starting values from OnHostMessage.
    EXPECT_EQ(plugin->messages[1], "Bare  -1.000000 -9");
}

TEST_F(BindingTest, MalformedHostDataIsIgnored) {
    changes.Add(0, -50, 0.7);                         // offset before the block
    changes.Add(1, 5000, std::nan(""));               // NaN value beyond the block
    changes.Add(0x7777, 0, 0.5);                      // unknown id
    events.Add(qvhost::NoteOnEvent(9999, 200, 1.0f)); // pitch out of range
    events.Add(
        qvhost::NoteOnEvent(9999, 64, 0.001f)); // late and very soft: clamped into the block, still a note
    ASSERT_EQ(Process(128), V3_OK);
    // A bad offset does not cost the value: the point at -50 still applies to this block.
    EXPECT_NEAR(plugin->GetParam(0)->Value(), 0.7, 1e-9);
    // The NaN is dropped, so Mode keeps its default.
    EXPECT_EQ(plugin->GetParam(1)->Value(), 0.0);
    ASSERT_EQ(plugin->midi.size(), 1u);
    EXPECT_EQ(plugin->midi[0].data1, 64);
    // 0.001 of 127 would round to 0, and a MIDI note-on with velocity 0 means note-off, so the
    // velocity is raised to 1.
    EXPECT_EQ(plugin->midi[0].data2, 1);
    // Sample 9999 is pulled back inside the 128 frames; position is still 0 on this fresh
    // instance, so the stored offset is the one within the block.
    EXPECT_LT(plugin->midi[0].offset, 128);
    EXPECT_EQ(processor->process(processor.Get(), nullptr), V3_INVALID_ARG);
}

} // namespace
