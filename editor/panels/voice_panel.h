#pragma once
// Overlay 9, the sung voice's routing (into the resonators and direct) and its WORDS: a passage of
// the built-in table sung a syllable per note in place of the built-in syllables, with NEXT
// PASSAGE to move on. UI thread.
#include <array>

#include <nlohmann/json.hpp>

#include "editor/panels/level_rows_panel.h"

namespace qvskia {

inline constexpr std::array<LevelRow, 2> kVoiceLevelRows = {{
    {"vocalToResonator", "TO RESONATOR", 104, 0.0},
    {"vocalDirect", "DIRECT", 156, 1.0},
}};

// The "voice.words" topic parsed; anything but an object gives {}.
nlohmann::json ReadVoiceWords(const EditorBridge& bridge);
// The words are on while the topic's text is not empty.
bool VoiceWordsOn(const nlohmann::json& words);
// The topic's passage wrapped into 0..369; a missing passage reads as 369.
int VoicePassageIndex(const nlohmann::json& words);
// The "voice.words" payload: the passage's text and index, or off.
std::string VoiceWordsPayload(bool on, int passage);

class VoicePanel final : public LevelRowsPanel {
public:
    VoicePanel(WidgetHost& host, const gfx::Rect& rect, std::function<void()> close)
        : LevelRowsPanel(host, rect, kVoiceLevelRows, std::move(close)) {}

    void Draw(gfx::Canvas& canvas) override;

    gfx::Rect SwitchRect() const;
    gfx::Rect NextRect() const;
    void SendWords(bool on, int passage);

private:
    void OnOtherPress(float x, float y) override;
};

} // namespace qvskia
