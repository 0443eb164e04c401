/*
 * Builds chunks by preset row, with the effect edition flag on and then off. The flag is shared
 * state that changes both the preset count and the chunk size, so it is set before either is read
 * and cleared at the end.
 */
#include "content/presets/factory_presets.h"
#include "editions/fx/effect_edition.h"
#include "plugin/state/factory_preset_chunks.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(FactoryPresetChunks, EffectRowsWithAPatchEndInTheTrailer) {
    SetEffectEditionFlag(true);
    ASSERT_EQ(FactoryPresetCount(), 27);
    const auto echo = BuildFactoryPresetChunk(0); // "Eighth Note Echo" carries a patch
    EXPECT_EQ(echo.Size(), 600);
    std::int32_t magic = 0;
    std::int32_t index = -1;
    echo.Get(&magic, 592);
    echo.Get(&index, 596);
    EXPECT_EQ(magic, kEffectTrailerMagic);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(std::memcmp(echo.Data() + 580, "QVES", 4), 0);
    EXPECT_EQ(BuildFactoryPresetChunk(13).Size(), 580); // "Glass Bell Bed": parameters only
    SetEffectEditionFlag(false);
    EXPECT_EQ(FactoryPresetCount(), 20);
    EXPECT_EQ(BuildFactoryPresetChunk(0).Size(), 580);
}
