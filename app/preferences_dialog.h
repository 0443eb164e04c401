#pragma once

#include <cstdint>
#include <string>
#include <vector>

class AppHost;
struct AudioDeviceInfo;

// A drop-down list of the preferences: its entries (text and a number), the selected position (-1 for
// none) and whether it takes choices.
struct ChoiceList {
    std::vector<std::string> items;
    std::vector<std::uint32_t> data;
    int selection = -1;
    bool enabled = true;

    void Clear() {
        items.clear();
        data.clear();
        selection = -1;
    }
    void Add(const std::string& text, std::uint32_t value = 0) {
        items.push_back(text);
        data.push_back(value);
    }
    // Selects the first entry with this text; no selection when there is none.
    void SelectText(const std::string& text);
    // The text at a position; empty for no position.
    std::string Text(int position) const;
    std::string SelectedText() const { return Text(selection); }
    int Count() const { return int(items.size()); }
};

// The preferences' state and commands, apart from how they are drawn: it edits the host's settings.
// MIDI choices take effect at once, audio choices on Apply or OK, Cancel restores what the dialog
// found when it opened. UI thread.
class PreferencesDialog {
public:
    enum Item {
        kDriver,
        kInputDevice,
        kOutputDevice,
        kBufferSize,
        kSampleRate,
        kInputLeft,
        kInputRight,
        kOutputLeft,
        kOutputRight,
        kMidiInput,
        kMidiOutput,
        kMidiInputChannel,
        kMidiOutputChannel,
        kListCount
    };
    enum class Button { Apply, Ok, Cancel };
    enum class State { Open, EndedOk, EndedCancel };

    static const std::vector<std::string>& BufferSizeChoices();

    // Fills the lists from the host and takes the snapshot that Cancel restores.
    explicit PreferencesDialog(AppHost& host);

    const ChoiceList& List(Item item) const { return lists_[item]; }
    // The user chose an entry of a list (its selection-change notification).
    void Choose(Item item, int position);
    void Press(Button button);
    State GetState() const { return state_; }
    // The host lost its stream while the dialog was open: ports that went with it show as off.
    void OnStreamLost() { ShowUnopenedPortsAsOff(); }
    bool HasMidiLists() const { return midiLists_; }

private:
    void FillAudioControls();
    void FillDeviceControls();
    void FillInputChannels(const AudioDeviceInfo& device);
    void FillOutputChannels(const AudioDeviceInfo& device);
    void FillSampleRates(const AudioDeviceInfo& input, const AudioDeviceInfo& output);
    bool FillMidiControls();
    void ShowUnopenedPortsAsOff();
    AudioDeviceInfo InfoAt(const std::vector<std::uint32_t>& ids, int position);

    AppHost& host_;
    ChoiceList lists_[kListCount];
    bool midiLists_ = false;
    // An Apply or a driver switch ran: the stream, and perhaps the file, no longer hold what the
    // dialog found, even once the lists show the old values again.
    bool audioTouched_ = false;
    int midiGeneration_ = 0; // the host's MIDI clients the lists show
    State state_ = State::Open;
};
