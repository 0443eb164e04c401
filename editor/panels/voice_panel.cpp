/*
 * Draws the voice routing panel and lets the user switch sung words on and step through the
 * passages. The switch state and passage are read from the "voice.words" status at each draw and
 * press, not stored here. A press builds a new payload from what was read, sends it and syncs.
 * Passage numbers pass through WrapPassageIndex before they index the passage tables.
 */
#include "editor/panels/voice_panel.h"

#include <algorithm>
#include <cmath>

#include "drawing/drawing_helpers.h"
#include "editor/panels/panel_drawing.h"
#include "skins/canvas/passage_table.h"

namespace qvskia {

namespace {

constexpr uint32_t kCard = 0xFF191A1D;
constexpr uint32_t kText = 0xFFE8DCC4;
constexpr uint32_t kMuted = 0xFFB8A98B;
constexpr uint32_t kDim = 0xFF8D7F65;
constexpr uint32_t kOn = 0xFFDF6A3C;
constexpr uint32_t kOff = 0xFF2A2B30;
constexpr uint32_t kOnLabel = 0xFF111215;
constexpr int kNextStride = 7;
constexpr const char* kWordsHelp =
    "Sing a Word Flipper passage, a syllable per note, in place of the VOCALIZE syllables. With the Word "
    "Flipper skin up, click the board for the next passage.";

} // namespace

// Returns an object whatever the answer was: malformed JSON or another type becomes an empty one,
// which the readers below take as words off and no passage.
nlohmann::json ReadVoiceWords(const EditorBridge& bridge) {
    const std::string text =
        bridge.getStatus != nullptr ? bridge.getStatus(bridge.userData, "voice.words") : "{}";
    nlohmann::json words = nlohmann::json::parse(text, nullptr, false);
    return words.is_object() ? words : nlohmann::json::object();
}

// There is no separate flag: words are on when "text" is a string with something in it.
bool VoiceWordsOn(const nlohmann::json& words) {
    const auto it = words.find("text");
    return it != words.end() && it->is_string() && !it->get<std::string>().empty();
}

// Accepts whole and floating numbers; a missing, non-finite or non-numeric passage starts from -1
// before wrapping. The clamp keeps the cast from double to long long in range.
int VoicePassageIndex(const nlohmann::json& words) {
    const auto it = words.find("passage");
    long long p = -1;
    if (it != words.end() && it->is_number_integer()) {
        p = it->get<long long>();
    } else if (it != words.end() && it->is_number_float() && std::isfinite(it->get<double>())) {
        p = static_cast<long long>(std::clamp(it->get<double>(), -1e15, 1e15));
    }
    return WrapPassageIndex(p);
}

// The text travels with its index, so the status can later give both back. Switching off sends -1
// instead of a passage number.
std::string VoiceWordsPayload(bool on, int passage) {
    const int index = WrapPassageIndex(passage);
    const nlohmann::json payload =
        on ? nlohmann::json{{"text", PassageTable[std::size_t(index)]}, {"passage", index}}
           : nlohmann::json{{"text", ""}, {"passage", -1}};
    return payload.dump();
}

gfx::Rect VoicePanel::SwitchRect() const {
    const gfx::Rect& r = GetRect();
    return gfx::Rect::MakeLTRB(r.right - 110, r.top + 204, r.right - 36, r.top + 228);
}

gfx::Rect VoicePanel::NextRect() const {
    const gfx::Rect& r = GetRect();
    return gfx::Rect::MakeLTRB(r.left + 36, r.bottom - 62, r.left + 170, r.bottom - 36);
}

void VoicePanel::SendWords(bool on, int passage) {
    host_.SendMessage("voice.words", VoiceWordsPayload(on, passage));
    host_.SyncFromPlugin();
    SetDirty();
}

// Both actions start from a fresh read. NEXT PASSAGE responds just while words are on, which is
// when Draw shows it, and moves on by 7: from passage 3 it asks for 10, wrapped if the table is
// shorter.
void VoicePanel::OnOtherPress(float x, float y) {
    const nlohmann::json words = ReadVoiceWords(host_.Bridge());
    const bool on = VoiceWordsOn(words);
    const int passage = VoicePassageIndex(words);
    if (SwitchRect().Contains(x, y)) {
        SendWords(!on, passage);
    } else if (on && NextRect().Contains(x, y)) {
        SendWords(true, passage + kNextStride);
    }
}

void VoicePanel::Draw(gfx::Canvas& canvas) {
    gfx::Canvas* c = &canvas;
    const gfx::Rect& r = GetRect();
    const float L = r.left, T = r.top, R = r.right, B = r.bottom;
    DrawFrame(canvas, "VOICE ROUTING");
    FillRoundRect(canvas, gfx::Rect::MakeLTRB(L + 24, T + 56, R - 24, T + 188), 7, kCard);
    FillRoundRect(canvas, gfx::Rect::MakeLTRB(L + 24, T + 196, R - 24, B - 24), 7, kCard);
    DrawUiText(c, "ROUTING", L + 36, T + 78, 11, kMuted, true, false);
    DrawRows(canvas);
    DrawUiText(c, "WORDS", L + 36, T + 220, 11, kMuted, true, false);

    const nlohmann::json words = ReadVoiceWords(host_.Bridge());
    const bool on = VoiceWordsOn(words);
    FillRoundRect(canvas, SwitchRect(), 5, on ? kOn : kOff);
    // R - 73 is the centre of SwitchRect, midway between 110 and 36 from the right edge, so the
    // two must be moved together.
    DrawUiText(c, on ? "ON" : "OFF", R - 73, T + 220, 10, on ? kOnLabel : kText, true, true);
    // The 72 is the text margin of 36 on both sides.
    const float w = (R - L) - 72;
    if (on) {
        const std::size_t p = std::size_t(VoicePassageIndex(words));
        DrawWrappedUiText(c, PassageTable[p], L + 36, T + 252, w, 10, kText, 4);
        DrawWrappedUiText(c, PassageLabels[p], L + 36, T + 318, w, 9, kDim, 1);
        FillRoundRect(canvas, NextRect(), 5, kOff);
        DrawUiText(c, "NEXT PASSAGE", L + 103, B - 45, 10, kText, true, true);
    } else {
        DrawWrappedUiText(c, kWordsHelp, L + 36, T + 252, w, 10, kMuted, 5);
    }
}

} // namespace qvskia
