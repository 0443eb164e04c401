#pragma once

#include "engine/sources/exciter_function.h"

// One source of an exciter voice: off, a sine at 220 Hz or at the note, the Morph oscillator, S&H
// noise, one of the five exciter functions, or the part's excitation input. Audio thread.
struct ExciterSlot {
    enum Kind {
        kOff = 0,
        kSine220 = 1,
        kSineNote = 2,
        kMorph = 3,
        kSampleHold = 4,
        kFirstFunction = 5,
        kLastFunction = 9,
        kExternal = 10
    };
    static constexpr int kMaxBlock = ExciterFunction::kMaxBlock;

    float sampleRate = 48000.0f;
    int kind = kOff;
    float phase = 0.0f;
    float note = 60.0f;
    float velocity = 1.0f;
    bool gate = false;
    float value1 = 0.0f; // amount (Morph shape, function timbre)
    float value2 = 1.0f; // parameter (pulse width, function parameter)
    float value3 = 0.0f; // S&H clock
    float value4 = 0.0f; // S&H smoothing
    float holdTarget = 0.0f;
    float holdValue = 0.0f;
    bool holdStarted = false;
    ExciterFunction function;
    bool functionReady = false;
    bool retrigger = false;
    bool previousGate = false;
    const float* external = nullptr;
    int externalCount = 0;

    // Takes a new kind; the function of kinds 5..9 is reset the first time it is used.
    void ChangeKind(int newKind);
    // Renders m samples into out (overwritten).
    void Render(float* out, int m);

private:
    void RenderMorph(float* out, int m);
    void RenderSampleHold(float* out, int m);
};
