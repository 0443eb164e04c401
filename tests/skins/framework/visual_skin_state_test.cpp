/*
 * Checks how a VisualSkinState owns its renderers: when a slot is released, in what order, and
 * which other state is reset with it. Several tests fill slots with a renderer that writes its id
 * to a log as it dies, then select, replace or destroy and compare the log. The renderer holds a
 * bare pointer to that log, so the log must outlive it; where the state is declared first, the
 * test empties the slots before it ends. The last two tests cover the mapping from skin to slot
 * and the order of the random words in a seed.
 */
#include "skins/framework/visual_skin_state.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A renderer that records its destruction.
class CountingRenderer final : public SkinRenderer {
public:
    explicit CountingRenderer(std::vector<int>* log, int id) : log_(log), id_(id) {}
    ~CountingRenderer() override { log_->push_back(id_); }

protected:
    bool Step(gfx::Canvas*, const gfx::Rect&, const SkinFrame&) override { return true; }
    bool Draw(gfx::Canvas*, const gfx::Rect&, const SkinFrame&) override { return true; }

private:
    std::vector<int>* log_;
    int id_;
};

class MarkedCanvasState final : public SkinCanvasState {};

// The id is the slot number, so the log reads back as the release order in terms of SkinSlot.
// Callers start from empty slots, as replacing a renderer would add the old one's id to its log.
void FillEverySlot(VisualSkinState& state, std::vector<int>& log) {
    for (int s = 0; s < kSkinSlotCount; ++s) {
        state.ReplaceRenderer(SkinSlot(s), std::make_unique<CountingRenderer>(&log, s));
    }
}

TEST(VisualSkinState, ConstructionValues) {
    VisualSkinState state;
    EXPECT_TRUE(state.gpuOk);
    EXPECT_TRUE(state.statusText.empty());
    EXPECT_EQ(state.currentSkin, -1);
    EXPECT_EQ(state.LiveRendererCount(), 0);
    EXPECT_EQ(state.pointer.touchX, 0.5f);
    EXPECT_EQ(state.pointer.touchY, 0.5f);
    EXPECT_EQ(state.pointer.flag, 0);
    EXPECT_EQ(state.pointerMark, ~std::uint64_t(0));
}

TEST(VisualSkinState, SelectingAnotherSkinReleasesEverySlotAndResetsTheGroups) {
    VisualSkinState state;
    state.SelectSkin(20);
    // Each pair starts where the one before ended, so a single state runs through the whole chain.
    // The last target, -2, is kept in currentSkin as given.
    for (const auto& [from, to] : std::vector<std::pair<int, int>>{{20, 21}, {21, 4}, {4, 48}, {48, -2}}) {
        ASSERT_EQ(state.currentSkin, from);
        std::vector<int> log;
        FillEverySlot(state, log);
        state.waves.dragging = true;
        state.waves.ripples[2].amplitude = 0.7f;
        state.nacre.vanes[4].energy = 0.9f;
        state.nacre.touchDown = true;
        state.CanvasState<MarkedCanvasState>(CanvasGroup::kMasses);
        state.CanvasState<MarkedCanvasState>(CanvasGroup::kScopes);
        // The fields expected to clear start away from zero, since a zero could not show whether
        // SelectSkin reset it.
        state.pointer = {1, 0.3f, 0.7f, 1.0f, 0.02f, -0.01f, 3, 1.2f};
        state.SelectSkin(to);
        EXPECT_EQ(log.size(), std::size_t(kSkinSlotCount)) << from << " to " << to;
        EXPECT_EQ(state.LiveRendererCount(), 0);
        EXPECT_FALSE(state.waves.dragging);
        EXPECT_EQ(state.waves.ripples[2].amplitude, 0.0f);
        EXPECT_EQ(state.nacre.vanes[4].energy, 0.0f);
        EXPECT_FALSE(state.nacre.touchDown);
        EXPECT_EQ(state.canvasStates[std::size_t(CanvasGroup::kMasses)], nullptr);
        EXPECT_EQ(state.canvasStates[std::size_t(CanvasGroup::kScopes)], nullptr);
        // Down, motion and speed clear; position, press count and pressure stay.
        EXPECT_EQ(state.pointer.flag, 0);
        EXPECT_EQ(state.pointer.touchDX, 0.0f);
        EXPECT_EQ(state.pointer.touchDY, 0.0f);
        EXPECT_EQ(state.pointer.speed, 0.0f);
        EXPECT_EQ(state.pointer.touchX, 0.3f);
        EXPECT_EQ(state.pointer.pressCount, 3);
        EXPECT_EQ(state.pointer.pressure, 1.0f);
        EXPECT_EQ(state.currentSkin, to);
    }
}

TEST(VisualSkinState, TheReleaseOrderFollowsTheSwitch) {
    VisualSkinState state;
    std::vector<int> log;
    FillEverySlot(state, log);
    state.SelectSkin(3);
    // Differs from the order on destruction, where kRosette goes first and kInk last; here kInk is
    // thirteenth and kRosette last. A new slot needs a place in this list, as the log gets one
    // entry per slot.
    const std::vector<int> expected = {
        int(SkinSlot::kMandala),      int(SkinSlot::kWeave),        int(SkinSlot::kTidepool),
        int(SkinSlot::kCloth),        int(SkinSlot::kAurora),       int(SkinSlot::kFrost),
        int(SkinSlot::kFilaments),    int(SkinSlot::kStrings),      int(SkinSlot::kJulia),
        int(SkinSlot::kNewton),       int(SkinSlot::kObsidian),     int(SkinSlot::kSpiral),
        int(SkinSlot::kInk),          int(SkinSlot::kKoi),          int(SkinSlot::kCloud),
        int(SkinSlot::kSignalFlow),   int(SkinSlot::kRipple),       int(SkinSlot::kCymatic),
        int(SkinSlot::kCoral),        int(SkinSlot::kTuring),       int(SkinSlot::kFireflies),
        int(SkinSlot::kTree),         int(SkinSlot::kScope),        int(SkinSlot::kTrace),
        int(SkinSlot::kHarmonograph), int(SkinSlot::kOscilloscope), int(SkinSlot::kSeismograph),
        int(SkinSlot::kSpectrograph), int(SkinSlot::kRosette)};
    EXPECT_EQ(log, expected);
}

TEST(VisualSkinState, TheSameIndexKeepsEverything) {
    VisualSkinState state;
    state.SelectSkin(9);
    std::vector<int> log;
    FillEverySlot(state, log);
    state.waves.dragging = true;
    state.pointer.flag = 1;
    state.SelectSkin(9);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(state.LiveRendererCount(), kSkinSlotCount);
    EXPECT_TRUE(state.waves.dragging);
    EXPECT_EQ(state.pointer.flag, 1);
    state.SelectSkin(kReleaseAllSkins);
    EXPECT_EQ(log.size(), std::size_t(kSkinSlotCount));
    log.clear();
    state.SelectSkin(kReleaseAllSkins); // already released: nothing happens
    EXPECT_TRUE(log.empty());
}

TEST(VisualSkinState, ReplaceRendererDestroysTheOldObjectOnly) {
    VisualSkinState state;
    std::vector<int> log;
    state.ReplaceRenderer(SkinSlot::kFrost, std::make_unique<CountingRenderer>(&log, 1));
    state.ReplaceRenderer(SkinSlot::kFrost, std::make_unique<CountingRenderer>(&log, 2));
    EXPECT_EQ(log, std::vector<int>{1});
    state.ReplaceRenderer(SkinSlot::kFrost, nullptr);
    EXPECT_EQ(log, (std::vector<int>{1, 2}));
    EXPECT_EQ(state.Renderer(SkinSlot::kFrost), nullptr);
}

TEST(VisualSkinState, DestructionReleasesTheSlotsLastFirst) {
    // Declared outside the block so that it is still alive when the state dies at the closing
    // brace and the renderers write to it.
    std::vector<int> log;
    {
        auto state = CreateVisualSkinState();
        ASSERT_TRUE(state);
        FillEverySlot(*state, log);
    }
    ASSERT_EQ(log.size(), std::size_t(kSkinSlotCount));
    EXPECT_EQ(log.front(), int(SkinSlot::kRosette));
    EXPECT_EQ(log.back(), int(SkinSlot::kInk));
}

TEST(VisualSkinState, SlotsOfTheSkins) {
    EXPECT_EQ(SkinSlotOf(2), SkinSlotOf(19));
    EXPECT_NE(SkinSlotOf(8), SkinSlotOf(27)); // one renderer type, two slots
    EXPECT_EQ(SkinSlotOf(20), SkinSlot::kInk);
    EXPECT_EQ(SkinSlotOf(31), SkinSlot::kInk);
    // The first seven lie within 0 to 48 but have no slot; 49 and -1 are out of range and must
    // give an empty optional too.
    for (int s : {4, 16, 17, 32, 33, 43, 44, 49, -1}) {
        EXPECT_FALSE(SkinSlotOf(s).has_value()) << s;
    }
    int gpuSkins = 0;
    for (int s = 0; s < 49; ++s) {
        gpuSkins += SkinSlotOf(s).has_value() ? 1 : 0;
    }
    // Seven skins without a slot leave 42, so the remaining indices must all have one. This also
    // shows that 2 and 19 compare equal above through a real slot, not as two empty optionals.
    EXPECT_EQ(gpuSkins, 49 - 7);
}

TEST(SkinEntropy, SeedsTakeTheFirstDrawHigh) {
    SkinEntropy entropy;
    // The draws give 0x11111111, then 0x11111112; swapped halves would make 0x1111111211111111.
    // C++ does not fix the order of two calls joined by an operator such as |, so the draws need
    // separate statements.
    std::uint32_t next = 0x11111111u;
    entropy.randomWord = [&] { return next++; };
    EXPECT_EQ(entropy.Seed64(), 0x1111111111111112ull);
}

} // namespace
