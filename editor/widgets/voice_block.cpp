/*
 * Draws a small title block that asks the bridge for its status on each paint, keeping no copy,
 * and opens an overlay when pressed.
 */
#include "editor/widgets/voice_block.h"

#include <nlohmann/json.hpp>

#include "drawing/drawing_helpers.h"
#include "editor/widgets/input_block.h"
#include "editor/widgets/widget_host.h"

namespace qvskia {

namespace {
constexpr int kVoiceOverlay = 9;
constexpr uint32_t kTitle = 0xFFB8A98B, kWords = 0xFFDF6A3C;
constexpr float kWordsMinWidth = 110;
} // namespace

VoiceBlock::VoiceBlock(WidgetHost& editor, const gfx::Rect& rect) : Control(rect), editor_(editor) {
}

void VoiceBlock::OnMouseDown(float, float, const qvg::MouseMod&) {
    if (!IsDisabled())
        editor_.ShowOverlay(kVoiceOverlay, -1);
}

bool VoiceBlock::HasWords() const {
    const EditorBridge& b = editor_.Bridge();
    if (b.getStatus == nullptr)
        return false;
    // With exceptions turned off, malformed text yields a discarded value instead of throwing.
    // That value is not an object, so the check below answers false for it.
    const nlohmann::json status =
        nlohmann::json::parse(b.getStatus(b.userData, "voice.words"), nullptr, false);
    if (!status.is_object())
        return false;
    const auto text = status.find("text");
    return text != status.end() && text->is_string() && !text->get_ref<const std::string&>().empty();
}

void VoiceBlock::Draw(gfx::Canvas& c) {
    const gfx::Rect& r = GetRect();
    DrawUiText(&c, "VOICE", r.left + 6, r.top + 18, 10, kTitle, true, false);
    // The width is tested first, so a narrow block skips the status query and its JSON parse.
    if (r.Width() > kWordsMinWidth && HasWords())
        DrawUiText(&c, "WORDS", r.left + 50, r.top + 18, 10, kWords, true, false);
    DrawSettingsGlyph(c, r);
}

} // namespace qvskia
