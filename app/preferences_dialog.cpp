/*
 * Fills the preference lists from the host's settings, audio devices and MIDI ports, and writes
 * choices back to those settings. Choose edits host_.settings directly, so the dialog has no
 * working copy; what it keeps is a snapshot for Cancel. Choices that affect other lists, such as a
 * driver or a device, refill them from the changed settings. MIDI ports are opened as they are
 * chosen, while stream changes wait for Press to call ChangeAudio. Once OK or Cancel has ended the
 * dialog, Choose and Press do nothing.
 */
#include "app/preferences_dialog.h"

#include "app/app_host.h"

#include <algorithm>

// Selects the first exact match, or -1 when the text is not listed.
void ChoiceList::SelectText(const std::string& text) {
    const auto it = std::find(items.begin(), items.end(), text);
    selection = it == items.end() ? -1 : int(it - items.begin());
}

// Any position outside the list, including the -1 of an empty selection, gives an empty string.
std::string ChoiceList::Text(int position) const {
    return position >= 0 && position < Count() ? items[std::size_t(position)] : std::string();
}

// FillAudioControls converts each entry with std::stoul, which throws on text that is not a
// number, so entries must stay plain decimal.
const std::vector<std::string>& PreferencesDialog::BufferSizeChoices() {
    static const std::vector<std::string> choices = {"32",  "64",   "96",   "128",  "192", "256",
                                                     "512", "1024", "2048", "4096", "8192"};
    return choices;
}

PreferencesDialog::PreferencesDialog(AppHost& host) : host_(host) {
    ChoiceList& driver = lists_[kDriver];
    driver.Add(AudioDriverName(kDriverJack), kDriverJack);
    driver.Add(AudioDriverName(kDriverAlsa), kDriverAlsa);
    // The stored driver number serves directly as the list position, so the order of the two Add
    // calls matters. Numbers from 2 up select nothing.
    driver.selection = host_.settings.driver < 2 ? int(host_.settings.driver) : -1;
    FillAudioControls();
    midiLists_ = FillMidiControls();
    // Taken last, because filling the lists can itself change the settings: the sample rate may be
    // picked anew and an unknown MIDI port becomes "off". Cancel returns to this state, not to the
    // one before the dialog was built.
    host_.dialogSnapshot = host_.settings;
}

// Without an open device object or with a position outside the ids, the result is a default
// AudioDeviceInfo, so callers need no check of their own.
AudioDeviceInfo PreferencesDialog::InfoAt(const std::vector<std::uint32_t>& ids, int position) {
    if (host_.Device() == nullptr || position < 0 || position >= int(ids.size())) {
        return {};
    }
    return host_.Device()->GetDeviceInfo(ids[std::size_t(position)]);
}

void PreferencesDialog::FillAudioControls() {
    FillDeviceControls();
    ChoiceList& buffer = lists_[kBufferSize];
    buffer.Clear();
    for (const std::string& text : BufferSizeChoices()) {
        buffer.Add(text, std::uint32_t(std::stoul(text)));
    }
    // A stored size that is not among the choices, say 300, shows as no selection and stays in the
    // settings.
    buffer.SelectText(std::to_string(host_.settings.bufferSize));
}

void PreferencesDialog::FillDeviceControls() {
    lists_[kSampleRate].enabled = false; // the devices decide the rate
    ChoiceList& inputs = lists_[kInputDevice];
    ChoiceList& outputs = lists_[kOutputDevice];
    inputs.Clear();
    outputs.Clear();
    const auto& inputIds = host_.InputDeviceIds();
    const auto& outputIds = host_.OutputDeviceIds();
    // Position 0 is the fallback: if the stored name matches no device, the first one is shown,
    // while the stored name is left as it is.
    int inputPosition = 0;
    for (const std::uint32_t id : inputIds) {
        inputs.Add(host_.GetAudioDeviceName(id), id);
        if (inputs.items.back() == host_.settings.inputDevice) {
            inputPosition = inputs.Count() - 1; // the last match
        }
    }
    int outputPosition = 0;
    for (const std::uint32_t id : outputIds) {
        outputs.Add(host_.GetAudioDeviceName(id), id);
        if (outputs.items.back() == host_.settings.outputDevice) {
            outputPosition = outputs.Count() - 1;
        }
    }
    inputs.selection = inputs.Count() > 0 ? inputPosition : -1;
    outputs.selection = outputs.Count() > 0 ? outputPosition : -1;
    const AudioDeviceInfo input = InfoAt(inputIds, inputPosition);
    const AudioDeviceInfo output = InfoAt(outputIds, outputPosition);
    // Without a device the channel lists are left as they were.
    if (!inputIds.empty()) {
        FillInputChannels(input);
    }
    if (!outputIds.empty()) {
        FillOutputChannels(output);
    }
    if (!inputIds.empty() && !outputIds.empty()) {
        // This writes the setting even though the user chose no rate. It has to come before
        // FillSampleRates, which selects the entry that matches the stored rate.
        host_.settings.sampleRate = host_.PickSampleRate(inputIds[std::size_t(inputPosition)],
                                                         outputIds[std::size_t(outputPosition)]);
    }
    FillSampleRates(input, output);
}

namespace {

// The right list always ends one past the left, so a pair never starts on the last channel.
void FillChannelPair(ChoiceList& left, ChoiceList& right, std::uint32_t channels, std::uint32_t leftChannel,
                     std::uint32_t rightChannel) {
    left.Clear();
    right.Clear();
    // Writing c + 1 <= channels instead of c <= channels - 1 avoids unsigned wraparound at 0
    // channels. Four channels give 1 to 3 on the left and 1 to 4 on the right; with none or one
    // the left list is empty and the right holds just "1".
    for (std::uint32_t c = 1; c + 1 <= channels; ++c) {
        left.Add(std::to_string(c), c);
        right.Add(std::to_string(c), c);
    }
    right.Add(std::to_string(std::max<std::uint32_t>(channels, 1)), std::max<std::uint32_t>(channels, 1));
    const auto select = [](ChoiceList& list, std::uint32_t channel) {
        // Channels count from 1 and positions from 0. A stored channel 0, or one the device does
        // not have, selects nothing: right channel 2 on a one-channel device gives position 1 in a
        // list of one, hence -1.
        const int position = int(channel) - 1;
        list.selection = position >= 0 && position < list.Count() ? position : -1;
    };
    select(left, leftChannel);
    select(right, rightChannel);
}

} // namespace

void PreferencesDialog::FillInputChannels(const AudioDeviceInfo& device) {
    const HostSettings& s = host_.settings;
    FillChannelPair(lists_[kInputLeft], lists_[kInputRight], device.inputChannels, s.inputChannelLeft,
                    s.inputChannelRight);
}

void PreferencesDialog::FillOutputChannels(const AudioDeviceInfo& device) {
    const HostSettings& s = host_.settings;
    FillChannelPair(lists_[kOutputLeft], lists_[kOutputRight], device.outputChannels, s.outputChannelLeft,
                    s.outputChannelRight);
}

// Lists the rates both devices support, in the input's order: 44100 and 48000 against 48000 and
// 96000 leaves 48000. If the stored rate is not among them, nothing is selected.
void PreferencesDialog::FillSampleRates(const AudioDeviceInfo& input, const AudioDeviceInfo& output) {
    ChoiceList& rates = lists_[kSampleRate];
    rates.Clear();
    for (const std::uint32_t rate : input.sampleRates) {
        for (const std::uint32_t other : output.sampleRates) {
            if (other == rate) {
                rates.Add(std::to_string(rate), rate);
            }
        }
    }
    rates.SelectText(std::to_string(host_.settings.sampleRate));
}

// Returns false, with the MIDI lists untouched, when the host has no MIDI clients.
bool PreferencesDialog::FillMidiControls() {
    if (!host_.HasMidiClients()) {
        return false;
    }
    // The stored name is taken by reference: a port that is no longer listed is replaced by "off"
    // in the settings and saved right away, before the user has chosen anything.
    const auto fillPorts = [this](ChoiceList& list, const std::vector<std::string>& names,
                                  std::string& stored) {
        list.Clear();
        for (const std::string& name : names) {
            list.Add(name);
        }
        list.SelectText(stored);
        if (list.selection < 0) {
            stored = "off";
            host_.SaveSettings();
            list.selection = list.Count() > 0 ? 0 : -1;
        }
    };
    fillPorts(lists_[kMidiInput], host_.MidiInputNames(), host_.settings.midiInputPort);
    fillPorts(lists_[kMidiOutput], host_.MidiOutputNames(), host_.settings.midiOutputPort);
    // Must follow both fills, since it corrects the selections they made. It changes the lists
    // only, not the stored names.
    ShowUnopenedPortsAsOff();
    // Remembered so that Press can tell after an Apply whether the clients were replaced and the
    // port lists are out of date.
    midiGeneration_ = host_.MidiClientGeneration();
    for (Item item : {kMidiInputChannel, kMidiOutputChannel}) {
        ChoiceList& list = lists_[item];
        list.Clear();
        // With "all" at position 0, position and channel number are the same: channel 5 sits at
        // position 5. Choose relies on this when it stores the position as the channel.
        list.Add("all", 0);
        for (std::uint32_t c = 1; c <= kMaxMidiChannel; ++c) {
            list.Add(std::to_string(c), c);
        }
    }
    const auto position = [](std::uint32_t channel) {
        return channel <= kMaxMidiChannel ? int(channel) : -1;
    };
    lists_[kMidiInputChannel].selection = position(host_.settings.midiInputChannel);
    lists_[kMidiOutputChannel].selection = position(host_.settings.midiOutputChannel);
    return true;
}

// A port that is listed but not open (it would not open, or went with the JACK server) shows as "off";
// the settings keep its name, so the next start or reopening finds it again.
void PreferencesDialog::ShowUnopenedPortsAsOff() {
    for (const auto& [item, direction] :
         {std::pair{kMidiInput, MidiDirection::Input}, std::pair{kMidiOutput, MidiDirection::Output}}) {
        ChoiceList& list = lists_[item];
        // Position 0 already means off and -1 means an empty list, so only a real port is checked.
        if (list.selection > 0 && !host_.MidiPortConnected(direction)) {
            list.selection = 0;
        }
    }
}

// Ignores positions outside the list and any list that is disabled, as the sample rate is.
void PreferencesDialog::Choose(Item item, int position) {
    ChoiceList& list = lists_[item];
    if (state_ != State::Open || !list.enabled || position < 0 || position >= list.Count()) {
        return;
    }
    list.selection = position;
    HostSettings& s = host_.settings;
    switch (item) {
    case kDriver: {
        const std::uint32_t driver = list.data[std::size_t(position)];
        // Picking the current driver again must not reset the devices and channels or mark the
        // audio as touched.
        if (driver == s.driver) {
            return;
        }
        s.driver = driver;
        audioTouched_ = true;
        host_.SelectDriver();
        // Probing comes after the driver switch and before the device ids are read, so that the
        // names stored below come from the new driver.
        host_.ProbeAudio();
        if (!host_.InputDeviceIds().empty()) {
            s.inputDevice = host_.GetAudioDeviceName(host_.InputDeviceIds().front());
        }
        if (!host_.OutputDeviceIds().empty()) {
            s.outputDevice = host_.GetAudioDeviceName(host_.OutputDeviceIds().front());
        }
        s.outputChannelLeft = 1;
        s.outputChannelRight = 2;
        FillAudioControls();
        return;
    }
    case kInputDevice:
        s.inputDevice = list.SelectedText();
        // The new device may have fewer channels, so the pair goes back to 1 and 2 before the
        // refill selects it. The refill also picks the sample rate again, as it depends on both
        // devices.
        s.inputChannelLeft = 1;
        s.inputChannelRight = 2;
        FillDeviceControls();
        return;
    case kOutputDevice:
        s.outputDevice = list.SelectedText();
        s.outputChannelLeft = 1;
        s.outputChannelRight = 2;
        FillDeviceControls();
        return;
    case kBufferSize:
        s.bufferSize = list.data[std::size_t(position)];
        return;
    case kSampleRate:
        s.sampleRate = list.data[std::size_t(position)];
        return;
    case kInputLeft:
        // Position 2 stores left 3 and right 4 and moves the right list to position 3, which
        // exists because that list is one entry longer.
        s.inputChannelLeft = std::uint32_t(position) + 1;
        s.inputChannelRight = std::uint32_t(position) + 2;
        lists_[kInputRight].selection = std::min(position + 1, lists_[kInputRight].Count() - 1);
        return;
    case kOutputLeft:
        s.outputChannelLeft = std::uint32_t(position) + 1;
        s.outputChannelRight = std::uint32_t(position) + 2;
        lists_[kOutputRight].selection = std::min(position + 1, lists_[kOutputRight].Count() - 1);
        return;
    // The right channel follows the left; a choice there only shows the stored one again.
    case kInputRight:
        list.selection = int(s.inputChannelRight) - 1;
        return;
    case kOutputRight:
        list.selection = int(s.outputChannelRight) - 1;
        return;
    case kMidiInput:
        s.midiInputPort = list.SelectedText();
        // Opened at once, without waiting for Apply or OK.
        host_.OpenMidiPort(MidiDirection::Input, s.midiInputPort);
        return;
    case kMidiOutput:
        s.midiOutputPort = list.SelectedText();
        host_.OpenMidiPort(MidiDirection::Output, s.midiOutputPort);
        return;
    case kMidiInputChannel:
        s.midiInputChannel = std::uint32_t(position);
        host_.PublishMidiInputChannel();
        return;
    case kMidiOutputChannel:
        s.midiOutputChannel = std::uint32_t(position);
        return;
    case kListCount:
        return;
    }
}

void PreferencesDialog::Press(Button button) {
    if (state_ != State::Open) {
        return;
    }
    switch (button) {
    case Button::Apply:
        // Set even if nothing differs, so that a later Cancel restores and restarts the audio
        // after any Apply.
        audioTouched_ = true;
        host_.ChangeAudio();
        if (host_.MidiClientGeneration() != midiGeneration_) {
            midiLists_ = FillMidiControls(); // the MIDI clients came back with the audio
        }
        return; // the file is written on OK only
    // With unchanged settings and a live stream, OK leaves the audio running without a restart.
    case Button::Ok:
        // A stream that was lost no longer runs what the active settings say.
        if (!HostSettingsEqual(host_.settings, host_.activeSettings) || host_.AudioLost()) {
            host_.ChangeAudio();
        }
        state_ = State::EndedOk;
        return;
    case Button::Cancel:
        state_ = State::EndedCancel;
        // The flag covers what a comparison misses: switching the driver and back can leave equal
        // settings although the host has been probed again. If nothing was touched or changed, the
        // running stream is left alone.
        if (audioTouched_ || !HostAudioSettingsEqual(host_.settings, host_.dialogSnapshot) ||
            !HostMidiSettingsEqual(host_.settings, host_.dialogSnapshot)) {
            // The settings go back first, because the driver, the probe and the stream that follow
            // are to be set up from the restored values, not from the abandoned choices.
            host_.settings = host_.dialogSnapshot;
            host_.PublishMidiInputChannel();
            host_.SelectDriver();
            host_.ProbeAudio();
            host_.ChangeAudio();
            // Only an Apply or a driver switch in this dialog can have written its choices to the file.
            if (audioTouched_) {
                host_.SaveSettings();
            }
        }
        return;
    }
}
