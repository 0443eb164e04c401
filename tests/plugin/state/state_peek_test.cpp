/*
 * Checks PeekExciterModes, which applies a patch text to an engine and reads back three exciter
 * values, and the number conversion behind such values. Success shows in two places: the outputs
 * change, and the engine's cloud mode follows the patch once a block has been processed. A refused
 * text must change neither.
 */
#include "plugin/state/state_peek.h"

#include "engine/engine_api.h"
#include "engine/engine_getters.h"
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace {

struct EngineDeleter {
    void operator()(Engine* e) const { engine_destroy(e); }
};
using EnginePtr = std::unique_ptr<Engine, EngineDeleter>;

// No case below expects 7, so an output that still holds it was not written.
constexpr int kPreset = 7;

struct Peeked {
    bool ok = false;
    int mode = kPreset;
    int slotB = kPreset;
    int slotA = kPreset;
};

Peeked Peek(Engine* engine, const std::string& text) {
    Peeked p;
    p.ok = PeekExciterModes(engine, 48000.0, text.data(), int(text.size()), &p.mode, &p.slotB, &p.slotA);
    return p;
}

// The engine's cloud mode after a block, which a patch applied to it sets.
int RenderedCloudMode(Engine* engine) {
    // 64 frames, the same block size that the tests pass to engine_create.
    float l[64], r[64];
    engine_process(engine, nullptr, nullptr, nullptr, l, r, 64);
    return engine_get_cloud_mode(engine);
}

} // namespace

TEST(StatePeek, TextsThatDoNotLoadLeaveTheEngineAndTheOutputsAlone) {
    EnginePtr engine(engine_create(48000.0, 64));
    ASSERT_EQ(RenderedCloudMode(engine.get()), 0);
    // Refused at different depths: empty, cut short, valid JSON that is not an object, an object
    // whose params is not one, and no JSON at all.
    for (const std::string text : {"", "{", "[1, 2]", "{\"params\": 3}", "not json"}) {
        const Peeked p = Peek(engine.get(), text);
        EXPECT_FALSE(p.ok) << text;
        EXPECT_EQ(p.mode, kPreset) << text;
        EXPECT_EQ(p.slotB, kPreset) << text;
        EXPECT_EQ(p.slotA, kPreset) << text;
    }
    EXPECT_EQ(RenderedCloudMode(engine.get()), 0);
    EXPECT_FALSE(Peek(nullptr, R"({"exciterMode": 2})").ok);
}

TEST(StatePeek, AppliedTextsGiveTheirExciterValuesAndTheTemplateFillsTheRest) {
    struct Case {
        const char* text;
        int mode;
        int slotB;
        int slotA;
    };
    // The patch repairs a missing or unusable value to its template's 0 before it is read back.
    const Case cases[] = {
        {R"({"cloudEngineMode": 3, "exciterMode": 4, "exciterSlotBKind": 2, "exciterSlotAKind": 5})", 4, 2,
         5},
        {R"({"params": {"cloudEngineMode": 3, "exciterMode": 6, "exciterSlotBKind": 10}})", 6, 10, 0},
        {R"({"cloudEngineMode": 3, "exciterMode": 1e300, "exciterSlotBKind": 1.5, "exciterSlotAKind": "x"})",
         0, 0, 0},
    };
    // The values may stand at the top level or under params, as in the second case, where the
    // absent slot A comes back as 0. A new engine for each case starts at cloud mode 0, so the 3
    // can only come from that case's text.
    for (const Case& c : cases) {
        EnginePtr engine(engine_create(48000.0, 64));
        const Peeked p = Peek(engine.get(), c.text);
        ASSERT_TRUE(p.ok) << c.text;
        EXPECT_EQ(p.mode, c.mode) << c.text;
        EXPECT_EQ(p.slotB, c.slotB) << c.text;
        EXPECT_EQ(p.slotA, c.slotA) << c.text;
        EXPECT_EQ(RenderedCloudMode(engine.get()), 3) << "the patch reached the engine: " << c.text;
    }
    // Each output pointer may be null; the call still applies the patch and reports success.
    EnginePtr engine(engine_create(48000.0, 64));
    const std::string text = R"({"exciterMode": 3})";
    EXPECT_TRUE(
        PeekExciterModes(engine.get(), 48000.0, text.data(), int(text.size()), nullptr, nullptr, nullptr));
}

TEST(StatePeek, NumbersBecomeExciterValuesWithoutAnUndefinedConversion) {
    struct Case {
        double number;
        int value;
    };
    // Converting a double outside int's range is undefined in C++, so the range has to be tested
    // before the cast. The fraction is dropped toward zero: 2147483647.9 still fits as 2147483647
    // while 2147483648.0 does not, and -2.5 gives -2.
    const Case cases[] = {
        {std::nan(""), kMissingExciterValue},
        {1e300, kMissingExciterValue},
        {-1e12, kMissingExciterValue},
        {INFINITY, kMissingExciterValue},
        {2147483648.0, kMissingExciterValue},
        {2147483647.9, 2147483647},
        {-2147483648.9, -2147483647 - 1},
        {4.9, 4},
        {-2.5, -2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ExciterValueFromNumber(c.number), c.value) << c.number;
    }
}
