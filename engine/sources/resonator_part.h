#pragma once

// One resonator part (RES A, or RES B as drone and strum partner). The modal core arrives with the
// resonator models; until then the part passes its excitation through.
class ResonatorPart {
public:
    void Prepare(float sampleRate);        // control thread; may allocate
    void Reset();
    // Audio thread: mono excitation in, stereo out (overwritten).
    void Process(const float* in, float* outL, float* outR, int frames);

    void SetPitchOffset(float semitones) { pitchOffset_ = semitones; }
    void SetInternalExciter(bool on) { internalExciter_ = on; }
    void SetStrikeDepth(float depth) { strikeDepth_ = depth; }
    void SetDamping(float damping) { damping_ = damping; }
    void SetBrightness(float brightness) { brightness_ = brightness; }
    void SetLevel(float level) { level_ = level; }
    void NoteOn(float note, float velocity);
    void NoteOff(float note);
    void AllNotesOff();

    float SampleRate() const { return sampleRate_; }
    float Damping() const { return damping_; }
    float Brightness() const { return brightness_; }
    float Level() const { return level_; }
    bool InternalExciter() const { return internalExciter_; }

private:
    float sampleRate_ = 48000.0f;
    float pitchOffset_ = 0.0f;
    float strikeDepth_ = 0.0f;
    float damping_ = 0.5f;
    float brightness_ = 0.5f;
    float level_ = 1.0f;
    bool internalExciter_ = false;
};
