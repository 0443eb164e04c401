/*
 * Turns a scale and a reference note into a table of 128 frequencies and publishes it to readers.
 * The setters change the scale or the reference and call PublishTable, which builds a new table
 * and swaps it in under a lock; readers share ownership of the table they took, so a later change
 * does not alter it. Note queries prefer an MTS-ESP master when there is one. TuningHost owns a
 * manager and keeps the number of notes per period beside it.
 */
#include "content/tuning/tuning_manager.h"

#include "content/tuning/mts_esp_client.h"
#include "content/tuning/scala_text.h"

#include <algorithm>
#include <cmath>
#include <utility>

using hm::tuning::HMTuningTable;

namespace {

constexpr int kDefaultDivisions = 12;
constexpr int kMidiNotes = 128;

TuningScale EqualScale(int n) {
    TuningScale scale;
    if (n <= 0) {
        scale.count = 0;
        return scale;
    }
    const double step = kOctaveCents / n;
    // With n = 256, 128 degrees are kept and the period becomes half an octave.
    scale.count = std::min(n, kMaxTuningDegrees);
    for (int i = 0; i < scale.count; ++i) {
        scale.cents[i] = step * i;
    }
    // Longer divisions keep the pitch of every degree: the period is the first 128 steps.
    scale.period = n > kMaxTuningDegrees ? step * kMaxTuningDegrees : kOctaveCents;
    return scale;
}

// Wide arithmetic: a reference note anywhere in the int range stays defined.
long long FloorDiv(long long a, long long b) {
    const long long q = a / b;
    // Rounds toward minus infinity: -9 / 12 gives -1, not 0.
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

} // namespace

TuningManager::TuningManager() : scale_(EqualScale(kDefaultDivisions)) {
}

TuningManager::~TuningManager() {
    if (mtsClient_ != nullptr) {
        MTS_DeregisterClient(mtsClient_);
    }
}

TuningManager* TuningManager::Create() {
    auto* manager = new TuningManager();
    // The constructor sets only the scale, so this call gives readers a first table.
    PublishTable(manager);
    return manager;
}

void TuningManager::Destroy(TuningManager* manager) {
    delete manager;
}

void TuningManager::LoadScala(TuningManager* manager, const char* text) {
    if (manager == nullptr) {
        return;
    }
    const TuningScale scale = ParseScalaText(text);
    // A text with a bad pitch or too high a count leaves the current scale and table in force.
    if (!scale.valid) {
        return;
    }
    manager->scale_ = scale;
    PublishTable(manager);
}

void TuningManager::SetEqualDivision(TuningManager* manager, int n) {
    if (manager == nullptr) {
        return;
    }
    manager->scale_ = EqualScale(n);
    PublishTable(manager);
}

void TuningManager::SetReference(TuningManager* manager, int note, double frequency) {
    if (manager == nullptr) {
        return;
    }
    manager->referenceNote_ = note;
    PublishTable(manager);
    // A non-finite frequency keeps the earlier one, as it would otherwise spoil every entry of the
    // table.
    if (std::isfinite(frequency)) {
        manager->referenceFrequency_ = frequency;
    }
    PublishTable(manager);
}

void TuningManager::PublishTable(TuningManager* manager) {
    if (manager == nullptr) {
        return;
    }
    auto table = std::make_shared<HMTuningTable>();
    const TuningScale& scale = manager->scale_;
    std::copy(std::begin(scale.cents), std::end(scale.cents), std::begin(table->cents));
    table->count = scale.count;
    table->period = scale.period;
    table->refNote = manager->referenceNote_;
    table->refFreq = manager->referenceFrequency_;
    for (int i = 0; i < kMidiNotes; ++i) {
        // With no degrees there is nothing to divide by, so every note takes the reference
        // frequency.
        if (scale.count <= 0) {
            table->freq[i] = table->refFreq;
            continue;
        }
        // q counts whole periods from the reference and r is the degree within one, 0 to count -
        // 1. With 12 equal steps and note 69 at 440 Hz, note 60 has d = -9, q = -1 and r = 3: one
        // octave down and three steps up, about 261.63 Hz.
        const long long d = (long long)i - table->refNote;
        const long long q = FloorDiv(d, scale.count);
        const int r = int(d - q * scale.count);
        table->freq[i] = table->refFreq * std::exp2((q * scale.period + scale.cents[r]) / kOctaveCents);
    }
    std::shared_ptr<const HMTuningTable> old;
    {
        std::lock_guard<std::mutex> lock(manager->tableLock_);
        old = std::exchange(manager->table_, std::move(table));
    }
    // Raised after the swap, so whoever sees the new number also finds this table or a later one.
    manager->generation_.fetch_add(1);
    // The old table is released here, outside the lock (or by its last reader).
}

float TuningManager::NoteToPitch(const TuningManager* manager, int n) {
    if (manager == nullptr) {
        return 60.0f;
    }
    // Everything comes from one table, so a concurrent publication cannot mix two references.
    const auto table = CurrentTable(manager);
    // n is an offset from the reference note, not a MIDI note: with reference 69, n = -9 means
    // note 60.
    const long long m = (long long)(table ? table->refNote : 69) + n;
    double frequency = 0.0;
    if (manager->mtsClient_ != nullptr && MTS_HasMaster(manager->mtsClient_)) {
        frequency =
            MTS_NoteToFrequency(manager->mtsClient_, char(((m % kMidiNotes) + kMidiNotes) % kMidiNotes), -1);
    }
    // Still 0 when no master was asked; the table then decides, with m held to its 128 entries.
    if (!(frequency > 0.0)) {
        frequency = table ? table->freq[std::clamp<long long>(m, 0, kMidiNotes - 1)] : 440.0;
    }
    if (!(frequency > 0.0) || !std::isfinite(frequency)) {
        // An unusable frequency, for example from a reference of 0 Hz, falls back to the plain
        // note number.
        return float(m);
    }
    return float(69.0 + 12.0 * std::log2(frequency / 440.0));
}

std::shared_ptr<const HMTuningTable> TuningManager::CurrentTable(const TuningManager* manager) {
    if (manager == nullptr) {
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(manager->tableLock_);
    return manager->table_;
}

int TuningManager::Generation(const TuningManager* manager) {
    return manager == nullptr ? 0 : manager->generation_.load();
}

bool TuningManager::AttachMtsEspClient(TuningManager* manager) {
    if (manager == nullptr) {
        return false;
    }
    // Registers once and keeps that client; true means that a client exists, not that a master is
    // present.
    if (manager->mtsClient_ == nullptr) {
        manager->mtsClient_ = MTS_RegisterClient();
    }
    return manager->mtsClient_ != nullptr;
}

bool TuningManager::MasterNotePitch(const TuningManager* manager, int midiNote, float& pitch) {
    if (manager == nullptr || !MTS_HasMaster(manager->mtsClient_)) {
        return false;
    }
    // Here midiNote is an absolute MIDI number, and pitch is written only on success.
    const double frequency = MTS_NoteToFrequency(manager->mtsClient_, char(midiNote & 127), char(-1));
    if (!(frequency > 0.0) || !std::isfinite(frequency)) {
        return false;
    }
    pitch = float(69.0 + 12.0 * std::log2(frequency / 440.0));
    return true;
}

void TuningHost::Init(TuningHost* host) {
    if (host == nullptr) {
        return;
    }
    // Replaces the pointer without freeing an earlier manager, so call Free before initialising a
    // host again.
    host->manager = TuningManager::Create();
    host->notesPerPeriod = kDefaultDivisions;
}

void TuningHost::Free(TuningHost* host) {
    if (host == nullptr) {
        return;
    }
    TuningManager::Destroy(host->manager);
    // Cleared so that a second Free deletes null and later setter calls stop at the manager's null
    // check.
    host->manager = nullptr;
}

void TuningHost::SetNotesPerOctave(TuningHost* host, int n) {
    if (host == nullptr) {
        return;
    }
    TuningManager::SetEqualDivision(host->manager, n);
    // The scale gets n as given and only the stored count has a floor of 1: n = 0 stores 1, while
    // every table entry becomes the reference frequency.
    host->notesPerPeriod = n < 2 ? 1 : n;
}
