#pragma once
// What the controls of the main view and the setup page ask of the editor each time they sync or
// draw: when they are on show or enabled, the texts that replace their labels, what a press or a
// chosen option does, and the current option of the selectors. Nothing here keeps state; every call
// reads the bridge, the parameter mirror and the editor's view state afresh. UI thread.
#include <string>

#include "editor/widgets/exciter_state.h"

namespace qvskia {

class Editor;

namespace main_view {

// The exciter kinds of the slot selectors' options 0..8 ("Off"/"Classic", "Mallet", ... "Ext/Voice").
inline constexpr int kSlotKindTable[9] = {0, 5, 6, 7, 8, 9, 3, 4, 10};
// The tape lengths in beats of the synced buffer-length options.
inline constexpr double kBufferSyncBeats[6] = {0.5, 1, 2, 4, 8, 16};

// ---- reading and writing ----
int ParamIndex(const char* key); // -1 for an unknown key
double ParamPlain(const Editor& e, const char* key);
void SendParamPlain(Editor& e, const char* key, double plain);
void SendParamNormalised(Editor& e, const char* key, double normalised);
double Get(const Editor& e, const char* name, int slot = -1);
bool CanReadValues(const Editor& e);
void Send(const Editor& e, const char* name, const std::string& payload);

ExciterState Exciter(const Editor& e);
int CloudMode(const Editor& e);
bool ParticlesClock(const Editor& e);
bool HeadsLocked(const Editor& e);

// ---- conditions ----
bool ChainOpen(const Editor& e);
bool ChainClosed(const Editor& e);
bool RecordButtonShown(const Editor& e);
bool SourceSelectorShown(const Editor& e); // the chain is plain: no slot B, envelope or manual filter
bool ChainBadgeShown(const Editor& e);
bool TallLayout(const Editor& e);          // at least 1100 x 900
bool BloomStripShown(const Editor& e);
bool VocalExciter(const Editor& e);
bool ChainPlainExciter(const Editor& e);   // chain open, not the vocal exciter
bool ChainVocalExciter(const Editor& e);
bool ChainContourShown(const Editor& e);
bool SlotAKnobsEnabled(const Editor& e);   // chain closed and slot A usable
bool ExciterKindActive(const Editor& e);
bool SlotUsable(const Editor& e, bool slotB);
bool SlotBLayered(const Editor& e);
bool ChainEnvelopeKnobEnabled(const Editor& e, int knob);
bool SetupEnvelopeKnobEnabled(const Editor& e, int knob);
bool PhysicalResonator(const Editor& e);
bool CutoffKnobEnabled(const Editor& e);
bool ResonanceKnobEnabled(const Editor& e);
bool HeadControlEnabled(const Editor& e, int headSlot, bool own); // the mode-3 rule of heads 2 and 3
bool FilterFollowing(const Editor& e);
bool Frozen(const Editor& e);
bool SeedDimmed(const Editor& e);
bool ReverbHeld(const Editor& e);
bool PingPong(const Editor& e);
bool BufferFaderShown(const Editor& e);
bool BufferBeatsShown(const Editor& e);
bool HeadSwitchEnabled(const Editor& e, int head);
bool HeadMoving(const Editor& e, int head);
bool HeadSpeedShown(const Editor& e, int head);
bool HeadDivisionShown(const Editor& e, int head);
bool ParamAbove(const Editor& e, const char* key, double threshold);
bool EnvelopeSetupShown(const Editor& e);   // exciter kind active, not vocal
bool EnvelopeHintShown(const Editor& e);    // neither
bool ScrollButtonsShown(const Editor& e);
bool CanScrollUp(const Editor& e);
bool CanScrollDown(const Editor& e);

// ---- texts ----
std::string RecordButtonText(const Editor& e);
std::string PresetNameText(const Editor& e);
std::string EditChipText(const Editor& e);
std::string ExciterKnobText(const Editor& e, int knob);
std::string FrictionValueText(const Editor& e);
std::string PercentText(double fraction);
std::string ExpandText(const Editor& e);
std::string SlotKnobText(const Editor& e, bool slotB, int knob);
std::string VocalValueText(const char* key, double plain);
std::string VocalBodyText(double body);
std::string FollowChipText(const Editor& e);
std::string CutoffText(const Editor& e);
std::string ResonanceText(const Editor& e);
std::string FilterTypeText(double mode);
std::string CloudSizeLabel(int mode);
std::string CloudDensityLabel(int mode);
std::string CloudTextureLabel(int mode);
std::string CloudPositionLabel(int mode);
std::string CloudPositionText(const Editor& e);
std::string JitterText(double jitter);
std::string FreezeText(const Editor& e);
std::string HeadSwitchText(const Editor& e, int head);
std::string HeadPositionLabel(int mode);
std::string HeadPitchLabel(int mode);
std::string HeadCaptionText(const Editor& e, int head);
std::string RootNoteText(double rootNote);
std::string SetupSlotKnobText(const Editor& e, bool slotB, int knob);

// ---- actions ----
void PressRecord(Editor& e);
void ChooseMoreOption(Editor& e, int option);
bool MoreOptionTicked(const Editor& e, int option);
void OpenSetupPage(Editor& e);
void BackToMainPage(Editor& e);
void ResetExciter(Editor& e);
void ToggleFilterFollow(Editor& e);
void ChoosePolyphony(Editor& e, int option);
void ChooseEffectTab(Editor& e, int option, bool withBloom);
void ToggleHead(Editor& e, int head);
void StepRootOctave(Editor& e, int direction);
void ToggleParam(Editor& e, const char* key);

// ---- selectors ----
int PolyphonyIndex(const Editor& e);
int EffectTabIndex(const Editor& e, bool withBloom);
int BufferSyncIndex(const Editor& e);
int BufferBeatsIndex(const Editor& e);
int HeadSyncIndex(const Editor& e, int head);
int SlotBIndex(const Editor& e);
void ChooseSlotB(Editor& e, int option);
bool SlotBOptionDisabled(const Editor& e, int option);
int ValueListIndex(const Editor& e, const char* key, const double* values, int count);

} // namespace main_view
} // namespace qvskia
