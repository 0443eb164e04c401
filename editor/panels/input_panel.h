#pragma once
// Overlay 5, the live input's routing: its level into the resonators, into the particle cloud
// and dry. Offered only while the program has an audio input. UI thread.
#include <array>

#include "editor/panels/level_rows_panel.h"

namespace qvskia {

// The labels are the instrument's own, as its users know them.
inline constexpr std::array<LevelRow, 3> kInputLevelRows = {{
    {"inputSendLevel", "INPUT LEVEL", 112, 0.5},
    {"inputCloudLevel", "RESONATOR LEVEL", 218, 1.0},
    {"inputDryLevel", "DRY LEVEL", 294, 1.0},
}};

class InputPanel final : public LevelRowsPanel {
public:
    InputPanel(WidgetHost& host, const gfx::Rect& rect, std::function<void()> close)
        : LevelRowsPanel(host, rect, kInputLevelRows, std::move(close)) {}

    void Draw(gfx::Canvas& canvas) override;
};

} // namespace qvskia
