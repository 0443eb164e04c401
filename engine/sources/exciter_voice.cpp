/*
 * Plays two slots under one envelope. Strike opens both gates and starts the envelope, and Render
 * then returns the voice's own buffer, or null when there is nothing to add. Exciter functions are
 * struck only after the attack, so Render watches the envelope state between blocks.
 */
#include "engine/sources/exciter_voice.h"

#include <algorithm>

void ExciterVoice::SetRate(float rate) {
    const float r = rate > 0.0f ? rate : 48000.0f;
    slotA.sampleRate = slotB.sampleRate = r;
    envelope.rate = r;
    envelope.UpdateCoefficients();
}

void ExciterVoice::Reset() {
    slotA.gate = slotB.gate = false;
    envelope.Idle();
}

void ExciterVoice::Strike(float note, float velocity, int delaySamples) {
    // The phases are left alone, so oscillators run on through a new strike.
    for (ExciterSlot* slot : {&slotA, &slotB}) {
        slot->note = note;
        slot->velocity = velocity;
        slot->gate = true;
        slot->holdStarted = false;
        slot->retrigger = false;
    }
    envelope.Start(delaySamples);
    triggered = false;
}

const float* ExciterVoice::Render(int n) {
    if (envelope.state == ExciterEnvelope::kIdle ||
        (slotA.kind == ExciterSlot::kOff && slotB.kind == ExciterSlot::kOff)) {
        return nullptr;
    }
    const int state = envelope.state;
    // The state is read at the block start, so the strike falls in the block after the attack
    // ends. Release is included because a waiting release skips the decay.
    if (!triggered && (state == ExciterEnvelope::kDecay || state == ExciterEnvelope::kSustain ||
                       state == ExciterEnvelope::kRelease)) {
        // The slot functions fire once, when the voice's attack ends.
        slotA.retrigger = slotB.retrigger = true;
        triggered = true;
    }
    const int m = std::min(n, kMaxBlock);
    // Skips a block that lies wholly in the delay: 48 samples take two blocks of 24, then the
    // attack begins. A shorter remainder is counted down by Next.
    if (state == ExciterEnvelope::kDelay && envelope.delayCounter >= n) {
        envelope.delayCounter -= n;
        if (envelope.delayCounter == 0) {
            envelope.state = ExciterEnvelope::kAttack;
        }
        std::fill(output, output + m, 0.0f);
        return output;
    }
    slotA.Render(output, m);
    if (slotB.kind == ExciterSlot::kOff) {
        for (int i = 0; i < m; ++i) {
            output[i] *= envelope.Next();
        }
    } else {
        slotB.Render(scratch_, m);
        for (int i = 0; i < m; ++i) {
            output[i] = (mix.cosGain * output[i] + mix.sinGain * scratch_[i]) * envelope.Next();
        }
    }
    return output;
}
