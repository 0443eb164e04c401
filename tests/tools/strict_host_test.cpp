// A host that follows the VST3 rules strictly: lifecycle orders, parameter flushes, block sizes,
// automation, bypass, state and silence flags. Each case runs against both bundles.
#include "engine/param_table.h"
#include "framework/vst3/vst3_plugin.h"
#include "tests/support/allocation_counter.h"
#include "tests/tools/plugin_harness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

using qvhost::NoteOffEvent;
using qvhost::NoteOnEvent;
using qvtest::BundleCase;
using qvtest::PeakOrInfinity;
using qvtest::PluginHarness;

using qvtest::kMaxPeak;
constexpr double kRate = qvtest::kHarnessRate;

using StrictHostTest = qvtest::BundleHostTest;

// Walks setup, activation, processing and back three times on one instance, then tears it down,
// initialises it again and ends with setups that must be refused. Each state is left the way it
// was entered, so a step that leaves something behind shows up in the next round.
TEST_P(StrictHostTest, LifecycleInEveryLegalOrder) {
    auto& comp = h->Plugin().component;
    auto& proc = h->Plugin().processor;
    // A second initialize on the one component-and-controller object is harmless; terminate balances it.
    EXPECT_EQ(v3_cpp_obj_initialize(comp.Get(), h->Module().Host().Unknown()), V3_OK);
    // Only the second initialize is undone here; the instance must still be usable for the rest of
    // the test.
    EXPECT_EQ(v3_cpp_obj_terminate(comp.Get()), V3_OK);

    EXPECT_NE(proc->set_processing(proc.Get(), 1), V3_OK) << "processing before activation";
    for (int round = 0; round < 3; ++round) {
        // The rounds ask for 256, 512 and 1024 frames at 96000, 44100 and 96000 Hz, so the block
        // size grows and the rate goes both down and up between activations.
        v3_process_setup setup{V3_REALTIME, V3_SAMPLE_32, 256 << round, round == 1 ? 44100.0 : 96000.0};
        ASSERT_EQ(proc->setup_processing(proc.Get(), &setup), V3_OK);
        ASSERT_EQ(comp->set_active(comp.Get(), 1), V3_OK);
        // Processing is switched on and off twice within one activation: the second start needs no
        // new setup and must render again.
        for (int toggle = 0; toggle < 2; ++toggle) {
            ASSERT_EQ(proc->set_processing(proc.Get(), 1), V3_OK);
            h->Plugin().inputEvents.Add(NoteOnEvent(3, 60 + round, 0.8f));
            ASSERT_EQ(Block(setup.max_block_size), V3_OK);
            EXPECT_LE(PeakOrInfinity(h->Left()), kMaxPeak);
            // The call takes a pointer, so it gets a copy: the next toggle still reads
            // max_block_size from `setup`. The values are unchanged, so the refusal can only come
            // from the processing state.
            v3_process_setup whileProcessing = setup;
            EXPECT_NE(proc->setup_processing(proc.Get(), &whileProcessing), V3_OK);
            ASSERT_EQ(proc->set_processing(proc.Get(), 0), V3_OK);
        }
        ASSERT_EQ(comp->set_active(comp.Get(), 0), V3_OK);
    }
    // Deactivated without setProcessing(false) first, and terminate/initialize again.
    ASSERT_TRUE(h->Start());
    ASSERT_EQ(comp->set_active(comp.Get(), 0), V3_OK);
    EXPECT_EQ(v3_cpp_obj_terminate(comp.Get()), V3_OK);
    EXPECT_EQ(v3_cpp_obj_initialize(comp.Get(), h->Module().Host().Unknown()), V3_OK);
    ASSERT_TRUE(h->Start());
    EXPECT_EQ(Block(64), V3_OK);

    v3_process_setup bad{V3_REALTIME, V3_SAMPLE_32, 0, 48000.0};
    // Stopping comes first because a setup is also refused while processing; after it, the
    // refusals below are due to the values alone: zero frames, then a sample size that is neither
    // 32 nor 64 bit.
    h->Plugin().Stop();
    EXPECT_NE(proc->setup_processing(proc.Get(), &bad), V3_OK);
    bad = {V3_REALTIME, 7, 512, 48000.0};
    EXPECT_NE(proc->setup_processing(proc.Get(), &bad), V3_OK);
}

// Hosts send parameter changes through process calls that carry no audio. Such a call must
// succeed, apply the changes and touch no buffer, and an ordinary block must still render
// afterwards.
TEST_P(StrictHostTest, ZeroFrameAndBufferlessCallsOnlyFlushParameters) {
    ASSERT_TRUE(h->Start());
    auto& plugin = h->Plugin();
    const v3_param_id id = 1;
    const v3_param_id bypass = h->BypassId();
    // The normalised value the parameter holds after the host sets this one (stepped values snap).
    const auto held = [&](double normalized) {
        // Going to the plain value and back gives the snapped value of a stepped parameter, so the
        // test need not know whether this one has steps.
        return plugin.controller->plain_parameter_to_normalised(
            plugin.controller.Get(), id,
            plugin.controller->normalised_parameter_to_plain(plugin.controller.Get(), id, normalized));
    };
    // The two passes send opposite values: 0.75 with bypass on, then 0.25 with bypass off. If the
    // second flush were dropped, the values of the first would still be there and the checks would
    // fail.
    for (const bool withBuffers : {false, true}) {
        const double value = withBuffers ? 0.25 : 0.75;
        plugin.inputChanges.Add(id, 0, value);
        plugin.inputChanges.Add(bypass, 0, withBuffers ? 0.0 : 1.0);
        v3_result r;
        if (withBuffers) {
            // Zero frames need no storage, so one float per channel is enough to give valid
            // pointers.
            float l = 0, rr = 0;
            float* out[2] = {&l, &rr};
            r = plugin.Process(0, nullptr, 0, reinterpret_cast<void**>(out), 2, nullptr);
        } else {
            r = plugin.Process(0, nullptr, 0, nullptr, 0, nullptr);
        }
        ASSERT_EQ(r, V3_OK);
        EXPECT_NEAR(h->Normalized(id), held(value), 1e-9);
        // The switch is compared exactly, while the other value has been through range arithmetic
        // and gets a tolerance.
        EXPECT_EQ(h->Normalized(bypass), withBuffers ? 0.0 : 1.0);
    }
    // Buffers present but no frames, and frames but no output buffers.
    plugin.inputChanges.Add(id, 0, 0.5);
    ASSERT_EQ(plugin.Process(128, nullptr, 0, nullptr, 0, nullptr), V3_OK);
    EXPECT_NEAR(h->Normalized(id), held(0.5), 1e-9);
    ASSERT_EQ(Block(256), V3_OK);
}

// Block lengths change on every call while five automation lanes run on a grid tied to the
// timeline, not to the blocks. Points therefore fall at changing offsets, and some blocks hold
// none.
TEST_P(StrictHostTest, RandomBlockSizesWithAutomationEveryHundredSamplesStayFinite) {
    ASSERT_TRUE(h->Start(kRate, 8192));
    auto& plugin = h->Plugin();
    // The fixed seed repeats the same blocks and values, so a failure can be run again.
    std::mt19937 rng(1234);
    std::uniform_int_distribution<int> blockSize(1, 8192);
    std::uniform_int_distribution<int> paramIndex(0, param_count() - 1);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // Three random picks join two fixed ones. A pick may repeat or hit 1 or 7, and that parameter
    // is then given two points for the same offset.
    const int automated[] = {paramIndex(rng), paramIndex(rng), paramIndex(rng), 1, 7};

    long position = 0;
    float peak = 0.0f;
    int notesOn = 0;
    for (int block = 0; block < 48; ++block) {
        // The first blocks are 1, 2 and 3 frames long; the rest stay within the 8192 frames that
        // Start announced.
        const int frames = block < 3 ? 1 + block : blockSize(rng);
        // A point every 100 samples of the timeline for each automated parameter.
        for (long t = (position + 99) / 100 * 100; t < position + frames; t += 100) {
            for (int index : automated) {
                // Offsets count from the start of the block. At position 250 the first t is (250 +
                // 99) / 100 * 100 = 300, so the offset is 50; at position 300 it is 0. The loop's
                // bound keeps each offset below `frames`.
                plugin.inputChanges.Add(v3_param_id(index), std::int32_t(t - position), unit(rng));
            }
        }
        if (block % 4 == 0) {
            // frames / 2 is inside the block even for a single frame, where it is 0.
            plugin.inputEvents.Add(NoteOnEvent(frames / 2, 48 + (block % 24), 0.9f));
            ++notesOn;
        } else if (block % 4 == 2) {
            // The release comes two blocks after its note, hence block - 2: block 6 releases pitch
            // 52, which block 4 started.
            plugin.inputEvents.Add(NoteOffEvent(0, 48 + ((block - 2) % 24)));
        }
        // The position stays below 48 * 8192 = 393216, so the cast to int loses nothing.
        ASSERT_EQ(Block(frames, int(position)), V3_OK) << "block " << block << " of " << frames;
        peak = std::max({peak, PeakOrInfinity(h->Left()), PeakOrInfinity(h->Right())});
        position += frames;
    }
    EXPECT_LE(peak, kMaxPeak);
    // Guards the bound above against passing on a run that never played a note.
    EXPECT_GT(notesOn, 0);
}

// A host may send anything through every parameter (the hidden controllers and the program
// included): non-finite, negative, above one or huge. Each is clamped or ignored, never cast out of
// range (the sanitizer pass checks the casts), and the instance plays on with finite, bounded output.
TEST_P(StrictHostTest, OutOfRangeAndNonFiniteHostValuesAreClampedOrIgnored) {
    ASSERT_TRUE(h->Start(kRate, 512));
    auto& plugin = h->Plugin();
    auto& ctrl = plugin.controller;
    // Besides the non-finite values there are two just outside 0 to 1 and two finite ones far
    // beyond the range of an int or a float, where an unchecked cast would be undefined.
    const double wild[] = {std::nan(""), HUGE_VAL, -HUGE_VAL, -1.0, 2.0, 1e300, -1e300};
    for (const auto& p : plugin.Params()) {
        SCOPED_TRACE(p.title);
        for (const double v : wild) {
            v3_str_128 text{};
            // The text itself is not checked; the call is made for the conversions it has to
            // survive.
            ctrl->get_parameter_string_for_value(ctrl.Get(), p.id, v, text);
            const double plain = ctrl->normalised_parameter_to_plain(ctrl.Get(), p.id, v);
            // Here v stands for a plain value, so this conversion must bring anything, NaN
            // included, into 0 to 1. The plain result above depends on the parameter's own range
            // and is only checked for NaN.
            const double back = ctrl->plain_parameter_to_normalised(ctrl.Get(), p.id, v);
            EXPECT_FALSE(std::isnan(plain)) << v;
            EXPECT_TRUE(back >= 0.0 && back <= 1.0) << v << " gives " << back;
            ctrl->set_parameter_normalised(ctrl.Get(), p.id, v);
            const double held = h->Normalized(p.id);
            EXPECT_TRUE(held >= 0.0 && held <= 1.0) << v << " holds " << held;
        }
    }
    float peak = 0.0f;
    // The same values now arrive as automation. Each block sends one of them to every parameter;
    // with seven values, block 7 starts over with NaN, after the instance has taken all the
    // others.
    for (int block = 0; block < 8; ++block) {
        int offset = 0;
        for (const auto& p : plugin.Params()) {
            // Each parameter gets its own sample offset, and the modulo keeps it inside the
            // 512-frame block however many parameters there are.
            plugin.inputChanges.Add(p.id, offset++ % 512, wild[std::size_t(block) % std::size(wild)]);
        }
        plugin.inputEvents.Add(NoteOnEvent(block * 7, 60 + block, 0.8f));
        ASSERT_EQ(Block(512, block * 512), V3_OK) << "block " << block;
        peak = std::max({peak, PeakOrInfinity(h->Left()), PeakOrInfinity(h->Right())});
    }
    EXPECT_LE(peak, kMaxPeak);
}

// A host may skip a channel whose silence bit is set, so a bit set on a sounding block would lose
// audio. Bit 0 belongs to the left channel and bit 1 to the right, and each must agree with the
// samples in both directions.
TEST_P(StrictHostTest, SilenceFlagsMatchTheOutput) {
    ASSERT_TRUE(h->Start());
    // Fully bypassed, an instrument is silent.
    h->Plugin().inputChanges.Add(h->BypassId(), 0, 1.0);
    // Four blocks give the bypass fade 2048 samples to end; only the last block is examined.
    for (int block = 0; block < 4; ++block) {
        ASSERT_EQ(h->Block(512), V3_OK);
    }
    const bool leftSilent = PeakOrInfinity(h->Left()) == 0.0f;
    EXPECT_EQ((h->Plugin().OutputSilenceFlags() & 1) != 0, leftSilent);
    // A bypassed effect passes its input on, so silence is required of the instrument alone.
    if (!GetParam().effect) {
        EXPECT_TRUE(leftSilent);
    }
    // Leaving bypass with a note takes the output from silence into sound, and the flags are
    // compared on every block along the way.
    h->Plugin().inputChanges.Add(h->BypassId(), 0, 0.0);
    for (int block = 0; block < 20; ++block) {
        if (block == 0) {
            h->Plugin().inputEvents.Add(NoteOnEvent(0, 60, 1.0f));
        }
        ASSERT_EQ(Block(512, block * 512), V3_OK);
        const std::uint64_t flags = h->Plugin().OutputSilenceFlags();
        EXPECT_EQ((flags & 1) != 0, PeakOrInfinity(h->Left()) == 0.0f) << "block " << block;
        EXPECT_EQ((flags & 2) != 0, PeakOrInfinity(h->Right()) == 0.0f) << "block " << block;
    }
}

TEST_P(StrictHostTest, SixtyFourBitProcessingRendersANote) {
    auto& proc = h->Plugin().processor;
    ASSERT_EQ(proc->can_process_sample_size(proc.Get(), V3_SAMPLE_64), V3_OK);
    ASSERT_TRUE(h->Start(kRate, 512, V3_SAMPLE_64));
    float peak = 0.0f;
    for (int block = 0; block < 40; ++block) {
        if (block == 0) {
            h->Plugin().inputEvents.Add(NoteOnEvent(0, 64, 1.0f));
        }
        ASSERT_EQ(Block(512, block * 512), V3_OK);
        peak = std::max({peak, PeakOrInfinity(h->Left()), PeakOrInfinity(h->Right())});
    }
    // The upper bound alone would also hold for a silent render.
    EXPECT_GT(peak, 0.0f);
    EXPECT_LE(peak, kMaxPeak);
}

TEST_P(StrictHostTest, BypassFadesToTheDryPathAndPersistsInTheState) {
    ASSERT_TRUE(h->Start());
    // Bypass and the note arrive at the same sample, so the note must not be heard once the fade
    // is over.
    h->Plugin().inputChanges.Add(h->BypassId(), 0, 1.0);
    h->Plugin().inputEvents.Add(NoteOnEvent(0, 60, 1.0f));
    for (int block = 0; block < 8; ++block) {
        ASSERT_EQ(Block(512, block * 512), V3_OK);
    }
    // After the fade the output is exactly the input (effect) or silence (instrument).
    const auto dry = GetParam().effect ? qvtest::QuietSine(512, 7 * 512) : std::vector<float>(512, 0.0f);
    // The vectors are compared for equality, sample by sample, so no remainder of the fade or of
    // the note may be left. The last of the eight blocks began at 7 * 512 = 3584, which is where
    // the expected sine starts.
    EXPECT_EQ(h->Left(), dry);
    EXPECT_EQ(h->Right(), dry);

    const auto state = h->SaveState();
    auto fresh = std::make_unique<PluginHarness>(GetParam().path);
    ASSERT_TRUE(fresh->Ok());
    // Shows that a new instance starts with bypass off, so the 1.0 after loading can only come
    // from the state.
    EXPECT_EQ(fresh->Normalized(fresh->BypassId()), 0.0);
    std::string error;
    ASSERT_TRUE(fresh->Plugin().LoadState(state, error)) << error;
    EXPECT_EQ(fresh->Normalized(fresh->BypassId()), 1.0);

    // Leaving bypass: notes held through it were released, new ones sound.
    h->Plugin().inputChanges.Add(h->BypassId(), 0, 0.0);
    h->Plugin().inputEvents.Add(NoteOnEvent(0, 67, 1.0f));
    float peak = 0.0f;
    for (int block = 0; block < 20; ++block) {
        // Positions go on from the eight blocks already played, so the timeline has no jump.
        ASSERT_EQ(Block(512, (8 + block) * 512), V3_OK);
        peak = std::max({peak, PeakOrInfinity(h->Left()), PeakOrInfinity(h->Right())});
    }
    EXPECT_GT(peak, 0.0f);
    EXPECT_LE(peak, kMaxPeak);
}

TEST_P(StrictHostTest, StateSavedAndLoadedGivesTheSameState) {
    auto& ctrl = h->Plugin().controller;
    for (v3_param_id id : {0u, 3u, 15u, 40u}) {
        // The four ids get different values, 0.30, 0.33, 0.45 and 0.70, so values stored under the
        // wrong id would be noticed.
        ctrl->set_parameter_normalised(ctrl.Get(), id, 0.3 + 0.01 * id);
    }
    const auto saved = h->SaveState();
    ASSERT_FALSE(saved.empty());
    PluginHarness other(GetParam().path);
    ASSERT_TRUE(other.Ok());
    std::string error;
    ASSERT_TRUE(other.Plugin().LoadState(saved, error)) << error;
    // Saving, loading and saving again must give the same bytes, so a value may not drift through
    // rounding or snapping on the way.
    EXPECT_EQ(other.SaveState(), saved);
    for (v3_param_id id : {0u, 3u, 15u, 40u}) {
        // Compared with what the first instance holds, not with the value sent: a stepped
        // parameter such as id 0 may have snapped.
        EXPECT_EQ(other.Normalized(id), h->Normalized(id));
    }
}

TEST_P(StrictHostTest, MalformedStateIsRefusedAndTheInstancePlaysOn) {
    ASSERT_TRUE(h->Start());
    auto& ctrl = h->Plugin().controller;
    // This edit is made before the reference state is taken; a refused load must leave it in
    // place.
    ctrl->set_parameter_normalised(ctrl.Get(), 2, 0.8);
    ASSERT_EQ(Block(256), V3_OK);
    const auto good = h->SaveState();
    // The cuts at up to 30 bytes and the edits at bytes 4, 15 and 16 below need a state at least
    // this long.
    ASSERT_GT(good.size(), 32u);

    std::vector<std::vector<std::uint8_t>> bad;
    bad.push_back({});
    for (std::size_t cut : {std::size_t(3), std::size_t(15), std::size_t(16), std::size_t(30),
                            good.size() / 2, good.size() - 1}) {
        bad.emplace_back(good.begin(), good.begin() + std::ptrdiff_t(cut));
    }
    std::mt19937 rng(7);
    std::vector<std::uint8_t> garbage(600);
    for (auto& b : garbage) {
        b = std::uint8_t(rng());
    }
    bad.push_back(garbage);
    auto wrongVersion = good;
    wrongVersion[4] = 99;
    bad.push_back(wrongVersion);
    auto hugeLength = good;
    hugeLength[15] = 0x7F;
    bad.push_back(hugeLength);
    auto wrongInnerTag = good;
    // Flipping all the bits makes the byte differ from the original whatever its value was.
    wrongInnerTag[16] ^= 0xFF;
    bad.push_back(wrongInnerTag);

    // Case 0 is empty, 1 to 6 are the cuts, 7 is random bytes and 8 to 10 are the one-byte edits.
    // All run on the same instance, so a load that is refused after changing something also spoils
    // the cases after it.
    for (std::size_t i = 0; i < bad.size(); ++i) {
        std::string error;
        EXPECT_FALSE(h->Plugin().LoadState(bad[i], error)) << "case " << i;
        EXPECT_EQ(h->SaveState(), good) << "case " << i;
        ASSERT_EQ(Block(256), V3_OK);
        EXPECT_LE(PeakOrInfinity(h->Left()), kMaxPeak);
    }
}

TEST_P(StrictHostTest, FuzzedStatesNeverBreakTheInstance) {
    ASSERT_TRUE(h->Start());
    const auto good = h->SaveState();
    std::mt19937 rng(11);
    for (int round = 0; round < 300; ++round) {
        std::vector<std::uint8_t> data = good;
        // Even rounds cut the state to between 0 and its full length, so some come through whole.
        // Odd rounds flip one to six bits; two flips may hit the same bit and cancel out.
        if (round % 2 == 0) {
            data.resize(rng() % (good.size() + 1));
        } else {
            for (int flips = 1 + int(rng() % 6); flips > 0; --flips) {
                data[rng() % data.size()] ^= std::uint8_t(1u << (rng() % 8));
            }
        }
        std::string error;
        h->Plugin().LoadState(data, error); // refused or taken: either way the instance plays on
        for (v3_param_id id = 0; id < 71; ++id) {
            const double v = h->Normalized(id);
            // NaN fails both comparisons, so a damaged number that was accepted without clamping
            // is caught here as well.
            ASSERT_TRUE(v >= 0.0 && v <= 1.0) << "round " << round << " id " << id;
        }
        ASSERT_EQ(Block(64), V3_OK);
        ASSERT_LE(PeakOrInfinity(h->Left()), kMaxPeak) << "round " << round;
    }
    std::string error;
    // After all the damaged loads the good state must still load and save to the same bytes, so
    // nothing that an accepted damaged state set may survive it.
    ASSERT_TRUE(h->Plugin().LoadState(good, error)) << error;
    EXPECT_EQ(h->SaveState(), good);
}

TEST_P(StrictHostTest, NotesLandOnTheirSampleInsideABlock) {
    ASSERT_TRUE(h->Start(kRate, 1024));
    if (GetParam().effect) {
        GTEST_SKIP() << "the effect's input masks the onset";
    }
    // Silence first, then a note at sample 600 of a 1024-frame block.
    ASSERT_EQ(h->Block(1024), V3_OK);
    // Silence beforehand is needed: otherwise a sound left over from earlier could be taken for
    // the onset.
    ASSERT_EQ(PeakOrInfinity(h->Left()), 0.0f);
    h->Plugin().inputEvents.Add(NoteOnEvent(600, 72, 1.0f));
    ASSERT_EQ(h->Block(1024), V3_OK);
    int first = -1;
    // Finds the first sample that is not zero in either channel. If the note never sounds, `first`
    // stays -1 and fails the check below too.
    for (int i = 0; i < 1024 && first < 0; ++i) {
        if (h->Left()[std::size_t(i)] != 0.0f || h->Right()[std::size_t(i)] != 0.0f) {
            first = i;
        }
    }
    // Only an early onset is an error; a soft attack may reach its first non-zero sample a little
    // after 600.
    EXPECT_GE(first, 600);
}

TEST_P(StrictHostTest, InstancesComeAndGoAndTheModuleReloads) {
    std::vector<std::unique_ptr<qvhost::Vst3Instance>> instances;
    // All six instances are alive and active together, each with its own buffers, before the first
    // one goes.
    for (int i = 0; i < 6; ++i) {
        instances.push_back(h->NewInstance());
        ASSERT_TRUE(instances.back()) << h->Error();
        std::string error;
        ASSERT_TRUE(instances.back()->Start(kRate, 256, V3_SAMPLE_32, V3_REALTIME, error)) << error;
        std::vector<float> l(256), r(256);
        float* out[2] = {l.data(), r.data()};
        EXPECT_EQ(instances.back()->Process(256, nullptr, 0, reinterpret_cast<void**>(out), 2, nullptr),
                  V3_OK);
    }
    instances.erase(instances.begin() + 2); // out of creation order
    // The instances run code from the module, so they must be gone before it is unloaded.
    instances.clear();
    h.reset(); // unloads the module
    // `again` is destroyed at the end of each round, so the bundle is loaded, played and released
    // twice more.
    for (int round = 0; round < 2; ++round) {
        PluginHarness again(GetParam().path);
        ASSERT_TRUE(again.Ok()) << again.Error();
        ASSERT_TRUE(again.Start());
        EXPECT_EQ(again.Block(128), V3_OK);
    }
}

TEST_P(StrictHostTest, EveryProgramLoadsAndTheHostHearsOfItOutsideItsOwnCalls) {
    ASSERT_TRUE(h->Start());
    auto& plugin = h->Plugin();
    const auto program = plugin.FindParam("Program");
    ASSERT_TRUE(program);
    ASSERT_EQ(program->id, qvf::vst3::kProgramParamId);
    // The step count is one less than the number of values.
    const int programs = program->stepCount + 1;
    std::vector<double> fresh;
    for (v3_param_id id = 0; id < v3_param_id(param_count()); ++id) {
        fresh.push_back(h->Normalized(id));
    }
    for (int p = 0; p < programs; ++p) {
        // Spreads the programs evenly over 0 to 1: with five of them the values are 0, 0.25, 0.5,
        // 0.75 and 1. The division needs at least two programs.
        const double value = double(p) / (programs - 1);
        const int restarts = plugin.handler.restarts;
        // A real host may hold a lock here that its restartComponent takes again.
        ASSERT_EQ(plugin.SetParamNormalized(program->id, value), V3_OK) << "program " << p;
        // Choosing a program must not call back into the host from within the host's own call. The
        // restart is held back until the timers run, and then comes exactly once.
        EXPECT_EQ(plugin.handler.reentrantCalls, 0) << "program " << p;
        EXPECT_EQ(plugin.handler.restarts, restarts) << "program " << p;
        h->Module().Host().RunTimers();
        EXPECT_EQ(plugin.handler.restarts, restarts + 1) << "program " << p;
        EXPECT_EQ(h->Normalized(program->id), value);
        if (p == 0) {
            // The first program is current on a fresh instance, and choosing it still loads it.
            bool changed = false;
            // Only the table's parameters are compared; the program parameter itself lies outside
            // this range.
            for (v3_param_id id = 0; id < v3_param_id(param_count()); ++id) {
                changed = changed || h->Normalized(id) != fresh[id];
            }
            EXPECT_TRUE(changed);
        }
        ASSERT_EQ(Block(256), V3_OK);
        EXPECT_LE(PeakOrInfinity(h->Left()), kMaxPeak) << "program " << p;
    }
}

TEST_P(StrictHostTest, ASetUpThatRunsOutOfMemoryIsRefusedAndALaterOneSucceeds) {
    {
        // The failure object lives only in this block, so the later Start runs without it.
        qvtest::LargeAllocationFailure limit(1 << 20);
        std::string error;
        EXPECT_FALSE(h->Plugin().Start(384000.0, 4096, V3_SAMPLE_32, V3_REALTIME, error));
        // Shows that an allocation was in fact refused, and that Start did not fail before it got
        // that far.
        EXPECT_GT(limit.Refused(), 0u);
        EXPECT_EQ(h->Plugin().handler.reentrantCalls, 0);
    }
    // The same instance is set up again: the failed attempt may leave nothing behind that stops it
    // from playing.
    ASSERT_TRUE(h->Start(kRate, 512));
    h->Plugin().inputEvents.Add(NoteOnEvent(0, 60, 1.0f));
    float peak = 0.0f;
    for (int block = 0; block < 40; ++block) {
        ASSERT_EQ(Block(512, block * 512), V3_OK);
        peak = std::max({peak, PeakOrInfinity(h->Left()), PeakOrInfinity(h->Right())});
    }
    EXPECT_GT(peak, 0.0f);
    EXPECT_LE(peak, kMaxPeak);
}

// Runs every test above once for each bundle, with the label as the last part of the test's name;
// googletest accepts only letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(Bundles, StrictHostTest, ::testing::ValuesIn(qvtest::kBothBundles),
                         [](const auto& info) { return std::string(info.param.label); });

} // namespace
