/*
 * Runs whole plug-in instances the way a host does: set parameters, queue MIDI, process blocks,
 * save and load state, then look at the audio, the engine and the host callbacks. Several tests
 * guard the audio thread, with no allocation after the first block, a bounded MIDI queue and a
 * restored floating-point control word. The state tests build chunks by hand to fix the byte
 * layout and what happens to cut, older or oversized ones. Reset must come before processing,
 * because a block run earlier gives silence. Work that leaves the audio thread shows up later,
 * through OnIdle or the design worker.
 */
#include "content/tuning/mts_esp_client.h"
#include "engine/engine.h"
#include "engine/engine_api.h"
#include "engine/param_table.h"
#include "framework/denormals.h"
#include "plugin/editor/editor_host.h"
#include "plugin/quorvel.h"
#include "plugin/route_log.h"
#include "plugin/state/side_band_record.h"
#include "tests/plugin/plugin_test_support.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/spectrum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Runs one block of the given length through the plug-in with stereo double buffers.
struct Block {
    // The buffers get their size here, and Run passes raw pointers without a check, so its frame
    // count must not exceed this one.
    explicit Block(int frames) : left(std::size_t(frames)), right(std::size_t(frames)) {}
    void Run(Quorvel& q, int frames) {
        double* outs[2] = {left.data(), right.data()};
        // Null inputs are passed on purpose: the plug-in has to cope with a host that connects
        // none.
        double* ins[2] = {nullptr, nullptr};
        q.ProcessBlock(ins, outs, frames);
    }
    std::vector<double> left, right;
};

bool Held(const Quorvel& q, int note) {
    // Held notes are a bit set of 64-bit words. Note 69 is in word 69 >> 6 = 1 at bit 69 & 63 = 5.
    return (q.GetEngine()->heldNotes[std::size_t(note >> 6)].load() >> (note & 63)) & 1u;
}

} // namespace

TEST(Quorvel, RegistersTheParameterTableAsHostParameters) {
    auto q = MakePlugin();
    ASSERT_TRUE(q);
    ASSERT_EQ(q->NParams(), 71);
    for (int i = 0; i < 71; ++i) {
        const ParamSpec* spec = param_spec(i);
        const qvf::Param* p = q->GetParam(i);
        SCOPED_TRACE(spec->key);
        EXPECT_EQ(p->Name(), spec->label);
        EXPECT_DOUBLE_EQ(p->Min(), spec->min);
        EXPECT_DOUBLE_EQ(p->Max(), spec->max);
        // A boolean row counts as stepped even when its own stepped field does not say so.
        EXPECT_EQ(p->Stepped(), spec->stepped == 1 || std::string(spec->unitKind) == "boolean");
        // Bloom is left out because its host default differs from the table; the engine must start
        // from the host's 0.
        if (i != param::kBloom) {
            EXPECT_DOUBLE_EQ(p->Default(), spec->defaultValue);
        }
    }

    // Labels, units, steps and host defaults row by row are in param_registration_test.
    EXPECT_FLOAT_EQ(q->GetEngine()->bloomAmount, 0.0f); // the engine hears the host default
}

TEST(Quorvel, EditionConfigurations) {
    const auto instrument = MakePluginConfig(Edition::Instrument);
    const auto effect = MakePluginConfig(Edition::Effect);
    EXPECT_EQ(instrument.channelIo, "2-2");
    // The effect accepts mono or stereo input, and the instrument stereo alone; both give stereo
    // output.
    EXPECT_EQ(effect.channelIo, "1-2 2-2");
    EXPECT_EQ(instrument.pluginName, "Quorvel");
    EXPECT_EQ(effect.pluginName, "Quorvel FX");
    EXPECT_EQ(instrument.vendorVersion, 0x10400);
    // The editions need different ids so that a host can tell them apart, and a changed id would
    // cut saved projects off from their plug-in.
    EXPECT_EQ(instrument.uniqueId, qvf::FourCC("QrVl"));
    EXPECT_EQ(effect.uniqueId, qvf::FourCC("QrVF"));
    EXPECT_EQ(effect.makerId, qvf::FourCC("HwMr"));
    EXPECT_EQ(effect.type, qvf::PluginType::Effect);

    auto q = MakePlugin();
    EXPECT_EQ(q->EditorMinWidth(), 780);
    EXPECT_EQ(q->EditorMaxWidth(), 2560);
    EXPECT_EQ(q->EditorMinHeight(), 480);
    EXPECT_EQ(q->EditorMaxHeight(), 1600);
}

TEST(Quorvel, DiagnosticSwitchesFollowTheirExactRules) {
    struct Case {
        const char* value;
        bool route;
        bool perf;
    };
    // The route switch looks at the first character, so 10 turns it on and a leading space keeps
    // it off. The performance switch wants exactly 1. Unset and empty are off for both.
    const Case cases[] = {{"1", true, true},  {"10", true, false},     {"0", false, false},
                          {"", false, false}, {nullptr, false, false}, {" 1", false, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(RouteLogSwitchFromText(c.value), c.route) << (c.value ? c.value : "unset");
        EXPECT_EQ(PerfDiagSwitchFromText(c.value), c.perf) << (c.value ? c.value : "unset");
    }
}

TEST(Quorvel, BlockBeforeResetIsSilentAndLeavesTheEngineAlone) {
    auto q = MakePlugin();
    Block block(256);
    // The buffer starts at 0.7, so the zeros below must have been written by the plug-in and not
    // just left there.
    std::fill(block.left.begin(), block.left.end(), 0.7);
    block.Run(*q, 256);
    for (double x : block.left) {
        EXPECT_EQ(x, 0.0);
    }
    EXPECT_EQ(q->GetEngine()->samplesProcessed, 0u);
}

TEST(Quorvel, DrainsMidiInOrderAndCarriesLateMessages) {
    auto q = MakePlugin();
    q->SetSampleRateAndBlockSize(48000.0, 128);
    q->Reset();
    q->ProcessMidiMsg(qvf::MidiMessage::NoteOn(5, 0, 60, 100));
    q->ProcessMidiMsg(qvf::MidiMessage::NoteOn(128, 0, 62, 90)); // at nFrames: still this block
    // Offsets count from the start of the coming block, so 200 lies 200 - 128 = 72 frames into the
    // second one.
    q->ProcessMidiMsg(qvf::MidiMessage::NoteOn(200, 0, 64, 90)); // next block
    Block block(128);
    block.Run(*q, 128);
    EXPECT_TRUE(Held(*q, 60));
    EXPECT_TRUE(Held(*q, 62));
    EXPECT_FALSE(Held(*q, 64));

    q->ProcessMidiMsg(qvf::MidiMessage::NoteOn(1, 0, 60, 0)); // velocity 0 releases like a note off
    q->ProcessMidiMsg(qvf::MidiMessage::NoteOff(2, 0, 62));
    block.Run(*q, 128);
    EXPECT_FALSE(Held(*q, 60));
    EXPECT_FALSE(Held(*q, 62));
    EXPECT_TRUE(Held(*q, 64));

    // Controller 123 is all notes off. It is sent on channel 3 while the note was started on
    // channel 0, so the release must reach across channels.
    q->ProcessMidiMsg(qvf::MidiMessage::ControlChange(0, 3, 123, 0));
    block.Run(*q, 128);
    EXPECT_FALSE(Held(*q, 64));
}

TEST(Quorvel, FullMidiQueueDropsAndCounts) {
    auto q = MakePlugin();
    // No block runs in between to drain the queue. It holds 512 messages, so 600 - 512 = 88 are
    // dropped and counted.
    for (int i = 0; i < 600; ++i) {
        q->ProcessMidiMsg(qvf::MidiMessage::NoteOn(i, 0, 60, 100));
    }
    EXPECT_EQ(q->MidiDropCount(), 88u);
}

TEST(Quorvel, ProcessBlockRestoresTheFloatingPointControlWord) {
    auto q = MakePlugin();
    q->Reset();
    // Audio code may change the processor's rounding and denormal flags while it runs, but the
    // thread belongs to the host, whose own arithmetic would change if they stayed that way.
    const unsigned before = _mm_getcsr();
    Block block(512);
    block.Run(*q, 512);
    EXPECT_EQ(_mm_getcsr(), before);
}

TEST(Quorvel, ProcessBlockAllocatesNothingAfterTheFirstBlock) {
    for (Edition edition : {Edition::Instrument, Edition::Effect}) {
        auto q = MakePlugin(edition);
        q->SetSampleRateAndBlockSize(48000.0, 512);
        q->SetChannelConnections(2, 2);
        q->Reset();
        // The buffers are made before the counter starts, so the test's own allocations are not
        // counted.
        std::vector<double> inL(512), inR(512), outL(512), outR(512);
        for (int i = 0; i < 512; ++i) {
            inL[std::size_t(i)] = 0.5 * std::sin(0.01 * i);
            inR[std::size_t(i)] = 0.5 * std::cos(0.01 * i);
        }
        double* ins[2] = {inL.data(), inR.data()};
        double* outs[2] = {outL.data(), outR.data()};
        // The first block runs outside the count, which leaves room for work done once at the
        // start.
        q->ProcessBlock(ins, outs, 512);

        qvtest::AllocationCounter counter;
        for (int block = 0; block < 200; ++block) {
            if (block % 50 == 0) { // every cloud mode, frozen for the second half of each
                engine_set_cloud_engine_mode(q->GetEngine(), block / 50);
                engine_set_cloud_freeze(q->GetEngine(), false);
            } else if (block % 50 == 25) {
                engine_set_cloud_freeze(q->GetEngine(), true);
            }
            if (block % 10 == 0) {
                q->ProcessMidiMsg(qvf::MidiMessage::NoteOn(block % 512, 0, 48 + block % 24, 100));
                // Offset 300 can lie beyond a short block. Block 20 has 229 frames, so its note
                // off waits for the next one, and the count covers carried messages too.
                q->ProcessMidiMsg(qvf::MidiMessage::NoteOff(300, 0, 48 + (block + 5) % 24));
                q->OnParamChange(block % 71);
            }
            // The length moves between 1 and 512 without ever passing the buffers: block 0 gives
            // 1, block 1 gives 38 and block 14 gives 1 + 518 % 512 = 7.
            const int frames = 1 + (block * 37) % 512;
            q->ProcessBlock(ins, outs, frames);
        }
        EXPECT_EQ(counter.Count(), 0u) << (edition == Edition::Effect ? "effect" : "instrument");
    }
}

// Buffers of 64 KB or more (the rings inside the instance, delay lines, voices, the cloud's tape, the
// Signal Bench's state) get mappings of their own, so a host that adds and removes instances gets
// their pages back; the heap would keep them. From construction to destruction none reaches the heap.
TEST(Quorvel, AnInstanceMakesNoLargeHeapBlockFromCreationToRelease) {
    struct Case {
        Edition edition;
        double rate;
        int block;
    };
    for (const Case c : {Case{Edition::Instrument, 44100.0, 512}, Case{Edition::Effect, 192000.0, 4096}}) {
        // The counter lives outside the inner scope, so it sees the constructor, the run and the
        // destructor of the instance.
        qvtest::LargeAllocationCounter large(std::size_t(64) << 10);
        {
            auto q = MakePlugin(c.edition, c.rate, c.block);
            ASSERT_NE(q, nullptr);
            q->SetSampleRateAndBlockSize(c.rate, c.block);
            q->SetChannelConnections(2, 2);
            q->Reset();
            q->Reset(); // a second reset rebuilds the voices
            SetBenchActive(q.get(), true);
            // These vectors are counted too, but 4096 doubles take 32768 bytes, half the
            // threshold. A block of 8192 frames would make the test fail by itself.
            std::vector<double> outL(std::size_t(c.block)), outR(std::size_t(c.block));
            double* outs[2] = {outL.data(), outR.data()};
            double* ins[2] = {nullptr, nullptr};
            q->ProcessMidiMsg(qvf::MidiMessage::NoteOn(0, 0, 60, 100));
            for (int block = 0; block < 8; ++block) {
                q->ProcessBlock(ins, outs, c.block);
            }
            SetBenchActive(q.get(), false);
        }
        EXPECT_EQ(large.Count(), 0u) << c.rate;
    }
}

// Every resonator model at every polyphony, chosen by host parameters, plays a struck note and a
// four-note chord through the host block, with RES B droning and strummed beside it, and the audio
// road allocates nothing while it does.
TEST(Quorvel, EveryModelAndPolyphonySoundsThroughProcessBlock) {
    // The index is found by key, so a reordered table does not break the test. A missing key gives
    // -1, and the assertion below stops before that is used as an index.
    const int polyphonyParam = [] {
        for (int i = 0; i < param_count(); ++i) {
            if (std::strcmp(param_spec(i)->key, "resonatorPolyphony") == 0) {
                return i;
            }
        }
        return -1;
    }();
    ASSERT_GE(polyphonyParam, 0);
    constexpr int kFrames = 256;
    for (int model = 0; model <= 11; ++model) {
        for (int polyphony : {1, 2, 4}) {
            SCOPED_TRACE(testing::Message() << "model " << model << " polyphony " << polyphony);
            auto q = MakePlugin(Edition::Instrument, 48000.0, kFrames);
            q->Reset();
            q->GetParam(param::kResonatorModel)->Set(model);
            // Set changes the parameter object; this call passes the new value on towards the
            // engine, as a host edit would.
            q->OnParamChange(param::kResonatorModel);
            q->GetParam(polyphonyParam)->Set(polyphony);
            q->OnParamChange(polyphonyParam);
            engine_set_parallel_mode(q->GetEngine(), 1);
            Block block(kFrames);
            block.Run(*q, kFrames); // the model change takes effect
            const ResonatorPart& resA = q->GetEngine()->resA;
            // Models 6 to 11 are played by the synth part instead of the resonator core, so the
            // core's own model number is compared just for 0 to 5.
            ASSERT_EQ(resA.SynthActive(), model >= 6);
            ASSERT_TRUE(model >= 6 || resA.Core().Model() == model);
            ASSERT_EQ(resA.Polyphony(), polyphony);

            struct Section {
                std::vector<int> notes;
                int blocks;
            };
            // A single note runs for 60 blocks and the chord for 40, which is 0.32 and about 0.21
            // seconds at 48 kHz. The chord has four notes, so it asks for more voices than
            // polyphony 1 or 2 offers.
            const Section sections[] = {{{57}, 60}, {{60, 64, 67, 71}, 40}};
            for (const Section& section : sections) {
                for (int note : section.notes) {
                    q->ProcessMidiMsg(qvf::MidiMessage::NoteOn(0, 0, note, 110));
                }
                engine_visual_strum(q->GetEngine(), 0.6f, 0.4f);
                double peak = 0.0;
                // Counting starts after the notes are queued and the strum is sent, so it covers
                // the block loop alone.
                qvtest::AllocationCounter counter;
                for (int b = 0; b < section.blocks; ++b) {
                    block.Run(*q, kFrames);
                    for (int i = 0; i < kFrames; ++i) {
                        const double l = block.left[std::size_t(i)];
                        const double r = block.right[std::size_t(i)];
                        ASSERT_TRUE(std::isfinite(l) && std::isfinite(r));
                        peak = std::max({peak, std::fabs(l), std::fabs(r)});
                    }
                }
                EXPECT_EQ(counter.Count(), 0u);
                // The lower bound catches a model that stays silent, the upper one a mix that
                // passes full scale.
                EXPECT_GT(peak, 0.01) << section.notes.size() << " notes";
                EXPECT_LE(peak, 1.0) << section.notes.size() << " notes";
                for (int note : section.notes) {
                    // The release is only queued here. After the first section it is handled in
                    // the first block of the chord, together with the new notes.
                    q->ProcessMidiMsg(qvf::MidiMessage::NoteOff(0, 0, note));
                }
            }
        }
    }
}

TEST(Quorvel, RendersFiniteBoundedOutput) {
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        auto q = MakePlugin(Edition::Instrument, rate, 256);
        q->Reset();
        Block block(256);
        for (int b = 0; b < 100; ++b) {
            if (b % 20 == 0) {
                // Notes 60 to 64 enter 20 blocks apart and are not released, so the level is
                // tested while they pile up.
                q->ProcessMidiMsg(qvf::MidiMessage::NoteOn(0, 0, 60 + b / 20, 110));
            }
            block.Run(*q, 256);
            for (int i = 0; i < 256; ++i) {
                ASSERT_TRUE(std::isfinite(block.left[std::size_t(i)]));
                ASSERT_LE(std::fabs(block.left[std::size_t(i)]), 1.0);
                // No separate finite check is needed for the right channel: a comparison with NaN
                // is false, so this bound fails on NaN and on infinity alike.
                ASSERT_LE(std::fabs(block.right[std::size_t(i)]), 1.0);
            }
        }
    }
}

TEST(Quorvel, StateRoundTripsAndRefusesMalformedChunks) {
    auto q = MakePlugin();
    q->GetParam(3)->Set(0.9);
    q->GetParam(19)->Set(12);
    qvf::ByteChunk saved;
    ASSERT_TRUE(q->SerializeState(saved));

    auto other = MakePlugin();
    // Success returns the position after the last byte read, here the whole chunk; a refusal
    // returns -1.
    EXPECT_EQ(other->UnserializeState(saved, 0), saved.Size());
    EXPECT_DOUBLE_EQ(other->GetParam(3)->Value(), 0.9);
    EXPECT_DOUBLE_EQ(other->GetParam(19)->Value(), 12.0);
    // The load must reach the engine as well as the parameter object, or the sound would stay at
    // its old setting.
    EXPECT_FLOAT_EQ(other->GetEngine()->resonator.damping, 0.9f);

    auto fresh = MakePlugin();
    std::int32_t savedCount = 0;
    // Byte 8 holds the word count, after a four-byte tag and a four-byte version.
    saved.Get(&savedCount, 8);
    EXPECT_GT(savedCount, 71); // parameters and the side-band record
    // The header takes 12 bytes and each word 8, so the text block begins at this offset.
    const int wordsEnd = 12 + 8 * savedCount;
    // The cuts fall at nothing, inside the tag, inside the count, after 70 of the words, and two
    // bytes past the words, which is too short for the next four-byte tag.
    for (int cut : {0, 3, 11, 12 + 8 * 70, wordsEnd + 2}) {
        qvf::ByteChunk truncated(saved.Data(), std::size_t(cut));
        // One instance receives the bad chunks in turn, so the later look at parameter 3 shows
        // that none of them changed it.
        EXPECT_EQ(fresh->UnserializeState(truncated, 0), -1) << cut;
    }
    qvf::ByteChunk garbage;
    for (int i = 0; i < 64; ++i) {
        garbage.Put(std::uint8_t(i * 37));
    }
    EXPECT_EQ(fresh->UnserializeState(garbage, 0), -1);
    qvf::ByteChunk hugeCount;
    hugeCount.PutBytes("QVPH", 4);
    hugeCount.Put(std::int32_t(1));
    // This count would need 2147483647 * 8 = 17179869176 bytes, more than 32-bit arithmetic can
    // hold, and the chunk contains no words. It must be refused by comparing it with the bytes
    // present, before any buffer is sized from it.
    hugeCount.Put(std::int32_t(0x7FFFFFFF));
    EXPECT_EQ(fresh->UnserializeState(hugeCount, 0), -1);
    EXPECT_DOUBLE_EQ(fresh->GetParam(3)->Value(), 0.5); // nothing changed by refused chunks

    // A cut inside the text block leaves a whole parameter block, which still loads.
    qvf::ByteChunk cutText(saved.Data(), std::size_t(saved.Size() - 5));
    auto partial = MakePlugin();
    // The result is the end of the parameter block, not -1, so a caller can see that the text was
    // not read.
    EXPECT_EQ(partial->UnserializeState(cutText, 0), wordsEnd);
    EXPECT_DOUBLE_EQ(partial->GetParam(3)->Value(), 0.9);

    qvf::ByteChunk withNan;
    withNan.PutBytes("QVPH", 4);
    withNan.Put(std::int32_t(1));
    withNan.Put(std::int32_t(4));
    // The words go to parameters 0 to 3 in order: 3.0 is taken as it is, while the NaN for 2 and
    // the infinity for 3 fall back to their defaults.
    for (double v : {3.0, 0.2, std::nan(""), double(INFINITY)}) {
        withNan.Put(v);
    }
    EXPECT_EQ(fresh->UnserializeState(withNan, 0), withNan.Size());
    EXPECT_DOUBLE_EQ(fresh->GetParam(2)->Value(), 0.5); // NaN takes the default
    EXPECT_DOUBLE_EQ(fresh->GetParam(3)->Value(), 0.5);
    EXPECT_DOUBLE_EQ(fresh->GetParam(0)->Value(), 3.0);
}

TEST(Quorvel, EffectEditionStartsWithItsInputExciter) {
    auto q = MakePlugin(Edition::Effect);
    q->Reset();
    // The mode is read straight after Reset, with no parameter touched and no block run, so it is
    // the edition's own starting point.
    EXPECT_EQ(q->GetEngine()->exciter.mode, 6);
    EXPECT_EQ(q->Config().channelIo, "1-2 2-2");
}

TEST(Quorvel, TapsCarryTheOutputUntilTheRateChanges) {
    auto q = MakePlugin();
    q->Reset();
    // A ring records only after it has been opened, as the bench tap shows by staying empty below.
    TapRingSetActive(q->AnalysisTap(), true);
    TapRingSetActive(q->CaptureRing(), true);
    Block block(256);
    block.Run(*q, 256);
    std::vector<float> l(512), r(512);
    // 512 frames are asked for but one block of 256 has been written, so the result is what was
    // there.
    EXPECT_EQ(CaptureRingRead(q->AnalysisTap(), l.data(), r.data(), 512, false), 256);
    EXPECT_EQ(CaptureRingRead(q->CaptureRing(), l.data(), r.data(), 512, false), 256);
    EXPECT_EQ(CaptureRingRead(q->BenchTap(), l.data(), r.data(), 512, false), 0); // never opened

    q->SetSampleRateAndBlockSize(96000.0, 256);
    q->Reset();
    // Reset at a new rate closes the rings, since old and new frames in one ring would not share a
    // time base. A reader has to open its ring again.
    EXPECT_FALSE(q->AnalysisTap().IsOpen());
    EXPECT_FALSE(q->CaptureRing().IsOpen());
    block.Run(*q, 256);
    EXPECT_EQ(CaptureRingRead(q->CaptureRing(), l.data(), r.data(), 512, false), 0);
}

TEST(Quorvel, BenchRunRecordsMidiAndBlocks) {
    auto q = MakePlugin();
    q->Reset();
    // A run id other than zero marks a running bench, and the entries recorded from then on carry
    // it.
    q->Bench().runId.store(7);
    q->ProcessMidiMsg(qvf::MidiMessage::NoteOn(0, 0, 60, 100));
    q->ProcessMidiMsg(qvf::MidiMessage::PitchWheel(1, 0, 100));
    Block block(128);
    block.Run(*q, 128);
    auto& monitor = q->MidiMonitor();
    ASSERT_EQ(monitor.writeIndex.load(), 2u);
    EXPECT_EQ(monitor.entries[0].runId, 7u);
    EXPECT_EQ(monitor.entries[0].other, 0);
    // The pitch wheel is logged with other set to 1, and the note with 0.
    EXPECT_EQ(monitor.entries[1].other, 1);
    EXPECT_EQ(q->Bench().blockCount.load(), 1u);
    EXPECT_EQ(q->BenchLog().writeIndex.load(), 1u);
    EXPECT_EQ(q->BenchLog().entries[0].frames, 128);
}

TEST(Quorvel, ClockMappedParametersAreClaimed) {
    auto q = MakePlugin();
    for (int i = 0; i < 71; ++i) {
        const int j = i - 38;
        // Parameters 38 to 55 form three groups of six, and places 2, 4 and 5 of each group follow
        // the clock. The first group gives 40, 42 and 43, the second 46, 48 and 49, the third 52,
        // 54 and 55.
        const bool headMapped = i >= 38 && i <= 55 && (j % 6 == 2 || j % 6 == 4 || j % 6 == 5);
        EXPECT_EQ(q->ClaimClockSyncedParam(i), i == 9 || i == 10 || headMapped) << i;
    }
}

TEST(Quorvel, DesignWorkerFollowsClockChanges) {
    auto q = MakePlugin();
    q->Reset();
    Block block(256);
    block.Run(*q, 256);
    // The worker is its own thread: wait for it to take the newest snapshot, however loaded the machine.
    const auto waitForWorker = [&] {
        // The wait gives up after 5000 sleeps of at least a millisecond and returns the number
        // reached, so a stuck worker fails an assertion instead of hanging the run.
        for (int i = 0; i < 5000 && q->DesignSequence() != q->PublishedDesignSequence(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return q->DesignSequence();
    };
    const std::int32_t initial = waitForWorker();
    // This has to stop the test on failure, because the later comparisons are measured from this
    // number.
    ASSERT_EQ(initial, q->PublishedDesignSequence());
    block.Run(*q, 256); // unchanged context: nothing new to design
    EXPECT_EQ(q->PublishedDesignSequence(), initial);
    EXPECT_EQ(waitForWorker(), initial);

    ClockSettings synced;
    synced.particlesClock = 1.0f;
    q->StoreClockSettings(synced);
    // The block is what notices the stored settings and publishes a new snapshot; the worker then
    // catches up on its own thread.
    block.Run(*q, 256);
    EXPECT_GT(q->PublishedDesignSequence(), initial);
    const std::int32_t next = waitForWorker();
    EXPECT_GT(next, initial);
    block.Run(*q, 256);
    EXPECT_TRUE(std::isfinite(block.left[0]));
}

namespace {
// A parameter block of the given words, optionally followed by a state JSON block.
qvf::ByteChunk MakeChunk(const std::vector<double>& words, const std::string* json = nullptr) {
    // Both blocks have the same head: a four-byte tag, a version of 1 and a count. The count is in
    // words of eight bytes for the parameters and in bytes for the text, which has no terminator.
    qvf::ByteChunk chunk;
    chunk.PutBytes("QVPH", 4);
    chunk.Put(std::int32_t(1));
    chunk.Put(std::int32_t(words.size()));
    for (double w : words) {
        chunk.Put(w);
    }
    // A null pointer writes no text block, while a pointer to an empty string writes one of length
    // 0. The two load differently, so they must not be merged.
    if (json != nullptr) {
        chunk.PutBytes("QVES", 4);
        chunk.Put(std::int32_t(1));
        chunk.Put(std::int32_t(json->size()));
        chunk.PutBytes(json->data(), json->size());
    }
    return chunk;
}
} // namespace

TEST(Quorvel, StateCarriesThePatchAndTheSideBand) {
    auto q = MakePlugin();
    q->SetCurrentPresetName("Glass Orbit");
    q->GetParam(3)->Set(0.8);
    qvf::ByteChunk saved;
    ASSERT_TRUE(q->SerializeState(saved));

    auto other = MakePlugin();
    ASSERT_EQ(other->UnserializeState(saved, 0), saved.Size());
    EXPECT_EQ(other->GetCurrentPresetName(), "Glass Orbit");
    EXPECT_DOUBLE_EQ(other->GetParam(3)->Value(), 0.8);
    // The size of the restored text is above zero after a chunk with a patch, and goes back to 0
    // after the empty block further down.
    EXPECT_GT(other->GetRestoredStateSize(), 0);
    qvf::ByteChunk again;
    other->SerializeState(again);
    EXPECT_EQ(again.Bytes(), saved.Bytes()); // save, load, save is stable

    // An empty text block restores the default patch.
    const std::string empty;
    auto chunk = MakeChunk(std::vector<double>(71, 0.0), &empty);
    EXPECT_EQ(other->UnserializeState(chunk, 0), chunk.Size());
    EXPECT_EQ(other->GetRestoredStateSize(), 0);
}

TEST(Quorvel, OlderChunksKeepWhatTheyDoNotCarry) {
    auto q = MakePlugin();
    q->GetParam(60)->Set(0.3);
    // 58 values and a side-band with auto values: 58 and 59 take the record's Turing lock.
    SideBandRecord record;
    record.autoPresent = true;
    record.turingLock = 0.25f;
    std::vector<double> words(58, 0.5);
    // The record travels behind the parameters as 64-bit words in a list of doubles.
    for (std::uint64_t w : record.Encode()) {
        double d = 0.0;
        // The bits are copied as they are. Converting the integer to a double would round it and
        // destroy the record.
        std::memcpy(&d, &w, sizeof d);
        words.push_back(d);
    }
    auto chunk = MakeChunk(words);
    ASSERT_EQ(q->UnserializeState(chunk, 0), chunk.Size());
    EXPECT_DOUBLE_EQ(q->GetParam(57)->Value(), 1.0); // 0.5 snapped on an integer row
    EXPECT_DOUBLE_EQ(q->GetParam(58)->Value(), 0.25);
    EXPECT_DOUBLE_EQ(q->GetParam(59)->Value(), 0.25);
    // Neither the 58 values nor the record says anything about parameter 60, so it keeps the 0.3
    // set before the load.
    EXPECT_DOUBLE_EQ(q->GetParam(60)->Value(), 0.3);

    // 75 words without a trailer: 71 values, 4 ignored.
    std::vector<double> extra(75, 0.25);
    auto longer = MakeChunk(extra);
    // The four surplus words have no effect but are still read past, so the position returned is
    // the end of the chunk.
    EXPECT_EQ(q->UnserializeState(longer, 0), longer.Size());
    EXPECT_DOUBLE_EQ(q->GetParam(70)->Value(), 0.25);
}

TEST(Quorvel, TouchedParametersWinOverTheRestoredPatch) {
    auto q = MakePlugin();
    const std::string json = q->GetStateJsonText();
    auto chunk = MakeChunk(std::vector<double>(71, 0.0), &json);
    // The words are zero and the text is the plug-in's own patch. What the parameters hold after
    // this call is the baseline for finding touched ones.
    q->UnserializeState(chunk, 0); // a preset load resets the baseline
    q->GetParam(3)->Set(0.9);      // the user turns Damping afterwards
    const auto mask = q->CollectTouchedMask();
    // Each parameter has one bit, so only number 3 may be set in the first word: 1 << 3 = 8.
    // Another bit here would mean that the load itself was taken for a user's edit.
    EXPECT_EQ(mask[0], 1ull << 3);
    qvf::ByteChunk saved;
    q->SerializeState(saved);
    auto other = MakePlugin();
    other->UnserializeState(saved, 0);
    EXPECT_DOUBLE_EQ(other->GetParam(3)->Value(), 0.9);
    // The mark survives the load, so a second save would still let the turned value win over the
    // patch text.
    EXPECT_EQ(other->CollectTouchedMask()[0], 1ull << 3);
}

namespace {
// Keeps the index and the value of each edit sent to the host, and counts begins and ends so that
// a test can check that they pair up.
struct RecordingNotifier : qvf::HostNotifier {
    std::vector<std::pair<int, double>> performed;
    int begun = 0;
    int ended = 0;
    void BeginEdit(int) override { ++begun; }
    void PerformEdit(int index, double normalized) override { performed.emplace_back(index, normalized); }
    void EndEdit(int) override { ++ended; }
    void SetDirty() override {}
    void ParametersChanged() override {}
};
} // namespace

TEST(Quorvel, ControllerMovesReachTheHostWithoutBeingAppliedTwice) {
    // Host MIDI reaches the CC map only in the standalone, which has no host to tell, so the
    // plug-in's map is moved on the audio thread's behalf.
    auto q = MakePlugin();
    RecordingNotifier notifier;
    q->SetHostNotifier(&notifier);
    q->Reset();
    ASSERT_TRUE(engine_midi_cc(q->GetEngine(), 0, 21, 127)); // CC 21 drives Structure
    Block block(256);
    block.Run(*q, 256);
    // The block collects the move on the audio side, and OnIdle reports it to the host. Without
    // this call nothing would have been performed yet.
    q->OnIdle();
    ASSERT_EQ(notifier.performed.size(), 1u);
    EXPECT_EQ(notifier.performed[0].first, 1);
    // The host gets the normalized value: the controller's top position 127 becomes 1.0.
    EXPECT_DOUBLE_EQ(notifier.performed[0].second, 1.0);
    EXPECT_EQ(notifier.begun, 1);
    EXPECT_EQ(notifier.ended, 1);
    EXPECT_DOUBLE_EQ(q->GetParam(1)->Value(), 1.0);

    // The host echoing the value back does not dispatch it again; a different value does.
    q->GetEngine()->resonator.structure = 0.25f;
    // The engine field was set to 0.25 behind the parameter's back as a marker. If the echoed 1.0
    // were dispatched again, it would overwrite the marker.
    q->SetParameterFromHost(1, 1.0);
    EXPECT_FLOAT_EQ(q->GetEngine()->resonator.structure, 0.25f);
    q->SetParameterFromHost(1, 0.5);
    EXPECT_FLOAT_EQ(q->GetEngine()->resonator.structure, 0.5f);
}

namespace {

// Note 69 held for a while; the strongest partial near 440 Hz.
double RenderedA4(Quorvel& q) {
    q.OnReset();
    q.ProcessMidiMsg(qvf::MidiMessage::NoteOn(0, 0, 69, 110));
    std::vector<float> mono;
    std::vector<double> left(512), right(512);
    double* outs[2] = {left.data(), right.data()};
    double* ins[2] = {nullptr, nullptr};
    // 80 blocks of 512 give 40960 samples, enough for the analysis below, which ends at 4096 +
    // 32768 = 36864.
    for (int block = 0; block < 80; ++block) {
        q.ProcessBlock(ins, outs, 512);
        for (int i = 0; i < 512; ++i) {
            mono.push_back(float(left[std::size_t(i)] + right[std::size_t(i)]));
        }
    }
    // The release reaches the note as it started, whatever the tuning.
    q.ProcessMidiMsg(qvf::MidiMessage::NoteOff(0, 0, 69, 0));
    q.ProcessBlock(ins, outs, 512);
    // The first 4096 samples, about 85 ms, are skipped to leave out the attack. The search from
    // 400 to 500 Hz holds both the normal pitch near 440 and the retuned one near 453. The rate
    // given here must be the one the plug-in runs at.
    return qvtest::PeakFrequency(mono.data() + 4096, 32768, 48000.0, 400.0, 500.0);
}

} // namespace

TEST(Quorvel, ARunningMtsEspMasterRetunesHostNotes) {
    auto own = MakePlugin();
    ASSERT_TRUE(own);
    // The plug-in's own pitch is the reference, not an ideal 440 Hz, so a small constant offset in
    // the model cancels out in the ratio.
    const double ownHz = RenderedA4(*own);
    // The fake master tunes every note a quarter tone up.
    SetMtsEspLibraryPath(QV_FAKE_MTS_MASTER);
    auto q = MakePlugin();
    // The path is cleared as soon as the instance exists, so later tests do not pick up the fake
    // master. This instance has to keep the tuning source it found while it was made.
    SetMtsEspLibraryPath(nullptr);
    ASSERT_TRUE(q);
    // 1200 times the base-2 logarithm of the ratio gives cents. A quarter tone is 50 cents, as
    // from 440 to about 452.9 Hz, and 5 cents are allowed for measuring error.
    EXPECT_NEAR(1200.0 * std::log2(RenderedA4(*q) / ownHz), 50.0, 5.0);
}
