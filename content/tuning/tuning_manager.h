#pragma once

#include "content/tuning/tuning_scale.h"

#include <atomic>
#include <memory>
#include <mutex>

struct MTSClient;

namespace hm::tuning {

// 128 note frequencies of a scale at a reference; immutable once published.
struct HMTuningTable {
    double freq[kMaxTuningDegrees] = {};
    double cents[kMaxTuningDegrees] = {};
    int count = 0;
    double period = kOctaveCents;
    int refNote = 69;
    double refFreq = 440.0;
};

} // namespace hm::tuning

// One scale with a reference note and frequency. Scale and reference changes come from one thread
// at a time; every change publishes a new immutable table by exchanging the shared pointer under
// the table lock, so a reader on another thread (not the audio thread) sees either the old or the
// new table whole, and keeps the one it took alive while it reads it. Every operation ignores a
// null manager.
class TuningManager {
public:
    static TuningManager* Create();              // 12 equal degrees, note 69 at 440 Hz, table published
    static void Destroy(TuningManager* manager); // also deregisters an MTS-ESP client
    static void LoadScala(TuningManager* manager, const char* text); // an unusable text is ignored
    // n equal steps of 1200 / n cents; above 128 steps the period spans the first 128 of them.
    static void SetEqualDivision(TuningManager* manager, int n);
    static void SetReference(TuningManager* manager, int note, double frequency);
    static void PublishTable(TuningManager* manager);
    // Fractional MIDI note of degree n above the reference note (60 for a null manager). Any thread.
    static float NoteToPitch(const TuningManager* manager, int n);
    static std::shared_ptr<const hm::tuning::HMTuningTable> CurrentTable(const TuningManager* manager);
    static int Generation(const TuningManager* manager);
    // Lets the manager ask an MTS-ESP master for pitches; false when no client could be made.
    static bool AttachMtsEspClient(TuningManager* manager);
    // The running MTS-ESP master's pitch of MIDI note m as a fractional note; false without a client,
    // a master or a usable frequency. Audio thread: reads the master's table, takes no lock.
    static bool MasterNotePitch(const TuningManager* manager, int midiNote, float& pitch);

private:
    TuningManager();
    ~TuningManager();

    TuningScale scale_;
    int referenceNote_ = 69;
    double referenceFrequency_ = 440.0;
    MTSClient* mtsClient_ = nullptr;
    mutable std::mutex tableLock_; // held only to copy or exchange the pointer
    std::shared_ptr<const hm::tuning::HMTuningTable> table_;
    std::atomic<int> generation_{0};
};

// The plug-in's lifelong tuning manager.
struct TuningHost {
    TuningManager* manager = nullptr;
    int notesPerPeriod = 12;

    static void Init(TuningHost* host);
    static void Free(TuningHost* host);
    static void SetNotesPerOctave(TuningHost* host, int n);
};
