// The models of the mesh and particle skins step without allocating once warm: their lists are
// reserved when the renderer is made, so a frame's work never reaches the heap.
#include "skins/canvas/masses_painter.h"
#include "skins/simulations/aurora_loom_renderer.h"
#include "skins/simulations/chladni_dust_renderer.h"
#include "skins/simulations/cloth_mesh_renderer.h"
#include "skins/simulations/cloud_viz_renderer.h"
#include "skins/simulations/filaments_renderer.h"
#include "skins/simulations/fireflies_renderer.h"
#include "skins/simulations/fractal_tree_renderer.h"
#include "skins/simulations/string_weave_renderer.h"
#include "skins/simulations/strings_renderer.h"

#include "tests/support/allocation_counter.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// A busy frame: grains, an onset, a touch held down and notes sounding.
struct BusyFrame {
    VisualFrameInput input;
    FrameContext frame;
    BusyFrame() {
        input.Reset();
        input.cloudDensity = 1;
        for (int i = 0; i < 4; ++i) {
            input.notes[std::size_t(i)] = {i, i + 1, 48.0f + 7 * float(i), 0.8f, 1};
        }
        input.noteCount = 4;
        input.notesValid = 1;
        frame.particles.reserve(32);
        for (int i = 0; i < 32; ++i) {
            FrameParticle g;
            g.x = 0.03f * float(i);
            g.y = 0.5f;
            g.amplitude = 0.9f;
            frame.particles.push_back(g);
        }
        frame.onsets.reserve(kMaxFrameOnsets);
        frame.onsets.push_back(NoteOnset{});
        frame.noteOnset = 1;
        frame.onsetPitch = 60;
        frame.onsetVelocity = 1;
        frame.onsetCount = 1;
        frame.input.flag = 1;
        frame.input.pressCount = 1;
    }
    // The frame at step k: time moves on, the touch drags across.
    void At(int k) {
        frame.elapsed = 1.0 + k / 30.0;
        frame.input.touchX = 0.1f + 0.01f * float(k % 80);
        input.time = frame.elapsed;
        // The retaken notes release ghosts and sparks now and then.
        input.notes[0].state = 1 + k / 20;
    }
};

TEST(SkinModelSteps, WarmModelsStepWithoutAllocating) {
    AuroraLoomRenderer aurora;
    StringsRenderer strings;
    ClothMeshRenderer cloth;
    StringWeaveRenderer weave;
    FractalTreeRenderer tree;
    FilamentsRenderer filaments;
    FirefliesRenderer fireflies(1);
    CloudVizRenderer cloud(1);
    DustGrainSystem dust;
    MassesState glass;
    const struct {
        const char* name;
        std::function<void(const BusyFrame&)> step;
    } kModels[] = {
        {"aurora", [&](const BusyFrame& b) { aurora.Advance(b.frame); }},
        {"strings", [&](const BusyFrame& b) { strings.Advance(b.frame, kMaxLooseStrings); }},
        {"cloth", [&](const BusyFrame& b) { cloth.Advance(b.frame); }},
        {"weave", [&](const BusyFrame& b) { weave.Advance(b.input, b.frame); }},
        {"tree", [&](const BusyFrame& b) {
             tree.StepTrees(b.input, b.frame);
             tree.BuildSegments(12);
         }},
        {"filaments", [&](const BusyFrame& b) {
             filaments.StepFilaments(b.input, b.frame);
             filaments.BuildCurves(b.frame);
         }},
        {"fireflies", [&](const BusyFrame& b) {
             fireflies.StepSwarm(b.input, b.frame, kMaxFireflies);
             fireflies.BuildDots(b.input, b.frame);
         }},
        {"cloud", [&](const BusyFrame& b) { cloud.StepParticles(b.input, b.frame, 640, 460); }},
        {"dust", [&](const BusyFrame& b) { dust.Step(b.input, b.frame, kMinDustGrains); }},
        {"glass", [&](const BusyFrame& b) { glass.Step(b.frame.elapsed, 0.5f, 1, nullptr, 1.5f); }},
    };
    BusyFrame busy;
    for (const auto& model : kModels) {
        for (int k = 0; k < 3; ++k) { // warm: the first frames may size what the count asks for
            busy.At(k);
            model.step(busy);
        }
        qvtest::AllocationCounter counter;
        for (int k = 3; k < 120; ++k) {
            busy.At(k);
            model.step(busy);
        }
        EXPECT_EQ(counter.Count(), 0u) << model.name;
    }
}

} // namespace
